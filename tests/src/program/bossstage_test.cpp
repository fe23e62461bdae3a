// The data set's boss stages played headless from the game flow: the stage
// number goes into the flow data and the stage state is asked for, as the
// stage select does. The load reads the stage's pack stream as its golden
// trace says; the boss stands in its arena; a helper delivers the player's
// hits to the boss as messages, every quarter of a second whatever the
// boss is doing, and each one lands exactly when the boss's rules open a
// window for it; the boss's defeat runs the stage's script to the
// stage-clear screen, which hands over to the ranking.
#include "engine/core/rwcamera.h"
#include "engine/core/rwvector.h"
#include "src/bosses/Stage3Boss.h"
#include "src/bosses/UfoBoss.h"
#include "src/common/objectservices.h"
#include "src/objects/CarriedBombs.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/player/mainchar.h"
#include "src/services/collisionregistry.h"
#include "src/ui/StageHint.h"
#include "src/ui/SymbolTextBox.h"
#include "src/stage/StageEventManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/bossstagesupport.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/countdowndigits.h"
#include "tools/databuilder/stageeffects.h"
#include "tools/databuilder/stagethree.h"
#include "tools/databuilder/stagetwelve.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace
{
using bossstagetest::BossStage;
using stagetest::debugText;

// Where a world point falls on a presented frame of the main camera, and
// how far before the eye it lies; false when it lies behind the eye.
bool onFrame(const RwV3d& p, const d3d8::Frame& f, int& cx, int& cy, RwReal* depthOut = nullptr)
{
    RwCamera* camera = GetFramework()->mainCamera;
    const RwMatrix* eye = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
    const RwV3d d{p.x - eye->pos.x, p.y - eye->pos.y, p.z - eye->pos.z};
    const RwReal depth = RwV3dDotProduct(&d, &eye->at);
    if (depthOut != nullptr) *depthOut = depth;
    if (depth <= 1.0f) return false;
    const RwReal u =
        0.5f - 0.5f * RwV3dDotProduct(&d, &eye->right) / (depth * camera->viewWindow.x);
    const RwReal v = 0.5f - 0.5f * RwV3dDotProduct(&d, &eye->up) / (depth * camera->viewWindow.y);
    cx = static_cast<int>(u * static_cast<RwReal>(f.width));
    cy = static_cast<int>(v * static_cast<RwReal>(f.height));
    return true;
}

// The share of the stage-3 body's pixels about a world point on the
// presented frame that show red rather than the body's own orange: a hit
// flash pulls the orange to red, whatever the light makes of its brightness.
// Negative when the point lies behind the camera or shows none of the body.
float bodyRedShare(const RwV3d& p)
{
    const d3d8::Frame f = screenpixels::PresentedFrame();
    int cx = 0, cy = 0;
    if (!onFrame(p, f, cx, cy)) return -1.0f;
    int red = 0, orange = 0;
    screenpixels::forEachPixel(f, {cx - 40, cy - 40, 80, 80},
                               [&](int x, int y)
                               {
                                   const std::uint32_t c = f.at(x, y);
                                   const float r = float((c >> 16) & 0xff),
                                               g = float((c >> 8) & 0xff), b = float(c & 0xff);
                                   if (r < 40) return;
                                   if (g < 0.3f * r && b < 0.3f * r)
                                       ++red;
                                   else if (std::fabs(g / r - 0.7f) < 0.12f && b < 0.45f * r)
                                       ++orange;
                               });
    return red + orange >= 20 ? static_cast<float>(red) / static_cast<float>(red + orange) : -1.0f;
}

// Whether the presented frame shows the stage-3 laser's magenta about a
// world point on a beam: -1 when the point is off the frame or under the
// HUD, else the beam's pixels in a box about it. The beam's puffs leave its
// muzzle a frame's flight apart: seen from the side, from a few hundred
// units, the bar they make shows gaps of up to some twenty pixels, which
// the box spans.
int beamPixels(const RwV3d& p)
{
    const d3d8::Frame f = screenpixels::PresentedFrame();
    int cx = 0, cy = 0;
    if (!onFrame(p, f, cx, cy) || cx < 20 || cx > 620 || cy < 100 || cy > 330) return -1;
    int n = 0;
    screenpixels::forEachPixel(f, {cx - 20, cy - 20, 40, 40},
                               [&](int x, int y)
                               {
                                   const std::uint32_t c = f.at(x, y);
                                   const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff,
                                             b = c & 0xff;
                                   if (r >= 120 && b * 10 >= r * 6 && g * 10 <= std::min(r, b) * 6)
                                       ++n;
                               });
    return n;
}

TEST_F(BossStage, StageTwelveFromTheFlowDataToTheBossDefeatAndTheStageClearScreen)
{
    enterStage(databuilder::stageTwelve, "stage12_pack_trace.txt");
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::UfoBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    // The saucer's three baseballs lie in the arena for the player.
    if (InteractiveObjectManager* objects = GetInteractiveObjectManager())
    {
        RwInt32 balls = 0;
        objects->GetLiveObjects(223, &balls);
        if (objects::FindObjectMaker(223) != nullptr)
        {
            EXPECT_EQ(balls, 3);
        }
    }
    // The wall stands: the registry built its mesh from the wall model.
    ASSERT_NE(boss->GetWall(), nullptr);
    EXPECT_NE(boss->GetWall()->GetClump(), nullptr);
    // The start event started the fight (the saucer left its idle clip)
    // and opened the stage's title card; the HUD, which marks the boss's
    // lives, follows it.
    frames(30);
    EXPECT_NE(boss->GetUfo()->GetState(), 0);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_EQ(GetUIManager()->IsHudShown(), 0);
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    // The saucer may already have crashed into the wall under the card.
    const RwInt32 lifeAtTheFight = boss->GetLife();
    EXPECT_GE(lifeAtTheFight, 5);
    EXPECT_EQ(hud_->GetBossAppleCount(), lifeAtTheFight);

    // Hits land outside the protection, the charge (pilot 19 and 20) and
    // the flight (state 5); a landed hit hurts the saucer.
    bool hurt = false;
    RwReal farthest = 0; // from the arena's middle, along x or z
    const Fight fight =
        fightToDefeat([&] { return boss->GetLife(); },
                      [&]
                      {
                          const RwV3d at = *boss->GetPosition();
                          farthest = std::max({farthest, std::fabs(at.x), std::fabs(at.z)});
                          return boss->GetHitTimer() == 0.0f && boss->GetPilotState() != 19 &&
                                 boss->GetPilotState() != 20 && boss->GetState() != 5;
                      },
                      [&] { boss->OnMessage(Message::Hit, player_->GetObjectType(), player_, 0); },
                      [&] { hurt = hurt || boss->GetUfo()->GetState() == 2; });
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << fight.delivered << ", landed " << fight.landed
                                  << "\n"
                                  << debugText();
    EXPECT_EQ(fight.wrong, 0) << fight.firstWrong;
    // Lives go to hits and to crashes into the wall, nothing else.
    EXPECT_EQ(fight.landed + fight.otherLosses, lifeAtTheFight);
    EXPECT_LT(farthest, databuilder::stageTwelveWallHalf) << "the saucer left the arena";
    EXPECT_GT(fight.delivered, fight.landed) << "no hit met a closed window";
    EXPECT_TRUE(hurt);
    EXPECT_EQ(fight.hudBehind, 0);
    EXPECT_EQ(hud_->GetBossAppleCount(), 0);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ::testing::Test::RecordProperty("frames_to_defeat", fight.frames);

    // Beaten: the saucer stops where it is and the boss stays in the stage.
    expectBeatenBossStandsToTheRanking(boss);
    expectShutDownFreesEveryTexture();
}

TEST_F(BossStage, StageThreeFromTheFlowDataToTheBossDefeatAndTheStageClearScreen)
{
    enterStage(databuilder::stageThree, "stage03_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::Stage3Boss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    // The course of ten boss points: the boss starts at the entry.
    const RwV3d entry = *boss->GetPosition();
    EXPECT_FLOAT_EQ(entry.z, 2 * databuilder::stageThreeGridStep);
    frames(30);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    // Under the title card, which holds the player, the boss waits at its
    // entry; the card gives way to the HUD, which marks the boss's lives,
    // and to the fight: the boss turns about (25 degrees a second) toward
    // the grid and walks its course.
    frames(60 * 3);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_EQ(boss->GetState(), bosses::Stage3Boss::Waiting);
    EXPECT_EQ(boss->GetPosition()->z, entry.z);
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    EXPECT_EQ(hud_->GetBossAppleCount(), 6);
    frames(60 * 2);
    EXPECT_NE(boss->GetState(), bosses::Stage3Boss::Waiting);
    // The player can pause the fight (a point ahead of the boss moves as
    // it turns and as it walks).
    expectEscapePausesTheFight(
        [&]
        {
            const RwMatrix* m = boss->GetMatrix();
            return RwV3d{m->pos.x + 100 * m->at.x, m->pos.y, m->pos.z + 100 * m->at.z};
        });
    if (HasFatalFailure()) return;

    // Left unhit, the boss walks down from its entry toward the player's
    // side (each blow holds it as long as it blinks, so under the helper's
    // blows it would hardly move).
    RwReal nearest = entry.z;
    for (int i = 0; i < 60 * 20 && nearest >= entry.z - 10.0f; ++i)
    {
        frames();
        if (boss->GetPosition()->x == entry.x) nearest = std::min(nearest, boss->GetPosition()->z);
    }
    EXPECT_LT(nearest, entry.z - 10.0f) << "the boss never walked down from its entry";

    // Hits reach the boss through its box body: they land outside the
    // protection and outside the body's hurt clip.
    bosses::BoxBody* body = boss->GetBody();
    bool hurt = false;
    const Fight fight = fightToDefeat(
        [&] { return boss->GetLife(); },
        [&] { return boss->GetHitTimer() == 0.0f && body->GetState() != 2; },
        [&] { body->OnMessage(Message::Hit, player_->GetObjectType(), player_, 0); },
        [&]
        { hurt = hurt || boss->GetLife() == 0 || boss->GetState() == bosses::Stage3Boss::Hurt; });
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << fight.delivered << ", landed " << fight.landed
                                  << "\n"
                                  << debugText();
    EXPECT_EQ(fight.wrong, 0) << fight.firstWrong;
    // Lives go to hits and to objects striking the body (its own bombs).
    EXPECT_EQ(fight.landed + fight.otherLosses, 6);
    EXPECT_GE(fight.landed, 4);

    EXPECT_GT(fight.delivered, fight.landed) << "no hit met a closed window";
    EXPECT_TRUE(hurt);
    EXPECT_EQ(fight.hudBehind, 0);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ::testing::Test::RecordProperty("frames_to_defeat", fight.frames);

    // Beaten, the boss leaves the stage at once; the HUD shows no marks
    // from its next update.
    EXPECT_EQ(GetStageWorld()->GetBoss(), nullptr);
    frames();
    EXPECT_EQ(hud_->GetBossAppleCount(), 0);
    expectStageClearToTheRanking();
    expectShutDownFreesEveryTexture();
}

// Stage 3 played from the keyboard alone. The box body throws its hand
// bombs at the player, and each lies as a countdown bomb once it has stopped
// bouncing. The player circles the boss out of its reach and out of the
// beams' way; while the beams fire (the body throws nothing then) it walks
// up to a lying bomb with time left on it, lifts it with the action key,
// carries it to a point from which the body lies straight along one of the
// arrows' ways, walks that way until it faces the body, and throws: the
// throw aims at the body, and the blast there costs the boss a life, which
// the presented frame shows as the body's red flash. The boss is in the
// picture once the title card has gone. Each lying bomb shows
// its countdown digit above it on the frame. A hint once the title
// card is gone says so, naming the keyboard's action key, and the bombs
// lying about never stand between the camera and the player. The test reads
// positions and states and writes nothing.
// The blast's fire about a world point on the presented frame: pixels
// near its pale yellow start, told from the digit's white (whose green
// matches its red), the kerb's and the body's oranges (less blue) and the
// sky (less red). -1 when the point is off the frame or under the HUD.
int blastPixels(const RwV3d& p)
{
    const d3d8::Frame f = screenpixels::PresentedFrame();
    int cx = 0, cy = 0;
    if (!onFrame(p, f, cx, cy) || cx < 40 || cx > 600 || cy < 100 || cy > 330) return -1;
    int n = 0;
    screenpixels::forEachPixel(f, {cx - 40, cy - 40, 80, 80},
                               [&](int x, int y)
                               {
                                   const std::uint32_t c = f.at(x, y);
                                   const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff,
                                             b = c & 0xff;
                                   if (r >= 200 && b >= 80 && b <= 200 && r - g >= 12) ++n;
                               });
    return n;
}

TEST_F(BossStage, StageThreeBeatenByThePlayersKeysAlone)
{
    enterStage(databuilder::stageThree, "stage03_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::Stage3Boss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    auto* hero = dynamic_cast<player::MainChar*>(player_);
    ASSERT_NE(hero, nullptr);
    RwCamera* camera = framework_->mainCamera;
    dinput8::ScriptedInput& keys = *input_;
    const int actionKey = testkeys::defaultKey(kMapTriangle);
    const auto flat = [](const RwV3d& a, const RwV3d& b)
    { return std::hypot(a.x - b.x, a.z - b.z); };
    // Inside the arena's bounds (x within 240, z within 190), with room.
    const auto inside = [](float x, float z, float room)
    { return std::fabs(x) <= 240 - room && std::fabs(z) <= 190 - room; };
    const auto way = [&](int forward, int side)
    { return stagetest::arrowWay(camera, forward, side); };
    const auto hold = [&](int forward, int side) { stagetest::holdArrows(keys, forward, side); };

    // Once the title card is gone a hint says what hurts the boss, naming
    // the keyboard's action key; the bombs lying about never hide the player.
    StageHint* hint = GetStageWorld()->GetStageHint();
    ASSERT_NE(hint, nullptr);
    const std::u16string actionLabel =
        u"[" + std::u16string(KeyNameOfScanCode(static_cast<std::uint32_t>(actionKey))) + u"]";
    const screenpixels::Rect top{0, 0, 640, 80};
    bool named = false;
    int hintLight = 0, afterLight = -1, hidden = 0;

    objects::CountdownBomb* flying = nullptr; // the player's bomb in the air
    const std::uint32_t digitWhite = (std::uint32_t{databuilder::countdownDigitColour.r} << 16) |
                                     (std::uint32_t{databuilder::countdownDigitColour.g} << 8) |
                                     databuilder::countdownDigitColour.b;
    int digitLooks = 0, digitsShown = 0;
    int beamLooks = 0, beamsShown = 0;
    // A lying bomb whose countdown runs out in view bursts into fire there:
    // the frames that follow show it (it once vanished with nothing seen,
    // and its harm came from nowhere).
    std::map<objects::CountdownBomb*, RwV3d> running; // lying bombs about to run out
    RwV3d blastAt{0, 0, 0};
    int blastWatch = 0, blastMost = 0, blastLooks = 0, blastsShown = 0;
    std::map<RwInt32, int> hiders; // frames hidden, by the type of what stood between
    // The first frame without the title card shows the body.
    bool opening = true, bodyInOpening = false;
    RwV3d openingPlayer{0, 0, 0}, openingBody{0, 0, 0};
    int frame = 0, actionHeld = 0, aimFrames = 0, aimForward = 0, aimSide = 0;
    int throws = 0, landed = 0;
    float spin = 1;
    RwInt32 life = boss->GetLife();
    // Each blow that leaves the boss standing shows on its body: the red
    // share about the body rises within the half second after it.
    RwInt32 lifeSeen = life;
    int watching = 0, blows = 0, flashes = 0;
    float redBefore = 0, reddest = 0, redLast = 0;
    for (; frame < 60 * 120 && GetStageWorld()->GetBoss() != nullptr && bosses::PlayerHealth() > 0;
         ++frame)
    {
        const RwV3d me = *player_->GetPosition();
        const RwV3d body = *boss->GetBody()->GetPosition();
        const float red = bodyRedShare(RwV3d{body.x, body.y + 15, body.z});
        const bool struck = boss->GetLife() < lifeSeen;
        if (watching > 0)
        {
            reddest = std::max(reddest, red);
            // Judged only where the frame showed the body before and after.
            if ((--watching == 0 || struck) && redBefore >= 0 && reddest >= 0)
            {
                ++blows;
                flashes += reddest > redBefore + 0.3f ? 1 : 0;
            }
            if (struck) watching = 0;
        }
        if (struck)
        {
            watching = 30;
            redBefore = redLast;
            reddest = red;
        }
        lifeSeen = boss->GetLife();
        redLast = red;
        if (opening && GetUIManager()->GetCurrentScreenId() == kNoScreen)
        {
            opening = false;
            bodyInOpening = red >= 0;
            openingPlayer = me;
            openingBody = body;
        }
        const RwInt32 state = player_->GetStateNumber();
        const bool firing = boss->IsLaserFiring();
        // The beams run from the towers along +z, within about 40 of the boss.
        const auto inBeams = [&](float x, float z)
        { return firing && std::fabs(x - body.x) < 65 && z > body.z; };
        if (flying != nullptr && flying->GetState() != 3)
        {
            landed += boss->GetLife() < life ? 1 : 0;
            flying = nullptr;
        }
        life = boss->GetLife();
        if (actionHeld > 0 && --actionHeld == 0) keys.setKey(actionKey, false);

        RwInt32 count = 0;
        InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(222, &count);
        objects::CountdownBomb* carried = nullptr;
        objects::CountdownBomb* nearest = nullptr;
        float nearestAt = 1e9f;
        for (RwInt32 i = 0; i < count; ++i)
        {
            auto* bomb = dynamic_cast<objects::CountdownBomb*>(live[i]);
            if (bomb == nullptr) continue;
            if (bomb->GetState() == 2) carried = bomb;
            if (bomb->GetState() == 3 && flying == nullptr) flying = bomb;
            const RwV3d at = *bomb->GetPosition();
            if (bomb->GetState() != 0 || bomb->GetCountdown() < 3.5f || !inside(at.x, at.z, 6) ||
                flat(at, body) < 60 || inBeams(at.x, at.z))
                continue;
            // A bomb with another beside it may go off with its neighbour.
            bool crowded = false;
            for (RwInt32 j = 0; j < count; ++j)
                crowded = crowded || (j != i && live[j]->GetState() == 0 &&
                                      flat(*live[j]->GetPosition(), at) < 40);
            if (!crowded && flat(at, me) < nearestAt)
            {
                nearestAt = flat(at, me);
                nearest = bomb;
            }
        }

        if (carried != nullptr && (state == 17 || state == 18))
        {
            if (aimFrames > 0)
            {
                // Along the way toward the body until the player faces it.
                hold(aimForward, aimSide);
                const RwMatrix* m = RwFrameGetWorldMatrix(hero->frame);
                const float bx = body.x - me.x, bz = body.z - me.z, bl = std::hypot(bx, bz);
                const float facing =
                    (m->at.x * bx + m->at.z * bz) / bl / std::hypot(m->at.x, m->at.z);
                if (facing > 0.95f && bl > 85)
                {
                    stagetest::releaseArrows(keys);
                    keys.setKey(actionKey, true);
                    actionHeld = 2;
                    aimFrames = 0;
                    ++throws;
                }
                else if (--aimFrames == 0 || bl <= 85)
                    aimFrames = 0;
            }
            else if (actionHeld == 0)
            {
                // The nearest of the points 115 short of the body along a way.
                int bestForward = 0, bestSide = 0;
                float best = 1e9f, sx = 0, sz = 0;
                for (int forward = -1; forward <= 1; ++forward)
                    for (int side = -1; side <= 1; ++side)
                    {
                        if (forward == 0 && side == 0) continue;
                        const RwV3d d = way(forward, side);
                        const float x = body.x - d.x * 115, z = body.z - d.z * 115;
                        if (!inside(x, z, 12) || inBeams(x, z)) continue;
                        const float to = std::hypot(x - me.x, z - me.z);
                        if (to < best)
                        {
                            best = to;
                            bestForward = forward;
                            bestSide = side;
                            sx = x;
                            sz = z;
                        }
                    }
                if (best > 8 && best < 1e9f)
                    stagetest::steerArrowsToward(keys, camera, me, sx, sz);
                else
                {
                    aimForward = bestForward;
                    aimSide = bestSide;
                    aimFrames = 30;
                    hold(aimForward, aimSide);
                }
            }
        }
        else if (carried == nullptr && nearest != nullptr && firing &&
                 boss->GetLasers()->GetTimer() > 9.5f)
        {
            // The bomb is solid: the player comes no nearer than about 14.
            const RwV3d at = *nearest->GetPosition();
            stagetest::steerArrowsToward(keys, camera, me, at.x, at.z);
            if (nearestAt < 17 && actionHeld == 0 &&
                (state == 0 || state == 4 || state == 5 || state == 100 || state == 104))
            {
                keys.setKey(actionKey, true);
                actionHeld = 2;
            }
        }
        else if (carried == nullptr)
        {
            // Round the boss at 150, a little ahead, turning back before the
            // beams and the walls, and away from the bombs lying about.
            float ang = std::atan2(me.z - body.z, me.x - body.x) + 0.35f * spin;
            float gx = body.x + 150 * std::cos(ang), gz = body.z + 150 * std::sin(ang);
            if (inBeams(gx, gz) || !inside(gx, gz, 30))
            {
                spin = -spin;
                ang = std::atan2(me.z - body.z, me.x - body.x) + 0.35f * spin;
                gx = body.x + 150 * std::cos(ang);
                gz = body.z + 150 * std::sin(ang);
            }
            for (RwInt32 i = 0; i < count; ++i)
            {
                const RwV3d at = *live[i]->GetPosition();
                const float d = flat(at, me);
                if (live[i]->GetState() == 0 && d < 50 && d > 0)
                {
                    gx += (me.x - at.x) / d * 80;
                    gz += (me.z - at.z) / d * 80;
                }
            }
            stagetest::steerArrowsToward(keys, camera, me, std::clamp(gx, -210.0f, 210.0f),
                                         std::clamp(gz, -160.0f, 160.0f));
        }
        running.clear();
        for (RwInt32 i = 0; i < count; ++i)
            if (auto* bomb = dynamic_cast<objects::CountdownBomb*>(live[i]);
                bomb != nullptr && bomb->GetState() == 0 && bomb->GetCountdown() < 0.1f)
                running[bomb] = *bomb->GetPosition();
        padFrames(1);
        if (blastWatch == 0)
            for (const auto& [bomb, at] : running)
                if (bomb->GetState() == InteractiveObject::FreeState && blastPixels(at) >= 0)
                {
                    blastAt = at;
                    blastWatch = 12;
                    blastMost = 0;
                    break;
                }
        if (blastWatch > 0)
        {
            blastMost = std::max(blastMost, blastPixels(blastAt));
            if (--blastWatch == 0)
            {
                ++blastLooks;
                blastsShown += blastMost >= 40 ? 1 : 0;
            }
        }
        // Each lying bomb shows its countdown above it: the digit's white
        // on the frame where the nearest one in view counts down.
        if (frame % 20 == 0)
        {
            const d3d8::Frame f = screenpixels::PresentedFrame();
            RwInt32 lying = 0;
            InteractiveObject** bombs = GetInteractiveObjectManager()->GetLiveObjects(222, &lying);
            for (RwInt32 i = 0; i < lying; ++i)
            {
                auto* bomb = dynamic_cast<objects::CountdownBomb*>(bombs[i]);
                if (bomb == nullptr || bomb->GetState() != 0 || bomb->GetCountdown() < 0.5f)
                    continue;
                const RwV3d at = *bomb->GetPosition();
                int cx = 0, cy = 0;
                RwReal depth = 0;
                // Near enough that the digit spans a few pixels, clear of the
                // frame's edges and the HUD's boss panel below.
                if (!onFrame(RwV3d{at.x, at.y + 8, at.z}, f, cx, cy, &depth) || depth > 260 ||
                    cx < 30 || cx > 610 || cy < 100 || cy > 330)
                    continue;
                ++digitLooks;
                digitsShown +=
                    screenpixels::PixelsNear(f, {cx - 16, cy - 16, 32, 32}, digitWhite, 24) >= 3
                        ? 1
                        : 0;
                break;
            }
        }
        // A firing beam shows on the frame along the line on which it hits:
        // a person sees where it hurts (a muzzle may turn below the floor,
        // and the boss, which the camera keeps in view, hides the stretch
        // of a beam that runs behind it).
        if (frame % 20 == 10 && GetStageWorld()->GetBoss() != nullptr && boss->IsLaserFiring())
            for (bosses::LaserGun* gun : {&boss->GetLasers()->Top(), &boss->GetLasers()->Bottom()})
            {
                const bosses::LaserBeam& beam = gun->GetBeam(0);
                if (beam.GetLength() < 60) continue;
                const RwMatrix& m = beam.GetMatrix();
                const RwV3d eye = RwFrameGetWorldMatrix(RwCameraGetFrame(camera))->pos;
                for (const float share : {0.3f, 0.6f})
                {
                    const float along =
                        std::min(beam.GetLength() * share, databuilder::beamReach * 0.8f);
                    const RwV3d at{m.pos.x + m.up.x * along, m.pos.y + m.up.y * along,
                                   m.pos.z + m.up.z * along};
                    if (at.y <= 2 ||
                        GetCollisionRegistry()->LineTest(nullptr, &eye, &at,
                                                         CollisionMask::AllButCamera, nullptr) != 0)
                        continue;
                    const int n = beamPixels(at);
                    if (n < 0) continue;
                    ++beamLooks;
                    beamsShown += n >= 4 ? 1 : 0;
                }
            }
        // Nothing stands on the line from the eye to the player's middle.
        const RwMatrix* eye = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
        const RwV3d middle{me.x, me.y + 10, me.z};
        if (GetCollisionRegistry()->LineTest(player_, &eye->pos, &middle,
                                             CollisionMask::AllButCamera, nullptr) != 0)
        {
            ++hidden;
            GameObject* in = GetCollisionRegistry()->GetHit(0);
            ++hiders[in != nullptr ? in->GetObjectType() : 0];
        }
        // The hint: its label and its words at the top of the frame while
        // it shows, none once it has gone.
        if (hint->GetShownHint() == databuilder::stageThreeBombHint &&
            GetUIManager()->GetCurrentScreenId() == kNoScreen)
        {
            if (SymbolTextBox* box = hint->GetHintBox())
                for (std::int32_t i = 0; i < box->GetDrawCount(); ++i)
                    if (auto* label = dynamic_cast<TextBoxLabel*>(box->GetDrawItem(i)))
                        named = named || label->text == actionLabel;
            hintLight = std::max(hintLight, screenpixels::PixelsNear(screenpixels::PresentedFrame(),
                                                                     top, 0xfafafa, 8));
        }
        else if (hintLight > 0 && afterLight < 0)
            afterLight = screenpixels::PixelsNear(screenpixels::PresentedFrame(), top, 0xfafafa, 8);
    }
    stagetest::releaseArrows(keys);
    keys.setKey(actionKey, false);
    ASSERT_EQ(GetStageWorld()->GetBoss(), nullptr)
        << "life " << boss->GetLife() << " after " << frame << " frames, health "
        << bosses::PlayerHealth() << ", " << throws << " throws\n"
        << debugText();
    // The last blast may be the one that beat it.
    if (flying != nullptr && flying->GetState() != 3) ++landed;
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    EXPECT_GE(landed, 2) << throws << " throws";
    // The last blow, which beat it, took the body away with it.
    EXPECT_GE(blows, 1) << "no blow seen on the frame";
    EXPECT_EQ(flashes, blows) << "a blow without a flash on the body";
    EXPECT_GE(throws, landed);
    EXPECT_TRUE(named) << "the hint never named the action key";
    EXPECT_GT(hintLight, afterLight + 100) << "the hint's words were not on the frame";
    std::string hiddenBy;
    for (const auto& [type, n] : hiders)
        hiddenBy += " type " + std::to_string(type) + ": " + std::to_string(n);
    EXPECT_LE(hidden, 30) << "frames with the player behind something," << hiddenBy;
    EXPECT_TRUE(bodyInOpening) << "the boss was out of the picture once the title card went: "
                               << "the player at " << openingPlayer.x << ", " << openingPlayer.z
                               << ", the body at " << openingBody.x << ", " << openingBody.z;
    EXPECT_GE(beamLooks, 5) << "no firing beam came into view";
    EXPECT_GE(beamsShown * 4, beamLooks * 3)
        << beamsShown << " of " << beamLooks << " looks at a firing beam showed it";
    EXPECT_GE(blastLooks, 1) << "no bomb ran out in view";
    EXPECT_GE(blastsShown * 4, blastLooks * 3)
        << blastsShown << " of " << blastLooks << " bombs that ran out in view showed a blast";
    EXPECT_GE(digitLooks, 3) << "no lying bomb came into view";
    EXPECT_GE(digitsShown * 4, digitLooks * 3)
        << digitsShown << " of " << digitLooks << " bombs in view showed their countdown";
    ::testing::Test::RecordProperty("frames_to_defeat", frame);
    frames();
    EXPECT_EQ(hud_->GetBossAppleCount(), 0);
    expectStageClearToTheRanking();
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// A boss stage whose boss the maker refuses (here: a stage-3 boss with no
// course to walk) is not played and cleared at once by its life watch: the
// stage is given up, the log says which boss and why, and the game goes
// back to the title.
class RefusedBoss : public stagetest::StageProgram
{
};

TEST_F(RefusedBoss, TheStageGoesBackToTheTitleNamingTheBoss)
{
    stagetest::StagePack pack = stagetest::SampleStagePack();
    pack.data.hasBoss = true;
    pack.data.boss.words[6] = bosses::Stage3Boss::Type;
    pack.data.bossPoints.clear();
    ASSERT_NO_FATAL_FAILURE(writePacks(pack));
    ASSERT_NO_FATAL_FAILURE(start());
    goTo(StateId::Stage, 1);
    stage::StageModule* state = stageState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->IsBroken()) << debugText();
    EXPECT_NE(state->GetMissing().find("the boss of type 501"), std::string::npos)
        << state->GetMissing();
    EXPECT_NE(debugText().find("boss 501 needs 10 boss points; the stage data has 0"),
              std::string::npos)
        << debugText();
    EXPECT_NE(debugText().find("cannot be built: the boss of type 501"), std::string::npos)
        << debugText();
    EXPECT_FALSE(VpkReader::Instance().IsBegun());
    frames(3);
    EXPECT_EQ(GetCurrentStateId(), StateId::Title) << debugText();
    EXPECT_EQ(GetStageWorld(), nullptr);
}

} // namespace
