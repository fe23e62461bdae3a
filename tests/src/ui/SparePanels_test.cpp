/*
 * Checks the message box, power panel, radar panel and two small panels by driving each through
 * its public calls and comparing positions, timers and return values. The box is built on a bitmap
 * font and a frame texture made in the test, and its geometry and recorded draws follow from the
 * numbers passed in.
 */
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "src/ui/MsgBoxPS2.h"
#include "src/ui/SparePanels.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/src/ui/uirecorder.h"
#include "tools/databuilder/uifonts.h"

#include <gtest/gtest.h>

#include <string>

using SparePanelsTest = UIRecorded;

TEST_F(SparePanelsTest, MessageBoxSizesItselfToItsText)
{
    const std::vector<std::uint8_t> vbf =
        databuilder::WriteVbf(databuilder::SmallFontGlyphs(), u'?');
    VoskBitmapFont font;
    ASSERT_EQ(font.ParseImage(vbf.data(), vbf.size()), 1);
    {
        RwRaster* raster = RwRasterCreate(32, 32, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        RwTexture* frame = RwTextureCreate(raster);
        ASSERT_NE(frame, nullptr);
        // With these margins the width is 4 + text + 5, the height is 3 + text + 7, and the text
        // starts at 10 + 4.
        MsgBoxPS2 box(10, 20, 40, 4, 8, 5, 3, 6, 7, frame, 32, 32, &font);
        box.SetText(u"abc def");
        // Two lines of 6-pixel glyphs within 40: "abc " and "def".
        EXPECT_EQ(box.GetTextWidth(), 24.0f);
        EXPECT_EQ(box.GetWidth(), 4.0f + 24.0f + 5.0f);
        EXPECT_EQ(box.GetHeight(), 3.0f + 16.0f + 7.0f);
        EXPECT_EQ(box.GetX(), 14.0f);
        // Two lines have one gap between them, so the text height goes from 16 to 20.
        box.SetLineGap(4);
        EXPECT_EQ(box.GetHeight(), 3.0f + 20.0f + 7.0f);
        box.CenterAt(320, 240);
        EXPECT_EQ(box.GetX(), 320.0f - 33.0f / 2 + 4.0f);
        EXPECT_EQ(box.GetPiece(8).GetX() + box.GetPiece(8).GetWidth(), 320.0f + 33.0f / 2);
        box.SetAlpha(128);
        EXPECT_EQ(box.GetPiece(4).GetAlpha(), 128);
        EXPECT_EQ(font.GetVertexColor(0) >> 24, 128u);
        rec().draws.clear();
        box.Render();
        EXPECT_EQ(rec().draws.size(), 9u + 7u); // the pieces and the seven characters
        EXPECT_EQ(rec().last(9), 1);
        // The text is kept within the buffer.
        const std::u16string longText(2000, u'x');
        box.SetText(longText.c_str());
        EXPECT_EQ(box.GetText().size(), MsgBoxPS2::kTextCapacity - 1);
        RwTextureDestroy(frame);
    }
    // The inner block has ended, so the box that was given this font is destroyed first.
    font.Release();
}

TEST_F(SparePanelsTest, PowerAndRadarPanels)
{
    PowerPanel power;
    power.Init();
    EXPECT_EQ(power.GetSprite(3).GetX(), 161.0f);
    EXPECT_EQ(power.GetSprite(11).GetY(), 95.0f);
    EXPECT_EQ(power.Update(0.1f), -1); // the default update
    power.Release();

    RadarPanel radar;
    radar.Init();
    const std::int32_t held[21] = {0, 0, 1};
    const std::int32_t released[21] = {0, 0, 2};
    radar.HandlePad(held, 0.02f);
    EXPECT_FLOAT_EQ(radar.GetHoldTimer(), 0.02f);
    radar.HandlePad(held, 0.5f);
    // The held step of 0.5 s leaves the timer at 0.02 rather than adding up to 0.52.
    EXPECT_FLOAT_EQ(radar.GetHoldTimer(), 0.02f);
    radar.HandlePad(released, 0.02f);
    EXPECT_EQ(radar.GetHoldTimer(), 0.0f);
    EXPECT_EQ(radar.Update(0.1f), 21);
    EXPECT_EQ(radar.HandleInput(0, 0), 0);
    radar.Render();
    radar.Release();
    SparePanelA a;
    SparePanelB b;
    // Only the total is checked, so a failure here does not tell which of the five calls changed.
    EXPECT_EQ(a.Begin() + a.End() + b.Begin() + b.Update() + b.End(), 5);
}
