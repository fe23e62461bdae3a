// Stage 2's model effect: the ring's description read back by the game's
// reader, its model bound to it by the game's model effect (the part found by
// its name, the spread in the second target the morph keys reach), and the
// model read by stage 2 alone, where the effect table loads it.
#include "tools/databuilder/modeleffects.h"

#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/morphtargets.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "src/effects/CseEffect.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stageordinary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using namespace databuilder;

// Takes the ring effect through its written forms and checks what comes out the other end. The
// helper turns the record into bytes and parses them again, so the tests look at parsed data and
// not at the builder's own record. The first test checks that data alone. The second also sends
// the model through a memory stream, hands model and description to one CseEffect and reads the
// result through its template info. The last needs neither, as it only walks the lists of stage
// reads.
CseFileData ringData()
{
    const std::vector<std::uint8_t> bytes = WriteCse(RingEffectRecord());
    CseFileData data;
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so a failed parse is recorded
    // and the caller carries on; the tests therefore assert the sizes before they index.
    EXPECT_TRUE(ParseCse(bytes.data(), bytes.size(), data, error)) << error;
    return data;
}

TEST(ModelEffects, RingCarriesTextureColourMorphAndSubEffectKeys)
{
    const CseFileData data = ringData();
    ASSERT_EQ(data.parts.size(), 1u);
    EXPECT_STREQ(data.parts[0].name, ringPartName);
    EXPECT_EQ(data.parts[0].depthWriteFlag, 0u) << "drawn over the ground without hiding it";
    EXPECT_EQ(data.blendPairIndex, 6u);
    ASSERT_EQ(data.tracks.size(), 1u);
    const CseTrack& t = data.tracks[0];
    EXPECT_EQ(t.trackId, data.parts[0].trackId);
    ASSERT_EQ(t.textureKeys.size(), 2u);
    EXPECT_EQ(t.textureKeys[0].name, "spark");
    EXPECT_EQ(t.textureKeys[1].name, "circle");
    ASSERT_EQ(t.colourKeys.size(), 3u);
    EXPECT_EQ(t.colourKeys[0].red, ringStartColour[0]);
    EXPECT_EQ(t.colourKeys[2].alpha, 0) << "faded out by the end";
    ASSERT_EQ(t.morphKeys.size(), 3u);
    EXPECT_EQ(t.morphKeys[0].target, 0);
    EXPECT_EQ(t.morphKeys[1].target, 1);
    EXPECT_FLOAT_EQ(t.morphKeys[0].duration, 12 * kCseFrameTime) << "spread in a fifth of a second";
    ASSERT_EQ(t.stringKeys.size(), 1u);
    EXPECT_STREQ(t.stringKeys[0].name, "sparks.cps");
    // Twelve frames in a fifth of a second make 60 frames a second, so 0.6 is 36 frames.
    EXPECT_NEAR(t.duration, 0.6f, 1e-4f);
}

TEST(ModelEffects, RingModelBindsItsPartAndSpreadsInItsSecondTarget)
{
    std::string error;
    ASSERT_NE(SharedEngine(error), nullptr) << error;
    RwClump* made = BuildRingModel();
    ASSERT_NE(made, nullptr);
    const std::vector<std::uint8_t> bytes = WriteModel(made, error);
    RwClumpDestroy(made);
    ASSERT_FALSE(bytes.empty()) << error;
    // RwMemory points into the vector and copies nothing, so bytes has to outlive the stream.
    RwMemory memory{const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_NE(s, nullptr);
    // Finding the chunk leaves the stream just past its header, where the clump reader has to
    // start.
    RwClump* clump = RwStreamFindChunk(s, rwID_CLUMP, nullptr, nullptr) ? RwClumpStreamRead(s)
                                                                        : nullptr;
    RwStreamClose(s, &memory);
    ASSERT_NE(clump, nullptr);

    // The texture keys' textures, in the dictionary a stage makes current.
    RwTexDictionary* dictionary = RwTexDictionaryCreate();
    ASSERT_NE(dictionary, nullptr);
    for (const char* name : {"bk", "spark", "circle"})
    {
        // No raster is needed, since the textures are looked up by name only.
        RwTexture* t = RwTextureCreate(nullptr);
        RwTextureSetName(t, name);
        RwTexDictionaryAddTexture(dictionary, t);
    }
    // Made current before the effect takes its description, so that the texture keys' names can be
    // found.
    RwTexDictionarySetCurrent(dictionary);

    CseEffect effect;
    effect.TakeModel(clump);
    effect.TakeDescription(ringData(), -1);
    CseTemplateInfo info;
    effect.GetTemplateInfo(info);
    ASSERT_EQ(info.partCount, 1u);
    const CsePart& part = *(*info.parts)[0];
    ASSERT_NE(part.atomic, nullptr) << "the part found by its name";
    RwGeometry* g = RwAtomicGetGeometry(part.atomic);
    ASSERT_EQ(g->numMorphTargets, 2);
    EXPECT_NEAR(g->morphTargets[1].boundingSphere.radius,
                g->morphTargets[0].boundingSphere.radius * ringSpread, 0.5f);
    // The morph keys the track gives: narrow to wide, then held.
    ASSERT_EQ(RwGeometryGetNumMorphKeys(g), 3);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 0)->startMorphTarget, 0u);
    // A key ends at the target of the key after it: the description's first two keys name targets
    // 0 and 1.
    EXPECT_EQ(RwGeometryGetMorphKey(g, 0)->endMorphTarget, 1u);
    EXPECT_NEAR(info.morphLength, 0.6f, 1e-4f);
    const CseTrack& track = (*info.tracks)[0];
    EXPECT_NE(track.textureKeys[0].texture, nullptr) << "found in the dictionary";
    EXPECT_NE(track.textureKeys[1].texture, nullptr);
    // The effect lets go first, because its texture keys point at textures that are destroyed with
    // the dictionary.
    effect.ReleaseTemplateResources();
    effect.Release();
    RwTexDictionarySetCurrent(nullptr);
    RwTexDictionaryDestroy(dictionary);
}

TEST(ModelEffects, OnlyStageTwoReadsTheRingRightAfterItsWorlds)
{
    for (int character = 1; character <= 2; ++character)
    {
        const std::vector<StageRead> reads = OrdinaryStageReads(ringEffectStage, character);
        std::size_t at = 0;
        int worlds = 0;
        // The step runs after the count, so at ends on the read following the second world: with
        // worlds at 3 and 4 it stops at 5. With fewer than two worlds it reaches the end and the
        // assertion below fails.
        for (; at < reads.size() && worlds < 2; ++at)
            worlds += reads[at].entry.kind == StreamKind::world;
        ASSERT_LT(at + 1, reads.size());
        EXPECT_STREQ(reads[at].entry.name, ringEffectModel);
        EXPECT_NE(reads[at].model, nullptr);
        EXPECT_STREQ(reads[at + 1].entry.name, ringEffectAnimation);
        EXPECT_EQ(reads[at + 1].entry.object, StreamObject::placeholder);
    }
    for (const StageRead& r : OrdinaryStageReads(4, 1))
        EXPECT_STRNE(r.entry.name, ringEffectModel);
}

} // namespace
