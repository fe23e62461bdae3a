// The comparison workload of bench/d3d8_bench.cpp (workloadFill,
// workloadSmall, workloadTransformed/0) drawn through OpenGL on an EGL display without a window, so
// that the software device can be measured side by side with the system's
// software OpenGL rasteriser (scripts/device-vs-reference.sh).
//
// Prints one line per figure: "<name> <rate>" with fill in pixels per second
// and small triangles in triangles per second. The rasteriser's thread count
// is its own setting (LP_NUM_THREADS); LIBGL_ALWAYS_SOFTWARE=1 keeps it off
// any hardware.
#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Sets up an OpenGL context without a surface, draws into a framebuffer object of this size and
// times three kinds of geometry. main calls start first, which loads the function pointers and
// sets the texture, depth and projection state the rest relies on. Each workload then builds its
// vertices, hands them to upload and passes their count to timeFrames, whose seconds per frame
// become a printed rate. GL state carries over from one workload to the next, including the depth
// buffer, which is cleared in start alone, so their order matters.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Interleaved as upload describes it to OpenGL: three floats, four colour bytes and two floats, 24
// bytes in all. A change of field type or count needs the matching pointer call changed too.
struct Vertex
{
    float x, y, z;
    std::uint8_t rgba[4];
    float u, v;
};

// These pointers are null until start has loaded them, so upload must not be called before it.
PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
PFNGLGENBUFFERSPROC genBuffers;
PFNGLBINDBUFFERPROC bindBuffer;
PFNGLBUFFERDATAPROC bufferData;

// F is deduced from the pointer passed in, so the cast fits each function type. A name that is not
// found ends the program here rather than at a later call through null.
template <class F> void load(F& f, const char* name)
{
    f = reinterpret_cast<F>(eglGetProcAddress(name));
    if (f == nullptr)
    {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(1);
    }
}

// For EGL calls only, since it prints EGL's own error code. As it never returns, start can use
// each result after its check.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "d3d8_reference_gl: %s failed (EGL error 0x%x)\n", what, eglGetError());
    std::exit(1);
}

void start()
{
    EGLDisplay display = EGL_NO_DISPLAY;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // The surfaceless platform needs no display server. Where the extension function is absent or
    // gives no display, the default display is tried next.
    if (getPlatformDisplay != nullptr)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) fail("eglGetDisplay");
    if (!eglInitialize(display, nullptr, nullptr)) fail("eglInitialize");
    if (!eglBindAPI(EGL_OPENGL_API)) fail("eglBindAPI");
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // count starts at 0 and is tested below instead of the return value: with no matching config
    // the context is made with EGL_NO_CONFIG_KHR.
    eglChooseConfig(display, configAttributes, &config, 1, &count);
    // Surfaceless contexts need no config.
    EGLContext context =
        eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) fail("eglCreateContext");
    // With no surface bound there is no default framebuffer to draw to, which is why the
    // framebuffer object below is needed.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) fail("eglMakeCurrent");
    // Goes to stderr so that stdout holds nothing but the figures.
    std::fprintf(stderr, "renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    load(genFramebuffers, "glGenFramebuffers");
    load(bindFramebuffer, "glBindFramebuffer");
    load(genRenderbuffers, "glGenRenderbuffers");
    load(bindRenderbuffer, "glBindRenderbuffer");
    load(renderbufferStorage, "glRenderbufferStorage");
    load(framebufferRenderbuffer, "glFramebufferRenderbuffer");
    load(checkFramebufferStatus, "glCheckFramebufferStatus");
    load(genBuffers, "glGenBuffers");
    load(bindBuffer, "glBindBuffer");
    load(bufferData, "glBufferData");

    // A 32-bit colour target with a 24-bit depth buffer.
    GLuint fbo = 0, rb[2] = {};
    genFramebuffers(1, &fbo);
    bindFramebuffer(GL_FRAMEBUFFER, fbo);
    genRenderbuffers(2, rb);
    bindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    bindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    // Checked once both attachments are in place; drawing to an incomplete framebuffer would only
    // raise GL errors and the timings would mean nothing.
    if (checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        std::fprintf(stderr, "d3d8_reference_gl: framebuffer incomplete\n");
        std::exit(1);
    }
    glViewport(0, 0, kWidth, kHeight);

    // The texture of the device's benchmark: a 256x256 pattern, bilinear,
    // wrapping, modulated by the vertex colour.
    std::vector<std::uint8_t> texels(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // Red follows x, green follows y and blue is their exclusive or: the texel at x = 5, y
            // = 3 is 5, 3, 6 with full alpha.
            std::uint8_t* t = &texels[std::size_t(y * 256 + x) * 4];
            t[0] = std::uint8_t(x);
            t[1] = std::uint8_t(y);
            t[2] = std::uint8_t(x ^ y);
            t[3] = 255;
        }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The default minifying filter reads mipmaps. Only level 0 is uploaded, so without this line
    // the texture would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_DEPTH_TEST);
    // Equal depths must pass: the fill quads all lie at one depth, and every frame is drawn again
    // over the depths it left itself. With GL_LESS the repeated frames would write no pixels.
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The y-down projection turns the winding of triangles around; without culling their facing
    // makes no difference.
    glDisable(GL_CULL_FACE);

    // Pixel coordinates, y down, as the device's pre-transformed vertices.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Near 0 and far 1 look down negative z, so a vertex at z = -0.5 gets depth 0.5, and in
    // general -z becomes the depth z.
    glOrtho(0, kWidth, kHeight, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.25f, 0.19f, 0.13f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void upload(const std::vector<Vertex>& vertices)
{
    // One buffer object serves all workloads; each upload replaces its contents, so only the
    // latest vertices can be drawn.
    static GLuint buffer = 0;
    if (buffer == 0) genBuffers(1, &buffer);
    bindBuffer(GL_ARRAY_BUFFER, buffer);
    bufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
               GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // With a buffer bound, the pointer arguments are byte offsets into it. The calls record the
    // buffer bound at that moment, so the bind has to come first.
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex),
                   reinterpret_cast<void*>(offsetof(Vertex, rgba)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
}

// Splits a colour packed as alpha, red, green, blue into the byte order glColorPointer reads:
// 0xc0ff8040 becomes ff, 80, 40, c0. The depth is fixed at 0.5 under start's projection; a caller
// that wants another overwrites z.
Vertex vertex(float x, float y, std::uint32_t argb, float u, float v)
{
    Vertex out{x, y, -0.5f, {}, u, v};
    out.rgba[0] = std::uint8_t(argb >> 16);
    out.rgba[1] = std::uint8_t(argb >> 8);
    out.rgba[2] = std::uint8_t(argb);
    out.rgba[3] = std::uint8_t(argb >> 24);
    return out;
}

// The mask lets callers pass any running number, so corner 5 gets the colour of corner 1. Blended
// vertices have alpha 0xc0, 192 of 255 or about three quarters; the others are opaque.
std::uint32_t colour(int corner, bool blend)
{
    static constexpr std::uint32_t kRgb[4] = {0xffffff, 0xff8040, 0x40ff80, 0x8040ff};
    return (blend ? 0xc0000000u : 0xff000000u) | kRgb[corner & 3];
}

// Seconds per frame: the best of a few timed runs of at least minSeconds.
double timeFrames(GLsizei count, double minSeconds)
{
    using Clock = std::chrono::steady_clock;
    // One frame is drawn before the clock starts, so that first-use work and the settling of the
    // depth buffer stay out of the figures.
    glDrawArrays(GL_TRIANGLES, 0, count);
    glFinish();
    double best = 1e30;
    for (int run = 0; run < 3; ++run)
    {
        int frames = 0;
        const auto t0 = Clock::now();
        double elapsed = 0.0;
        // The body runs at least once, so frames is never zero in the division below, even when
        // minSeconds is 0.
        do
        {
            glDrawArrays(GL_TRIANGLES, 0, count);
            // Draw calls may return before the pixels are done; waiting here makes the clock cover
            // the finished frame.
            glFinish();
            ++frames;
            elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        } while (elapsed < minSeconds);
        best = std::min(best, elapsed / frames);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // Each workload makes three runs of at least this long. Text that is not a number reads as 0,
    // which gives runs of one frame each.
    const double minSeconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    start();
    for (int blend = 0; blend < 2; ++blend)
    {
        constexpr int kQuads = 40;
        std::vector<Vertex> vertices;
        for (int q = 0; q < kQuads; ++q)
        {
            const float s = float(q) / 64.0f;
            // Bit 0 of k picks the right edge and bit 1 the bottom one, so 0, 1, 2 and 1, 3, 2 are
            // the two halves of a quad that covers the whole target.
            for (int k : {0, 1, 2, 1, 3, 2})
            {
                const float x = (k & 1) ? float(kWidth) : 0.0f;
                const float y = (k & 2) ? float(kHeight) : 0.0f;
                // s shifts each quad's texture a little further along: quad 32 starts at u = 0.5
                // and ends at 640 / 256 + 0.5 = 3, wrapping on the way.
                vertices.push_back(vertex(x, y, colour(k, blend), x / 256.0f + s, y / 256.0f));
            }
        }
        upload(vertices);
        if (blend)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        const double t = timeFrames(GLsizei(vertices.size()), minSeconds);
        // A frame covers 40 x 640 x 480 = 12,288,000 pixels; divided by the seconds per frame this
        // is the fill rate.
        std::printf("%s %.6g\n", blend ? "fill_blend" : "fill_opaque",
                    double(kQuads) * kWidth * kHeight / t);
    }
    {
        glDisable(GL_BLEND);
        constexpr int kTriangles = 200000;
        const int cols = kWidth / 4, rows = kHeight / 4;
        std::vector<Vertex> vertices;
        for (int t = 0; t < kTriangles; ++t)
        {
            // Two triangles share a 4 x 4 cell, and the 160 x 120 grid has 19,200 cells. Triangle
            // 38,401 belongs to pair 19,200, which is cell 0 of pass 1.
            const int cell = (t / 2) % (cols * rows), pass = (t / 2) / (cols * rows);
            // Each pass over the grid is shifted by quarter pixels, first in x and after four
            // passes in y, so that pass 1 starts at (0.25, 0) and pass 4 at (0, 0.25).
            const float x = float(cell % cols * 4) + 0.25f * float(pass % 4);
            const float y = float(cell / cols * 4) + 0.25f * float(pass / 4 % 4);
            // Even triangles take the upper left half of the cell and odd ones the lower right
            // half.
            const float cx[2][3] = {{0, 4, 0}, {4, 4, 0}}, cy[2][3] = {{0, 0, 4}, {0, 4, 4}};
            for (int k = 0; k < 3; ++k)
            {
                const float px = x + cx[t & 1][k], py = y + cy[t & 1][k];
                vertices.push_back(vertex(px, py, colour(k + t, false), px / 256.0f, py / 256.0f));
            }
        }
        upload(vertices);
        const double t = timeFrames(GLsizei(vertices.size()), minSeconds);
        std::printf("small_triangles %.6g\n", double(kTriangles) / t);
    }
    {
        // workloadTransformed/0: the same triangles at random places and
        // depths, moved by the world translation of the device's run.
        constexpr int kTriangles = 200000;
        std::uint32_t seed = 12345u;
        // A linear congruential step that wraps at 32 bits. The upper 24 bits fit a float exactly,
        // so the result is at least 0 and below 1, the same sequence on each run.
        auto next = [&seed]
        {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        const float cx[2][3] = {{0, 4, 0}, {4, 4, 0}}, cy[2][3] = {{0, 0, 4}, {0, 4, 4}};
        std::vector<Vertex> vertices;
        for (int t = 0; t < kTriangles; ++t)
        {
            // x, y and z take their draws in this order. The margin of 5 leaves room for the
            // triangle's 4 pixels and for the shift of 1 applied below.
            const float x = next() * float(kWidth - 5), y = next() * float(kHeight - 5);
            const float z = 0.05f + 0.9f * next();
            for (int k = 0; k < 3; ++k)
            {
                const float px = x + cx[t & 1][k], py = y + cy[t & 1][k];
                Vertex v = vertex(px, py, colour(k + t, false), px / 256.0f, py / 256.0f);
                // Replaces the fixed depth from vertex; negated, because the projection looks down
                // negative z. Depths run from 0.05 to about 0.95.
                v.z = -z;
                vertices.push_back(v);
            }
        }
        upload(vertices);
        glMatrixMode(GL_MODELVIEW);
        // The translation has to start from the identity. In y-down pixels it moves everything one
        // to the left and one down, and leaves the depth alone.
        glLoadIdentity();
        glTranslatef(-1.0f, 1.0f, 0.0f);
        const double t = timeFrames(GLsizei(vertices.size()), minSeconds);
        std::printf("small_transformed %.6g\n", double(kTriangles) / t);
    }
    return 0;
}
