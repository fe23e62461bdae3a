// The animated model on a fake clock: clip ends and loops, backwards clips,
// frame callbacks, pauses, cross-fades and the planted foot's slide.
#include "src/services/AnimModel.h"

#include "src/services/ClipTable.h"

#include "animtestfigure.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using animfigure::poseTime;

// Clip 0: 0-0.5 s looping; 1: 0.5-1 s once; 2: 1-0 s backwards, once;
// 3: 0-1 s looping, footsteps at 0.25 and 0.75 s with the right foot planted
// first; 4: three keys, once.
constexpr const char* figureClips = "5\n"
                                    "2 0 30 1 0\n"
                                    "2 30 60 0 0\n"
                                    "2 60 0 0 0\n"
                                    "2 0 60 1 2 R 15 45\n"
                                    "3 0 30 60 0 0\n";

struct Calls
{
    std::vector<RwInt32> values;
    static void record(RwInt32 value, void* data)
    {
        static_cast<Calls*>(data)->values.push_back(value);
    }
};

class AnimModels : public animfigure::WalkingFigure<AnimModel>
{
protected:
    void SetUp() override
    {
        animfigure::FigureEngine::SetUp();
        loadWalkingFigure("figure.anc", figureClips);
    }

    AnimModel& model_ = player_;
};

TEST_F(AnimModels, LoadBindsTheClumpAndPlayRefusesWithoutLosingTheCallback)
{
    EXPECT_EQ(model_.GetClipCount(), 5);
    EXPECT_EQ(model_.GetClip(), -1);
    EXPECT_EQ(model_.GetBlendTime(), 0.1f);
    ASSERT_NE(model_.GetHierarchy(), nullptr);
    RwAtomic* atomic = animfigure::firstAtomic(clump_);
    EXPECT_EQ(RwAtomicGetSkinHierarchy(atomic), model_.GetHierarchy());
    EXPECT_EQ(model_.Update(0.1f), nullptr); // nothing played yet

    Calls a, b;
    EXPECT_EQ(model_.Play(1, Calls::record, 0.0f, &a, 1.0f), 1);
    EXPECT_NEAR(poseTime(clump_), 0.5f, 1e-5f); // the first pose shows at once
    model_.Pause();
    for (RwInt32 clip : {5, -1, 1})
        EXPECT_EQ(model_.Play(clip, Calls::record, 0.0f, &b, 1.0f), 0) << clip;
    EXPECT_EQ(model_.GetClip(), 1);
    EXPECT_EQ(model_.GetPauseTime(), 0.0f); // the refused request still ended the pause
    for (int i = 0; i < 13; ++i)
        model_.Update(0.04f);
    EXPECT_TRUE(a.values.empty());
    EXPECT_EQ(b.values, std::vector<RwInt32>{1}); // the latest callback
}

TEST_F(AnimModels, AClipPlayedOnceEndsInTheThirteenthUpdateAndKeepsCallingBack)
{
    Calls calls;
    ASSERT_EQ(model_.Play(1, Calls::record, 0.0f, &calls, 1.0f), 1);
    for (int i = 1; i <= 12; ++i)
    {
        model_.Update(0.04f);
        ASSERT_TRUE(calls.values.empty()) << i;
    }
    EXPECT_NEAR(poseTime(clump_), 0.5f + 0.48f, 1e-4f);
    model_.Update(0.04f);
    EXPECT_EQ(calls.values, std::vector<RwInt32>{1});
    model_.Update(0.04f);
    model_.Update(0.04f);
    EXPECT_EQ(calls.values.size(), 3u);
    EXPECT_NEAR(model_.GetClipTime(), 0.48f, 1e-4f); // held at its last pose
    EXPECT_NEAR(poseTime(clump_), 0.98f, 1e-4f);
}

TEST_F(AnimModels, ALoopWrapsByTheOvershootAndABackwardsClipCountsDown)
{
    Calls calls;
    ASSERT_EQ(model_.Play(0, Calls::record, 0.0f, &calls, 1.0f), 1);
    model_.Update(0.49f);
    EXPECT_TRUE(calls.values.empty());
    model_.Update(1.0f / 30.0f);
    EXPECT_NEAR(model_.GetClipTime(), 0.49f + 1.0f / 30.0f - 0.5f, 1e-4f);
    EXPECT_NEAR(poseTime(clump_), 0.0233f, 1e-3f);
    EXPECT_EQ(calls.values, std::vector<RwInt32>{0});

    // A step longer than the whole clip still lands inside it.
    model_.Update(1.3f);
    EXPECT_GE(model_.GetClipTime(), 0.0f);
    EXPECT_LT(model_.GetClipTime(), 0.5f);

    ASSERT_EQ(model_.Play(2, Calls::record, 0.0f, &calls, 1.0f), 1);
    EXPECT_NEAR(poseTime(clump_), 1.0f, 1e-5f);
    model_.Update(0.25f);
    EXPECT_NEAR(model_.GetClipTime(), -0.25f, 1e-5f);
    EXPECT_NEAR(poseTime(clump_), 0.75f, 1e-4f);
    model_.Update(0.5f);
    EXPECT_EQ(calls.values.size(), 2u);
    model_.Update(0.5f); // reaches -1: the end
    EXPECT_EQ(calls.values.back(), 2);
}

TEST_F(AnimModels, TheSpeedScalesTheClipClock)
{
    ASSERT_EQ(model_.Play(3, nullptr, 0.0f, nullptr, 2.0f), 1);
    model_.Update(0.1f);
    EXPECT_NEAR(model_.GetClipTime(), 0.2f, 1e-5f);
    EXPECT_NEAR(poseTime(clump_), 0.2f, 1e-4f);
}

TEST_F(AnimModels, AFrameCallbackFiresOncePerPassWhenItsFrameIsReached)
{
    Calls frames;
    ASSERT_EQ(model_.Play(0, nullptr, 0.0f, nullptr, 1.0f), 1);
    model_.SetFrameCallback(15, Calls::record, &frames);
    int firedAt = -1;
    for (int i = 1; i <= 60; ++i)
    { // two passes of the 0.5 s loop
        const size_t before = frames.values.size();
        model_.Update(1.0f / 60.0f);
        if (frames.values.size() != before && firedAt < 0)
        {
            firedAt = i;
            EXPECT_GE(model_.GetClipTime(), 0.25f - 1e-5f);
        }
    }
    EXPECT_EQ(firedAt, 15);
    EXPECT_EQ(frames.values, (std::vector<RwInt32>{15, 15}));

    // Coarse steps still fire it in the step that passes the frame.
    frames.values.clear();
    ASSERT_EQ(model_.Play(1, nullptr, 0.0f, nullptr, 1.0f), 1);
    model_.SetFrameCallback(40, Calls::record, &frames); // 1/3 of clip 1 (30-60)
    model_.Update(0.1f);
    EXPECT_TRUE(frames.values.empty());
    model_.Update(0.1f);
    EXPECT_EQ(frames.values, std::vector<RwInt32>{40});
    model_.Update(0.1f);
    EXPECT_EQ(frames.values.size(), 1u);

    // A frame outside the clip, or a cleared callback, never fires.
    ASSERT_EQ(model_.Play(0, nullptr, 0.0f, nullptr, 1.0f), 1);
    model_.SetFrameCallback(45, Calls::record, &frames);
    for (int i = 0; i < 40; ++i)
        model_.Update(0.05f);
    model_.SetFrameCallback(0, nullptr, nullptr);
    ASSERT_EQ(model_.Play(1, nullptr, 0.0f, nullptr, 1.0f), 1);
    for (int i = 0; i < 20; ++i)
        model_.Update(0.05f);
    EXPECT_EQ(frames.values.size(), 1u);
}

TEST_F(AnimModels, APauseHoldsTheModelForItsTimeAndIsNotExtended)
{
    ASSERT_EQ(model_.Play(3, nullptr, 0.0f, nullptr, 1.0f), 1);
    model_.Update(0.1f);
    model_.Pause();
    EXPECT_NEAR(model_.GetPauseTime(), 0.03f, 1e-6f);
    EXPECT_EQ(model_.Update(0.02f), nullptr);
    model_.Pause(); // still pausing: not extended
    EXPECT_EQ(model_.Update(0.02f), nullptr);
    EXPECT_NEAR(model_.GetClipTime(), 0.1f, 1e-6f);
    EXPECT_NE(model_.Update(0.02f), nullptr); // moving again
    EXPECT_NEAR(model_.GetClipTime(), 0.12f, 1e-5f);
}

TEST_F(AnimModels, ACrossFadeBlendsOverItsTimeRegardlessOfSpeedThenStartsTheClip)
{
    Calls fadeEnds;
    model_.SetBlendEndCallback(Calls::record, &fadeEnds);
    ASSERT_EQ(model_.Play(0, nullptr, 0.0f, nullptr, 1.0f), 1);
    model_.Update(0.2f);
    ASSERT_EQ(model_.Play(1, nullptr, 0.1f, nullptr, 3.0f), 1);
    EXPECT_EQ(model_.IsBlending(), 1);
    EXPECT_EQ(model_.GetPreviousClip(), 0);
    model_.SetBlendTime(0.5f); // ignored during a fade
    EXPECT_EQ(model_.GetBlendTime(), 0.1f);
    EXPECT_EQ(model_.Update(0.05f), nullptr);
    EXPECT_NEAR(poseTime(clump_), 0.2f + 0.5f * (0.5f - 0.2f), 1e-3f); // halfway
    model_.Update(0.05f);
    EXPECT_EQ(model_.IsBlending(), 1); // exactly at the blend time: still fading
    EXPECT_NEAR(poseTime(clump_), 0.5f, 1e-3f);
    EXPECT_TRUE(fadeEnds.values.empty());
    model_.Update(0.01f);
    EXPECT_EQ(model_.IsBlending(), 0);
    EXPECT_EQ(fadeEnds.values, std::vector<RwInt32>{1});
    EXPECT_NEAR(model_.GetClipTime(), 0.0f, 1e-6f);
    model_.Update(0.1f); // now the speed applies
    EXPECT_NEAR(poseTime(clump_), 0.8f, 1e-3f);
}

TEST_F(AnimModels, TheFootstepVectorIsTheSlideOfThePlantedFoot)
{
    ASSERT_EQ(model_.Play(3, nullptr, 0.0f, nullptr, 1.0f), 1);
    EXPECT_EQ(model_.GetPlantedFoot(), 1);
    RwV3d* slide = model_.Update(0.1f);
    ASSERT_NE(slide, nullptr);
    // The right foot is at (t + 0.3, 0, -t): it moved by (0.1, 0, -0.1).
    EXPECT_NEAR(slide->x, -0.1f, 1e-4f);
    EXPECT_NEAR(slide->z, 0.1f, 1e-4f);
    model_.Update(0.1f);
    slide = model_.Update(0.1f); // the clock passes 0.25 s: the left foot is planted
    EXPECT_EQ(model_.GetPlantedFoot(), 0);
    EXPECT_EQ(model_.GetFootstepIndex(), 1);
    ASSERT_NE(slide, nullptr);
    EXPECT_NEAR(slide->x, -0.1f, 1e-4f);
    EXPECT_NEAR(slide->z, -0.1f, 1e-4f);
    for (int i = 0; i < 6; ++i)
        model_.Update(0.1f); // past the last footstep: the last foot stays planted
    EXPECT_EQ(model_.GetPlantedFoot(), 1);
    EXPECT_EQ(model_.GetFootstepIndex(), 2);
    EXPECT_EQ(model_.Play(0, nullptr, 0.0f, nullptr, 1.0f), 1);
    EXPECT_EQ(model_.Update(0.1f), nullptr); // no footsteps in clip 0
}

TEST_F(AnimModels, ModelsShareOneTableAndAMissingTableGivesNoClips)
{
    RwClump* second = animfigure::buildFigure();
    RwClump* third = animfigure::buildFigure(false);
    AnimModel b, c;
    EXPECT_EQ(b.LoadShared(&model_, second), 1);
    EXPECT_EQ(c.LoadShared(&b, third), 1);
    ClipTable* table = model_.GetClipTable();
    EXPECT_EQ(b.GetClipTable(), table);
    EXPECT_EQ(table->refCount, 3);
    EXPECT_EQ(c.GetClipCount(), 5);
    // A clump without foot frames plays footstep clips without a slide.
    ASSERT_EQ(c.Play(3, nullptr, 0.0f, nullptr, 1.0f), 1);
    EXPECT_EQ(c.Update(0.1f), nullptr);
    EXPECT_NEAR(poseTime(third), 0.1f, 1e-4f);
    c.Release();
    b.Release();
    EXPECT_EQ(table->refCount, 1);
    RwClumpDestroy(second);
    RwClumpDestroy(third);

    AnimModel none;
    RwClump* fourth = animfigure::buildFigure();
    EXPECT_EQ(none.LoadWithAnimation(fourth, walk_, "missing.anc"), 1);
    EXPECT_EQ(none.GetClipCount(), 0);
    EXPECT_EQ(none.Play(0, nullptr, 0.0f, nullptr, 1.0f), 0);
    EXPECT_EQ(none.Update(0.1f), nullptr);
    none.Release();
    RwClumpDestroy(fourth);
}

TEST_F(AnimModels, MorphStepsGiveTheGeometryTheClipsKeys)
{
    RwAtomic* atomic = animfigure::firstAtomic(clump_);
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    RwGeometryAddMorphTargets(g, 20);
    model_.SetMorphClip(4); // targets 0, 6, 12 at 0, 0.5, 1 s
    ASSERT_EQ(RwGeometryGetNumMorphKeys(g), 2);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 0)->startMorphTarget, 0);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 0)->endMorphTarget, 6);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 1)->startMorphTarget, 6);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 1)->endMorphTarget, 0); // back to the first
    // A time within the clip places every keyed atomic there; none is no step.
    model_.SetMorphTime(0.25f);
    EXPECT_FLOAT_EQ(atomic->interpolator.position, 0.25f);
    model_.SetMorphTime(0.0f);
    EXPECT_FLOAT_EQ(atomic->interpolator.position, 0.25f);
    EXPECT_NE(model_.GetClipDuration(4), 0.0f);
    EXPECT_EQ(model_.GetClipDuration(999), 0.0f);
    model_.BlendMorphs(4);
    ASSERT_EQ(RwGeometryGetNumMorphKeys(g), 2);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 0)->endMorphTarget, 6);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 1)->startMorphTarget, 6);
    model_.SetMorphClip(0); // no keys: one still key
    EXPECT_EQ(RwGeometryGetNumMorphKeys(g), 1);
    model_.ResetMorphs(0.5f);
    EXPECT_EQ(RwAtomicGetMorphKey(atomic), 0);
}

} // namespace
