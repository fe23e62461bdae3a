#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include "engine/core/rwmemory.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwraster.h"
#include "tests/src/ui/uirecorder.h"
#include "tests/support/chunkbytes.h"
#include "tools/databuilder/vbfwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using chunkbytes::Bytes;
using chunkbytes::put16;
using chunkbytes::put32;

namespace
{
// Written byte by byte from the format: a 10 x 3 glyph 'A' with the pixels
// (0, 0) and (9, 1) inked, and a 5 x 1 glyph 'B' fully inked; default 'A'.
Bytes handWrittenVbf()
{
    Bytes b = {0x00, 'F', 'B', 'V'}; // signature, most significant byte last in the file
    put32(b, 0x00010200);            // version
    put32(b, 2);                     // glyphs
    put32(b, 32);                    // glyph table
    put32(b, 0);
    put32(b, 32 + 2 * 12); // bitmaps
    put32(b, 0);
    b.push_back(10); // largest width
    b.push_back(3);  // largest height
    put16(b, 'A');   // default character
    // 'A': 10 x 3, 2 bytes per row, 30 bits in 4 bytes, user value 7.
    put16(b, 'A');
    b.insert(b.end(), {10, 3, 2, 0});
    put16(b, 4);
    put32(b, 7);
    // 'B': 5 x 1, 1 byte.
    put16(b, 'B');
    b.insert(b.end(), {5, 1, 1, 0});
    put16(b, 1);
    put32(b, 0);
    // Bitmap of 'A': bit 0 is (0, 0); bit 19 = 1 * 10 + 9 is byte 2, bit 3.
    b.insert(b.end(), {0x01, 0x00, 0x08, 0x00});
    b.push_back(0x1F); // 'B'
    return b;
}

Bytes withWord(Bytes b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
}

// A font of solid w x h glyphs for the given codes, written by the writer.
Bytes solidFont(const std::u16string& codes, std::uint8_t w, std::uint8_t h, char16_t fallback)
{
    std::vector<databuilder::VbfGlyphSpec> glyphs;
    for (char16_t c : codes)
    {
        databuilder::VbfGlyphSpec g;
        g.code = c;
        g.width = w;
        g.height = h;
        g.pixels.assign(std::size_t(w) * h, 1);
        glyphs.push_back(g);
    }
    return databuilder::WriteVbf(glyphs, fallback);
}

std::uint8_t alphaAt(RwRaster* raster, int x, int y)
{
    RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
    const auto pixel =
        reinterpret_cast<const RwUInt32*>(pixels + std::size_t(y) * RwRasterGetStride(raster))[x];
    RwColorRGBA colour;
    RwColorFromPixel(&colour, pixel, rwRASTERFORMAT8888);
    RwRasterUnlock(raster);
    return colour.alpha;
}

class FontTest : public UIRecorded
{
protected:
    void TearDown() override
    {
        font.Release();
        UIRecorded::TearDown();
    }
    VoskBitmapFont font;
};
} // namespace

TEST_F(FontTest, ReadsTheHandWrittenFileAndAddressesBitsLeastSignificantFirst)
{
    const Bytes b = handWrittenVbf();
    ASSERT_EQ(font.ParseImage(b.data(), b.size()), 1);
    EXPECT_EQ(font.GetGlyphCount(), 2u);
    EXPECT_EQ(font.GetMaxWidth(), 10);
    EXPECT_EQ(font.GetMaxHeight(), 3);
    EXPECT_EQ(font.GetDefaultChar(), u'A');
    const VoskBitmapGlyph* a = font.FindGlyph(u'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetBitmapSize(), 4);
    EXPECT_EQ(a->GetUserValue(), 7u);
    EXPECT_EQ(a->GetPixel(9, 1), 1);
    EXPECT_EQ(a->GetPixel(0, 0), 1);
    EXPECT_EQ(a->GetPixel(8, 1), 0);
    EXPECT_EQ(a->GetPixel(9, 0), 0);
    // A code the font lacks finds the default character.
    EXPECT_EQ(font.FindGlyph(u'Z'), a);

    // The writer produces the same bytes for the same glyphs.
    std::vector<databuilder::VbfGlyphSpec> glyphs(2);
    glyphs[0] = {u'A', 10, 3, std::vector<std::uint8_t>(30, 0), 7};
    glyphs[0].pixels[0] = glyphs[0].pixels[19] = 1;
    glyphs[1] = {u'B', 5, 1, std::vector<std::uint8_t>(5, 1), 0};
    EXPECT_EQ(databuilder::WriteVbf(glyphs, u'A'), b);
}

TEST_F(FontTest, RefusesMalformedFilesAndLeavesTheFontAsItWas)
{
    const Bytes good = handWrittenVbf();
    const Bytes other = solidFont(u"xy", 4, 4, u'x');
    ASSERT_EQ(font.ParseImage(other.data(), other.size()), 1);

    Bytes undersized = good;
    undersized[32 + 6] = 3; // 'A' claims 3 bytes for 30 bits
    Bytes badCount = withWord(good, 8, 0x40000000);
    struct Case
    {
        const char* what;
        Bytes bytes;
        std::int32_t state;
    } cases[] = {
        {"signature", withWord(good, 0, 0x56424601), kVbfBadSignature},
        {"old version", withWord(good, 4, 0x00010100), kVbfBadVersion},
        {"short header", Bytes(good.begin(), good.begin() + 31), kVbfTruncated},
        {"table outside", withWord(good, 12, 0xFFFFFFF0u), kVbfBadOffset},
        {"bitmaps outside", withWord(good, 20, static_cast<std::uint32_t>(good.size()) + 1),
         kVbfBadOffset},
        {"glyph count past the end", badCount, kVbfTruncated},
        {"bitmaps cut short", Bytes(good.begin(), good.end() - 1), kVbfTruncated},
        {"undersized bitmap", undersized, kVbfUndersizedBitmap},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(font.ParseImage(c.bytes.data(), c.bytes.size()), 0);
        EXPECT_EQ(font.GetLoadState(), c.state);
        EXPECT_EQ(font.GetGlyphCount(), 2u);
        EXPECT_EQ(font.GetMaxWidth(), 4);
        EXPECT_EQ(font.GetDefaultChar(), u'x');
    }
    EXPECT_EQ(font.ParseImage(nullptr, 0), 0);
}

TEST_F(FontTest, LaterFilesAddGlyphsAndKeepTheFirstOfACode)
{
    const Bytes a = solidFont(u"ab", 4, 4, u'a');
    const Bytes b = solidFont(u"bc", 6, 2, u'c');
    ASSERT_EQ(font.ParseImage(a.data(), a.size()), 1);
    ASSERT_EQ(font.ParseImage(b.data(), b.size()), 1);
    EXPECT_EQ(font.GetGlyphCount(), 3u);
    EXPECT_EQ(font.FindGlyph(u'b')->GetWidth(), 4);
    EXPECT_EQ(font.GetMaxWidth(), 6);
    EXPECT_EQ(font.GetMaxHeight(), 4);
    EXPECT_EQ(font.GetDefaultChar(), u'c');
    EXPECT_EQ(font.RemoveGlyph(u'a'), 1);
    EXPECT_EQ(font.RemoveGlyph(u'a'), 0);
    EXPECT_EQ(font.GetGlyphCount(), 2u);
}

TEST_F(FontTest, ParsesTheBigEndianVariant)
{
    Bytes b = handWrittenVbf();
    auto swap32 = [&b](std::size_t at)
    { std::swap(b[at], b[at + 3]), std::swap(b[at + 1], b[at + 2]); };
    auto swap16 = [&b](std::size_t at) { std::swap(b[at], b[at + 1]); };
    for (std::size_t at : {0, 4, 8, 12, 20})
        swap32(at);
    swap16(30);
    for (std::size_t r = 32; r < 56; r += 12)
    {
        swap16(r);
        swap16(r + 6);
        swap32(r + 8);
    }
    ASSERT_EQ(font.ParseSwappedFontImage(b.data(), b.size()), 1);
    EXPECT_EQ(font.FindGlyph(u'A')->GetPixel(9, 1), 1);
    EXPECT_EQ(font.FindGlyph(u'A')->GetUserValue(), 7u);
}

TEST_F(FontTest, GlyphRastersArePowerOfTwoAndSoftenedInside)
{
    VoskBitmapGlyph wide(u'w', 5, 1);
    RwRaster* r = MakeGlyphRaster(wide);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(RwRasterGetWidth(r), 8);
    EXPECT_EQ(RwRasterGetHeight(r), 2);
    EXPECT_EQ(RwRasterGetFormat(r) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT8888);
    RwRasterDestroy(r);

    VoskBitmapGlyph dot(u'd', 4, 4);
    dot.SetPixel(2, 2, true);
    dot.SetPixel(0, 0, true); // a border texel keeps its value
    r = MakeGlyphRaster(dot);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(RwRasterGetWidth(r), 4);
    for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}})
        EXPECT_EQ(alphaAt(r, x, y), 63) << x << "," << y;
    EXPECT_EQ(alphaAt(r, 0, 0), 255);
    EXPECT_EQ(alphaAt(r, 3, 3), 0);
    RwRasterDestroy(r);
}

TEST_F(FontTest, GlyphEditingKeepsTheBitsThatFit)
{
    VoskBitmapGlyph g(u'g', 10, 3);
    EXPECT_EQ(g.GetBitmapSize(), 4);
    EXPECT_EQ(g.GetBytesPerRow(), 2);
    g.SetPixel(9, 1, true);
    EXPECT_EQ(g.GetBitmap()[2], 0x08);
    g.SetHeight(2);
    EXPECT_EQ(g.GetBitmapSize(), 3);
    EXPECT_EQ(g.GetPixel(9, 1), 1);
    VoskBitmapGlyph copy = g;
    copy.SetPixel(9, 1, false);
    EXPECT_EQ(g.GetPixel(9, 1), 1);
    EXPECT_EQ(copy.GetPixel(9, 1), 0);
}

TEST_F(FontTest, DrawLineDrawsUntilTheLineFeedAndMovesThePenDown)
{
    const Bytes b = solidFont(u"abc ", 8, 10, u'a');
    ASSERT_EQ(font.ParseImage(b.data(), b.size()), 1);
    font.m_penX = 100;
    font.m_penY = 50;
    font.m_lineSpacing = 2;
    EXPECT_EQ(font.DrawLine(u"ab\nc", -1), 3);
    ASSERT_EQ(rec().draws.size(), 2u);
    EXPECT_EQ(font.m_penX, 100.0f);
    EXPECT_EQ(font.m_penY, 50.0f + 10 + 2);

    // The second character's quad, in the font's vertex order, with
    // half-texel insets on its 8 x 16 raster.
    const auto& q = rec().draws[1].vertices;
    EXPECT_EQ(q[3].x, 108.0f);
    EXPECT_EQ(q[3].y, 50.0f);
    EXPECT_EQ(q[0].x, 116.0f);
    EXPECT_EQ(q[0].y, 60.0f);
    EXPECT_FLOAT_EQ(q[3].u, 0.5f / 8);
    EXPECT_FLOAT_EQ(q[3].v, 0.5f / 16);
    EXPECT_FLOAT_EQ(q[0].u, 8.5f / 8);
    EXPECT_FLOAT_EQ(q[0].v, 10.5f / 16);
    EXPECT_EQ(q[1].x, 116.0f);
    EXPECT_EQ(q[1].y, 50.0f);
    EXPECT_EQ(q[2].x, 108.0f);
    EXPECT_EQ(q[2].y, 60.0f);
    EXPECT_EQ(rec().draws[1].raster, font.GetCachedRaster(u'b'));

    // Limits: n characters, and 0 draws nothing.
    rec().draws.clear();
    EXPECT_EQ(font.DrawLine(u"abc", 2), 2);
    EXPECT_EQ(font.DrawLine(u"abc", 0), 0);
    EXPECT_EQ(rec().draws.size(), 2u);
}

TEST_F(FontTest, SpecialCodesAndMissingGlyphs)
{
    const Bytes b = solidFont(u"a ", 8, 8, 0x1234); // the default character is absent
    ASSERT_EQ(font.ParseImage(b.data(), b.size()), 1);
    font.m_penX = 10;
    font.DrawChar(kVbfBreakMark);
    EXPECT_EQ(font.m_penX, 10.0f);
    EXPECT_TRUE(rec().draws.empty());
    font.DrawChar(kVbfWideSpace);
    ASSERT_EQ(rec().draws.size(), 1u);
    EXPECT_EQ(rec().draws[0].raster, font.GetCachedRaster(u' '));
    EXPECT_EQ(font.m_penX, 18.0f);
    // No glyph and no default glyph: nothing drawn, nothing cached, no width.
    font.DrawChar(u'z');
    EXPECT_EQ(rec().draws.size(), 1u);
    EXPECT_EQ(font.GetCacheCount(), 1u);
    EXPECT_EQ(font.CharWidth(u'z'), 0.0f);
}

TEST_F(FontTest, CacheMakesOneRasterPerCodeAndEvictsByAge)
{
    const Bytes b = solidFont(u"ABC", 4, 4, u'A');
    ASSERT_EQ(font.ParseImage(b.data(), b.size()), 1);
    font.DrawChar(u'A');
    RwRaster* first = font.GetCachedRaster(u'A');
    font.DrawChar(u'A');
    EXPECT_EQ(font.GetCacheCount(), 1u);
    EXPECT_EQ(font.GetCachedRaster(u'A'), first);

    // Ages grow only when one is evicted, and ties go to the lowest code: with
    // a limit of 2, both A B C and B A C evict A.
    for (const char16_t* order : {u"ABC", u"BAC"})
    {
        font.ClearGlyphCache();
        font.SetCacheLimit(2);
        for (int i = 0; i < 3; ++i)
            font.DrawChar(order[i]);
        EXPECT_EQ(font.GetCacheCount(), 2u);
        EXPECT_EQ(font.GetCachedRaster(u'A'), nullptr);
        EXPECT_NE(font.GetCachedRaster(u'B'), nullptr);
        EXPECT_NE(font.GetCachedRaster(u'C'), nullptr);
        font.SetCacheLimit(kVbfNoCacheLimit);
    }
    // A limit of 0 on an empty cache still draws.
    font.ClearGlyphCache();
    font.SetCacheLimit(0);
    font.DrawChar(u'A');
    EXPECT_EQ(font.GetCacheCount(), 1u);
}

TEST_F(FontTest, MeasuresWordsAndBreaksLinesWithinTheBox)
{
    const Bytes b = solidFont(u"abcdef ", 8, 10, u'a');
    ASSERT_EQ(font.ParseImage(b.data(), b.size()), 1);
    float width = 0;
    // Word wrap: the first line holds the first word and its space.
    EXPECT_EQ(font.MeasureLine(u"abc def", 32, &width), 4);
    EXPECT_EQ(width, 32.0f);
    EXPECT_EQ(font.MeasureLine(u"abc def", 100, &width), 7);
    EXPECT_EQ(font.MeasureLine(u"ab\ncd", 100, &width), 3);
    // A break mark is a break without width.
    EXPECT_EQ(font.MeasureLine(u"ab\xFF5C"
                               u"cd",
                               20, &width),
              3);
    EXPECT_EQ(width, 16.0f);
    // Without word wrap, the character that would overflow is left out.
    font.m_wordWrap = 0;
    EXPECT_EQ(font.MeasureLine(u"abcdef", 20, &width), 2);
    EXPECT_EQ(font.MeasureLine(u"a\xFF5C"
                               u"b",
                               100, &width),
              3);
    font.m_wordWrap = 1;

    int lengths[kVbfMaxLines];
    float widths[kVbfMaxLines];
    float widest = 0, height = 0;
    EXPECT_EQ(font.BreakLines(u"abc def abc", 32, 100, lengths, widths, &widest, &height), 3);
    EXPECT_EQ(lengths[0], 4);
    EXPECT_EQ(lengths[2], 3);
    EXPECT_EQ(widest, 32.0f);
    EXPECT_EQ(height, 20.0f);
    // The box's height bounds the lines; a box lower than a line holds none.
    EXPECT_EQ(font.BreakLines(u"abc def abc", 32, 25, lengths, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(font.BreakLines(u"abc", 32, 9, lengths, nullptr, nullptr, nullptr), 0);
    // A word wider than the box ends the breaking instead of looping.
    EXPECT_EQ(font.BreakLines(u"abcdef", 16, 100, lengths, nullptr, nullptr, nullptr), 0);
    // A tall box holds at most the tables' 100 lines.
    std::u16string many;
    for (int i = 0; i < 150; ++i)
        many += u"a\n";
    EXPECT_EQ(font.BreakLines(many.c_str(), 32, 1e6f, lengths, nullptr, nullptr, nullptr),
              kVbfMaxLines);
    // A line height of 0 or less cannot fill a box.
    font.m_yScale = 0;
    EXPECT_EQ(font.BreakLines(many.c_str(), 32, 1e6f, lengths, nullptr, nullptr, nullptr), 0);
    font.m_yScale = 1;

    rec().draws.clear();
    EXPECT_EQ(font.DrawTextBox(u"abc def", 32, 100), 7);
    EXPECT_EQ(rec().draws.size(), 7u);
}

TEST_F(FontTest, FixedPitchCentresNarrowGlyphs)
{
    const Bytes wide = solidFont(u"W", 10, 4, u'W');
    const Bytes thin = solidFont(u"i", 4, 4, u'i');
    ASSERT_EQ(font.ParseImage(wide.data(), wide.size()), 1);
    ASSERT_EQ(font.ParseImage(thin.data(), thin.size()), 1);
    font.m_fixedPitch = 1;
    font.m_penX = 0;
    font.DrawChar(u'i');
    EXPECT_EQ(rec().draws[0].vertices[3].x, 3.0f);
    EXPECT_EQ(font.m_penX, 10.0f);
    EXPECT_EQ(font.CharWidth(u'i'), 10.0f);
}

TEST_F(FontTest, BeginDrawAndColours)
{
    font.BeginDraw();
    EXPECT_EQ(rec().last(12), 1);
    EXPECT_EQ(rec().last(6), 0);
    EXPECT_EQ(rec().last(8), 0);
    EXPECT_EQ(rec().last(10), 5);
    EXPECT_EQ(rec().last(11), 6);
    font.SetVertexColor(2, 1, 2, 3, 4);
    EXPECT_EQ(font.GetVertexColor(2), 0x04010203u);
    EXPECT_EQ(font.GetVertexColor(0), 0xFFFFFFFFu);
    font.SetVertexColor(4, 1, 2, 3, 4); // no such corner
}

TEST_F(FontTest, LoadsAFileAndRefusesMissingOrEmptyOnes)
{
    writeFile("font.vbf", handWrittenVbf());
    writeFile("empty.vbf", {});
    EXPECT_EQ(font.LoadFontFile("font.vbf"), 1);
    EXPECT_EQ(font.GetGlyphCount(), 2u);
    EXPECT_EQ(font.LoadFontFile("missing.vbf"), 0);
    EXPECT_EQ(font.LoadFontFile("empty.vbf"), 0);

    VoskBitmapFont* flat = VbfCreate();
    EXPECT_EQ(VbfLoadFile(flat, "font.vbf"), 1);
    EXPECT_EQ(VbfGetGlyphCount(flat), 2u);
    VbfSetPen(flat, 5, 6);
    EXPECT_EQ(VbfDrawLine(flat, u"AB", -1), 2);
    EXPECT_EQ(rec().draws.size(), 2u);
    VbfDestroy(flat);
}

TEST_F(FontTest, TheFlatSetActsAsTheFontItWraps)
{
    const Bytes b = solidFont(u"ab ", 8, 10, u'a');
    VoskBitmapFont* flat = VbfCreate();
    ASSERT_EQ(VbfParse(flat, b.data(), b.size()), 1);

    VbfSetScale(flat, 2, 3);
    VbfSetSpacing(flat, 1, 4);
    VbfSetWordWrap(flat, 0);
    VbfSetFixedPitch(flat, 1);
    VbfSetColor(flat, 1, 2, 3, 4);
    EXPECT_EQ(flat->m_xScale, 2.0f);
    EXPECT_EQ(flat->m_yScale, 3.0f);
    EXPECT_EQ(flat->m_letterSpacing, 1.0f);
    EXPECT_EQ(flat->m_lineSpacing, 4.0f);
    EXPECT_EQ(flat->m_wordWrap, 0);
    EXPECT_EQ(flat->m_fixedPitch, 1);
    for (int corner = 0; corner < 4; ++corner)
        EXPECT_EQ(flat->GetVertexColor(corner), 0x04010203u) << corner;

    VbfBeginDraw(flat);
    EXPECT_EQ(rec().last(12), 1);
    EXPECT_EQ(rec().last(10), 5);
    rec().draws.clear();
    VbfSetPen(flat, 0, 0);
    VbfDrawChar(flat, u'a');
    ASSERT_EQ(rec().draws.size(), 1u);
    // Scaled width 16 plus the letter spacing.
    EXPECT_EQ(flat->m_penX, 17.0f);
    EXPECT_NE(flat->GetCachedRaster(u'a'), nullptr);
    VbfClearCache(flat);
    EXPECT_EQ(flat->GetCacheCount(), 0u);

    // Without word wrap, measuring stops at the character that overflows.
    float width = 0;
    EXPECT_EQ(VbfMeasureLine(flat, u"aaaa", 40, &width), 2);
    EXPECT_EQ(width, 32.0f);
    VbfSetWordWrap(flat, 1);
    rec().draws.clear();
    EXPECT_EQ(VbfDrawTextBox(flat, u"ab ab", 48, 100), 5);
    EXPECT_EQ(rec().draws.size(), 5u);
    VbfDestroy(flat);
}

TEST_F(FontTest, RemovingAGlyphOrItsRasterLeavesTheRest)
{
    const Bytes b = solidFont(u"AB", 4, 4, u'A');
    ASSERT_EQ(font.ParseImage(b.data(), b.size()), 1);
    font.DrawChar(u'A');
    font.DrawChar(u'B');
    RwRaster* kept = font.GetCachedRaster(u'A');
    font.RemoveCachedGlyph(u'A');
    EXPECT_EQ(font.GetCachedRaster(u'A'), nullptr);
    EXPECT_NE(font.GetCachedRaster(u'B'), nullptr);
    EXPECT_EQ(font.GetCacheCount(), 1u);
    // The raster is no longer the cache's: its owner destroys it.
    RwRasterDestroy(kept);

    EXPECT_EQ(font.RemoveGlyph(u'B'), 1);
    EXPECT_EQ(font.GetGlyphCount(), 1u);
    EXPECT_EQ(font.RemoveGlyph(u'B'), 0);

    // A glyph edited by hand: a wider glyph keeps the bits that fit, new
    // bytes replace the bitmap and its size.
    VoskBitmapGlyph g(u'g', 4, 2);
    g.SetPixel(3, 1, true);
    g.SetWidth(8);
    EXPECT_EQ(g.GetBitmapSize(), 2);
    EXPECT_EQ(g.GetBitmap()[0], 0x80); // bit 7 still set: the bytes are kept, not re-laid
    const std::uint8_t bytes[3] = {0x01, 0x00, 0xFF};
    g.SetBitmap(bytes, 3);
    EXPECT_EQ(g.GetBitmapSize(), 3);
    EXPECT_EQ(g.GetPixel(0, 0), 1);
    EXPECT_EQ(g.GetBitmap()[2], 0xFF);
}

TEST_F(FontTest, ALimitBelowTheCacheEmptiesItAndFreesItsRasters)
{
    const auto liveRasters = []
    {
        int count = 0;
        auto* globals =
            rwEnginePluginData<RwRasterGlobals>(RwEngineGetPluginOffset(rwID_RASTERMODULE));
        RwFreeListForAllUsed(
            &globals->rasterFreeList, [](void*, void* data) { ++*static_cast<int*>(data); },
            &count);
        return count;
    };
    const Bytes b = solidFont(u"ABC", 4, 4, u'A');
    ASSERT_EQ(font.ParseImage(b.data(), b.size()), 1);
    const int before = liveRasters();
    for (char16_t c : std::u16string(u"ABC"))
        font.DrawChar(c);
    EXPECT_EQ(liveRasters(), before + 3);
    // Nothing else holds the cache's rasters: emptying it must not strand them.
    font.SetCacheLimit(1);
    EXPECT_EQ(font.GetCacheCount(), 0u);
    EXPECT_EQ(liveRasters(), before);
    font.DrawChar(u'A');
    EXPECT_EQ(font.GetCacheCount(), 1u);
    font.SetCacheLimit(kVbfNoCacheLimit);
}
