// The clip controller on a fake clock: loops, follow-up clips and stops,
// cross-fades through its blend hierarchies, refusals and morph-only clips.
#include "src/services/AnimController.h"

#include "src/services/ClipTable.h"

#include "animtestfigure.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using animfigure::poseTime;

// Clip 0: 0-0.5 s; 1: 0.5-1 s; 2: 0-2 s, all skeletal; 3: morph targets
// 1, 2, 1 at 0, 0.5 and 1 s without skeletal range.
constexpr const char* propClips = "4\n"
                                  "1 0 30 0\n"
                                  "1 30 60 0\n"
                                  "1 0 120 0\n"
                                  "0 3 1 0 2 30 1 60\n";

struct Ends
{
    std::vector<RwInt32> clips;
    static void record(RwInt32 clip, void* data)
    {
        static_cast<Ends*>(data)->clips.push_back(clip);
    }
};

using animfigure::firstAtomic;

class AnimControllers : public animfigure::WalkingFigure<AnimController>
{
protected:
    void SetUp() override
    {
        animfigure::FigureEngine::SetUp();
        ASSERT_EQ(loadWalkingFigure("prop.anc", propClips), 1);
    }

    AnimController& ctl_ = player_;
};

TEST_F(AnimControllers, ALoadedControllerIsStoppedWithoutCrossFades)
{
    EXPECT_EQ(ctl_.IsStopped(), 1);
    EXPECT_EQ(ctl_.GetClip(), -1);
    EXPECT_EQ(ctl_.GetBlendTime(), 0.0f);
    EXPECT_EQ(ctl_.GetClipCount(), 4);
    ASSERT_NE(ctl_.GetBlendHierarchy(), nullptr);
    EXPECT_EQ(ctl_.SetClip(0, 1, nullptr, nullptr), 1);
    EXPECT_EQ(ctl_.SetClip(1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(ctl_.IsBlending(), 0);
    EXPECT_NEAR(poseTime(clump_), 0.5f, 1e-5f);
}

TEST_F(AnimControllers, SetClipRefusesNumbersOutsideTheTableAndChangesNothing)
{
    Ends ends;
    ASSERT_EQ(ctl_.SetClip(0, 0, Ends::record, &ends), 1);
    const struct
    {
        RwInt32 clip, next;
    } bad[] = {{-2, 0}, {4, 0}, {0, 4}, {0, -2}};
    for (const auto& c : bad)
        EXPECT_EQ(ctl_.SetClip(c.clip, c.next, nullptr, nullptr), 0) << c.clip << " " << c.next;
    EXPECT_EQ(ctl_.GetClip(), 0);
    EXPECT_EQ(ctl_.GetNextClip(), 0);
    ctl_.Update(0.6f);
    EXPECT_EQ(ends.clips, std::vector<RwInt32>{0}); // the callback survived
}

TEST_F(AnimControllers, ALoopWrapsByTheOvershootAndCallsBackEachTime)
{
    Ends ends;
    ASSERT_EQ(ctl_.SetClip(0, 0, Ends::record, &ends), 1);
    ctl_.Update(0.49f);
    EXPECT_NEAR(poseTime(clump_), 0.49f, 1e-4f);
    ctl_.Update(1.0f / 30.0f);
    EXPECT_NEAR(ctl_.GetClipTime(), 0.49f + 1.0f / 30.0f - 0.5f, 1e-4f);
    EXPECT_NEAR(poseTime(clump_), 0.0233f, 1e-3f);
    EXPECT_EQ(ends.clips, std::vector<RwInt32>{0});
    for (int i = 0; i < 10; ++i)
        ctl_.Update(0.05f);
    EXPECT_EQ(ends.clips.size(), 2u);
    EXPECT_EQ(ctl_.GetClip(), 0);
}

TEST_F(AnimControllers, AClipWithoutFollowUpStopsAtItsEnd)
{
    Ends ends;
    ASSERT_EQ(ctl_.SetClip(1, -1, Ends::record, &ends), 1);
    ctl_.Update(0.3f);
    EXPECT_NEAR(poseTime(clump_), 0.8f, 1e-4f);
    ctl_.Update(0.3f);
    EXPECT_EQ(ctl_.GetClip(), -1);
    EXPECT_EQ(ctl_.IsStopped(), 1);
    EXPECT_EQ(ends.clips, std::vector<RwInt32>{1});
    ctl_.Update(0.3f);
    EXPECT_EQ(ends.clips.size(), 1u);
    EXPECT_NEAR(poseTime(clump_), 0.8f, 1e-4f); // the last pose stays
}

TEST_F(AnimControllers, AFollowUpClipCrossFadesFromItsFirstStep)
{
    Ends ends;
    ctl_.SetBlendTime(0.1f);
    ASSERT_EQ(ctl_.SetClip(0, 1, Ends::record, &ends), 1);
    EXPECT_EQ(ctl_.IsBlending(), 1); // the very first clip fades in too
    ctl_.Update(0.2f);               // past the fade: from its start
    EXPECT_EQ(ctl_.IsBlending(), 0);
    RwAtomic* atomic = firstAtomic(clump_);
    EXPECT_EQ(RwAtomicGetSkinHierarchy(atomic), ctl_.GetHierarchy());
    ctl_.Update(0.45f);
    ctl_.Update(0.1f); // clip 0 ends: clip 1 fades in, first step applied at once
    EXPECT_EQ(ends.clips, std::vector<RwInt32>{0});
    EXPECT_EQ(ctl_.GetClip(), 1);
    EXPECT_EQ(ctl_.IsBlending(), 1);
    EXPECT_EQ(RwAtomicGetSkinHierarchy(atomic), ctl_.GetBlendHierarchy());
    ctl_.Update(0.2f); // fade over: the clump's own hierarchy from the clip's start
    EXPECT_EQ(ctl_.IsBlending(), 0);
    EXPECT_EQ(RwAtomicGetSkinHierarchy(atomic), ctl_.GetHierarchy());
    EXPECT_NEAR(poseTime(clump_), 0.5f, 1e-4f);
    ctl_.Update(0.1f);
    EXPECT_NEAR(poseTime(clump_), 0.6f, 1e-4f);
}

TEST_F(AnimControllers, StoppingAndClipMinusOneHoldThePose)
{
    ASSERT_EQ(ctl_.SetClip(2, 2, nullptr, nullptr), 1);
    ctl_.Update(0.7f);
    EXPECT_EQ(ctl_.SetClip(-1, 0, nullptr, nullptr), 1);
    ctl_.Update(0.5f);
    EXPECT_EQ(ctl_.GetClip(), 2); // the clip number and pose stay
    EXPECT_NEAR(poseTime(clump_), 0.7f, 1e-4f);
    EXPECT_EQ(ctl_.Stop(), 2);
    EXPECT_EQ(ctl_.GetClip(), -1);
    EXPECT_EQ(ctl_.GetPreviousClip(), 2);
    EXPECT_NEAR(poseTime(clump_), 0.0f, 1e-5f);

    // A stop in the middle of a fade gives the skin back to the clump.
    ctl_.SetBlendTime(0.1f);
    ASSERT_EQ(ctl_.SetClip(1, 1, nullptr, nullptr), 1);
    ASSERT_EQ(ctl_.IsBlending(), 1);
    ctl_.Stop();
    EXPECT_EQ(ctl_.IsBlending(), 0);
    EXPECT_EQ(RwAtomicGetSkinHierarchy(firstAtomic(clump_)), ctl_.GetHierarchy());
}

TEST_F(AnimControllers, PausesHoldTheClipClock)
{
    ASSERT_EQ(ctl_.SetClip(2, 2, nullptr, nullptr), 1);
    ctl_.Update(0.1f);
    ctl_.Pause();
    ctl_.Update(0.02f);
    ctl_.Pause();
    ctl_.Update(0.02f);
    EXPECT_NEAR(ctl_.GetClipTime(), 0.1f, 1e-6f);
    ctl_.Update(0.02f);
    EXPECT_NEAR(ctl_.GetClipTime(), 0.12f, 1e-5f);
}

TEST_F(AnimControllers, AMorphOnlyClipKeepsItsClipTimeAndShowsItsTargets)
{
    RwAtomic* atomic = firstAtomic(clump_);
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    RwGeometryAddMorphTargets(g, 3);
    Ends ends;
    ASSERT_EQ(ctl_.SetClip(3, 3, Ends::record, &ends), 1);
    ASSERT_EQ(RwGeometryGetNumMorphKeys(g), 2);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 0)->startMorphTarget, 1);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 0)->endMorphTarget, 2);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 1)->endMorphTarget, 1);
    for (int i = 0; i < 10; ++i)
        ctl_.Update(0.5f);
    EXPECT_TRUE(ends.clips.empty()); // its clock never runs: it never ends
    EXPECT_EQ(ctl_.GetClipTime(), 0.0f);
    EXPECT_NEAR(poseTime(clump_), 0.0f, 1e-5f);
    ctl_.Stop();
    EXPECT_EQ(RwGeometryGetNumMorphKeys(g), 1); // cleared
}

// A plain prop (one atomic on one frame, no skeleton) on the same table:
// its skeletal clips pose nothing, yet they run their clocks, loop, end and
// hand over to their follow-ups on time; its morph clip shows its targets.
TEST_F(AnimControllers, AModelWithoutASkeletonStillPlaysItsClipsThrough)
{
    RwClump* plain = RwClumpCreate();
    RwFrame* frame = RwFrameCreate();
    RwClumpSetFrame(plain, frame);
    animfigure::addAtomic(plain, frame);
    RwGeometry* g = RwAtomicGetGeometry(firstAtomic(plain));
    RwGeometryAddMorphTargets(g, 3);
    AnimController prop;
    ASSERT_EQ(prop.LoadWithAnimation(plain, walk_, "prop.anc"), 1);
    EXPECT_EQ(prop.GetHierarchy(), nullptr);
    EXPECT_EQ(prop.GetBlendHierarchy(), nullptr);

    Ends ends;
    ASSERT_EQ(prop.SetClip(1, -1, Ends::record, &ends), 1);
    prop.Update(0.3f);
    EXPECT_NEAR(prop.GetClipTime(), 0.3f, 1e-6f);
    prop.Update(0.3f);
    EXPECT_EQ(ends.clips, std::vector<RwInt32>{1});
    EXPECT_EQ(prop.GetClip(), -1);
    EXPECT_EQ(prop.IsStopped(), 1);

    ends.clips.clear();
    ASSERT_EQ(prop.SetClip(0, 0, Ends::record, &ends), 1);
    for (int i = 0; i < 6; ++i)
        prop.Update(0.2f);
    EXPECT_EQ(ends.clips, (std::vector<RwInt32>{0, 0}));
    EXPECT_NEAR(prop.GetClipTime(), 0.2f, 1e-4f);

    // A follow-up, then the morph clip: its keys are set and its time runs.
    ends.clips.clear();
    ASSERT_EQ(prop.SetClip(0, 3, Ends::record, &ends), 1);
    prop.Update(0.6f);
    EXPECT_EQ(ends.clips, std::vector<RwInt32>{0});
    EXPECT_EQ(prop.GetClip(), 3);
    ASSERT_EQ(RwGeometryGetNumMorphKeys(g), 2);
    prop.Update(0.25f);
    EXPECT_NEAR(RwAtomicGetMorphPosition(firstAtomic(plain)), 0.25f, 1e-5f);

    prop.Release();
    RwClumpDestroy(plain);
}

TEST_F(AnimControllers, SharedControllersFadeAndReleaseTheTableLast)
{
    RwClump* second = animfigure::buildFigure();
    AnimController other;
    EXPECT_EQ(other.LoadShared(&ctl_, second), 1);
    EXPECT_EQ(other.GetBlendTime(), 0.1f);
    EXPECT_EQ(ctl_.GetClipTable()->refCount, 2);
    ASSERT_EQ(other.SetClip(2, 2, nullptr, nullptr), 1);
    EXPECT_EQ(other.IsBlending(), 1);
    // Released in the middle of a fade: the skin is not left on a freed
    // blend hierarchy.
    other.Release();
    EXPECT_EQ(RwAtomicGetSkinHierarchy(firstAtomic(second)),
              RwFrameGetHierarchy(RwClumpGetFrame(second)));
    EXPECT_EQ(ctl_.GetClipTable()->refCount, 1);
    RwClumpDestroy(second);

    AnimController missing;
    EXPECT_EQ(missing.LoadWithAnimation(clump_, walk_, "missing.anc"), 0);
    missing.Release();
}

} // namespace
