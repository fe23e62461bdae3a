/*
 * Checks ParseCse and WriteCse against bytes laid down by hand and against each other. handWritten
 * builds one small effect byte by byte and recordOf describes the same effect as a CseFileRecord,
 * so a change to one needs the same change in the other. Tests of the values read go through
 * parsed, on the hand-made bytes or on an edited record written by WriteCse. Tests of bad input go
 * through refused, which also wants an error text and empty output.
 */
#include "src/effects/CseFile.h"

#include "tests/support/chunkbytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using chunkbytes::Bytes;
using chunkbytes::put32;

void putText(Bytes& b, const std::string& s)
{
    // The length goes first and no terminator follows: "ring" takes 4 + 4 bytes, an empty string
    // just the four bytes of a zero length.
    put32(b, static_cast<RwUInt32>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

void putTag(Bytes& b, const char* text)
{
    // The field is 26 bytes wide whatever the text. The new layout's tag has exactly 26 characters
    // and so no terminator; OLD_CSE_FORMAT has 14 and is followed by 12 zero bytes.
    char tag[26] = {};
    std::memcpy(tag, text, std::min<std::size_t>(std::strlen(text), 26));
    b.insert(b.end(), tag, tag + 26);
}

void putKey(Bytes& b, RwInt32 frame, RwInt32 r, RwInt32 g, RwInt32 bl, RwInt32 a, RwInt32 morph,
            const std::string& text, const std::string& texture)
{
    put32(b, static_cast<RwUInt32>(frame));
    // Each value takes a full 32 bits, with -1 for one that is not given. With the frame and two
    // empty strings a record is at least 24 + 8 = 32 bytes.
    for (RwInt32 v : {r, g, bl, a, morph})
        put32(b, static_cast<RwUInt32>(v));
    putText(b, text);
    putText(b, texture);
}

// Two parts on track 5; one track of frames 12 to 72, looping, with three
// key records: a colour without alpha, a morph, a particle and a texture at
// frame 0; a full colour, a morph and a second texture at frame 30; and an
// empty closing record at frame 60. Blend pair 6.
Bytes handWritten(bool newLayout)
{
    Bytes b;
    putTag(b, newLayout ? "VOSK_CSE_FORMAT_2003_09_12" : "OLD_CSE_FORMAT");
    put32(b, 2);
    putText(b, "ring");
    b.push_back(1); // billboard
    b.push_back(0); // no depth write
    put32(b, 2);
    put32(b, 5);
    putText(b, "flash");
    b.push_back(0);
    b.push_back(1);
    put32(b, 0);
    put32(b, 5);
    put32(b, 1); // tracks
    put32(b, 5);
    put32(b, 12);
    put32(b, 72);
    b.push_back(1);
    put32(b, 3); // key records
    put32(b, 2); // morph
    put32(b, 1); // string
    put32(b, 2); // colour
    put32(b, 2); // texture
    // Only the old layout has this number, so its key records start four bytes later than those of
    // the new one.
    if (!newLayout) put32(b, 77);
    putKey(b, 0, 255, 128, 0, -1, 0, "spark.cps", "fire.bmp");
    putKey(b, 30, 0, 0, 255, 255, 1, "", "ice_.bmp");
    putKey(b, 60, -1, -1, -1, -1, -1, "", "");
    put32(b, 6);
    return b;
}

CseFileRecord recordOf(bool newLayout)
{
    CseFileRecord f;
    f.newLayout = newLayout;
    f.parts = {{"ring", 1, 0, 2, 5}, {"flash", 0, 1, 0, 5}};
    CseTrackRecord t;
    t.trackId = 5;
    t.startFrame = 12;
    t.endFrame = 72;
    t.loop = 1;
    t.extra = 77;
    t.keys = {{0, 255, 128, 0, -1, 0, "spark.cps", "fire.bmp"},
              {30, 0, 0, 255, 255, 1, "", "ice_.bmp"},
              {60, -1, -1, -1, -1, -1, "", ""}};
    // The four key counts are left unset, yet the hand-written bytes hold 2, 1, 2 and 2, so
    // WriteCse has to work them out from the keys.
    f.tracks = {t};
    f.blendPairIndex = 6;
    return f;
}

CseFileData parsed(const Bytes& b)
{
    CseFileData data;
    std::string error;
    // EXPECT, because a gtest ASSERT needs a function that returns void. After a failed parse the
    // caller still gets the data as it stands.
    EXPECT_TRUE(ParseCse(b.data(), b.size(), data, error)) << error;
    return data;
}

bool refused(const Bytes& b)
{
    CseFileData data;
    std::string error;
    const bool ok = ParseCse(b.data(), b.size(), data, error);
    // Both lists must be empty too: a file that breaks off among its tracks may not hand back the
    // parts already read.
    return !ok && !error.empty() && data.parts.empty() && data.tracks.empty();
}
} // namespace

TEST(CseFile, HandWrittenFileGivesPartsKeysTimesAndDurations)
{
    for (bool newLayout : {true, false})
    {
        SCOPED_TRACE(newLayout ? "new layout" : "old layout");
        const CseFileData d = parsed(handWritten(newLayout));
        EXPECT_EQ(d.newLayout, newLayout);
        ASSERT_EQ(d.parts.size(), 2u);
        EXPECT_STREQ(d.parts[0].name, "ring");
        EXPECT_EQ(d.parts[0].billboardFlag, 1u);
        EXPECT_EQ(d.parts[0].depthWriteFlag, 0u);
        EXPECT_EQ(d.parts[0].billboardMode, 2);
        EXPECT_STREQ(d.parts[1].name, "flash");
        EXPECT_EQ(d.parts[1].trackId, 5);
        EXPECT_EQ(d.blendPairIndex, 6);
        ASSERT_EQ(d.tracks.size(), 1u);
        const CseTrack& t = d.tracks[0];
        EXPECT_EQ(t.extra, newLayout ? 0 : 77);
        EXPECT_EQ(t.loop, 1u);
        // Times count 60 frames to the second: the start is 12 / 60 = 0.2 and the length (72 - 12)
        // / 60 = 1.0.
        EXPECT_FLOAT_EQ(t.startTime, 0.2f);
        EXPECT_FLOAT_EQ(t.duration, 1.0f);

        ASSERT_EQ(t.colourKeys.size(), 2u);
        const CseColourKey& c0 = t.colourKeys[0];
        EXPECT_EQ(c0.red, 255);
        EXPECT_EQ(c0.green, 128);
        EXPECT_EQ(c0.blue, 0);
        EXPECT_EQ(c0.alpha, 0); // not given: stays 0
        EXPECT_FLOAT_EQ(c0.duration, 0.5f);
        // Deltas are per frame, on colours scaled to 0 to 1. Red falls from 255 to 0 over the 30
        // frames to the next colour key, which gives -1/30; alpha climbs from its unset 0 to 255.
        EXPECT_NEAR(c0.deltaRed, -255.0f / 255.0f / 30.0f, 1e-6f);
        EXPECT_NEAR(c0.deltaBlue, 1.0f / 30.0f, 1e-6f);
        EXPECT_NEAR(c0.deltaAlpha, 1.0f / 30.0f, 1e-6f);
        const CseColourKey& c1 = t.colourKeys[1];
        EXPECT_FLOAT_EQ(c1.time, 0.5f);
        EXPECT_FLOAT_EQ(c1.duration, 0.5f); // to the last record's frame
        // No colour key follows this one, so there is no slope to work out; the value expected is
        // 1.0 although red is 0.
        EXPECT_FLOAT_EQ(c1.deltaRed, 1.0f);
        EXPECT_FLOAT_EQ(t.firstColourTime, 0.0f);

        ASSERT_EQ(t.textureKeys.size(), 2u);
        EXPECT_EQ(t.textureKeys[0].name, "fire");
        EXPECT_EQ(t.textureKeys[1].name, "ice_");
        EXPECT_FLOAT_EQ(t.textureKeys[0].duration, 0.5f);
        EXPECT_FLOAT_EQ(t.textureKeys[1].duration, 0.5f);

        ASSERT_EQ(t.stringKeys.size(), 1u);
        EXPECT_STREQ(t.stringKeys[0].name, "spark.cps");

        ASSERT_EQ(t.morphKeys.size(), 2u);
        EXPECT_EQ(t.morphKeys[1].target, 1);
        // The length runs to the closing record at frame 60; stopping at the last morph key, frame
        // 30, would give 0.5.
        EXPECT_FLOAT_EQ(t.MorphLength(), 1.0f);
    }
}

TEST(CseFile, WriterMatchesTheHandWrittenBytes)
{
    EXPECT_EQ(WriteCse(recordOf(true)), handWritten(true));
    EXPECT_EQ(WriteCse(recordOf(false)), handWritten(false));
}

TEST(CseFile, KeyFramesUseTheirLow16BitsAsSigned)
{
    CseFileRecord f = recordOf(true);
    // The low half of 0x10000 + 30 is 30, so 0.5 seconds, and 0xFFFF reads as -1. The second key
    // thus lies before the first, and both must be kept in file order.
    f.tracks[0].keys = {{0x10000 + 30, -1, -1, -1, -1, 0, "", ""},
                        {0xFFFF, -1, -1, -1, -1, 1, "", ""}}; // -1 frame
    const CseFileData d = parsed(WriteCse(f));
    ASSERT_EQ(d.tracks[0].morphKeys.size(), 2u);
    EXPECT_FLOAT_EQ(d.tracks[0].morphKeys[0].time, 0.5f);
    EXPECT_FLOAT_EQ(d.tracks[0].morphKeys[1].time, -kCseFrameTime);
}

TEST(CseFile, LongParticleNamesKeepFifteenCharacters)
{
    CseFileRecord f = recordOf(true);
    f.tracks[0].keys[0].text = "a_very_long_particle_name.cps";
    const CseFileData d = parsed(WriteCse(f));
    EXPECT_STREQ(d.tracks[0].stringKeys[0].name, "a_very_long_par");
}

TEST(CseFile, ColourKeysOnOneFrameDoNotTurnColoursIntoNaN)
{
    CseFileRecord f = recordOf(true);
    // The first two keys are 10 - 10 = 0 frames apart. Dividing the colour change by that gap
    // would give infinity, so the deltas have to be 0.
    f.tracks[0].keys = {{10, 0, 0, 0, 0, -1, "", ""},
                        {10, 255, 255, 255, 255, -1, "", ""},
                        {20, 0, 0, 0, 0, -1, "", ""}};
    const CseFileData d = parsed(WriteCse(f));
    const CseColourKey& k = d.tracks[0].colourKeys[0];
    EXPECT_FLOAT_EQ(k.duration, 0.0f);
    EXPECT_EQ(k.deltaRed, 0.0f);
    EXPECT_EQ(k.deltaAlpha, 0.0f);
}

TEST(CseFile, EveryCutOfAValidFileIsRefused)
{
    const Bytes whole = handWritten(false);
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_TRUE(refused(Bytes(whole.begin(), whole.begin() + n))) << n << " bytes";
    EXPECT_TRUE(refused(Bytes{}));
    CseFileData d;
    std::string error;
    EXPECT_FALSE(ParseCse(nullptr, 40, d, error));
}

TEST(CseFile, MalformedFilesAreRefused)
{
    // A case spoils the valid record before it is written, or the bytes afterwards; the pointer it
    // does not use is null.
    struct Case
    {
        const char* what;
        void (*change)(CseFileRecord&);
        void (*patch)(Bytes&); // applied to the written bytes
    };
    const Case cases[] = {
        {"part name filling its whole field",
         [](CseFileRecord& f) { f.parts[0].name = "sixteen_chars_xx"; }, nullptr},
        {"part naming no track", [](CseFileRecord& f) { f.parts[1].trackId = 9; }, nullptr},
        {"more colour keys than announced", [](CseFileRecord& f) { f.tracks[0].colourCount = 1; },
         nullptr},
        {"more morph keys than announced", [](CseFileRecord& f) { f.tracks[0].morphCount = 1; },
         nullptr},
        {"more string keys than announced", [](CseFileRecord& f) { f.tracks[0].stringCount = 0; },
         nullptr},
        {"more texture keys than announced", [](CseFileRecord& f) { f.tracks[0].textureCount = 1; },
         nullptr},
        {"a count beyond the key records", [](CseFileRecord& f) { f.tracks[0].morphCount = 4; },
         nullptr},
        {"a negative count", [](CseFileRecord& f) { f.tracks[0].colourCount = -2; }, nullptr},
        {"huge part count", nullptr,
         [](Bytes& b)
         {
             // The part count follows the 26-byte tag, lowest byte first. These four bytes make it
             // 0x0FFFFFFF, far more parts than the file could hold.
             b[26] = 0xFF;
             b[27] = 0xFF;
             b[28] = 0xFF;
             b[29] = 0x0F;
         }},
        {"negative part count", nullptr, [](Bytes& b) { b[29] = 0x80; }},
        {"part name length past the end", nullptr,
         [](Bytes& b)
         {
             // The first name's length becomes 0x7FFFFFF0. Added to the read position, 34, it
             // would pass the largest signed 32-bit number, so a plain end check in that type
             // could be fooled.
             b[30] = 0xF0;
             b[31] = 0xFF;
             b[32] = 0xFF;
             b[33] = 0x7F;
         }},
        {"negative part name length", nullptr, [](Bytes& b) { b[33] = 0xFF; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CseFileRecord f = recordOf(true);
        if (c.change != nullptr) c.change(f);
        Bytes b = WriteCse(f);
        if (c.patch != nullptr) c.patch(b);
        EXPECT_TRUE(refused(b));
    }
}

TEST(CseFile, CountsAreCheckedAgainstTheBytesLeft)
{
    // One track announcing a million key records in a file of a few bytes.
    Bytes b;
    putTag(b, kCseLayoutTag);
    put32(b, 0);
    put32(b, 1);
    for (RwUInt32 v : {1u, 0u, 60u})
        put32(b, v);
    b.push_back(0);
    // A million records need at least 32 million bytes, but only four zero counts and the blend
    // pair, 20 bytes, follow.
    put32(b, 1000000);
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    put32(b, 0);
    EXPECT_TRUE(refused(b));

    // A texture name whose length runs past the end.
    CseFileRecord f = recordOf(true);
    Bytes ok = WriteCse(f);
    f.tracks[0].keys[2].textureFile = "x.bmp";
    Bytes bad = WriteCse(f);
    f.tracks[0].textureCount = 3;
    bad = WriteCse(f);
    // The length field of that name sits 5 + 4 (blend) bytes before the end.
    const std::size_t at = bad.size() - 4 - 5 - 4;
    // Sets the top byte of the length, turning 5 into 0x10000005.
    bad[at + 3] = 0x10;
    EXPECT_TRUE(refused(bad));
    EXPECT_FALSE(refused(ok));
}
