// Stage 6 of the data set played headless from the game flow, as stages 3
// and 12 are: the load reads the track boss's models where the stage makes
// the boss; the start event starts the fight, the train runs its tracks one
// after another while bomb trucks take the others; blasts land on the train
// exactly when its protection and its hit reaction let them; the defeat runs
// the boss stages' script to the stage-clear screen and the ranking. The cars
// carry the frames the boss looks for (the pilot's seat, the cannons, the
// doors' mount), and every track the train leaves finds a truck free. Beside
// it the same fight won on the keyboard alone, from the stage's cannon, and
// a player waiting by a track, met by the box cars' bouncing balls.
#include "engine/world/rpmaterial.h"
#include "src/bosses/Stage6Boss.h"
#include "src/common/objectservices.h"
#include "src/objects/AmmoManager.h"
#include "src/objects/GroundShots.h"
#include "src/objects/cannon.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/bossstagesupport.h"
#include "tests/support/defaultkeys.h"
#include "tools/databuilder/stagesix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace stagesixboss_test {

namespace
{
using stagetest::debugText;

RwV3d plus(RwV3d a, RwV3d b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

void expectNear(const RwV3d& got, const RwV3d& want, RwReal within, const char* what)
{
    EXPECT_NEAR(got.x, want.x, within) << what;
    EXPECT_NEAR(got.y, want.y, within) << what;
    EXPECT_NEAR(got.z, want.z, within) << what;
}

// The shot of the type that the last spawn made, or null.
Ammo* lastShot(RwInt32 type)
{
    auto* ammo = dynamic_cast<StageAmmoManager*>(GetAmmoManager());
    if (ammo == nullptr) return nullptr;
    Ammo* last = nullptr;
    for (RwInt32 i = 0; i < AmmoManager::SlotCount; ++i)
        if (Ammo* a = ammo->GetSlot(i); a != nullptr && a->GetObjectType() == type)
            if (last == nullptr || a->GetSerial() > last->GetSerial()) last = a;
    return last;
}

// A spare box car set down just right of the player, running along +z: its
// first cannon, on its left, fires at the player from its own frame, and its
// doors stand at their mount on that side. The car goes off again after.
void expectTheCannonAndDoorsStandAtTheirFrames(bosses::BoxCar* car)
{
    const RwV3d q = *bosses::PlayerPosition();
    bosses::TrackNode from, to;
    from.m_vPos = {q.x + 50, 0, q.z};
    to.m_vPos = {q.x + 50, 0, q.z + 100};
    car->PlaceOnTrack(0, &from, &to, nullptr);
    car->Update(0.0f);
    expectNear(car->Doors().World()->pos, plus(from.m_vPos, databuilder::stageSixDoorMount), 0.01f,
               "doors");
    bosses::BoxCar::OnClipEnd(0, car);
    Ammo* shot = lastShot(bosses::BoxCar::CannonShot);
    ASSERT_NE(shot, nullptr) << "cannon 1 held its fire\n" << debugText();
    expectNear(*shot->GetPosition(), plus(from.m_vPos, databuilder::StageSixCannons()[0].at),
               0.01f, "cannon 1's shot");
    GetAmmoManager()->RemoveAmmo(shot->GetHandle());
    car->RemoveFromTrack();
}

class StageSixBoss : public bossstagetest::BossStage
{
};

TEST_F(StageSixBoss, FromTheFlowDataToTheBossDefeatAndTheStageClearScreen)
{
    enterStage(databuilder::stageSix, "stage06_pack_trace.txt");
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::TrackBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    EXPECT_EQ(debugText().find("boss points"), std::string::npos);

    // The start event started the fight and opened the stage's title card:
    // the train on track 0, running from its far end toward its start, the
    // trucks on the others.
    frames(30);
    EXPECT_EQ(boss->active, 1);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    bosses::Train* train = boss->GetTrain();
    EXPECT_EQ(train->m_pTrack, boss->GetTrack(0));
    for (int r = 1; r < 4; ++r)
    {
        ASSERT_NE(boss->GetTrack(r)->m_pCar, nullptr) << r;
        EXPECT_EQ(boss->GetTrack(r)->m_pCar->GetObjectType(), bosses::BombTruck::Type);
    }
    const RwV3d from = *train->GetPosition();
    frames(60);
    EXPECT_LT(train->GetPosition()->z, from.z);
    // The pilot rides on the train's seat, not at its root; the train moves
    // on by a frame's step after the pilot is placed.
    expectNear(train->GetPilot()->Model().World()->pos,
               plus(*train->GetPosition(), databuilder::stageSixSeat), 2.0f, "pilot");
    expectTheCannonAndDoorsStandAtTheirFrames(boss->GetSpareBoxCar(0));
    if (HasFatalFailure()) return;
    // The card gives way to the HUD, which marks the boss's lives.
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    EXPECT_EQ(hud_->GetBossAppleCount(), 6);

    // Blasts land outside the protection and the hit reaction; the train's
    // tracks are noted at each one: one track over after each run, back and
    // forth across the four.
    std::vector<int> tracks;
    bool hurt = false;
    const Fight fight = fightToDefeat(
        [&] { return boss->GetLife(); },
        [&]
        {
            const int on = train->m_pTrack != nullptr ? boss->TrackIndex(train->m_pTrack) : -1;
            if (on >= 0 && (tracks.empty() || tracks.back() != on)) tracks.push_back(on);
            return train->m_fBlinkTime == 0.0f && train->m_nState != 1;
        },
        [&] { train->OnMessage(Message::Hit4, bosses::BombTruck::Type, nullptr, 0); },
        [&] { hurt = hurt || train->GetPilot()->GetClip() == bosses::TrainPilot::Hurt; });
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << fight.delivered << ", landed " << fight.landed
                                  << "\n"
                                  << debugText();
    EXPECT_EQ(fight.wrong, 0) << fight.firstWrong;
    // Lives go to these blasts and to the trucks' own, nothing else.
    EXPECT_EQ(fight.landed + fight.otherLosses, 6);
    EXPECT_GT(fight.delivered, fight.landed) << "no hit met a closed window";
    EXPECT_TRUE(hurt);
    EXPECT_EQ(fight.hudBehind, 0);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ASSERT_GE(tracks.size(), 3u) << "the train stayed on its first tracks";
    EXPECT_EQ(tracks.front(), 0);
    for (std::size_t i = 1; i < tracks.size(); ++i)
    {
        EXPECT_EQ(std::abs(tracks[i] - tracks[i - 1]), 1) << "run " << i;
        // The sweep turns only at the outer tracks.
        if (i >= 2 && tracks[i] == tracks[i - 2])
        {
            EXPECT_TRUE(tracks[i - 1] == 0 || tracks[i - 1] == 3) << "run " << i;
        }
    }
    ::testing::Test::RecordProperty("frames_to_defeat", fight.frames);

    // Beaten: nothing of the boss moves any more, the boss stays in the
    // stage.
    expectBeatenBossStandsToTheRanking(boss);
    expectShutDownFreesEveryTexture();
}

// The player's sight of the cannon's shot, as its geometry shows it: the
// barrel turns about the cannon's centre, 30 out along the aim at the gun's
// height, its muzzle 25 further; the shell leaves at 350 a second and
// falls at 300 a second squared. Yaw turns the aim from the cannon's facing
// (+x) toward +z as it grows.
struct ShellSight
{
    static constexpr RwReal speed = 350.0f;
    static constexpr RwReal halfGravity = 150.0f;

    RwV3d centre; // the cannon's position

    // How far out the muzzle stands from the cannon's centre.
    RwReal reachOut(RwReal pitch) const
    {
        return (databuilder::stageSixCannonGun.y + databuilder::stageSixCannonMuzzle.z) *
               std::cos(pitch * kRad);
    }
    RwV3d muzzle(RwReal yaw, RwReal pitch) const
    {
        const RwReal out = reachOut(pitch);
        return {centre.x + out * std::cos(yaw * kRad),
                centre.y + databuilder::stageSixCannonGun.y +
                    databuilder::stageSixCannonMuzzle.z * std::sin(pitch * kRad),
                centre.z + out * std::sin(yaw * kRad)};
    }
    RwReal yawToward(const RwV3d& p) const
    {
        return std::atan2(p.z - centre.z, p.x - centre.x) / kRad;
    }
    // The lowest pitch (5 to 45 degrees) whose shell comes down through the
    // point, and the flight's time; false when the point is out of reach.
    bool solve(const RwV3d& p, RwReal& pitch, RwReal& time) const
    {
        const RwReal across = std::hypot(p.x - centre.x, p.z - centre.z);
        RwReal before = 0;
        for (RwReal a = 5.0f; a <= 45.0f; a += 0.1f)
        {
            const RwReal c = std::cos(a * kRad);
            const RwReal d = across - reachOut(a);
            const RwReal t = d / (speed * c);
            const RwReal height =
                muzzle(0, a).y - centre.y + speed * std::sin(a * kRad) * t - halfGravity * t * t;
            const RwReal over = height - (p.y - centre.y);
            if (d > 0 && over >= 0)
            {
                // Between the last two steps, where the arc meets the point.
                pitch = a > 5.0f ? a - 0.1f * over / (over - before) : a;
                time = t;
                return true;
            }
            before = over;
        }
        return false;
    }
    // Where the shell fired at the yaw and pitch is `t` seconds on.
    RwV3d at(RwReal yaw, RwReal pitch, RwReal t) const
    {
        const RwV3d m = muzzle(yaw, pitch);
        const RwReal s = speed * std::cos(pitch * kRad) * t;
        return {m.x + s * std::cos(yaw * kRad),
                m.y + speed * std::sin(pitch * kRad) * t - halfGravity * t * t,
                m.z + s * std::sin(yaw * kRad)};
    }

    static constexpr RwReal kRad = 3.14159265f / 180.0f;
};

// A suite of its own, so that the runs that play by keys alone can be picked
// out by name (the coverage of play counts them, not the fight above).
using StageSixKeys = StageSixBoss;

// Stage 6 played from the keyboard alone. The player walks to the cannon
// west of the tracks and mans it with the action key; while the train runs
// within the shells' reach it turns the cannon with the arrows (the stick)
// toward where the train will be when a shell gets there, and fires with
// the attack key once the train's protection will have ended by then,
// holding fire while a truck or a spare box car stands in the shell's way or
// while the cannon is hot. The test reads positions and what the cannon and
// the train show, and writes nothing. All the way, each frame that draws box
// cars leaves the box cars' shared body material in the colour of one of
// them: each car paints it before it is drawn.
TEST_F(StageSixKeys, BeatenByThePlayersKeysAlone)
{
    const auto started = std::chrono::steady_clock::now();
    enterStage(databuilder::stageSix, "stage06_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::TrackBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    bosses::Train* train = boss->GetTrain();
    RwInt32 count = 0;
    ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(226, &count);
    ASSERT_EQ(count, 1) << debugText();
    auto* cannon = dynamic_cast<objects::cannon*>(live[0]);
    ASSERT_NE(cannon, nullptr);
    ASSERT_NE(cannon->GetBarrel(), nullptr);
    // The box car's body is of the marked material.
    RwMaterial* marked = bosses::BoxCar::MarkedMaterial();
    ASSERT_NE(marked, nullptr) << "no box car material of the marked red";
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();

    dinput8::ScriptedInput& keys = *input_;
    const int actionKey = testkeys::defaultKey(kMapTriangle);
    const int fireKey = testkeys::kAttackKey;
    const ShellSight sight{*cannon->GetPosition()};
    const RwV3d stand{sight.centre.x +
                          databuilder::stageSixCannonStand.z * databuilder::stageSixCannonFacing.x,
                      0, sight.centre.z};
    // The cars' last positions, for their speeds.
    std::map<const bosses::TrackCar*, RwV3d> last;
    const auto velocity = [&](bosses::TrackCar* car)
    {
        const RwV3d now = *car->GetPosition();
        const auto was = last.find(car);
        if (was == last.end()) return RwV3d{0, 0, 0};
        return RwV3d{(now.x - was->second.x) * 60, 0, (now.z - was->second.z) * 60};
    };
    // The other cars on the tracks: trucks and spare box cars.
    const auto others = [&]
    {
        std::vector<bosses::TrackCar*> cars;
        for (int r = 0; r < bosses::TrackBoss::TrackCount; ++r)
            if (bosses::TrackCar* car = boss->GetTrack(r)->m_pCar; car != nullptr && car != train)
                cars.push_back(car);
        return cars;
    };

    int frame = 0, shots = 0, mannings = 0, pressing = 0, painted = 0, unpainted = 0;
    // After a frame: the colours of the box cars it drew.
    const auto drawnColours = [&]
    {
        std::vector<RwColorRGBA> colours;
        if (train->m_pTrack != nullptr && !train->IsHidden())
            for (RwInt32 i = 0; i < train->GetCarCount(); ++i)
                colours.push_back(bosses::BoxCar::ColourOf(train->GetCar(i)->GetColour()));
        for (bosses::TrackCar* car : others())
            if (auto* box = dynamic_cast<bosses::BoxCar*>(car))
                colours.push_back(bosses::BoxCar::ColourOf(box->GetColour()));
        return colours;
    };
    bool yawChecked = false;
    for (; frame < 60 * 300 && boss->GetLife() > 0 && bosses::PlayerHealth() > 0; ++frame)
    {
        const RwV3d me = *player_->GetPosition();
        keys.setKey(fireKey, false);
        keys.setKey(actionKey, false);
        stagetest::releaseArrows(keys);
        if (cannon->GetState() != 2)
        {
            // To the stand, then the action key; a hot cannon is left to cool.
            if (std::hypot(me.x - stand.x, me.z - stand.z) > 4.0f)
                stagetest::steerArrowsToward(keys, framework_->mainCamera, me, stand.x, stand.z);
            else if (cannon->IsOverheated() == 0 && player_->GetStateNumber() == 0 &&
                     pressing++ % 20 == 0)
            {
                keys.setKey(actionKey, true);
                ++mannings;
            }
        }
        else if (train->m_pTrack != nullptr && train->m_nState != 1)
        {
            pressing = 0;
            // Where the train will be when the shell gets there: inside its
            // box's near (west) face, half way up, found again from each
            // guess of the flight's time.
            const RwV3d p = *train->GetPosition();
            const RwV3d v = velocity(train);
            // Just put on a track: no speed to go by yet.
            const bool steady = std::hypot(v.x, v.z) < 450;
            RwReal tau = 0.5f, pitch = 0, flight = 0;
            RwV3d aim{};
            bool reach = false;
            for (int i = 0; i < 6; ++i)
            {
                aim = {p.x - 40 + v.x * tau, 25, p.z + v.z * tau};
                reach = sight.solve(aim, pitch, flight);
                if (!reach) break;
                tau = flight + 2.0f / 60;
            }
            const RwReal yaw = sight.yawToward(aim);
            if (reach && steady)
            {
                const RwReal dy = yaw - cannon->GetYaw(), dp = pitch - cannon->GetPitch();
                keys.setKey(stagetest::arrows::right, dy > 0.6f);
                keys.setKey(stagetest::arrows::left, dy < -0.6f);
                keys.setKey(stagetest::arrows::up, dp > 0.6f);
                keys.setKey(stagetest::arrows::down, dp < -0.6f);
                bool clear = true;
                for (bosses::TrackCar* car : others())
                {
                    const RwV3d c = *car->GetPosition(), cv = velocity(car);
                    for (RwReal t = 0; clear && t < tau; t += 1.0f / 60)
                    {
                        const RwV3d s = sight.at(yaw, pitch, t);
                        clear = !(std::fabs(s.x - c.x - cv.x * t) < 35 &&
                                  std::fabs(s.z - c.z - cv.z * t) < 35 && s.y < 60);
                    }
                }
                if (std::fabs(dy) < 0.8f && std::fabs(dp) < 0.8f && clear &&
                    train->m_fBlinkTime + 0.1f < tau && cannon->GetCooldown() == 0 &&
                    cannon->GetHeat() < 0.4f)
                {
                    if (!yawChecked && std::fabs(yaw) > 3)
                    {
                        // The barrel looks where the sight says.
                        const RwMatrix* barrel =
                            RwFrameGetWorldMatrix(RwClumpGetFrame(cannon->GetBarrel()));
                        EXPECT_GT(barrel->at.z * std::sin(yaw * ShellSight::kRad), 0);
                        yawChecked = true;
                    }
                    keys.setKey(fireKey, true);
                    ++shots;
                }
            }
        }
        for (bosses::TrackCar* car : others())
            last[car] = *car->GetPosition();
        last[train] = *train->GetPosition();
        padFrames(1);
        const std::vector<RwColorRGBA> drawn = drawnColours();
        if (!drawn.empty())
        {
            const RwColorRGBA now = *RwMaterialGetColor(marked);
            ++painted;
            if (std::none_of(drawn.begin(), drawn.end(),
                             [&](const RwColorRGBA& c) {
                                 return c.red == now.red && c.green == now.green &&
                                        c.blue == now.blue;
                             }))
                ++unpainted;
        }
    }
    stagetest::releaseArrows(keys);
    keys.setKey(fireKey, false);
    keys.setKey(actionKey, false);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_LE(boss->GetLife(), 0) << "life " << boss->GetLife() << " after " << frame << " frames, "
                                  << shots << " shots, " << mannings << " mannings, health "
                                  << bosses::PlayerHealth() << "\n"
                                  << debugText();
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    // Each shell, timed for the end of the train's protection, cost a life.
    EXPECT_EQ(shots, 6);
    EXPECT_EQ(mannings, 1);
    EXPECT_GT(painted, 0);
    EXPECT_EQ(unpainted, 0) << "of " << painted << " frames that drew box cars";
    ::testing::Test::RecordProperty("frames_to_defeat", frame);
    ::testing::Test::RecordProperty("shots", shots);
    ::testing::Test::RecordProperty("seconds_to_defeat", std::to_string(seconds));
    expectBeatenBossStandsToTheRanking(boss);
    // A hurt train runs faster and can finish its run while the next track's
    // truck still runs: the track it leaves then finds no truck free and
    // takes a spare box car, as the boss's scheduling has it.
    stagetest::expectNothingAskedForIsMissing(debugText(), {"not found in PutOnTrack"});
}


// The box cars' cannons on the keys alone: the player walks from the start
// toward the westmost track and waits beside it, out of the cars' way; each
// box car that comes by fires balls from the cannons on the player's side.
// The balls bounce along the floor, and one that reaches the player bursts
// on it and takes health.
TEST_F(StageSixKeys, ABoxCarPassingThePlayerFiresBallsThatBounceIntoThePlayer)
{
    enterStage(databuilder::stageSix, "stage06_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    dinput8::ScriptedInput& keys = *input_;
    // West of the westmost track (x -250), in its cars' cannons' reach.
    const RwV3d wait{-320, 0, 0};
    auto* ammo = dynamic_cast<StageAmmoManager*>(GetAmmoManager());
    ASSERT_NE(ammo, nullptr);
    const auto balls = [&]
    {
        std::vector<BoundingBall*> live;
        for (RwInt32 i = 0; i < AmmoManager::SlotCount; ++i)
            if (auto* b = dynamic_cast<BoundingBall*>(ammo->GetSlot(i)); b != nullptr)
                live.push_back(b);
        return live;
    };
    RwInt32 lastSerial = -1, bounced = 0;
    int fired = 0, frame = 0;
    bool hurt = false;
    for (; frame < 60 * 15 && !(bounced > 0 && hurt); ++frame)
    {
        const RwV3d me = *player_->GetPosition();
        stagetest::releaseArrows(keys);
        if (std::hypot(me.x - wait.x, me.z - wait.z) > 6.0f)
            stagetest::steerArrowsToward(keys, framework_->mainCamera, me, wait.x, wait.z);
        // A ball by the player before the frame: a hurt then is its burst.
        bool near = false;
        for (BoundingBall* b : balls())
            near = near || std::hypot(b->GetPosition()->x - me.x, b->GetPosition()->z - me.z) < 20;
        const RwInt32 before = bosses::PlayerHealth();
        padFrames(1);
        for (BoundingBall* b : balls())
        {
            if (b->GetSerial() > lastSerial)
            {
                lastSerial = b->GetSerial();
                ++fired;
            }
            bounced = std::max(bounced, b->GetBounces());
        }
        hurt = hurt || (near && bosses::PlayerHealth() < before);
    }
    stagetest::releaseArrows(keys);
    EXPECT_GT(fired, 0) << "no ball in " << frame << " frames\n" << debugText();
    EXPECT_GT(bounced, 0) << "no ball bounced";
    EXPECT_TRUE(hurt) << "no ball hurt the player";
    ::testing::Test::RecordProperty("frames_to_hurt", frame);
}

} // namespace
}  // namespace stagesixboss_test
