/*
 * Draws coloured beams and balls, and a flat textured marker, through RenderWare's immediate mode.
 * Init bakes one unit prism and one unit sphere; the draw calls then only supply a matrix that
 * stretches, turns and places them, so Init has to come first. DrawBetween and DrawAlongDirection
 * get that matrix from BeamBasis, and every beam ends in DrawBeam, which shares draw with
 * DrawBall. Colour is stored in the mesh vertices, so a colour given to one call stays in force
 * for later calls that pass null. The marker has its own quad and matrix and bypasses draw.
 */
#include "src/effects/BeamRenderer.h"

#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/effects/BlendModePairs.h"
#include "src/effects/StageLightSet.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace
{

constexpr RwReal kDegree = std::numbers::pi_v<RwReal> / 180.0f;

// Packs alpha into the top byte, then red, green and blue: {255, 255, 0, 255} becomes 0xffffff00.
RwUInt32 argb(const RwColorRGBA& c)
{
    return RwUInt32(c.alpha) << 24 | RwUInt32(c.red) << 16 | RwUInt32(c.green) << 8 |
           RwUInt32(c.blue);
}

bool sameColour(const RwColorRGBA& a, const RwColorRGBA& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

RwV3d cross(const RwV3d& a, const RwV3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool normalise(RwV3d& v)
{
    const RwReal l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a NaN length is refused along with zero. On failure
    // v is left as it was.
    if (!(l > 0.0f) || !std::isfinite(l)) return false;
    v = {v.x / l, v.y / l, v.z / l};
    return true;
}

void setLightMode(std::int32_t mode)
{
    if (StageLightSet* lights = GetStageLightSet()) lights->SetMode(mode);
}
} // namespace

void BeamRenderer::Init()
{
    // The colours are set before the meshes are built, because buildMeshes copies them into each
    // vertex.
    beamColour_ = {255, 255, 0, 255};
    ballColour_ = {255, 255, 0, 255};
    buildMeshes();
}

void BeamRenderer::buildMeshes()
{
    // Vertices 0 to 5 form the hexagon at z = 0 and 6 to 11 the same one at z = 1. Radius and
    // length are both 1, so the matrix scale directly gives the beam's width and length.
    for (int k = 0; k < 6; ++k)
    {
        const RwReal a = static_cast<RwReal>(k + 1) * 60.0f * kDegree;
        const RwV3d n{std::cos(a), -std::sin(a), 0};
        prism_[k] = RwIm3DVertex{{n.x, n.y, 0}, n, argb(beamColour_), 0, 0};
        prism_[k + 6] = RwIm3DVertex{{n.x, n.y, 1}, n, argb(beamColour_), 0, 0};
    }
    int i = 0;
    for (int k = 0; k < 6; ++k)
    {
        // Two triangles per side, and the modulo joins side 5 back to corner 0. The ends stay
        // open: 6 sides of 6 indices make 36.
        const int k1 = (k + 1) % 6;
        for (int v : {k, k + 6, k1, k + 6, k1 + 6, k1})
            prismIndices_[i++] = static_cast<RwImVertexIndex>(v);
    }

    auto ballVertex = [&](int index, RwV3d p) {
        ball_[index] = RwIm3DVertex{p, p, argb(ballColour_), 0, 0};
    };
    ballVertex(0, {0, 1, 0});
    // Vertex 0 is the top pole and 25 the bottom one; between them lie rings of eight at 45, 90
    // and 135 degrees from the top. Ring 2, j = 3 lands at index 1 + 8 + 3 = 12.
    for (int r = 1; r <= 3; ++r)
        for (int j = 0; j < 8; ++j)
        {
            const RwReal t = static_cast<RwReal>(r) * 45.0f * kDegree;
            const RwReal p = static_cast<RwReal>(j) * 45.0f * kDegree;
            ballVertex(1 + 8 * (r - 1) + j,
                       {std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)});
        }
    ballVertex(25, {0, -1, 0});
    // The following vertex of the same ring, the ring's first after its eighth.
    auto next = [](int v) { return (v - 1) % 8 == 7 ? v - 7 : v + 1; };
    i = 0;
    auto tri = [&](int a, int b, int c)
    {
        ballIndices_[i++] = static_cast<RwImVertexIndex>(a);
        ballIndices_[i++] = static_cast<RwImVertexIndex>(b);
        ballIndices_[i++] = static_cast<RwImVertexIndex>(c);
    };
    // Eight triangles fan out from the top pole, two bands of sixteen join the rings, and eight
    // close the bottom: 48 triangles, 144 indices.
    for (int v = 1; v <= 8; ++v)
        tri(0, v, next(v));
    for (int r = 1; r <= 2; ++r)
        for (int j = 0; j < 8; ++j)
        {
            const int a = 1 + 8 * (r - 1) + j;
            tri(a, a + 8, next(a) + 8);
            tri(a, next(a) + 8, next(a));
        }
    for (int v = 17; v <= 24; ++v)
        tri(v, 25, next(v));
}

void BeamRenderer::SetBeamColour(const RwColorRGBA& colour)
{
    beamColour_ = colour;
    for (RwIm3DVertex& v : prism_)
        v.color = argb(colour);
    ++colourWrites_;
}

void BeamRenderer::SetBallColour(const RwColorRGBA& colour)
{
    ballColour_ = colour;
    for (RwIm3DVertex& v : ball_)
        v.color = argb(colour);
    ++colourWrites_;
}

void BeamRenderer::applyBeamColour(const RwColorRGBA* colour)
{
    // The comparison spares rewriting the vertices when the same colour is asked for again.
    if (colour != nullptr && !sameColour(*colour, beamColour_)) SetBeamColour(*colour);
}

void BeamRenderer::applyBallColour(const RwColorRGBA* colour)
{
    if (colour != nullptr && !sameColour(*colour, ballColour_)) SetBallColour(*colour);
}

void BeamRenderer::draw(RwIm3DVertex* vertices, int count, RwImVertexIndex* indices, int indexCount,
                        RwMatrix* matrix, RwUInt32 flags)
{
    SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    SetBlendModePair(6);
    setLightMode(1);
    // RwIm3DEnd may only follow a transform that succeeded, while the light mode and render states
    // below are put back in either case.
    if (RwIm3DTransform(vertices, static_cast<RwUInt32>(count), matrix, flags) != nullptr)
    {
        RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, indices, indexCount);
        RwIm3DEnd();
    }
    setLightMode(0);
    SetDefaultBlendMode();
    SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
}

void BeamRenderer::DrawBeam(const RwMatrix* matrix, const RwColorRGBA* colour)
{
    if (matrix == nullptr) return;
    applyBeamColour(colour);
    RwMatrix m = *matrix;
    draw(prism_, PrismVertices, prismIndices_, PrismIndices, &m,
         rwIM3D_VERTEXXYZ | rwIM3D_VERTEXRGBA);
}

void BeamRenderer::DrawAlongMatrix(const RwMatrix* matrix, RwReal length, RwReal width,
                                   const RwColorRGBA* colour)
{
    if (matrix == nullptr) return;
    RwMatrix m = *matrix;
    const RwV3d scale{width, width, length};
    // Preconcatenation scales in the beam's own space, before the matrix turns and places it, so z
    // from 0 to 1 becomes 0 to length.
    RwMatrixScale(&m, &scale, rwCOMBINEPRECONCAT);
    DrawBeam(&m, colour);
}

// Builds a matrix that carries the prism's z axis along d. Only right and up are normalised; d
// keeps its length, so the far end lands at start + d * lengthScale. DrawBetween passes 1 and ends
// exactly on its end point, while DrawAlongDirection reaches length units only if its direction
// has unit length. A zero d gives a zero cross product and false, and nothing is drawn.
bool BeamRenderer::BeamBasis(const RwV3d& start, const RwV3d& d, RwReal width, RwReal lengthScale,
                             RwMatrix& out)
{
    // A d close to the y axis would make the cross product with y nearly vanish, so x is used
    // instead. For d = {0, 5, 0}, right becomes {0, 0, -1} and up {1, 0, 0}.
    const bool vertical =
        std::fabs(d.x) < 0.1f * std::fabs(d.y) && std::fabs(d.z) < 0.1f * std::fabs(d.y);
    const RwV3d axis = vertical ? RwV3d{1, 0, 0} : RwV3d{0, 1, 0};
    RwV3d right = cross(d, axis);
    if (!normalise(right)) return false;
    RwV3d up = cross(right, d);
    if (!normalise(up)) return false;
    _rwMatrixSetIdentity(&out);
    out.right = right;
    out.up = up;
    out.at = d;
    out.pos = start;
    // The axes were written directly, so RenderWare must be told that the matrix is no longer the
    // identity it was flagged as.
    RwMatrixMarkChanged(&out);
    const RwV3d scale{width, width, lengthScale};
    RwMatrixScale(&out, &scale, rwCOMBINEPRECONCAT);
    return true;
}

void BeamRenderer::DrawBetween(const RwV3d* start, const RwV3d* end, RwReal width,
                               const RwColorRGBA* colour)
{
    if (start == nullptr || end == nullptr) return;
    const RwV3d d{end->x - start->x, end->y - start->y, end->z - start->z};
    RwMatrix m;
    if (!BeamBasis(*start, d, width, 1.0f, m)) return;
    DrawBeam(&m, colour);
}

void BeamRenderer::DrawAlongDirection(const RwV3d* start, const RwV3d* direction, RwReal length,
                                      RwReal width, const RwColorRGBA* colour)
{
    if (start == nullptr || direction == nullptr) return;
    RwMatrix m;
    if (!BeamBasis(*start, *direction, width, length, m)) return;
    DrawBeam(&m, colour);
}

void BeamRenderer::DrawBall(const RwV3d* position, RwReal radius, const RwColorRGBA* colour,
                            RwInt32 raise)
{
    if (position == nullptr) return;
    RwV3d at = *position;
    // Lifts the centre by one radius, so the ball rests on the position instead of being centred
    // on it.
    if (raise != 0) at.y += radius;
    RwMatrix m;
    _rwMatrixSetIdentity(&m);
    RwMatrixTranslate(&m, &at, rwCOMBINEREPLACE);
    const RwV3d scale{radius, radius, radius};
    // Scaling after the translation but preconcatenated leaves the position unscaled.
    RwMatrixScale(&m, &scale, rwCOMBINEPRECONCAT);
    applyBallColour(colour);
    draw(ball_, BallVertices, ballIndices_, BallIndices, &m,
         rwIM3D_VERTEXXYZ | rwIM3D_VERTEXRGBA | rwIM3D_NOCLIP);
}

void TargetMarker::Init(RwWorld*)
{
    SetHalfSize(12.0f);
    _rwMatrixSetIdentity(&matrix_);
    position_ = {0, 0, 0};
}

void TargetMarker::SetHalfSize(RwReal s)
{
    // Corner order suits a triangle strip: 0-1-2 and 1-2-3 together cover the square, which is 2 *
    // s wide and lies flat in the xz plane.
    const RwV3d corners[4] = {{s, 0, s}, {s, 0, -s}, {-s, 0, s}, {-s, 0, -s}};
    const RwReal uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i)
        quad_[i] = RwIm3DVertex{corners[i], {0, 1, 0}, 0xffffffffu, uv[i][0], uv[i][1]};
}

void TargetMarker::SetPosition(const RwV3d* position)
{
    if (position != nullptr) position_ = *position;
}

void TargetMarker::Render(RwTexture* texture, RwReal angle, RwReal alpha)
{
    position_.y += 0.1f;
    // White vertices leave the texture's colours alone and only alpha varies: 0.5 gives 127, or
    // 0x7f.
    const auto a = static_cast<RwUInt32>(static_cast<RwInt32>(alpha * 255.0f) & 0xff);
    for (RwIm3DVertex& v : quad_)
        v.color = a << 24 | 0x00ffffffu;
    _rwMatrixSetIdentity(&matrix_);
    const RwV3d yAxis{0, 1, 0};
    RwMatrixRotate(&matrix_, &yAxis, angle, rwCOMBINEPRECONCAT);
    // The turn comes first, about the marker's own centre; translating before it would swing the
    // marker around the world origin.
    RwMatrixTranslate(&matrix_, &position_, rwCOMBINEPOSTCONCAT);
    if (RwIm3DTransform(quad_, 4, &matrix_, rwIM3D_VERTEXUV | rwIM3D_VERTEXXYZ) != nullptr)
    {
        // A null texture sets a null raster, so the quad does not pick up whichever texture was
        // drawn last.
        SetEffectRenderState(rwRENDERSTATETEXTURERASTER,
                             reinterpret_cast<std::intptr_t>(
                                 texture != nullptr ? RwTextureGetRaster(texture) : nullptr));
        SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP);
        RwIm3DEnd();
    }
}
