// Stage 9 of the data set, headless, from the game flow to the tank's
// defeat, the stage-clear screen and the ranking. The load reads the
// stage's pack stream as its golden trace says; the tank stands on its
// first landing place with its pieces on the body's named frames and the
// four riders on the floor; the fight starts with the script, the tank
// drives at the player and ends its first chase with a volley. A helper
// then delivers the player's blows to the pilot every quarter of a second,
// whatever the tank is doing; each one
// lands exactly when the pilot is out, not hurt and the boss not protected.
// Then the fight on keys alone: the player holds the tank up until it
// fetches its riders and jumps with them, then jumps onto the waiting
// riders, which launch it at the pilot, and meets the tank's missiles with
// attacks.
#include "src/bosses/Stage9Boss.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/GameStates.h"
#include "src/objects/AmmoManager.h"
#include "src/player/mainchar.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/bossstagesupport.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"
#include "tools/databuilder/stagenine.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

namespace
{
using namespace stagetest;
using bosses::TankBoss;
using bossstagetest::BossStage;

std::vector<std::string>& traced()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string> goldenTrace()
{
    return stagetest::fixtureLines("stage09_pack_trace.txt");
}

TEST(StageNinePack, GoldenTraceIsTheStagesReads)
{
    for (int character = 1; character <= 2; ++character)
    {
        SCOPED_TRACE(character);
        const std::vector<std::string> reads = databuilder::ManifestTraceLines(
            databuilder::ReadEntries(databuilder::StageNineReads(character)),
            databuilder::stageOneStateId);
        if (character == 1)
        {
            EXPECT_EQ(reads, goldenTrace()) << "regenerate with: databuilder --stage-trace 9 > "
                                               "tests/tools/fixtures/stage09_pack_trace.txt";
        }
        // From the riders to the stage-clear camera every read finds a real
        // model: the riders' model, animation and eyes, then the pilot, the
        // body, the first cannon, the first tire and the lid, each with its
        // clips.
        const auto at = [&](const char* name)
        {
            return std::find_if(reads.begin(), reads.end(),
                                [&](const std::string& line)
                                { return line.find(name) != std::string::npos; });
        };
        const auto riders = at("\\en40\\en40.dff");
        const auto camera = at("\\camera\\camera.dff");
        ASSERT_NE(riders, reads.end());
        ASSERT_NE(camera, reads.end());
        EXPECT_EQ(camera - riders, 13);
        for (auto line = riders; line < camera; ++line)
            EXPECT_NE(line->find(" found "), std::string::npos) << *line;
    }
}

// The effect handles the tank's shots hold, watched frame by frame: a
// cannonball holds its looping flight (129) from its spawn to its end, and
// every end (411, a burst of well under a second) is given back once it has
// played. Handles are made only when all made ones are busy, so a flight
// never given back would show as more busy flights than live balls and as
// ever more handles, an end never given back as one busy for good.
class ShotEffects
{
public:
    void sample()
    {
        auto* ammo = dynamic_cast<StageAmmoManager*>(GetAmmoManager());
        int balls = 0;
        for (RwInt32 i = 0; ammo != nullptr && i < StageAmmoManager::SlotCount; ++i)
            if (Ammo* shot = ammo->GetSlot(i); shot != nullptr && shot->GetObjectType() == 606)
            {
                ++balls;
                seenBalls.insert(shot->GetSerial());
            }
        mostBalls = std::max(mostBalls, balls);
        int flights = 0, made = 0;
        SpecEffMan* effects = GetSpecEffMan();
        for (int e = 0; effects != nullptr && e < effects->GetEntryCount(); ++e)
        {
            const RwInt32 number = effects->GetEffectNumber(e);
            if (number != 129 && number != 411) continue;
            for (int h = 0; h < effects->GetHandleCount(e); ++h)
            {
                // A play is one serial: a handle taken back and handed out
                // again between two samples starts a new one.
                SpecEffHandle* handle = effects->GetHandle(e, h);
                Play& play = plays[handle];
                if (handle->IsBusy() == 0 || handle->GetSerial() != play.serial) play.frames = 0;
                play.serial = handle->GetSerial();
                if (handle->IsBusy() != 0) ++play.frames;
                if (number == 411) longestEnd = std::max(longestEnd, play.frames);
                if (number == 129) flights += handle->IsBusy() != 0 ? 1 : 0;
            }
            if (number == 129) made += effects->GetHandleCount(e);
        }
        mostFlights = std::max(mostFlights, made);
        if (flights != balls && flightMismatches++ == 0)
            firstMismatch = std::to_string(flights) + " flights for " + std::to_string(balls) +
                            " balls at sample " + std::to_string(samples);
        ++samples;
    }

    std::set<RwInt32> seenBalls;
    int mostBalls = 0, mostFlights = 0, flightMismatches = 0, longestEnd = 0, samples = 0;
    std::string firstMismatch;

private:
    struct Play
    {
        RwUInt16 serial = 0;
        int frames = 0;
    };
    std::map<SpecEffHandle*, Play> plays;
};

class StageNineBoss : public StageProgram
{
protected:
    void TearDown() override
    {
        SetPackTrace(nullptr, nullptr);
        StageProgram::TearDown();
        SetRandomSeedSource(nullptr);
    }
};

TEST_F(StageNineBoss, FromTheFlowDataToTheTanksDefeatTheStageClearScreenAndTheRanking)
{
    writeDataSet();
    traced().clear();
    SetPackTrace(
        [](const PackTraceEntry& e, void*)
        {
            // The character pack's reads come before the stage's.
            if (e.kind == PackTraceKind::object && e.stateId == StateId::Stage)
                traced().push_back(FormatPackTraceEntry(e));
        },
        nullptr);
    // The barrage's cannons and the riders' hops draw random numbers: one
    // seed makes the fight the same at every run.
    SetRandomSeedSource([]() -> unsigned { return 9u; });
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::stageNine));
    SetPackTrace(nullptr, nullptr);

    // Every read of the load, the riders' and the tank's among them, found
    // what it asked for in its turn.
    const std::vector<std::string> golden = goldenTrace();
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(traced().size(), golden.size());
    for (std::size_t i = 0; i < std::min(traced().size(), golden.size()); ++i)
        EXPECT_EQ(traced()[i], golden[i]) << "read " << i + 1;

    ::StageWorld* world = GetStageWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->GetStageNumber(), databuilder::stageNine);
    auto* boss = dynamic_cast<TankBoss*>(world->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    MainChar* player = world->GetPlayer();
    ASSERT_NE(player, nullptr);
    auto* hud = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud));
    ASSERT_NE(hud, nullptr);
    bosses::BossTank* tank = boss->GetTank();
    bosses::TankPilot* pilot = boss->GetPilot();
    EXPECT_EQ(boss->GetLife(), 6);
    EXPECT_EQ(TankBoss::CountRiders(), databuilder::stageNineRiders);
    // Nothing was refused and every piece found its frame on the body.
    for (const char* complaint : {"boss points", "small enemies", "no frame", "could not be read"})
        EXPECT_EQ(debugText().find(complaint), std::string::npos) << complaint << "\n"
                                                                  << debugText();
    // The tank stands on its first landing place, the eight cannons on
    // eight mounts round the body, the tires touch the ground on four sides.
    EXPECT_NEAR(boss->GetPosition()->x, 0.0f, 1.0f);
    EXPECT_NEAR(boss->GetPosition()->z, -270.0f, 1.0f);
    std::set<std::pair<int, int>> muzzles;
    for (int i = 0; i < bosses::BossTank::CannonCount; ++i)
    {
        const RwV3d at = tank->GetCannon(i)->GetMuzzle()->pos;
        muzzles.insert({static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.z))});
    }
    EXPECT_EQ(muzzles.size(), 8u);
    std::set<std::pair<int, int>> contacts;
    for (int k = 0; k < bosses::BossTank::TireCount; ++k)
    {
        const RwV3d* at = tank->GetTire(k)->GetContactPoint();
        ASSERT_NE(at, nullptr);
        contacts.insert(
            {static_cast<int>(std::lround(at->x)), static_cast<int>(std::lround(at->z))});
    }
    EXPECT_EQ(contacts.size(), 4u);

    // The script opens the stage's title card, which holds the player; the
    // tank waits where it stands until the card gives way to the HUD with
    // the boss's lives, then the fight starts and the tank drives at the
    // player between its attacks.
    const RwV3d start = *boss->GetPosition();
    ShotEffects shots;
    const auto watchedFrames = [&](int n)
    {
        for (int i = 0; i < n; ++i)
        {
            frames();
            shots.sample();
        }
    };
    watchedFrames(30);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    int cardFrames = 30;
    for (; cardFrames < 60 * 10 &&
           GetUIManager()->GetCurrentScreenId() == UIScreenId::StageTitle;
         ++cardFrames)
    {
        EXPECT_EQ(boss->active, 0) << "frame " << cardFrames;
        watchedFrames(1);
    }
    EXPECT_GT(cardFrames, 90);
    EXPECT_NEAR(boss->GetPosition()->z, start.z, 0.5f) << "the tank drove during the card";
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), kNoScreen);
    EXPECT_EQ(GetUIManager()->IsHudShown(), 1);
    EXPECT_EQ(hud->GetBossAppleCount(), 6);
    watchedFrames(1);
    EXPECT_EQ(boss->active, 1);
    for (int i = 0; i < 60 * 10 && boss->GetPosition()->z <= start.z + 5.0f; ++i)
        watchedFrames(1);
    EXPECT_GT(boss->GetPosition()->z, start.z + 5.0f) << "the tank did not drive at the player";
    // Its chase ends with the player inside its cannons' reach: the eight
    // cannons fire one after another, and the tank chases again.
    bool firstVolley = false;
    for (int i = 0; i < 60 * 15 && !(firstVolley && boss->GetState() == TankBoss::Chase); ++i)
    {
        watchedFrames(1);
        firstVolley = firstVolley || tank->GetClip() == 6;
    }
    EXPECT_TRUE(firstVolley) << "state " << boss->GetState() << ", clip " << tank->GetClip();

    // Blows land only when the pilot is out and able to take them.
    int delivered = 0, landed = 0, wrong = 0, otherLosses = 0, frame = 0;
    bool sawJump = false, sawRain = false, sawVolley = false;
    std::string firstWrong;
    // The boss lives as long as the stage: a stage that ended early (the
    // player down) ends the fight.
    auto running = [&]
    {
        return GetCurrentStateId() == StateId::Stage && GetStageWorld() != nullptr &&
               GetStageWorld()->GetBoss() == boss;
    };
    for (; frame < 60 * 300 && running() && boss->GetLife() > 0; ++frame)
    {
        if (frame % 15 == 0)
        {
            const RwInt32 before = boss->GetLife();
            const bool window = pilot->IsExposed() != 0 && pilot->IsHurt() == 0 &&
                                boss->GetHitTimer() == 0.0f && bosses::PlayerHealth() > 0;
            pilot->OnMessage(Message::AttackMove1, player->GetObjectType(), player, 0);
            ++delivered;
            const RwInt32 lost = before - boss->GetLife();
            if (window && lost == 1) ++landed;
            if (lost != (window ? 1 : 0) && wrong++ == 0)
                firstWrong = "frame " + std::to_string(frame) + ": open " + std::to_string(window) +
                             ", lost " + std::to_string(lost);
        }
        // The player stands in the tank's fire for the whole fight: its
        // health is kept up, so that the fight, not the player, ends the run
        // (builds round differently and see different hits).
        if (auto* body = dynamic_cast<player::MainChar*>(player);
            body != nullptr && body->health > 0)
            body->health = body->maxHealth;
        const RwInt32 atFrame = boss->GetLife();
        frames();
        if (!running()) break;
        shots.sample();
        if (boss->GetLife() < atFrame) ++otherLosses;
        sawJump = sawJump || boss->IsJumping();
        sawRain = sawRain || boss->GetState() == TankBoss::BombRain;
        sawVolley = sawVolley || tank->GetClip() == 6;
    }
    ASSERT_TRUE(running()) << "the stage ended at frame " << frame << " in state "
                           << GetCurrentStateId() << ", player health " << bosses::PlayerHealth()
                           << "\n"
                           << debugText();
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << delivered << ", landed " << landed << "\n"
                                  << debugText();
    EXPECT_EQ(wrong, 0) << firstWrong;
    // Lives go to the blows and to the tank's own missiles, nothing else.
    EXPECT_EQ(landed + otherLosses, 6);
    EXPECT_GT(delivered, landed) << "no blow met a hidden pilot";
    EXPECT_TRUE(sawRain) << "no hit led to the barrage and the bomb rain";
    EXPECT_EQ(hud->GetBossAppleCount(), 0);
    ::testing::Test::RecordProperty("frames_to_defeat", frame);
    ::testing::Test::RecordProperty("jumped", sawJump ? 1 : 0);
    ::testing::Test::RecordProperty("volley", sawVolley ? 1 : 0);

    // Beaten, the tank stays in the stage; the watch stops the music, the
    // "rank clear" banner runs, then the stage-clear screen, which hands
    // over to the ranking.
    bool sawClear = false;
    for (int i = 0; i < 60 * 10 && GetCurrentStateId() == StateId::Stage; ++i)
    {
        EXPECT_EQ(GetStageWorld()->GetBoss(), boss);
        sawClear = sawClear || GetUIManager()->GetCurrentScreenId() == UIScreenId::StageClear;
        frames();
        if (GetCurrentStateId() == StateId::Stage) shots.sample();
    }
    // Over the volleys (the first one's eight balls at least) each flight
    // was given back with its ball: busy
    // flights always matched the live balls, and no more flight handles were
    // made than balls flew at once (one more where a ball was fired in the
    // frame another ended). No end stayed busy past a second.
    EXPECT_GE(shots.seenBalls.size(), 8u) << "no volley";
    EXPECT_EQ(shots.flightMismatches, 0) << shots.firstMismatch;
    EXPECT_LE(shots.mostFlights, shots.mostBalls + 1);
    EXPECT_GT(shots.longestEnd, 0) << "no shot ended";
    EXPECT_LT(shots.longestEnd, 60);
    // The barrage's balls that miss the tank's target meet the arena's
    // wall: the projectile manager never ran out of room.
    EXPECT_EQ(debugText().find("Too many projectiles"), std::string::npos)
        << "the projectile manager ran out of room";
    ::testing::Test::RecordProperty("cannonballs", static_cast<int>(shots.seenBalls.size()));
    ::testing::Test::RecordProperty("most_cannonballs_at_once", shots.mostBalls);
    EXPECT_TRUE(sawClear);
    EXPECT_EQ(GetCurrentStateId(), StateId::Ranking) << debugText();
    EXPECT_EQ(GetStageWorld(), nullptr);
    // The tank's shots (cannonballs, the tornado, the barrage's colour balls)
    // were made with their models; every effect was in the table.
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// A rider handed its seat while the player stands far off: it looks a
// moment, then leaps along the course the arena's floor gives it (the
// floor read from the stage's pack, state 4026), lands exactly on the seat,
// tells the tank and sits (4023).
TEST_F(StageNineBoss, ARiderHandedItsSeatLeapsAlongTheFloorsCourseAndReports)
{
    writeDataSet();
    SetRandomSeedSource([]() -> unsigned { return 9u; });
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::stageNine));
    auto* boss = dynamic_cast<TankBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(debugText().find("path mesh cannot be read"), std::string::npos) << debugText();
    const RwV3d player = *GetStageWorld()->GetPlayer()->GetPosition();
    // The rider farthest from the player, and a seat across the arena from
    // it: the first of the deck's seats with the tank on the landing place
    // opposite.
    SmallEnemyManager* enemies = GetStageWorld()->GetSmallEnemyManager();
    SmallEnemy* rider = nullptr;
    const auto flat = [](const RwV3d& a, const RwV3d& b)
    { return std::hypot(a.x - b.x, a.z - b.z); };
    for (SmallEnemy* e = enemies->NextEnemy(1); e != nullptr; e = enemies->NextEnemy(0))
        if (rider == nullptr ||
            flat(*e->GetPosition(), player) > flat(*rider->GetPosition(), player))
            rider = e;
    ASSERT_NE(rider, nullptr);
    const RwV3d from = *rider->GetPosition();
    ASSERT_GT(flat(from, player), databuilder::stageNineRiderHopReach);
    RwMatrix tank = *boss->GetTank()->World();
    tank.pos = {-from.x, 0, -from.z};
    RwMatrix seat;
    RwMatrixMultiply(&seat, &boss->GetSeat(0), &tank);
    const RwInt32 seatsFree = boss->GetSeatsFree();
    rider->OnMessage(Message::BossOrder2002, TankBoss::Type, boss,
                     reinterpret_cast<GameMessageParam>(&seat));

    std::set<RwInt32> states;
    float highest = from.y;
    int frame = 0;
    for (; frame < 60 * 20; ++frame)
    {
        frames();
        const RwInt32 state = rider->GetProperties()->Int(EnemyWord::State);
        states.insert(state);
        if (state == 4026) highest = std::max(highest, rider->GetPosition()->y);
        if (state == 4023) break;
    }
    ASSERT_EQ(rider->GetProperties()->Int(EnemyWord::State), 4023)
        << "after " << frame << " frames\n"
        << debugText();
    frames(5);
    EXPECT_EQ(states.count(4027), 0u) << "it hopped";
    EXPECT_GT(highest, from.y + 10.0f) << "it never left the floor";
    // Two seconds a leap at most over the arena's width: it did not give
    // up at its 20 s.
    EXPECT_LT(frame, 60 * 15);
    const RwV3d at = *rider->GetPosition();
    EXPECT_NEAR(at.x, seat.pos.x, 0.01f);
    EXPECT_NEAR(at.z, seat.pos.z, 0.01f);
    EXPECT_EQ(boss->GetSeatsFree(), seatsFree + 1) << "the tank was not told";
    ::testing::Test::RecordProperty("frames_to_seat", frame);
}

// Stage 9 played from the keyboard alone, to the tank's defeat. First the
// player stands beside the rider nearest the tank, inside the distance the
// tank keeps: held up there, the tank gives up after its five seconds and
// fetches its riders, the one beside the player hopping straight at its
// seat, the others leaping along the floor; they sit on their seats as the
// tank hands them over, ride its jump to another landing place and get off
// there. The riders waiting on the floor are springboards: when the pilot
// is out with time to spare, the player goes to a run-up behind the rider
// nearest the tank and jumps onto it; the landing launches the player at
// the pilot (the first launch stops the tank for the rest of the fight) and
// the air attack at the end of the flight strikes it. While the pilot
// hides, the player waits beyond the cannons' reach, half-way between two
// of their lines, and meets each missile the tank sends with an attack.
// The test reads positions and what the tank, its pilot, its shots and the
// riders show, and writes nothing.
// A suite of its own: the run is long, and CTest runs each suite apart.
class StageNineKeys : public BossStage
{
};

TEST_F(StageNineKeys, TankBeatenByThePlayersKeysAlone)
{
    enterStage(databuilder::stageNine, "stage09_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    // The load read the arena's floor, which the riders' courses run over.
    for (const std::string& name :
         {PathFinderStub::MeshFileName(databuilder::stageNine),
          PathFinderStub::NavigationFileName(databuilder::stageNine) + ".nav"})
    {
        const std::vector<std::string> reads =
            tracedLines(("4 file pack discard=0 found " + name).c_str());
        EXPECT_EQ(reads.size(), 1u) << name;
    }
    auto* boss = dynamic_cast<TankBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    bosses::TankPilot* pilot = boss->GetPilot();
    auto* body = dynamic_cast<player::MainChar*>(player_);
    ASSERT_NE(body, nullptr);
    RwCamera* camera = framework_->mainCamera;
    dinput8::ScriptedInput& keys = *input_;
    const int jumpKey = testkeys::defaultKey(kMapCross);
    const auto flat = [](const RwV3d& a, const RwV3d& b)
    { return std::hypot(a.x - b.x, a.z - b.z); };
    const auto springboard = [&](const RwV3d& tank) -> SmallEnemy*
    {
        SmallEnemyManager* enemies = GetStageWorld()->GetSmallEnemyManager();
        SmallEnemy* best = nullptr;
        for (SmallEnemy* e = enemies->NextEnemy(1); e != nullptr; e = enemies->NextEnemy(0))
            if (e->GetExtraFlag() != 0 && e->GetPosition() != nullptr &&
                (best == nullptr ||
                 flat(*e->GetPosition(), tank) < flat(*best->GetPosition(), tank)))
                best = e;
        return best;
    };
    // The nearest missile in flight (far away when there is none).
    const auto nearestMissile = [&](const RwV3d& me, RwV3d& at)
    {
        float nearest = 1e9f;
        if (auto* ammo = dynamic_cast<StageAmmoManager*>(GetAmmoManager()))
            for (RwInt32 i = 0; i < StageAmmoManager::SlotCount; ++i)
                if (Ammo* shot = ammo->GetSlot(i);
                    shot != nullptr && shot->GetObjectType() == 612 &&
                    shot->GetPosition() != nullptr && flat(*shot->GetPosition(), me) < nearest)
                {
                    at = *shot->GetPosition();
                    nearest = flat(at, me);
                }
        return nearest;
    };

    // How far from the arena's middle the player shelters from the rain:
    // the floor's walls stand at 600.
    const float shelterEdge = 540.0f;
    const RwInt32 startLife = boss->GetLife();
    int frame = 0, launches = 0, jumps = 0, jumpHeld = 0, attackHeld = 0, parried = 0;
    int struckInTheAir = 0, otherLosses = 0;
    // A launch the player's own jump began, and one it fell into: coming
    // down from a strike beside the tank it may land on a rider that got off
    // there, which launches it at a pilot already going back in.
    int lastJump = -1000, bounces = 0, aimedStrikes = 0;
    bool aimedFlight = false;
    RwInt32 lastState = body->state;
    // Before its first launch the player holds the tank up beside the rider
    // nearest it, within the tank's keep-away distance, until the tank gives
    // up, fetches its riders, jumps with them and lets them off.
    bool holding = true, sawUnloading = false;
    int boardingAt = -1;
    RwV3d holdAt{0, 0, 0};
    {
        const RwV3d tankAt = *boss->GetPosition();
        SmallEnemy* near = springboard(tankAt);
        ASSERT_NE(near, nullptr);
        // Beside the rider, on the arena's middle side of its way to the
        // tank: its hop to the seat does not pass over the player.
        const RwV3d at = *near->GetPosition();
        const float out = flat(at, tankAt);
        float sx = (tankAt.z - at.z) / out, sz = -(tankAt.x - at.x) / out;
        if (sx * at.x + sz * at.z > 0.0f)
        {
            sx = -sx;
            sz = -sz;
        }
        holdAt = {at.x + sx * 38.0f, 0, at.z + sz * 38.0f};
    }
    // What each gathered rider did (its states and their actions), and how
    // far from its seat it was while it sat (following the matrix it was
    // handed) and while it rode.
    std::set<RwInt32> riderStates[TankBoss::Seats], riderActions[TankBoss::Seats];
    float offSeat = 0.0f;
    int satFrames = 0, rodeFrames = 0;
    for (; frame < 60 * 240 && boss->GetLife() > 0 && bosses::PlayerHealth() > 0; ++frame)
    {
        const RwV3d me = *player_->GetPosition();
        const RwV3d tankAt = *boss->GetPosition();
        if (holding)
        {
            if (boardingAt < 0 && boss->GetState() == TankBoss::Boarding) boardingAt = frame;
            sawUnloading = sawUnloading || boss->GetState() == TankBoss::Unloading;
            if (sawUnloading && boss->GetState() == TankBoss::Chase) holding = false;
        }
        if (jumpHeld > 0 && --jumpHeld == 0) keys.setKey(jumpKey, false);
        if (attackHeld > 0 && --attackHeld == 0) keys.setKey(testkeys::kAttackKey, false);
        // Out, not hurt, and not going back in (7), as it does after every
        // hit: a springboard near the tank would otherwise launch the player
        // at a pilot that is gone when the flight ends.
        const bool open = pilot->IsExposed() != 0 && pilot->IsHurt() == 0 &&
                          pilot->GetState() != 7 && boss->GetHitTimer() == 0.0f &&
                          pilot->GetClock() < 14.0f;
        RwV3d missile{0, 0, 0};
        const float missileAway = nearestMissile(me, missile);
        SmallEnemy* rider = body->launched != 0 ? nullptr : springboard(tankAt);
        if (body->airborne != 0 || body->launched != 0)
        {
            if (jumpHeld == 0) stagetest::releaseArrows(keys);
        }
        else if (missileAway < 110.0f && jumpHeld == 0)
        {
            // Face it, then stand and meet it.
            if (missileAway > 80.0f)
                stagetest::steerArrowsToward(keys, camera, me, missile.x, missile.z);
            else
                stagetest::releaseArrows(keys);
            if (missileAway < 60.0f && attackHeld == 0)
            {
                keys.setKey(testkeys::kAttackKey, true);
                attackHeld = 4;
                ++parried;
            }
        }
        else if (holding)
        {
            if (flat(me, holdAt) > 5.0f && boss->GetState() == TankBoss::Chase)
                stagetest::steerArrowsToward(keys, camera, me, holdAt.x, holdAt.z);
            else
                stagetest::releaseArrows(keys);
        }
        else if (open && rider != nullptr)
        {
            // The run-up starts behind the rider, so that the player comes
            // down on it facing the tank.
            const RwV3d at = *rider->GetPosition();
            const float out = flat(at, tankAt);
            // Within about 173 of the tank it answers with its cannons
            // rather than a missile, which would follow the launch: the
            // run-up stays inside that where the rider allows.
            const float runUp = std::clamp(168.0f - out, 14.0f, 22.0f);
            const float bx = at.x + (at.x - tankAt.x) / out * runUp;
            const float bz = at.z + (at.z - tankAt.z) / out * runUp;
            const float fromStart = std::hypot(me.x - bx, me.z - bz);
            // A missile in flight at the jump, or a bay opening for one,
            // would follow the launch and meet the player as it lands from
            // the strike, when it cannot attack: the player waits at the
            // run-up and meets it first.
            const int clip = boss->GetTank()->GetClip();
            const bool missileComing = missileAway < 1e8f || clip == 7 || clip == 9;
            if (jumpHeld == 0 && fromStart < 6.0f && missileComing)
                stagetest::releaseArrows(keys);
            else if (jumpHeld > 0 || fromStart < 6.0f)
            {
                stagetest::steerArrowsToward(keys, camera, me, at.x, at.z);
                if (jumpHeld == 0)
                {
                    keys.setKey(jumpKey, true);
                    jumpHeld = 6;
                    ++jumps;
                    lastJump = frame;
                }
            }
            else
                stagetest::steerArrowsToward(keys, camera, me, bx, bz);
        }
        else
        {
            // Beyond the cannons' reach, half-way between two of their
            // lines, the nearest such post; about it while bombs rain.
            const float bearing = std::atan2(me.x - tankAt.x, me.z - tankAt.z) * 57.29578f;
            const float post =
                (std::floor((bearing - 22.5f) / 45.0f + 0.5f) * 45.0f + 22.5f) / 57.29578f;
            float reach = 210.0f;
            // A hit brings the barrage and then the bomb rain, which falls
            // round four fifths of where the player stands, up to 80 about
            // it: from the hurt to the rain's end the player keeps to its
            // line but goes out near the wall, where 1/5 of its distance
            // from the arena's middle puts it beyond the rain's reach.
            const int clip = boss->GetTank()->GetClip();
            if (boss->GetState() == TankBoss::Hurt || boss->GetState() == TankBoss::BombRain ||
                (boss->GetState() == TankBoss::Attack && (clip == 16 || clip == 17)))
                while (reach < 900.0f &&
                       std::fabs(tankAt.x + (reach + 10.0f) * std::sin(post)) < shelterEdge &&
                       std::fabs(tankAt.z + (reach + 10.0f) * std::cos(post)) < shelterEdge)
                    reach += 10.0f;
            const float px = tankAt.x + reach * std::sin(post);
            const float pz = tankAt.z + reach * std::cos(post);
            if (std::hypot(me.x - px, me.z - pz) > 5.0f)
                stagetest::steerArrowsToward(keys, camera, me, px, pz);
            else
                stagetest::releaseArrows(keys);
        }
        const RwInt32 lifeBefore = boss->GetLife();
        padFrames(1);
        for (int i = 0; i < TankBoss::Seats; ++i)
            if (SmallEnemy* r = boss->GetRider(i))
            {
                const RwInt32 state = r->GetProperties()->Int(EnemyWord::State);
                riderStates[i].insert(state);
                if (auto* object = dynamic_cast<SmallEnemyObject*>(r); object && object->Fsm())
                    if (const FsmState* running = object->Fsm()->FindState(state))
                        riderActions[i].insert(running->GetAction());
                if (state == 4023 || state == 4024)
                {
                    const RwV3d seat = boss->GetRiderMatrix(i).pos;
                    const RwV3d at = *r->GetPosition();
                    offSeat =
                        std::max(offSeat, std::hypot(at.x - seat.x, at.y - seat.y, at.z - seat.z));
                    ++(state == 4023 ? satFrames : rodeFrames);
                }
            }
        if (body->state == 61 && lastState != 61)
        {
            aimedFlight = frame - lastJump < 120;
            ++(aimedFlight ? launches : bounces);
        }
        lastState = body->state;
        if (boss->GetLife() < lifeBefore)
        {
            if (body->launched != 0)
            {
                ++struckInTheAir;
                if (aimedFlight) ++aimedStrikes;
            }
            else
                ++otherLosses;
        }
    }
    stagetest::releaseArrows(keys);
    keys.setKey(jumpKey, false);
    keys.setKey(testkeys::kAttackKey, false);
    ASSERT_LE(boss->GetLife(), 0) << "life " << boss->GetLife() << " after " << frame << " frames, "
                                  << launches << " launches of " << jumps << " jumps, " << parried
                                  << " parries, health " << bosses::PlayerHealth() << "\n"
                                  << debugText();
    // A fair fight: the tank's throws and missiles are seen coming, and a
    // player who keeps clear of them wins with health to spare.
    EXPECT_GE(2 * bosses::PlayerHealth(), body->maxHealth)
        << "health " << bosses::PlayerHealth() << " of " << body->maxHealth;
    EXPECT_EQ(boss->IsStopped(), 1);
    // The tank fetched its riders: the one beside the player hopped
    // straight at its seat (121), the others leapt along the floor (119);
    // each took its seat (4022), sat on it following the matrix it was
    // handed (34), rode the jump (4024) and got off (4025), and from its
    // arrival to its getting off it stayed on that seat.
    EXPECT_FALSE(holding) << "the riders never got off the tank";
    int hopped = 0;
    for (int i = 0; i < TankBoss::Seats; ++i)
    {
        SCOPED_TRACE(i);
        for (RwInt32 state : {4022, 4024, 4025})
            EXPECT_EQ(riderStates[i].count(state), 1u) << state;
        EXPECT_EQ(riderActions[i].count(34), 1u);
        EXPECT_EQ(riderActions[i].count(119) + riderActions[i].count(121), 1u);
        hopped += static_cast<int>(riderActions[i].count(121));
    }
    EXPECT_EQ(hopped, 1);
    EXPECT_GT(satFrames, 0);
    EXPECT_GT(rodeFrames, 0);
    EXPECT_LT(offSeat, 0.5f);
    EXPECT_GT(struckInTheAir, 0);
    // The flight brings the item's strike down on the pilot: every launch
    // the player jumped into hits it, none passes over and beyond it.
    EXPECT_EQ(aimedStrikes, launches) << launches << " launches";
    EXPECT_EQ(struckInTheAir + otherLosses, startLife);
    ::testing::Test::RecordProperty("frames_to_defeat", frame);
    ::testing::Test::RecordProperty("launches", launches);
    ::testing::Test::RecordProperty("bounces", bounces);
    ::testing::Test::RecordProperty("frames_to_boarding", boardingAt);
    ::testing::Test::RecordProperty("rider_off_seat", std::to_string(offSeat));
    ::testing::Test::RecordProperty("other_losses", otherLosses);
    ::testing::Test::RecordProperty("health_left", bosses::PlayerHealth());
    expectBeatenBossStandsToTheRanking(boss);
    stagetest::expectNothingAskedForIsMissing(debugText());
}

} // namespace
