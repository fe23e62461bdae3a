// The player on a small stage: the factory and what the characters read, the
// pad rules, walking, jumping and falling with the real collision registry,
// hits and pickups.
#include "tests/src/player/playerworld.h"

#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "src/common/effectservices.h"
#include "src/common/visualservices.h"

#include "src/framework/VPKlib.h"
#include "src/services/AnimController.h"

#include <limits>

namespace playertest
{
namespace
{

using player::MainChar;

TEST_F(PlayerWorld, FactoryMakesTheKindsOfTheStage)
{
    struct Case
    {
        RwInt32 kind;
        RwInt32 stageNumber;
        RwInt32 type; // 0: no player
    };
    // The standby character finds no model of its own in these packs; the
    // home-stage classes are made from them all the same.
    const Case cases[] = {{99, 1, 0},    {101, 1, 101}, {102, 1, 102}, {103, 1, 0},
                          {121, 1, 0},   {123, 1, 0},   {124, 1, 0},   {101, 0, 122},
                          {102, 0, 123}, {100, 1, 0},   {122, 1, 122}};
    for (const Case& c : cases)
    {
        stage.stage = c.stageNumber;
        if (c.kind == 102)
            beginCh02Pack();
        else
            beginCh01Pack();
        MainChar* p = player::CreatePlayer(c.kind);
        EXPECT_EQ(p != nullptr ? p->GetObjectType() : 0, c.type) << c.kind << " " << c.stageNumber;
        player::DeletePlayer(p);
        EndPack();
    }
}

TEST_F(PlayerWorld, NoCharacterModelMakesNoPlayer)
{
    SetCharOverlayModel(nullptr);
    beginCh01Pack();
    EXPECT_EQ(player::CreatePlayer(101), nullptr);
}

TEST_F(PlayerWorld, Ch01ReadsOnlyTheChosenItemAndKeepsTheStreamInStep)
{
    // A saved choice that names no item of the three gives the first one.
    const struct
    {
        RwInt32 saved, item;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (const auto [saved, item] : cases)
    {
        record.weapon = saved;
        beginCh01Pack();
        MainChar* p = player::CreatePlayer(101);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->itemSource, nullptr);
        EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(p->itemSource))->pos.x, 10.0f * (item + 1))
            << saved;
        ASSERT_NE(p->tipFrame, nullptr);
        EXPECT_EQ(p->specialEffectFrame, p->tipFrame);
        auto* ch01 = static_cast<player::MainCharCh01*>(p);
        // The shoes stand on the body's shoe frames.
        ASSERT_NE(ch01->leftShoe, nullptr);
        ASSERT_NE(ch01->rightShoe, nullptr);
        EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(ch01->leftShoe))->pos.x, -2.0f);
        EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(ch01->rightShoe))->pos.x, 2.0f);
        RwClump* next = VpkReader::Instance().ReadClump("next");
        ASSERT_NE(next, nullptr) << item;
        EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(next))->pos.x, 99.0f) << item;
        RwClumpDestroy(next);
        player::DeletePlayer(p);
        EndPack();
    }
}

TEST_F(PlayerWorld, Ch02ReadsItsPanAndKeepsTheStreamInStep)
{
    beginCh02Pack();
    MainChar* p = player::CreatePlayer(102);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->tipFrame, nullptr);
    EXPECT_NE(p->specialEffectFrame, nullptr); // the body's "LeftFoot"
    RwClump* next = VpkReader::Instance().ReadClump("next");
    ASSERT_NE(next, nullptr);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(next))->pos.x, 99.0f);
    RwClumpDestroy(next);
    player::DeletePlayer(p);
}

TEST_F(PlayerWorld, StartingHealthComesFromTheRecordOrTheCharacter)
{
    struct Case
    {
        RwInt32 kind;
        RwInt32 recorded;
        RwInt32 health;
    };
    const Case cases[] = {{101, 0, 6}, {102, 0, 4}, {101, 9, 9}, {102, 3, 3}};
    for (const Case& c : cases)
    {
        record.itemNumber = c.recorded;
        MainChar* p = makePlayer(c.kind);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetHitPoints(), c.health);
        EXPECT_EQ(p->GetMaxHitPoints(), c.health);
        EXPECT_EQ(record.itemNumber, c.health);
        player::DeletePlayer(made);
        made = nullptr;
        EndPack();
    }
}

TEST_F(PlayerWorld, PlacementTakesTheCountersOfTheCurrentPlayer)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    p->money = 42;
    p->redKeys = 2;
    p->specialGauge = 7;
    placeAt({5, 0, 5});
    EXPECT_EQ(p->money, 42);
    EXPECT_EQ(p->redKeys, 2);
    EXPECT_EQ(p->specialGauge, 7);
    outlets.gaugeCheat = 1;
    outlets.protectionCheat = 1;
    placeAt({5, 0, 5});
    EXPECT_EQ(p->specialGauge, 20);
    EXPECT_EQ(p->immunityMode, 10);
}

TEST(PlayerInput, StickClasses)
{
    const std::pair<RwInt32, RwInt32> cases[] = {{0, 0},       {399, 0},    {400, 300},
                                                 {799, 300},   {800, 900},  {999, 900},
                                                 {1000, 1200}, {2000, 1200}};
    for (const auto& [sum, cls] : cases)
        EXPECT_EQ(player::StickClassOf(sum), cls) << sum;
}

TEST_F(PlayerWorld, WalkingStartsRunsAndStops)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    pad.stick(0, 600); // class 300: walk
    run(0.1f);
    EXPECT_EQ(p->state, 4);
    EXPECT_NEAR(p->groundSpeed, 30.0f, 0.01f); // (1 + 600 / 300) x 10
    pad.stick(0, 1000);                        // class 1200: run start, then run at 90
    run(1.0f);
    EXPECT_EQ(p->state, 5);
    EXPECT_NEAR(p->groundSpeed, 90.0f, 0.01f);
    const RwReal z = feet().z;
    run(1.0f);
    EXPECT_NEAR(feet().z - z, 90.0f, 2.0f);
    pad.stick(0, 0);
    run(1.0f);
    EXPECT_EQ(p->state, 0);
    EXPECT_EQ(p->groundSpeed, 0.0f);
}

TEST_F(PlayerWorld, WalkingIntoTheWallSlidesAlongIt)
{
    MainChar* p = makePlayer(101, {-80, 0, 0});
    ASSERT_NE(p, nullptr);
    // Toward the wall at x -100 and along it: (-0.6, 0, 0.8).
    pad.stick(600, 800);
    run(2.0f);
    const RwV3d at = feet();
    EXPECT_GT(at.x, -91.0f); // held off the wall by the radius
    EXPECT_GT(at.z, 100.0f); // and still going along it
    EXPECT_NEAR(at.y, 0.0f, 1.0f);
    EXPECT_EQ(p->airborne, 0);
}

TEST_F(PlayerWorld, StandingJumpReachesTheArcHeightAndLands)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    pad.press(player::RoleJump);
    RwReal highest = 0;
    std::vector<RwInt32> states;
    run(2.5f,
        [&]
        {
            highest = std::max(highest, feet().y);
            if (states.empty() || states.back() != p->state) states.push_back(p->state);
        });
    EXPECT_NEAR(highest, 25.0f, 1.5f);
    EXPECT_EQ(states.front(), 35);
    EXPECT_NE(std::find(states.begin(), states.end(), 36), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), 42), states.end());
    EXPECT_EQ(p->state, 0);
    EXPECT_NEAR(feet().y, 0.0f, 1.0f);
    EXPECT_EQ(p->airborne, 0);
    EXPECT_TRUE(outlets.played(14));    // the take-off effect
    EXPECT_TRUE(outlets.sounded(1107)); // ch01's jump sound
    EXPECT_TRUE(outlets.sounded(1111)); // the landing
}

TEST_F(PlayerWorld, AHeldJumpButtonDoesNotJumpAgain)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    pad.press(player::RoleJump);
    run(2.5f); // held down through the landing
    EXPECT_EQ(p->state, 0);
    EXPECT_EQ(p->jumpArmed, 0);
    run(0.5f);
    EXPECT_EQ(p->state, 0);
    pad.release(player::RoleJump);
    run(0.1f);
    EXPECT_EQ(p->jumpArmed, 1);
    pad.press(player::RoleJump);
    run(1.0f / 60.0f);
    EXPECT_EQ(p->state, 35);
}

TEST_F(PlayerWorld, WalkingOffTheLedgeFallsToTheFloorBelow)
{
    MainChar* p = makePlayer(101, {280, 40, 0}, {1, 0, 0});
    ASSERT_NE(p, nullptr);
    pad.stick(-600, 0); // toward +x, walking
    std::vector<RwInt32> states;
    run(2.0f,
        [&]
        {
            if (states.empty() || states.back() != p->state) states.push_back(p->state);
            if (feet().x > 320.0f) pad.stick(0, 0);
        });
    EXPECT_NE(std::find(states.begin(), states.end(), 99), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), 42), states.end());
    EXPECT_NEAR(feet().y, 0.0f, 1.0f);
    EXPECT_GT(feet().x, 300.0f);
    EXPECT_EQ(p->airborne, 0);
}

// No key, ground or message starts the dash (6); once started it turns the
// body toward the stick on the spot, rolls along the new facing at 140 a
// second with its trail until its clip has ended twice, and stands again
// after its end. Its end over no ground falls.
TEST_F(PlayerWorld, TheDashTurnsOnTheSpotRollsAndItsEndFallsWithoutGround)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    pad.stick(-1000, 0); // toward +x
    ASSERT_EQ(p->ChangeState(6), 1);
    run(0.2f);
    ASSERT_EQ(p->state, 6);
    EXPECT_GT(p->WorldFacing().x, 0.99f) << "the dash start turns toward the stick";
    EXPECT_NEAR(feet().x, 0.0f, 0.01f);
    EXPECT_NEAR(feet().z, 0.0f, 0.01f);
    pad.stick(0, 0);

    std::vector<RwInt32> states;
    int rolling = 0;
    RwV3d last = feet();
    std::vector<RwReal> steps; // horizontal, in the frames that roll
    run(2.0f,
        [&]
        {
            if (states.empty() || states.back() != p->state) states.push_back(p->state);
            const RwV3d at = feet();
            if (p->state == 7 && rolling++ > 0)
                steps.push_back(std::hypot(at.x - last.x, at.z - last.z));
            last = at;
        });
    EXPECT_EQ(states, (std::vector<RwInt32>{6, 7, 8, 0}));
    // The test's clip 7 holds its end: its second end comes a frame later.
    EXPECT_GE(rolling, 30) << "the roll lasts its half-second clip";
    EXPECT_LE(rolling, 32);
    for (RwReal step : steps)
        EXPECT_NEAR(step, 140.0f / 60.0f, 0.01f);
    EXPECT_GT(feet().x, 65.0f) << "the roll goes along the new facing";
    EXPECT_EQ(std::count(outlets.effects.begin(), outlets.effects.end(), 12), 1)
        << "one trail for the roll";
    EXPECT_TRUE(outlets.sounded(1108));

    placeAt({0, 100, 0});
    ASSERT_EQ(p->ChangeState(8), 1);
    run(1.0f / 60.0f);
    EXPECT_EQ(p->state, 41);
    EXPECT_EQ(p->airborne, 1);
}

TEST_F(PlayerWorld, LoadingSetsTheSenseRecordsScaleAndTheCharactersImagePath)
{
    const std::pair<RwInt32, const char*> kinds[] = {{101, "models\\object\\ch01\\cloths\\"},
                                                     {102, "models\\object\\ch02\\"}};
    for (const auto& [kind, path] : kinds)
    {
        RwImageSetSearchPath("elsewhere\\");
        MainChar* p = makePlayer(kind);
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->senseRecord->Real(EnemyWord::Position + 3), 1.0f) << kind;
        EXPECT_FLOAT_EQ(p->senseRecord->Real(EnemyWord::Position + 4), 0.0f) << kind;
        EXPECT_STREQ(RwImageGetSearchPath(), path) << kind;
        player::DeletePlayer(made);
        made = nullptr;
    }
}

// Stand-in for the stage's shadows: the radius each caster asked for.
class RadiusShadows : public ShadowManager
{
public:
    void AddCaster(const RwV3d*, RwReal radius, RwInt32, RwInt32, const RwInt32*) override
    {
        radii.push_back(radius);
    }
    void RemoveCaster(const RwV3d*) override {}
    std::vector<RwReal> radii;
};

TEST_F(PlayerWorld, AppearingCastsAShadowOfTheCharactersOwnRadius)
{
    RadiusShadows shadows;
    SetShadowManager(&shadows);
    for (const auto& [kind, radius] : {std::pair<RwInt32, RwReal>{101, 6.0f}, {102, 8.0f}})
    {
        MainChar* p = makePlayer(kind);
        ASSERT_NE(p, nullptr);
        shadows.radii.clear();
        p->OnMessage(Message::StageGoal, 0, nullptr, 0);
        EXPECT_EQ(shadows.radii, std::vector<RwReal>{radius}) << kind;
        player::DeletePlayer(made);
        made = nullptr;
    }
    SetShadowManager(nullptr);
}

TEST_F(PlayerWorld, TheThirdSwingSoundsItsCharactersSoundOnce)
{
    struct Case
    {
        RwInt32 kind;
        RwInt32 sound;
        RwInt32 other;
    };
    for (const Case c : {Case{101, 1109, 1204}, Case{102, 1204, 1109}})
    {
        MainChar* p = makePlayer(c.kind);
        ASSERT_NE(p, nullptr);
        p->ChangeState(32);
        outlets.sounds.clear();
        ASSERT_EQ(p->ChangeState(33), 1);
        EXPECT_EQ(std::count(outlets.sounds.begin(), outlets.sounds.end(), c.sound), 1) << c.kind;
        EXPECT_EQ(std::count(outlets.sounds.begin(), outlets.sounds.end(), c.other), 0) << c.kind;
        player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(PlayerWorld, AFallWithTheStickAwayFromTheFacingDropsItsHorizontalMotion)
{
    MainChar* p = makePlayer(101, {0, 100, 0});
    ASSERT_NE(p, nullptr);
    p->jumpArc->Start(0.0f, 50.0f);
    p->airborne = 1;
    ASSERT_EQ(p->ChangeState(99), 1);
    pad.stick(0, -1000);
    run(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(feet().z, 0.0f);
    EXPECT_FLOAT_EQ(feet().x, 0.0f);
    EXPECT_LT(feet().y, 100.0f) << "it still falls";
}

TEST_F(PlayerWorld, Ch01InAnotherClothGivesBackOnlyWhatItHolds)
{
    // The cloths in the current dictionary; the body itself wears the first
    // and the record chooses the second.
    std::vector<RwTexture*> cloths;
    RwTexDictionary* dictionary = clothDictionary(3, cloths);
    RwTexture* worn = cloths[0];
    RwTextureAddRef(worn); // the test's own hold
    dressEveryOtherAtomic(overlay.clump, worn);
    const RwInt32 heldBefore = worn->refCount;
    record.clothesWorn = 1;
    MainChar* p = makePlayer(101);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(worn->refCount, 2) << "still held by the test and the model";
    player::DeletePlayer(made);
    made = nullptr;
    // The dictionary let go of it; everyone else's hold is as it was.
    EXPECT_EQ(worn->refCount, heldBefore - 1);
    RwTextureDestroy(worn);
    RwTexDictionarySetCurrent(nullptr);
    RwTexDictionaryDestroy(dictionary);
}

} // namespace
} // namespace playertest
