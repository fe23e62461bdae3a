/*
 * Plays short generated AVI files through the two video paths and checks the pixels that come out.
 * The frame player test steers time by hand, so each clock value has to bring one known frame into
 * the raster. The texture renderer test reads a single uncompressed frame, passes it to the
 * renderer as a sample and compares the locked texture with the colour the file was made from.
 * Both tests write their movie to the temporary folder first and remove it at the end.
 */
#include "src/framework/AviFramePlayer.h"
#include "src/framework/VideoTextureRenderer.h"

#include "engine/d3d8/rwd3d8im2d.h"
#include "platform/d3d8/d3d8profile.h"
#include "platform/dshow/dshow.h"
#include "tests/support/avimaker.h"
#include "tests/support/enginefixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{
// Milliseconds reported by PlayerClock. Tests set this before calling Update, so no real time
// passes.
DWORD playerNow = 0;
DWORD PlayerClock()
{
    return playerNow;
}

// Returns the largest difference found in the low three bytes and ignores the top one. For
// 0x102030 and 0x122B30 the differences are 0, 11 and 2, so the result is 11.
int ChannelDistance(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return worst;
}

// The process id in the file name keeps test processes running at the same time from overwriting
// each other's movie. A failed write is recorded but the path is still returned, and the caller
// has to remove the file.
std::string WriteMovie(const char* name, const TestAvi& avi)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       (std::to_string(::getpid()) + "_" + name);
    std::string error;
    EXPECT_TRUE(WriteTestAvi(path.string(), avi, &error)) << error;
    return path.string();
}

using AviFramePlayerTest = StartedEngine;

TEST_F(AviFramePlayerTest, DecodesTheFrameOfEachMomentIntoItsRaster)
{
    TestAvi avi;
    avi.sound = false;
    const std::string path = WriteMovie("frames.avi", avi);
    AviFramePlayer player;
    player.Setup();
    ASSERT_NE(player.Vertices(), nullptr);
    EXPECT_EQ(player.Vertices()[3].x, 640.0f);
    EXPECT_EQ(player.Vertices()[3].v, 1.0f);
    EXPECT_EQ(player.Vertices()[0].emissiveColor, 0xffffffffu);
    player.clock = PlayerClock;
    // A failed Open must leave the player usable, because the same object opens the real file
    // next.
    EXPECT_FALSE(player.Open((path + ".missing").c_str()));
    ASSERT_TRUE(player.Open(path.c_str()));
    RwRaster* raster = player.GetRaster();
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(RwRasterGetWidth(raster), 64);

    // Frames last 100 ms, so 0, 150 and 420 ms fall in frames 0, 1 and 4. The jump from 1 to 4
    // shows that frames may be skipped.
    for (const DWORD at : {0u, 150u, 420u})
    {
        playerNow = at;
        EXPECT_EQ(player.Update(), 1);
        const int index = static_cast<int>(at / 100);
        EXPECT_EQ(player.FrameIndex(), index);
        RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
        ASSERT_NE(pixels, nullptr);
        // The stride is in bytes, so row 24 is found before the cast to 32-bit pixels. Columns 10
        // and 50 lie on either side of the middle of the 64 pixel row, and each is compared with
        // its own colour.
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            pixels + std::size_t(24) * RwRasterGetStride(raster));
        EXPECT_LE(ChannelDistance(row[10], TestAviColour(index, 0)), 8) << at;
        EXPECT_LE(ChannelDistance(row[50], TestAviColour(index, 1)), 8) << at;
        RwRasterUnlock(raster);
    }
    player.Draw(); // the test driver has no 2D drawing: nothing happens
    // Far past the last frame, Update returns 0 and playing ends without a call to Close.
    playerNow = 5000;
    EXPECT_EQ(player.Update(), 0);
    EXPECT_FALSE(player.IsPlaying());
    player.Close();
    EXPECT_EQ(player.GetRaster(), nullptr);
    player.Shutdown();
    EXPECT_EQ(player.Vertices(), nullptr);
    std::filesystem::remove(path);
}

TEST(VideoTextureRenderer, CopiesSamplesIntoTheTexturesItAccepts)
{
    IDirect3D8* d3d = d3d8::createDirect3D(d3d8::mainProfile());
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 48;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = TRUE;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &device),
              D3D_OK);

    TestAvi avi;
    avi.width = 6; // rows of 18 bytes, padded to 20
    avi.height = 4;
    // Uncompressed video lets the texture be compared exactly, without the tolerance used for the
    // frame player.
    avi.videoCodec = "rawvideo";
    avi.sound = false;
    const std::string path = WriteMovie("texture.avi", avi);
    dshow::MovieReader reader;
    ASSERT_TRUE(reader.OpenFile(path));
    const VideoMediaType type = MediaTypeOfVideo(reader);

    VideoTextureRenderer renderer;
    EXPECT_EQ(renderer.CheckMediaType(type), S_OK);
    // Each bad type is a copy of the accepted one with a single field changed, so the error code
    // belongs to that field: the major type gives E_INVALIDARG, the subtype E_FAIL.
    VideoMediaType sound = type;
    sound.majorType = kMediaTypeAudio;
    EXPECT_EQ(renderer.CheckMediaType(sound), E_INVALIDARG);
    VideoMediaType other = type;
    other.subType = 0;
    EXPECT_EQ(renderer.CheckMediaType(other), E_FAIL);
    EXPECT_EQ(renderer.SetMediaType(type, device, D3DFMT_R5G6B5), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(renderer.texture, nullptr);

    dshow::VideoFrame frame;
    dshow::AudioChunk chunk;
    ASSERT_EQ(reader.Next(frame, chunk), dshow::ReadResult::Video);
    // The same renderer and the same frame serve both formats, so the second SetMediaType has to
    // replace the texture set up by the first.
    for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5})
    {
        SCOPED_TRACE(format);
        ASSERT_EQ(renderer.SetMediaType(type, device, format), S_OK);
        EXPECT_EQ(renderer.width, 6);
        EXPECT_EQ(renderer.height, 4);
        EXPECT_EQ(renderer.pitch, 20);
        EXPECT_EQ(g_videoTextureFormat, format);
        EXPECT_FLOAT_EQ(renderer.scaleX, 1.0f);
        ASSERT_EQ(renderer.RenderFrame(frame), S_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(renderer.texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* bytes = static_cast<const std::uint8_t*>(locked.pBits);
        const std::uint32_t left = TestAviColour(0, 0);
        if (format == D3DFMT_A8R8G8B8)
        {
            EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(bytes)[0], left);
        }
        else
        {
            // Keeps the top five bits of each channel and sets the alpha bit. A red of 0xFF
            // becomes 31, which shifted left by 10 gives 0x7C00.
            const std::uint16_t expected = static_cast<std::uint16_t>(
                0x8000u | (((left >> 19) & 0x1f) << 10) | (((left >> 11) & 0x1f) << 5) |
                ((left >> 3) & 0x1f));
            // Pixel 1 of the second row is reached through the texture's own pitch, which need not
            // equal the 20 bytes of a sample row.
            EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(bytes + locked.Pitch)[1], expected);
        }
        renderer.texture->UnlockRect(0);
    }
    // A sample shorter than the picture is refused.
    const std::uint8_t shortSample[8] = {};
    // Four rows of 20 bytes need 80 bytes, and only 8 are offered.
    EXPECT_EQ(renderer.RenderSample(shortSample, sizeof shortSample), E_INVALIDARG);

    std::filesystem::remove(path);
    device->Release();
    d3d->Release();
}
} // namespace
