// Draws a device keeps to draw together on its threads: whatever comes
// between them (a texture changed or freed, a render target switched, a
// point list, a clear, the thread count changed) finds the pixels of the
// draws before it, exactly as on one thread.
#include "d3d8drawfixture.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/d3d8/d3d8workers.h"

#include <functional>
#include <string>
#include <vector>

namespace
{

// Helpers for drawing one scene under different thread settings. threads picks how the device
// works, fan makes draws heavy enough to be shared, and textured, fill and plainTexture supply the
// texture changes that come between them.
class KeptDraws : public DrawTest
{
protected:
    // With keep false the device may still use n threads, but draws each call at once instead of
    // holding it back.
    void threads(int n, bool keep = true)
    {
        auto* device = static_cast<d3d8::Device*>(dev);
        device->workerThreads = n;
        device->deferDraws = keep;
        // The limits are lowered to suit a 64x48 target: no minimum of pixels, and runs of 16
        // primitives, well under the 64 in one fan.
        device->parallelMinPixels = 0;
        device->parallelRunPrimitives = 16;
    }

    // A fan of thin triangles round (cx, cy): enough primitives for the
    // runs shared over the threads, and overlapping, so order shows.
    void fan(float cx, float cy, float radius, DWORD colour)
    {
        std::vector<Vertex2D> v{{cx, cy, 0.5f, 1, colour, 0.5f, 0.5f}};
        // The rim has 65 vertices for 64 triangles; the last repeats the first position to close
        // the circle.
        for (int i = 0; i <= 64; ++i)
        {
            const float a = 6.2831853f * float(i) / 64.0f;
            const float c = std::cos(a), s = std::sin(a);
            // Each rim vertex gets its own colour, so triangles drawn in the wrong order change
            // the pixels. The largest offset, 64 * 0x030507 = 0xc141c0, stays within 24 bits and
            // leaves alpha alone.
            v.push_back({cx + radius * c, cy + radius * s, 0.5f, 1,
                         colour ^ (DWORD(i) * 0x00030507u), 0.5f + 0.5f * c, 0.5f + 0.5f * s});
        }
        draw2D(D3DPT_TRIANGLEFAN, 64, v.data());
    }

    void textured(IDirect3DBaseTexture8* t)
    {
        dev->SetTexture(0, t);
        // Without a texture the stage passes the diffuse colour through, so textured(nullptr) also
        // undoes an earlier call.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, t ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }

    static void fill(IDirect3DTexture8* t, DWORD colour)
    {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // A checkerboard of the colour and its complement, so a shifted or stale texel shows as
        // well as a wrong colour.
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 8; ++x)
                d3d8::storePixel(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4,
                                 (x + y) % 2 ? colour : ~colour);
        t->UnlockRect(0);
    }

    // The caller owns the returned reference and must release it.
    IDirect3DTexture8* plainTexture(DWORD colour)
    {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        if (t) fill(t, colour);
        return t;
    }
};

// A sequence runs four times on the same device, so it has to release what it creates and put back
// the target, texture and stream it changed.
struct Sequence
{
    const char* name;
    std::function<void()> run;
};

} // namespace

// Each sequence runs on one thread, then kept on three and on eight threads
// and drawn at once on four; the back buffers must be the same and the
// sequence must have drawn something.
TEST_F(KeptDraws, WhatComesBetweenDrawsSeesThemDrawn)
{
    const std::vector<Sequence> sequences = {
        {"a texture locked and changed between two draws",
         [this]
         {
             IDirect3DTexture8* tex = plainTexture(0xff20c040);
             textured(tex);
             fan(20, 20, 18, 0xffffffff);
             // The first fan must keep the old texels although they are overwritten here, possibly
             // before it has been drawn. The second fan must show the new ones.
             fill(tex, 0xffc02040);
             fan(36, 26, 18, 0xffffffff);
             textured(nullptr);
             tex->Release();
         }},
        {"a texture freed while its draw is kept",
         [this]
         {
             IDirect3DTexture8* tex = plainTexture(0xff4080f0);
             textured(tex);
             fan(30, 24, 22, 0xffffffff);
             // Unbinding and then releasing gives up the references while the fan above may still
             // be waiting to read the texels.
             textured(nullptr);
             tex->Release();
             fan(40, 30, 10, 0xff808080);
         }},
        {"a texture drawn into, then sampled",
         [this]
         {
             IDirect3DTexture8* rt = nullptr;
             ASSERT_EQ(dev->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                          D3DPOOL_DEFAULT, &rt),
                       D3D_OK);
             IDirect3DSurface8 *level = nullptr, *back = nullptr, *depth = nullptr;
             rt->GetSurfaceLevel(0, &level);
             // Both surfaces are fetched so they can be set again after the detour. Each call adds
             // a reference, released at the end.
             dev->GetRenderTarget(&back);
             dev->GetDepthStencilSurface(&depth);
             fan(10, 10, 9, 0xff102040);
             ASSERT_EQ(dev->SetRenderTarget(level, nullptr), D3D_OK);
             clear(0xff00ff00);
             fan(16, 16, 15, 0xffff0000);
             // The back buffer must be the target again before the texture is sampled, and also
             // because readBackBuffer reads whichever target is current.
             ASSERT_EQ(dev->SetRenderTarget(back, depth), D3D_OK);
             // The fan drawn into the texture has to be finished before this draw samples it.
             textured(rt);
             fan(34, 24, 20, 0xffffffff);
             textured(nullptr);
             level->Release();
             back->Release();
             depth->Release();
             rt->Release();
         }},
        {"points and a clear between triangle draws",
         [this]
         {
             fan(24, 24, 20, 0xff3060a0);
             std::vector<Vertex2D> points;
             for (int i = 0; i < 40; ++i)
                 points.push_back({float(4 + i), float(10 + i % 30), 0.1f, 1, 0xffffff00, 0, 0});
             draw2D(D3DPT_POINTLIST, UINT(points.size()), points.data());
             // The rectangle covers only part of the first fan and of the points, so the clear
             // must fall after them and before the last fan, which overlaps it.
             const D3DRECT r{30, 5, 50, 20};
             ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff00ffff, 1.0f, 0),
                       D3D_OK);
             fan(40, 20, 14, 0xffa03060);
         }},
        {"a vertex buffer rewritten between two draws from it",
         [this]
         {
             IDirect3DVertexBuffer8* vb = nullptr;
             ASSERT_EQ(dev->CreateVertexBuffer(66 * sizeof(Vertex2D), D3DUSAGE_DYNAMIC, 0x144,
                                               D3DPOOL_DEFAULT, &vb),
                       D3D_OK);
             // Discarding gives up the old contents, so each call writes all 66 vertices: the
             // centre and 65 on the rim.
             auto write = [&](float cx, float cy, DWORD colour)
             {
                 BYTE* data = nullptr;
                 ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
                 auto* v = reinterpret_cast<Vertex2D*>(data);
                 v[0] = {cx, cy, 0.5f, 1, colour, 0, 0};
                 for (int i = 0; i <= 64; ++i)
                 {
                     const float a = 6.2831853f * float(i) / 64.0f;
                     v[i + 1] = {cx + 16 * std::cos(a),
                                 cy + 16 * std::sin(a),
                                 0.5f,
                                 1,
                                 colour ^ (DWORD(i) * 0x00050301u),
                                 0,
                                 0};
                 }
                 vb->Unlock();
             };
             // These draws go to the device directly instead of through draw2D, so that the
             // vertices come from the buffer.
             ASSERT_EQ(dev->SetVertexShader(0x144), D3D_OK);
             ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(Vertex2D)), D3D_OK);
             write(20, 20, 0xff2080c0);
             ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 64), D3D_OK);
             // The first draw must still use the vertices written before it, not the ones that
             // replace them here.
             write(42, 28, 0xffc08020);
             ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 64), D3D_OK);
             dev->SetStreamSource(0, nullptr, 0);
             vb->Release();
         }},
        {"more clears and draws than are kept at once",
         [this]
         {
             for (int i = 0; i < 2100; ++i)
             {
                 // The squares move along rows of 60 and stay inside the target: x + 4 is at most
                 // 63, and y, at most 34 here, gives 38.
                 const LONG x = i % 60, y = (i / 60) % 44;
                 const D3DRECT r{x, y, x + 4, y + 4};
                 // The unsigned product wraps round, which spreads neighbouring values of i over
                 // very different colours; alpha is forced to opaque.
                 ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xff000000u | DWORD(i * 2654435761u),
                                      1.0f, 0),
                           D3D_OK);
                 // Seven fans, at i = 0, 300 and so on to 1800, mix draws with the clears. 300 is
                 // a multiple of 60, so they all sit on the left edge and are half cut off.
                 if (i % 300 == 0) fan(float(x), float(y), 6, 0xff80ff80);
             }
         }},
        {"the thread count changed between draws",
         [this]
         {
             auto* device = static_cast<d3d8::Device*>(dev);
             // The run's own count is saved and put back, so the last fan is drawn under the
             // setting being tested. In the run on one thread nothing changes.
             const int n = device->workerThreads;
             fan(20, 20, 18, 0xff406080);
             device->workerThreads = 1;
             fan(30, 26, 18, 0xff806040);
             device->workerThreads = n;
             fan(40, 30, 18, 0xff608040);
         }},
    };
    for (const Sequence& s : sequences)
    {
        SCOPED_TRACE(s.name);
        std::vector<std::vector<DWORD>> frames;
        // The first entry, one thread, is the reference that the other three are compared with.
        for (auto [n, keep] : {std::pair{1, true}, {3, true}, {8, true}, {4, false}})
        {
            threads(n, keep);
            clear(0xff000000);
            s.run();
            frames.push_back(readBackBuffer());
        }
        int drawn = 0;
        for (DWORD c : frames[0])
            drawn += (c & 0xffffff) != 0;
        EXPECT_GT(drawn, int(kWidth * kHeight) / 4);
        // Checksums keep a failure to one line instead of printing thousands of pixels.
        for (std::size_t k = 1; k < frames.size(); ++k)
            EXPECT_EQ(pixelChecksum(frames[k]), pixelChecksum(frames[0])) << "run " << k;
    }
}

// Present shows the kept draws, and the frame it keeps is the back buffer.
TEST_F(KeptDraws, PresentShowsWhatIsKept)
{
    threads(4);
    clear(0xff000000);
    fan(32, 24, 20, 0xff20a0e0);
    auto* device = static_cast<d3d8::Device*>(dev);
    // Present has to come before the read: reading the back buffer would itself bring out the kept
    // draws and hide a Present that missed them.
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::vector<DWORD> back = readBackBuffer();
    ASSERT_EQ(device->lastFrame.pixels.size(), back.size());
    int drawn = 0;
    for (std::size_t i = 0; i < back.size(); ++i)
    {
        // The kept frame is expected to be opaque, so alpha is forced on the back buffer's side
        // before comparing.
        EXPECT_EQ(device->lastFrame.pixels[i], back[i] | 0xff000000u) << i;
        drawn += (back[i] & 0xffffff) != 0;
    }
    EXPECT_GT(drawn, 400);
}

// A large frame's storage is given back once frames have needed far less for
// a while, and kept while frames stay alike.
TEST_F(KeptDraws, StorageFollowsWhatRecentFramesNeed)
{
    threads(4);
    if (d3d8::WorkerPool::instance().participants(4) < 2)
        GTEST_SKIP() << "draws are kept only where a second processor can take part";
    // Storage is measured after Present, once the frame is complete.
    auto frame = [&](int fans) -> std::size_t
    {
        clear(0xff000000);
        for (int i = 0; i < fans; ++i)
            fan(32, 24, 20, 0xff102030u + DWORD(i));
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return d3d8::keptDrawsStorage(dev);
    };
    const std::size_t small = frame(1);
    const std::size_t large = frame(300);
    // Makes sure the two loads really differ; otherwise the drop checked at the end would prove
    // nothing.
    ASSERT_GT(large, 4 * small);
    // Equal frames must report exactly the same storage: neither growing from frame to frame nor
    // being given back too early.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(frame(300), large) << "frame " << i;
    std::size_t held = large;
    // Only the last of the eight small frames counts, so the storage may shrink at any point on
    // the way.
    for (int i = 0; i < 8; ++i)
        held = frame(1);
    EXPECT_LE(held, small) << "the large frames' storage is still held";
}

TEST_F(KeptDraws, NothingIsKeptWhereNoSecondProcessorCanTakePart)
{
    // Every thread on one processor: eight threads there would only take
    // turns, so the device draws straight to the target as one thread does,
    // with the same pixels, instead of recording for bands nobody else draws.
    cpu_set_t every;
    // The full set of processors is saved so that it can be restored after the pinned frame.
    ASSERT_EQ(sched_getaffinity(0, sizeof every, &every), 0);
    const cpu_set_t one = firstProcessorOf(every);
    const auto frame = [&]
    {
        clear(0xff000000);
        for (int i = 0; i < 40; ++i)
            fan(32, 24, 20, 0xff102030u + DWORD(i));
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return readBackBuffer();
    };
    // The reference frame is drawn on one thread before any pinning, and the storage read after it
    // is the baseline for both later checks.
    threads(1);
    const std::vector<DWORD> alone = frame();
    // What the device's own set-up kept, if anything.
    const std::size_t before = d3d8::keptDrawsStorage(dev);
    threads(8);
    // Pinned after the thread count is set and before the frame, so all of the drawing happens on
    // one processor.
    pinEveryThread(one);
    const std::vector<DWORD> pinned = frame();
    const std::size_t pinnedStorage = d3d8::keptDrawsStorage(dev);
    // Affinity is restored before anything is checked, and the storage was read while still
    // pinned.
    pinEveryThread(every);
    EXPECT_EQ(pinned, alone);
    EXPECT_LE(pinnedStorage, before) << "draws were kept for helpers that would only take turns";
    // With a single processor the last part cannot hold, as no second one could ever take part.
    if (CPU_COUNT(&every) < 2) return;
    // The count is still eight and only the affinity has changed, so the same device must start
    // keeping draws again, with the same pixels.
    EXPECT_EQ(frame(), alone);
    EXPECT_GT(d3d8::keptDrawsStorage(dev), before) << "with a second processor the draws are kept";
}
