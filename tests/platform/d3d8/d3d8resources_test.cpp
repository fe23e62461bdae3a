// Resources: reference counts and binding references, level chains, locks
// and CopyRects.
#include "d3d8fixture.h"

#include <cstring>

namespace
{

using D3D8Resources = DeviceTest;

// The texture and its level surface share one count. It goes 1 on creation, 2 after AddRef, 3
// after GetSurfaceLevel, then down to 2 and 1 as the texture is released, and reaches 0 with the
// level.
TEST_F(D3D8Resources, ReferenceCountsFollowAddRefReleaseAndLevelSurfaces)
{
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    EXPECT_EQ(tex->AddRef(), 2u);
    // A level surface shares its texture's count: holding it keeps the
    // texture alive.
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(tex->Release(), 2u);
    EXPECT_EQ(tex->Release(), 1u);
    // Both of the texture's own references are gone by now, so this call works only because the
    // level holds the shared count at 1.
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(level->Release(), 0u);
}

// Binding a texture to a stage takes a reference of its own, so the object lives until it is both
// released and unbound. The count of live default-pool resources shows the moment it is really
// destroyed.
TEST_F(D3D8Resources, ReleasedTextureStillBoundKeepsWorkingUntilUnbound)
{
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(
        dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex),
        D3D_OK);
    ASSERT_EQ(dev->SetTexture(2, tex), D3D_OK);
    EXPECT_EQ(d3d8::liveDefaultPoolResources(dev), 1u);
    // The caller's last reference goes; the binding's stays.
    EXPECT_EQ(tex->Release(), 1u);
    EXPECT_EQ(d3d8::liveDefaultPoolResources(dev), 1u);
    d3d8::Texture* bound = state().texture[2];
    ASSERT_NE(bound, nullptr);
    D3DSURFACE_DESC desc{};
    // The caller no longer owns tex. The pointer may still be used because stage 2 holds the one
    // reference left, and it is dead once that stage is cleared below.
    EXPECT_EQ(tex->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    // Rebinding the same texture changes nothing; unbinding destroys it.
    EXPECT_EQ(dev->SetTexture(2, tex), D3D_OK);
    EXPECT_EQ(d3d8::liveDefaultPoolResources(dev), 1u);
    EXPECT_EQ(dev->SetTexture(2, nullptr), D3D_OK);
    EXPECT_EQ(d3d8::liveDefaultPoolResources(dev), 0u);
}

// Vertex streams, the index buffer and the render target keep their resources alive in the same
// way as texture stages.
TEST_F(D3D8Resources, StreamIndicesAndRenderTargetHoldReferences)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                      D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    ASSERT_EQ(dev->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib),
              D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, 16), D3D_OK);
    ASSERT_EQ(dev->SetIndices(ib, 5), D3D_OK);
    // Each buffer had one reference from creation and one from its binding, so releasing the first
    // leaves 1.
    EXPECT_EQ(vb->Release(), 1u);
    EXPECT_EQ(ib->Release(), 1u);
    EXPECT_EQ(d3d8::liveDefaultPoolResources(dev), 2u);
    // Still usable through the binding.
    BYTE* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer, and byte 255 is the last of its 256.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    data[255] = 7;
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(state().baseVertexIndex, 5u);
    // Clearing the bindings drops the last references, so the live count falls from 2 to 0 and vb
    // and ib must not be used again.
    EXPECT_EQ(dev->SetStreamSource(0, nullptr, 0), D3D_OK);
    EXPECT_EQ(dev->SetIndices(nullptr, 0), D3D_OK);
    EXPECT_EQ(d3d8::liveDefaultPoolResources(dev), 0u);

    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(
        dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt),
        D3D_OK);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    // The device is given a level surface, but the reference counts for the whole texture: after
    // both the level and the texture are released, 1 is left for the binding.
    ASSERT_EQ(dev->SetRenderTarget(level, nullptr), D3D_OK);
    level->Release();
    EXPECT_EQ(rt->Release(), 1u);
    IDirect3DSurface8* current = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&current), D3D_OK);
    // GetRenderTarget hands back the very surface that was set, not a new one for the same level.
    // It also adds a reference, which has to be released after each call.
    EXPECT_EQ(current, level);
    current->Release();
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&bb), D3D_OK); // the RT texture level, again
    bb->Release();
    EXPECT_EQ(d3d8::liveDefaultPoolResources(dev), 1u);
}

// A resource keeps its device alive. The device's last visible reference goes first, and the
// buffer must still lock and unlock after that.
TEST_F(D3D8Resources, DeviceOutlivesItsLastReferenceWhileResourcesLive)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, 16), D3D_OK);
    dev->Release();
    // The test has given up its reference, so the shared pointer is cleared to keep it from being
    // used or released again.
    dev = nullptr;
    BYTE* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 16, &data, 0), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // Zero shows that the stream binding's reference is already gone: the device drops its
    // bindings when its own last reference is released, or 1 would be left here.
    EXPECT_EQ(vb->Release(), 0u); // and the device goes with it
}

// Asking for 0 levels builds the full chain down to 1x1, so its length follows from the longer
// side. 640 goes 640, 320, 160, 80, 40, 20, 10, 5, 2, 1, which is 10 levels, and 17 goes 17, 8, 4,
// 2, 1, which is 5.
TEST_F(D3D8Resources, LevelChainsAndLevelSizes)
{
    struct Case
    {
        UINT width, height;
        D3DFORMAT format;
        UINT levels;
    };
    const Case cases[] = {{256, 128, D3DFMT_A8R8G8B8, 9},
                          {1, 1, D3DFMT_R5G6B5, 1},
                          {640, 480, D3DFMT_X8R8G8B8, 10},
                          {3, 17, D3DFMT_L8, 5}};
    for (const Case& c : cases)
    {
        IDirect3DTexture8* tex = nullptr;
        ASSERT_EQ(dev->CreateTexture(c.width, c.height, 0, 0, c.format, D3DPOOL_MANAGED, &tex),
                  D3D_OK);
        ASSERT_EQ(tex->GetLevelCount(), c.levels);
        for (UINT i = 0; i < c.levels; ++i)
        {
            D3DSURFACE_DESC desc{};
            ASSERT_EQ(tex->GetLevelDesc(i, &desc), D3D_OK);
            // Sides halve rounding down but stop at 1: level 2 of the 3x17 texture is 1x4, since 3
            // >> 2 is 0.
            const UINT w = std::max(1u, c.width >> i), h = std::max(1u, c.height >> i);
            EXPECT_EQ(desc.Width, w);
            EXPECT_EQ(desc.Height, h);
            EXPECT_EQ(desc.Format, c.format);
            EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
            EXPECT_EQ(desc.Size, w * h * d3d8::formatInfo(c.format).bytesPerPixel);
        }
        D3DSURFACE_DESC desc{};
        // Levels count from 0, so the level count itself is the first index that is out of range.
        EXPECT_EQ(tex->GetLevelDesc(c.levels, &desc), D3DERR_INVALIDCALL);
        tex->Release();
    }
    IDirect3DTexture8* tex = nullptr;
    // A 4x4 texture has three levels at most, 4, 2 and 1, so a request for four is refused and the
    // output pointer is left null.
    EXPECT_EQ(dev->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(tex, nullptr);
}

TEST_F(D3D8Resources, CompressedAndPalettisedTexturesOnProfilesThatHaveThem)
{
    // The main profile has no palettes; a profile without DXT formats no DXT.
    IDirect3DTexture8* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(16, 16, 0, 0, D3DFMT_P8, D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);
    // The profile is a copy, so taking DXT1 out of it affects just the device opened from it here.
    d3d8::DeviceProfile plain = d3d8::mainProfile();
    std::erase(plain.textureFormats, D3DFMT_DXT1);
    open(plain);
    EXPECT_EQ(dev->CreateTexture(16, 16, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);

    d3d8::DeviceProfile profile = d3d8::paletteProfile();
    open(profile);
    // Compressed formats store blocks of 4x4 pixels, so sizes and pitches are counted in blocks.
    struct Case
    {
        D3DFORMAT format;
        UINT blockBytes;
    };
    for (Case c : {Case{D3DFMT_DXT1, 8}, Case{D3DFMT_DXT3, 16}, Case{D3DFMT_DXT5, 16}})
    {
        ASSERT_EQ(dev->CreateTexture(64, 32, 0, 0, c.format, D3DPOOL_MANAGED, &tex), D3D_OK);
        ASSERT_EQ(tex->GetLevelCount(), 7u);
        for (UINT i = 0; i < 7; ++i)
        {
            D3DSURFACE_DESC desc{};
            ASSERT_EQ(tex->GetLevelDesc(i, &desc), D3D_OK);
            // A side shorter than a block still takes a whole one. Level 2 is 16x8, or 4 x 2
            // blocks, which is 64 bytes in DXT1; level 6 is 1x1 and still takes one full block.
            const UINT bw = (std::max(1u, 64u >> i) + 3) / 4;
            const UINT bh = (std::max(1u, 32u >> i) + 3) / 4;
            EXPECT_EQ(desc.Size, bw * bh * c.blockBytes) << "level " << i;
            D3DLOCKED_RECT lr{};
            ASSERT_EQ(tex->LockRect(i, &lr, nullptr, 0), D3D_OK);
            // The pitch is the distance between rows of blocks, not between rows of pixels.
            EXPECT_EQ(lr.Pitch, INT(bw * c.blockBytes));
            std::memset(lr.pBits, 0x5a, desc.Size); // the whole level is writable
            EXPECT_EQ(tex->UnlockRect(i), D3D_OK);
        }
        // A sub-rectangle locks whole blocks: its pointer is at its block.
        D3DLOCKED_RECT whole{}, part{};
        // This lock is taken just for the address and pitch of the level. The address is compared
        // after unlocking, so the level's memory must stay where it is between locks.
        ASSERT_EQ(tex->LockRect(0, &whole, nullptr, 0), D3D_OK);
        tex->UnlockRect(0);
        // Left 8 and top 4 are block column 2 and block row 1. In DXT1 the pitch is 16 x 8 = 128,
        // so the pointer is 128 + 16 = 144 bytes in.
        const RECT r{8, 4, 16, 12};
        ASSERT_EQ(tex->LockRect(0, &part, &r, 0), D3D_OK);
        EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits),
                  1 * whole.Pitch + 2 * INT(c.blockBytes));
        tex->UnlockRect(0);
        // The left edge at 2 falls inside a block, and a lock cannot start there.
        const RECT unaligned{2, 0, 8, 4};
        EXPECT_EQ(tex->LockRect(0, &part, &unaligned, 0), D3DERR_INVALIDCALL);
        tex->Release();
    }
    ASSERT_EQ(dev->CreateTexture(16, 8, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // A palette index takes one byte, so 16 pixels make a row of 16 bytes.
    EXPECT_EQ(lr.Pitch, 16);
    tex->UnlockRect(0);
    tex->Release();
}

// Level 3 of a 256x128 texture is 32x16, and at two bytes a pixel its pitch is 64. The test writes
// one pixel through a whole lock and finds it again through a partial one.
TEST_F(D3D8Resources, SurfaceLocksHavePitchAndSubRectanglePointers)
{
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(256, 128, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT whole{};
    ASSERT_EQ(tex->LockRect(3, &whole, nullptr, 0), D3D_OK);
    EXPECT_EQ(whole.Pitch, 32 * 2);
    // A second lock of a locked level fails and leaves the first intact.
    D3DLOCKED_RECT again{};
    EXPECT_EQ(tex->LockRect(3, &again, nullptr, 0), D3DERR_INVALIDCALL);
    // Counted in 16-bit pixels this is row 5, column 7. The write comes after the refused second
    // lock, so it also shows that the first lock's pointer is still good.
    static_cast<WORD*>(whole.pBits)[5 * 32 + 7] = 0xbeef;
    ASSERT_EQ(tex->UnlockRect(3), D3D_OK);
    // A level takes one lock at a time, so a second unlock has nothing to undo and fails.
    EXPECT_EQ(tex->UnlockRect(3), D3DERR_INVALIDCALL);

    // Reading back through a sub-rectangle: its pointer is at (left, top).
    const RECT r{7, 5, 9, 8};
    D3DLOCKED_RECT part{};
    ASSERT_EQ(tex->LockRect(3, &part, &r, D3DLOCK_READONLY), D3D_OK);
    // A partial lock keeps the level's own pitch, since its rows lie inside the full rows.
    EXPECT_EQ(part.Pitch, whole.Pitch);
    EXPECT_EQ(*static_cast<WORD*>(part.pBits), 0xbeef);
    tex->UnlockRect(3);

    // Against the 32x16 level these are in turn too wide, negative on the left, empty, too tall,
    // and with left and right swapped.
    const RECT bad[] = {{0, 0, 33, 1}, {-1, 0, 2, 2}, {4, 4, 4, 5}, {0, 0, 1, 17}, {3, 2, 1, 4}};
    for (const RECT& b : bad)
        EXPECT_EQ(tex->LockRect(3, &part, &b, 0), D3DERR_INVALIDCALL)
            << b.left << "," << b.top << "," << b.right << "," << b.bottom;
    // The chain of a 256-pixel side has levels 0 to 8, so 9 is one past the end.
    EXPECT_EQ(tex->LockRect(9, &part, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    tex->Release();
}

// The back buffer, a default-pool texture and a depth surface are each asked for a lock and must
// refuse it, leaving nothing to unlock before the release.
TEST_F(D3D8Resources, VideoMemorySurfacesCannotBeLocked)
{
    D3DLOCKED_RECT lr{};
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&bb), D3D_OK);
    EXPECT_EQ(bb->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    bb->Release();
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex), D3D_OK);
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    tex->Release();
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth),
              D3D_OK);
    EXPECT_EQ(depth->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    depth->Release();
}

// Unlike a texture level, a buffer may be locked again while it is locked, and it counts its
// locks: two locks need two unlocks, and a third unlock fails.
TEST_F(D3D8Resources, BufferLocksAreRangeCheckedNestAndReadBack)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(100, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    BYTE* a = nullptr;
    BYTE* b = nullptr;
    ASSERT_EQ(vb->Lock(10, 20, &a, 0), D3D_OK);
    ASSERT_EQ(vb->Lock(40, 60, &b, D3DLOCK_NOSYSLOCK), D3D_OK); // nested, up to the end
    // Both pointers lead into the same memory, so they differ by the offsets, 40 - 10. Index 59 of
    // the second is then byte 99, the last one.
    EXPECT_EQ(b - a, 30);
    a[0] = 1;
    b[59] = 2;
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    // Write-only buffers read back.
    BYTE* all = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &all, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(all[10], 1);
    EXPECT_EQ(all[99], 2);
    vb->Unlock();

    struct Range
    {
        UINT offset, size;
    };
    // On 100 bytes these end past the buffer or start at its end. Range{100, 0} fails as well:
    // size 0 stands for the rest of the buffer, and at offset 100 there is no rest.
    for (Range r : {Range{0, 101}, Range{100, 1}, Range{90, 11}, Range{101, 0}, Range{100, 0}})
    {
        // The pointer starts as something other than null, so that the check below proves the
        // failed lock cleared it.
        BYTE* p = reinterpret_cast<BYTE*>(1);
        EXPECT_EQ(vb->Lock(r.offset, r.size, &p, 0), D3DERR_INVALIDCALL)
            << r.offset << "+" << r.size;
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(vb->Lock(0, 4, nullptr, 0), D3DERR_INVALIDCALL);
    vb->Release();
}

// Each call has one argument that cannot be accepted, and the result has to tell a wrong argument
// from a size that cannot be had.
TEST_F(D3D8Resources, CreationArgumentsAreChecked)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    IDirect3DTexture8* tex = nullptr;
    IDirect3DSurface8* s = nullptr;
    EXPECT_EQ(dev->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vb), D3DERR_INVALIDCALL);
    // One vertex of format 0x152 takes 36 bytes, as checked further down, so a 20-byte buffer
    // could not hold a single one.
    EXPECT_EQ(dev->CreateVertexBuffer(20, 0, 0x152, D3DPOOL_MANAGED, &vb), D3DERR_INVALIDCALL);
    // Dynamic buffers are refused in the managed pool; the tests that create them use the default
    // pool.
    EXPECT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &vb),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateIndexBuffer(64, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(4096, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);
    // Render targets have to live in the default pool, so the managed pool is refused here.
    EXPECT_EQ(
        dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, static_cast<D3DFORMAT>(999), D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateDepthStencilSurface(8, 8, D3DFMT_D32, D3DMULTISAMPLE_NONE, &s),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_D16, &s), D3DERR_INVALIDCALL);
    // Absurd sizes are refused, never attempted.
    EXPECT_EQ(dev->CreateImageSurface(0x40000000, 4, D3DFMT_A8R8G8B8, &s), D3DERR_INVALIDCALL);
    // These sizes are legal as arguments, so they fail as out of memory and not as an invalid
    // call. The index buffer's size is even because an index takes two bytes.
    EXPECT_EQ(dev->CreateVertexBuffer(0xffffffffu, 0, 0, D3DPOOL_SYSTEMMEM, &vb), E_OUTOFMEMORY);
    EXPECT_EQ(dev->CreateIndexBuffer(0xfffffffeu, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, &ib),
              E_OUTOFMEMORY);
    // The changes go into a copy, so the parameters held by the fixture stay usable.
    D3DPRESENT_PARAMETERS huge = params;
    huge.BackBufferWidth = 1u << 20;
    EXPECT_EQ(dev->Reset(&huge), D3DERR_INVALIDCALL);
    // Fixed-size vertex formats.
    EXPECT_EQ(d3d8::fvfStride(0x152), 36u);
    // Comparing the lines shows what a flag costs: 0x152 has the bit 0x040 over 0x112 and takes 4
    // bytes more, and 0x212 takes 8 more than 0x112, just as 0x252 does over 0x152.
    EXPECT_EQ(d3d8::fvfStride(0x112), 32u);
    EXPECT_EQ(d3d8::fvfStride(0x002), 12u);
    EXPECT_EQ(d3d8::fvfStride(0x212), 40u);
    EXPECT_EQ(d3d8::fvfStride(0x144), 28u);
    EXPECT_EQ(d3d8::fvfStride(0x252), 44u);
}

// The same kinds of shape are tried on profiles with different limits. Neither 24 nor 40 is a
// power of two, yet the default profile gives them a full chain.
TEST_F(D3D8Resources, TextureShapeRestrictionsOfTheProfiles)
{
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(24, 40, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    tex->Release();
    open(d3d8::pow2Profile());
    EXPECT_EQ(dev->CreateTexture(24, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);
    // This profile takes a width of 24 when there is a single level and refuses it with a chain,
    // so the two calls differ in the level count alone.
    open(d3d8::pow2ConditionalProfile());
    EXPECT_EQ(dev->CreateTexture(24, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->CreateTexture(24, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    tex->Release();
    open(d3d8::squareOnlyProfile());
    EXPECT_EQ(dev->CreateTexture(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);
}

// An image surface whose pixel (x, y) is a value computed from x and y.
IDirect3DSurface8* patternSurface(IDirect3DDevice8* dev, UINT w, UINT h, D3DFORMAT f)
{
    // The caller owns the one reference and must release it. The checks are EXPECT because ASSERT
    // returns without a value and cannot be used in a function that returns one.
    IDirect3DSurface8* s = nullptr;
    EXPECT_EQ(dev->CreateImageSurface(w, h, f, &s), D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
    const UINT bpp = d3d8::formatInfo(f).bytesPerPixel;
    // The top byte holds the row plus one, so no 32-bit pixel is zero and a copied pixel can be
    // told from an untouched one. Rows are stepped by the pitch, which may be wider than the
    // pixels.
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            d3d8::storePixel(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp, bpp,
                             0x01000000u * (y + 1) + x * 0x010203u + 0x1000u * y);
    s->UnlockRect();
    return s;
}

// The value patternSurface stored at (x, y), cut to the low bytes the format has room for. Both
// must use the same formula. For (1, 2) it is 0x03012203, and 0x2203 with two bytes a pixel.
DWORD patternAt(UINT x, UINT y, UINT bpp)
{
    const DWORD v = 0x01000000u * (y + 1) + x * 0x010203u + 0x1000u * y;
    return bpp == 4 ? v : (bpp == 2 ? v & 0xffff : v & 0xff);
}

TEST_F(D3D8Resources, CopyRectsCopiesRectanglesToPointsOrTheSamePlace)
{
    IDirect3DSurface8* src = patternSurface(dev, 16, 12, D3DFMT_A8R8G8B8);
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 12, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    IDirect3DSurface8* dst = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &dst), D3D_OK);

    const RECT rects[] = {{1, 2, 4, 5}, {10, 0, 16, 3}};
    const POINT points[] = {{12, 9}, {0, 0}};
    // The first rectangle, 3x3, goes to (12, 9) and the second, 6x3, to (0, 0). The next call has
    // no points, so the first lands on its own position (1, 2) and overwrites part of row 2 from
    // the second.
    ASSERT_EQ(dev->CopyRects(src, rects, 2, dst, points), D3D_OK);
    ASSERT_EQ(dev->CopyRects(src, rects, 1, dst, nullptr), D3D_OK); // same position
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(dst->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](UINT x, UINT y)
    { return d3d8::loadPixel(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4); };
    for (UINT y = 0; y < 12; ++y)
        for (UINT x = 0; x < 16; ++x)
        {
            // Pixels outside the three copies must still be zero. The branches run from the latest
            // copy to the earlier ones, so that the overlap takes the later value.
            DWORD expected = 0;
            // The later copy wins where they overlap.
            if (x >= 1 && x < 4 && y >= 2 && y < 5)
                expected = patternAt(x, y, 4);
            else if (x >= 12 && x < 15 && y >= 9 && y < 12)
                expected = patternAt(x - 12 + 1, y - 9 + 2, 4);
            else if (x < 6 && y < 3)
                expected = patternAt(x + 10, y, 4);
            EXPECT_EQ(at(x, y), expected) << x << "," << y;
        }
    // The surface is unlocked first, so that the refusals below are due to their arguments and not
    // to a lock still held.
    dst->UnlockRect();

    // Out of range, format mismatch and the same surface are refused.
    const RECT outside{10, 10, 17, 12};
    EXPECT_EQ(dev->CopyRects(src, &outside, 1, dst, nullptr), D3DERR_INVALIDCALL);
    // The rectangle is 3 wide, so from column 14 it would end at 17 on a surface 16 wide.
    const POINT tooFar{14, 0};
    EXPECT_EQ(dev->CopyRects(src, rects, 1, dst, &tooFar), D3DERR_INVALIDCALL);
    IDirect3DSurface8* other = patternSurface(dev, 16, 12, D3DFMT_R5G6B5);
    // No rectangles and a count of 0 mean the whole surface. The sizes match, so the format is all
    // that differs.
    EXPECT_EQ(dev->CopyRects(other, nullptr, 0, dst, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CopyRects(src, nullptr, 0, src, nullptr), D3DERR_INVALIDCALL);
    other->Release();
    dst->Release();
    tex->Release();
    src->Release();
}

// An odd width at two bytes a pixel gives 18-byte rows, which a copy that mixed up pitch and row
// length would be likely to shift.
TEST_F(D3D8Resources, CopyRectsWholeSurfaceInSixteenBits)
{
    IDirect3DSurface8* src = patternSurface(dev, 9, 5, D3DFMT_R5G6B5);
    IDirect3DSurface8* dst = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(9, 5, D3DFMT_R5G6B5, &dst), D3D_OK);
    ASSERT_EQ(dev->CopyRects(src, nullptr, 0, dst, nullptr), D3D_OK);
    std::vector<DWORD> pixels = readSurface(dst);
    for (UINT y = 0; y < 5; ++y)
        for (UINT x = 0; x < 9; ++x)
            EXPECT_EQ(pixels[y * 9 + x], patternAt(x, y, 2));
    dst->Release();
    src->Release();
}

// The fault plan holds counts of failures to come. Each failed call uses one up, so the call after
// it works again.
TEST_F(D3D8Resources, FaultPlanFailsCreationsAndLocks)
{
    d3d8::faultPlan().failCreations = 1;
    IDirect3DTexture8* tex = nullptr;
    EXPECT_EQ(
        dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex),
        D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(tex, nullptr);
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    // This is set after the texture exists. The failed lock must not leave the level marked as
    // locked, or the second attempt would be refused too.
    d3d8::faultPlan().failLocks = 1;
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    tex->UnlockRect(0);
    tex->Release();
}

// In strict mode misuse of a lock is refused and also recorded, and the records add up over the
// life of the device: one for the overlap, a second for the discard.
TEST_F(D3D8Resources, StrictModeReportsOverlappingLocksAndDiscardOfStaticBuffers)
{
    d3d8::setStrict(dev, true);
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
    BYTE* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 32, &p, 0), D3D_OK);
    // Bytes 16 to 47 cut into the locked 0 to 31. The next range starts at 32, just touches the
    // first and is allowed.
    EXPECT_EQ(vb->Lock(16, 32, &p, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(32, 32, &p, 0), D3D_OK);
    // Two locks succeeded and one was refused, so two unlocks balance them.
    vb->Unlock();
    vb->Unlock();
    // Discarded contents are poisoned so that nothing relies on them.
    ASSERT_EQ(vb->Lock(0, 64, &p, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(p[63], 0xcd);
    vb->Unlock();
    EXPECT_EQ(d3d8::diagnostics(dev).size(), 1u);
    vb->Release();

    ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    // This buffer was made without D3DUSAGE_DYNAMIC, so its contents may not be discarded.
    EXPECT_EQ(vb->Lock(0, 64, &p, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d8::diagnostics(dev).size(), 2u);
    vb->Release();
}

} // namespace

namespace
{

// Compressed surfaces are copied block by block, so the rectangle and the target point are given
// in pixels but have to lie on multiples of 4.
TEST_F(D3D8Resources, CopyRectsMovesWholeBlocksOfCompressedSurfaces)
{
    d3d8::DeviceProfile profile = d3d8::mainProfile();
    profile.textureFormats.push_back(D3DFMT_DXT1);
    open(profile);
    IDirect3DSurface8* src = nullptr;
    IDirect3DSurface8* dst = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(16, 8, D3DFMT_DXT1, &src), D3D_OK);
    ASSERT_EQ(dev->CreateImageSurface(16, 8, D3DFMT_DXT1, &dst), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
    ASSERT_EQ(lr.Pitch, 32); // 4 blocks of 8 bytes per block row
    // Each byte holds its own offset, so a copied byte tells where it came from. The surface is 4
    // x 2 blocks of 8 bytes, 64 in all.
    for (int i = 0; i < 64; ++i)
        static_cast<BYTE*>(lr.pBits)[i] = static_cast<BYTE>(i);
    src->UnlockRect();
    // Block (1, 1) to block (3, 0).
    const RECT r{4, 4, 8, 8};
    const POINT to{12, 0};
    ASSERT_EQ(dev->CopyRects(src, &r, 1, dst, &to), D3D_OK);
    ASSERT_EQ(dst->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const BYTE* out = static_cast<const BYTE*>(lr.pBits);
    // The source block starts at one block row plus one block, 32 + 8 = 40, and the target block
    // at 3 x 8 = 24, so bytes 24 to 31 must read 40 to 47.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[24 + i], 32 + 8 + i);
    EXPECT_EQ(out[0], 0);
    dst->UnlockRect();
    // Left 2 and right 6 cut through blocks, so the copy is refused although the rectangle is
    // inside the surface.
    const RECT unaligned{2, 0, 6, 4};
    EXPECT_EQ(dev->CopyRects(src, &unaligned, 1, dst, nullptr), D3DERR_INVALIDCALL);
    src->Release();
    dst->Release();
}

} // namespace
