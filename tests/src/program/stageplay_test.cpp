// Stage 1 played on the keys alone, in the program's frame loop on the data
// set, as a new player meets it: the wood box, walked up to until the player
// stops against it, stands where it is drawn (the player stops outside its
// drawn shape) and one swing from there breaks it; the kind-1 enemy, struck
// with the attack key from close by, flashes red on the presented frame with
// each blow and is defeated by the second; stage 2's own box and kind-1
// enemy alike; once the title card is gone, a hint names the jump button of
// the device in use at the top of the frame.
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "src/common/enemyproperties.h"
#include "src/common/objectservices.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/PadManager.h"
#include "src/framework/framework.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/CameraManager.h"
#include "src/stage/StageWorld.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/stageobjectkinds.h"
#include "tools/databuilder/stagemissions.h"
#include "tools/databuilder/stageonefollower.h"
#include "src/ui/StageHint.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/UIManager.h"
#include "src/ui/textMsg.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace stageplay_test {

namespace
{
using testkeys::kAttackKey;
constexpr std::uint16_t kNoScreen = 0xFFFF;
constexpr RwInt32 kWoodBox = 211;
constexpr RwInt32 kWatcherId = 100000;

RwReal groundDistance(const RwV3d& a, const RwV3d& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The horizontal half width and the height a clump's vertices span about
// its root (the box is drawn unturned, so x and z alike).
void drawnExtent(RwClump* clump, RwReal& halfWidth, RwReal& height)
{
    struct Extent
    {
        RwReal half = 0, top = 0;
    } e;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            auto& x = *static_cast<Extent*>(data);
            const RwGeometry* g = RwAtomicGetGeometry(atomic);
            const RwMorphTarget* t = g != nullptr ? RwGeometryGetMorphTarget(g, 0) : nullptr;
            for (RwInt32 i = 0; t != nullptr && t->verts != nullptr && i < g->numVertices; ++i)
            {
                x.half = std::max({x.half, std::fabs(t->verts[i].x), std::fabs(t->verts[i].z)});
                x.top = std::max(x.top, t->verts[i].y);
            }
            return atomic;
        },
        &e);
    halfWidth = e.half;
    height = e.top;
}

class StagePlay : public stagetest::KeyedStageProgram
{
protected:
    void enterStageOne()
    {
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(1));
        ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
    }

    RwInt32 playerState() { return player()->GetStateNumber(); }

    ::InteractiveObject* box()
    {
        RwInt32 count = 0;
        ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(kWoodBox, &count);
        return count == 1 ? live[0] : nullptr;
    }

    SmallEnemyObject* watcher()
    {
        return dynamic_cast<SmallEnemyObject*>(
            GetStageWorld()->GetSmallEnemyManager()->FindEnemy(kWatcherId));
    }

    // The arrows push the player at the point until it has not got on for
    // half a second (it stands against something) or `limit` frames pass.
    void walkAgainst(const RwV3d& point, int limit = 600)
    {
        RwV3d last = playerAt();
        int still = 0;
        for (int n = 0; n < limit && still < 30; ++n)
        {
            steerToward(point);
            frame();
            still = groundDistance(playerAt(), last) < 0.05f ? still + 1 : 0;
            last = playerAt();
        }
        releaseArrows();
        run(10);
    }

    // The figure's colours about the enemy's middle on the presented frame:
    // its red, blue and yellow parts. A hit flash pulls every colour to red.
    struct Colours
    {
        int red = 0, blue = 0, yellow = 0;
        float redShare() const
        {
            const int all = red + blue + yellow;
            return all > 0 ? static_cast<float>(red) / static_cast<float>(all) : 0.0f;
        }
    };
    Colours enemyColours(SmallEnemyObject& enemy)
    {
        return figureColours(RwV3d{enemy.GetPosition()->x, 10, enemy.GetPosition()->z});
    }
    // The same about any point; nothing when it lies off the frame.
    Colours figureColours(const RwV3d& middle)
    {
        Colours c;
        const d3d8::Frame f = screenpixels::PresentedFrame();
        int cx = 0, cy = 0;
        stagetest::screenPoint(middle, f, cx, cy);
        screenpixels::forEachPixel(f, {cx - 40, cy - 40, 80, 80},
                                   [&](int x, int y)
                                   {
                                       const std::uint32_t p = f.at(x, y);
                                       const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff,
                                                 b = p & 0xff;
                                       if (r >= 160 && g < 120 && b < 120)
                                           ++c.red;
                                       else if (b >= r + 80 && b >= g + 60)
                                           ++c.blue;
                                       else if (r >= 200 && g >= 160 && b < 100)
                                           ++c.yellow;
                                   });
        return c;
    }

    // The pixels about a point that show the first character's look: its
    // cloth, limbs or accent in their hue, whatever the light makes of their
    // brightness. Nothing when the point lies off the frame.
    int playerPixels(const RwV3d& middle)
    {
        const databuilder::FigureLook look = databuilder::CastLook(1);
        return lookPixels({look.body, look.limbs, look.accent}, middle);
    }

    // The same for other colours: a hue's pixels about a point.
    int lookPixels(std::initializer_list<RwColorRGBA> parts, const RwV3d& middle)
    {
        const d3d8::Frame f = screenpixels::PresentedFrame();
        int cx = 0, cy = 0;
        stagetest::screenPoint(middle, f, cx, cy);
        int count = 0;
        screenpixels::forEachPixel(
            f, {cx - 40, cy - 40, 80, 80},
            [&](int x, int y)
            {
                const std::uint32_t p = f.at(x, y);
                const float r = float((p >> 16) & 0xff), g = float((p >> 8) & 0xff),
                            b = float(p & 0xff);
                const float top = std::max({r, g, b});
                if (top < 24) return;
                for (const RwColorRGBA& c : parts)
                {
                    const float ct = float(std::max({c.red, c.green, c.blue}));
                    if (std::fabs(r / top - c.red / ct) < 0.15f &&
                        std::fabs(g / top - c.green / ct) < 0.15f &&
                        std::fabs(b / top - c.blue / ct) < 0.15f)
                    {
                        ++count;
                        return;
                    }
                }
            });
        return count;
    }

    // The enemy standing nearest the ground point.
    SmallEnemyObject* nearestEnemy(const RwV3d& point)
    {
        SmallEnemyManager* enemies = GetStageWorld()->GetSmallEnemyManager();
        SmallEnemyObject* nearest = nullptr;
        for (SmallEnemy* e = enemies->NextEnemy(1); e != nullptr; e = enemies->NextEnemy(0))
        {
            auto* object = dynamic_cast<SmallEnemyObject*>(e);
            if (object != nullptr &&
                (nearest == nullptr || groundDistance(*object->GetPosition(), point) <
                                           groundDistance(*nearest->GetPosition(), point)))
                nearest = object;
        }
        return nearest;
    }

    // The pixels in the wood's hue (either shade of its checks, whatever the
    // light makes of their brightness) about a point of the frame.
    int woodPixels(const d3d8::Frame& f, const RwV3d& middle)
    {
        int cx = 0, cy = 0;
        stagetest::screenPoint(middle, f, cx, cy);
        int count = 0;
        screenpixels::forEachPixel(f, {cx - 30, cy - 30, 60, 60},
                                   [&](int x, int y)
                                   {
                                       const std::uint32_t p = f.at(x, y);
                                       const float r = float((p >> 16) & 0xff),
                                                   g = float((p >> 8) & 0xff), b = float(p & 0xff);
                                       if (r < 40) return;
                                       if (std::fabs(g / r - 0.68f) < 0.06f &&
                                           std::fabs(b / r - 0.33f) < 0.06f)
                                           ++count;
                                   });
        return count;
    }

    // The stage's one box, its drawn shape against what a swing meets; up
    // beside it from its left and on against it, the player stops at its
    // side, not inside it; one swing from there breaks it, and its wood
    // leaves the presented frame. `expectedAt`, when given, is where the box
    // stands.
    void expectTheBoxBreaksAtTheFirstSwing(std::optional<RwV3d> expectedAt = std::nullopt)
    {
        ::InteractiveObject* wood = box();
        ASSERT_NE(wood, nullptr);
        const RwV3d at = *wood->GetPosition();
        if (expectedAt)
        {
            ASSERT_LT(groundDistance(at, *expectedAt), 1.0f);
        }

        RwReal drawnHalf = 0, drawnHeight = 0;
        drawnExtent(wood->GetClump(), drawnHalf, drawnHeight);
        CollisionRegistry* registry = GetCollisionRegistry();
        const RwBBox hit = registry->lists[CollisionRegistry::ListForType(kWoodBox)].shape.box;
        EXPECT_NEAR(drawnHalf, hit.sup.x, 1.0f);
        EXPECT_NEAR(drawnHeight, hit.sup.y, 1.0f);

        ASSERT_TRUE(walkTo(RwV3d{at.x - 50, 0, at.z}));
        walkAgainst(at);
        const RwReal stoppedAt = groundDistance(playerAt(), at);
        EXPECT_GT(stoppedAt, drawnHalf + 5) << "the player walked into the drawn box";
        EXPECT_LT(stoppedAt, drawnHalf + 20) << "stopped short of it";
        const RwV3d middle{at.x, drawnHeight / 2, at.z};
        const int woodBefore = woodPixels(screenpixels::PresentedFrame(), middle);
        EXPECT_GT(woodBefore, 100) << "the box is not on the frame";

        press(kAttackKey);
        run(20);
        EXPECT_EQ(box(), nullptr) << "the box stood through the swing";
        run(30);
        EXPECT_LT(woodPixels(screenpixels::PresentedFrame(), middle), woodBefore / 5)
            << "the broken box stays on the frame";
    }

    // Round to the enemy's left side (the blows drive it aside of the way to
    // the goal) and at it as a player goes at it: up to it on the arrows,
    // then the attack key, the first time standing where the walk left the
    // player facing it, the second still pushing toward it (the attack turns
    // the player to what it pushes toward). Every press is a blow: within
    // the swing (wind-up, swing and recovery, until the player stands again)
    // the enemy loses one blow's hit points and flashes red on the presented
    // frame, and the press that takes its last hit points defeats it. The
    // swing in reach staggers it first; the blow that lands in the stagger
    // counts.
    static constexpr RwInt32 kBlowDamage = 20;

    // What one press of the attack key did to the enemy within the swing
    // (wind-up, swing and recovery, until the player stands again).
    struct Blow
    {
        RwInt32 hpBefore = 0, hpLanded = 0;
        // What the stage's follower stomped off meanwhile.
        RwInt32 stomped = 0;
        float redBefore = 0, reddest = 0;
        bool landedInStagger = false, ended = false;
    };

    // The enemy is squashed by the follower's stomp, which takes hit points
    // of its own.
    static bool squashed(SmallEnemyObject& enemy)
    {
        return enemy.Props().Int(EnemyWord::State) ==
               100 * enemy.GetKind() + databuilder::EnemyKindState::stomped;
    }

    // One press, the arrows steering toward the enemy through it when
    // `pushing`, else left as they are.
    Blow pressAttackAt(SmallEnemyObject& enemy, bool pushing)
    {
        constexpr RwInt32 kSwingStates[] = {28, 29, 30};
        Blow b;
        b.hpBefore = b.hpLanded = enemy.Props().Int(EnemyWord::HP);
        b.redBefore = b.reddest = enemyColours(enemy).redShare();
        RwInt32 hp = b.hpBefore;
        bool landed = false;
        input_->setKey(kAttackKey, true);
        for (int frames = 0; frames < 90 && !b.ended; ++frames)
        {
            if (frames == 6) input_->setKey(kAttackKey, false);
            if (pushing) steerToward(*enemy.GetPosition());
            frame();
            b.reddest = std::max(b.reddest, enemyColours(enemy).redShare());
            const RwInt32 now = enemy.Props().Int(EnemyWord::HP);
            if (now < hp && squashed(enemy))
                b.stomped += hp - now;
            else if (now < hp && !landed)
            {
                landed = true;
                b.hpLanded = b.hpBefore - b.stomped - (hp - now);
                b.landedInStagger = enemy.IsInAction107State() != 0;
            }
            hp = now;
            const RwInt32 state = playerState();
            b.ended = frames > 6 && std::find(std::begin(kSwingStates), std::end(kSwingStates),
                                              state) == std::end(kSwingStates);
        }
        releaseArrows();
        return b;
    }

    // Every press is a blow: the enemy loses one blow's hit points, the
    // blow lands in the stagger the swing in reach starts, and the enemy
    // flashes red on the presented frame.
    void expectABlow(const Blow& b, int blow)
    {
        ASSERT_TRUE(b.ended) << "blow " << blow << ": the swing did not end";
        ASSERT_NE(b.hpLanded, b.hpBefore - b.stomped)
            << "blow " << blow << " missed: the swing took no hit points";
        EXPECT_EQ(b.hpLanded, b.hpBefore - b.stomped - kBlowDamage) << "blow " << blow;
        EXPECT_TRUE(b.landedInStagger) << "blow " << blow << " landed outside the stagger";
        EXPECT_GT(b.reddest, b.redBefore + 0.25f)
            << "blow " << blow << " without a flash on the frame";
    }

    // Round to the enemy's left side (the blows drive it aside of the way to
    // the goal) and at it as a player goes at it: up to it on the arrows,
    // then the attack key, the first time standing where the walk left the
    // player facing it, the second still pushing toward it (the attack turns
    // the player to what it pushes toward). Every press is a blow, and the
    // press that takes its last hit points defeats it.
    //
    // Stage 1's follower stomps the enemy too, when it gets to it first: the
    // blows it is then spared are the stomps' hit points' worth, no more.
    void expectTheKindOneFallsToTwoBlowsFlashingRed(SmallEnemyObject& enemy)
    {
        const RwInt32 full = enemy.Props().Int(EnemyWord::MaxHP);
        ASSERT_EQ((full + kBlowDamage - 1) / kBlowDamage, 2) << "the kind-1 enemy's hit points";
        const RwV3d at = *enemy.GetPosition();
        ASSERT_TRUE(walkTo(RwV3d{at.x - 50, 0, at.z}));
        // Only stomps took hit points so far: the player has not struck.
        RwInt32 stomped = full - enemy.Props().Int(EnemyWord::HP);
        int blows = 0;
        for (int blow = 1; blow <= 2 && enemy.IsNotDefeated() != 0; ++blow)
        {
            // Up to it again (a blow drives it back), the arrows held.
            const RwInt32 hp = enemy.Props().Int(EnemyWord::HP);
            int n = 0;
            for (; n < 600 && groundDistance(playerAt(), *enemy.GetPosition()) > 20; ++n)
            {
                steerToward(*enemy.GetPosition());
                frame();
            }
            ASSERT_LT(n, 600) << "lost it before blow " << blow;
            stomped += hp - enemy.Props().Int(EnemyWord::HP);
            if (enemy.IsNotDefeated() == 0) break;
            const bool pushing = blow > 1;
            if (!pushing) releaseArrows();
            const Blow b = pressAttackAt(enemy, pushing);
            stomped += b.stomped;
            // A stomp in the swing that took its last hit points leaves the
            // blow nothing to land on.
            if (b.hpLanded == b.hpBefore - b.stomped && b.hpLanded <= 0) break;
            ASSERT_NO_FATAL_FAILURE(expectABlow(b, blow));
            blows = blow;
        }
        run(10);
        EXPECT_EQ(enemy.IsNotDefeated(), 0) << "still standing after " << blows << " blows";
        EXPECT_EQ(blows, (std::max(full - stomped, 0) + kBlowDamage - 1) / kBlowDamage)
            << stomped << " hit points stomped off";
    }

    // The ground direction the Up arrow walks the player: the camera's at
    // axis on the ground (its up axis when it looks nearly straight down).
    RwV3d upArrowDirection()
    {
        const RwMatrix* view = RwFrameGetWorldMatrix(RwCameraGetFrame(framework_->mainCamera));
        const RwV3d& ahead = std::hypot(view->at.x, view->at.z) > 0.3f ? view->at : view->up;
        const RwReal l = std::hypot(ahead.x, ahead.z);
        return {ahead.x / l, 0, ahead.z / l};
    }

    // Degrees from the player's facing to the enemy, on the ground, signed
    // by the side it stands on.
    RwReal enemyOffFacing(SmallEnemyObject& enemy)
    {
        RwFrame* facing = player()->GetFacingFrame();
        const RwV3d f = facing != nullptr ? RwFrameGetWorldMatrix(facing)->at : RwV3d{0, 0, 1};
        const RwV3d p = playerAt(), e = *enemy.GetPosition();
        const RwReal dx = e.x - p.x, dz = e.z - p.z;
        return std::atan2(f.x * dz - f.z * dx, f.x * dx + f.z * dz) * 180.0f / 3.14159265f;
    }
};

TEST_F(StagePlay, TheWoodBoxIsStruckWhereItIsDrawnAndBreaks)
{
    ASSERT_NO_FATAL_FAILURE(enterStageOne());
    ASSERT_NO_FATAL_FAILURE(expectTheBoxBreaksAtTheFirstSwing());
}

TEST_F(StagePlay, TheKindOneEnemyFlashesRedAtEachBlowAndFallsToTheSecond)
{
    ASSERT_NO_FATAL_FAILURE(enterStageOne());
    SmallEnemyObject* enemy = watcher();
    ASSERT_NE(enemy, nullptr);
    expectTheKindOneFallsToTwoBlowsFlashingRed(*enemy);
}

// The player walks on the Up arrow alone, so that it faces along an arrow
// direction, past the kind-1 enemy a little to one side, and stops (the
// arrows released) where the enemy stands about 20 degrees off its facing
// at the distance a walk up to it leaves: one press is a blow all the same,
// the swing sweeping across the front.
TEST_F(StagePlay, ABlowLandsOnTheKindOneStandingOffTheFacing)
{
    ASSERT_NO_FATAL_FAILURE(enterStageOne());
    SmallEnemyObject* enemy = watcher();
    ASSERT_NE(enemy, nullptr);
    constexpr RwReal kOff = 22.0f, kAlong = 16.0f;
    const RwReal lateral = kAlong * std::tan(kOff * 3.14159265f / 180.0f);
    const RwV3d u = upArrowDirection();
    const RwV3d side{u.z, 0, -u.x};
    const RwV3d e = *enemy->GetPosition();
    const RwV3d start{e.x - 60 * u.x - lateral * side.x, 0, e.z - 60 * u.z - lateral * side.z};
    ASSERT_TRUE(walk({{e.x - 60 * u.x - 40 * side.x, 0, e.z - 60 * u.z - 40 * side.z}, start},
                     3.0f, 900, [] { return false; }));
    int n = 0;
    for (; n < 300; ++n)
    {
        const RwV3d p = playerAt(), now = *enemy->GetPosition();
        if ((now.x - p.x) * u.x + (now.z - p.z) * u.z <= kAlong) break;
        input_->setKey(testkeys::kUpKey, true);
        frame();
    }
    releaseArrows();
    ASSERT_LT(n, 300) << "never came up to it";
    run(2);
    const RwReal off = std::fabs(enemyOffFacing(*enemy));
    ASSERT_GT(off, 18.0f) << "the enemy stands nearly ahead";
    ASSERT_LT(off, 22.5f) << "the enemy stands further off than an arrow leaves it";
    ASSERT_LT(groundDistance(playerAt(), *enemy->GetPosition()), 20.0f)
        << "not as near as a walk up to it leaves the player";
    expectABlow(pressAttackAt(*enemy, false), 1);
}

// Stage 2 has its own box, aside of the way to the key's nook, and its own
// kind-1 enemy before the pay door: the one swing that reaches the box
// breaks it (its wood gone from the frame, its coin worth 5 let out), and
// the enemy flashes red at each blow and falls to the second, as in stage 1.
TEST_F(StagePlay, StageTwosOwnBoxBreaksAtTheFirstSwingAndItsKindOneFallsToBlows)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(2));
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
    ASSERT_NO_FATAL_FAILURE(expectTheBoxBreaksAtTheFirstSwing(databuilder::woodBoxAt));

    SmallEnemyObject* enemy = nearestEnemy(databuilder::kindOneAt);
    ASSERT_NE(enemy, nullptr);
    ASSERT_LT(groundDistance(*enemy->GetPosition(), databuilder::kindOneAt), 1.0f);
    EXPECT_EQ(enemy->GetKind(), 1);
    expectTheKindOneFallsToTwoBlowsFlashingRed(*enemy);
}

// Walked into the goal: the stage-clear camera rides its move from behind
// the goal toward the player standing there, and every frame of it shows the
// player (its red, blue and yellow parts about its middle) until the
// stage-clear screen opens.
TEST_F(StagePlay, TheStageClearCameraShowsThePlayerAtTheGoal)
{
    ASSERT_NO_FATAL_FAILURE(enterStageOne());
    CameraManager* cameras = GetStageWorld()->GetCameraManager();
    constexpr RwInt32 kStageClearCamera = 2;
    constexpr std::uint16_t kStageClearScreen = 34;
    // Round the enemy on its left, then on into the goal.
    walk({RwV3d{-60, 0, 200}, RwV3d{-60, 0, 400}, RwV3d{0, 0, 560}}, 8.0f, 900,
         [&] { return cameras->GetActiveCameraId() == kStageClearCamera; });
    releaseArrows();
    ASSERT_EQ(cameras->GetActiveCameraId(), kStageClearCamera) << "the goal was not reached";

    int frames = 0, shown = 0, fewest = 1 << 30;
    for (int n = 0; n < 300 && screen() != kStageClearScreen; ++n)
    {
        frame();
        ++frames;
        const RwV3d at = playerAt();
        const int figure = playerPixels(RwV3d{at.x, 10, at.z});
        fewest = std::min(fewest, figure);
        if (figure >= 300) ++shown;
    }
    EXPECT_EQ(screen(), kStageClearScreen) << "the stage-clear screen never opened";
    EXPECT_GT(frames, 60) << "the camera's move was cut short";
    EXPECT_EQ(shown, frames) << "the player was out of the picture; fewest figure pixels "
                             << fewest;
}

// Entered, the stage's camera looks at the player from its first frame on,
// and the following camera, which keeps the way it faces, settles behind it
// (the start looks ahead along the way to the goal, +z).
TEST_F(StagePlay, TheStartCameraLooksAtThePlayerFromBehind)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(1));
    CameraManager* cameras = GetStageWorld()->GetCameraManager();
    for (int n = 0; n < 120; ++n)
    {
        const RwMatrix* eye =
            RwFrameGetWorldMatrix(RwCameraGetFrame(GetFramework()->mainCamera));
        const RwV3d at = playerAt();
        const RwV3d toPlayer{at.x - eye->pos.x, at.y + 10 - eye->pos.y, at.z - eye->pos.z};
        const RwReal length = std::sqrt(toPlayer.x * toPlayer.x + toPlayer.y * toPlayer.y +
                                        toPlayer.z * toPlayer.z);
        const RwReal facing =
            (toPlayer.x * eye->at.x + toPlayer.y * eye->at.y + toPlayer.z * eye->at.z) / length;
        ASSERT_GT(facing, 0.8f) << "frame " << n << ": the camera looks along " << eye->at.x
                                << ", " << eye->at.y << ", " << eye->at.z;
        ASSERT_LT(eye->pos.z, at.z) << "frame " << n << ": the camera is not behind the player";
        frame();
    }
    EXPECT_EQ(cameras->GetActiveCameraId(), 6);
}

// A walk with stage 1's follower at the player's heels: Up held from the
// stage's first frame, under the title card and on for two and a half
// seconds, the follower running after the player from its start beside and
// behind it; then across to the left, back and across to the start (out of
// the fighter's reach, whose blow would make the player blink), then a wait
// until the follower has caught up and the camera-behind key: the follower
// never stands on the line from the camera to the player's middle, and the
// player's figure shows about its middle on every presented frame without a
// screen over it.
TEST_F(StagePlay, TheFollowerNeverHidesThePlayerOnAWalk)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(1));
    StagePartner* follower = GetStageWorld()->FindPartner(databuilder::stageOneFollowerType);
    ASSERT_NE(follower, nullptr);
    // The follower's cloth and limbs (its orange accent is the player's
    // carried item's hue too).
    const databuilder::FigureLook followerLook =
        databuilder::CastLook(databuilder::stageOneFollowerType - 100);
    int frames = 0, blocked = 0, hidden = 0, fewest = 1 << 30, most = 0;
    const auto watch = [&]
    {
        ++frames;
        const RwMatrix* eye =
            RwFrameGetWorldMatrix(RwCameraGetFrame(GetFramework()->mainCamera));
        const RwV3d p = playerAt();
        const RwV3d* at = follower->GetPosition();
        // The follower's middle against the sight line to the player's.
        const RwV3d d{p.x - eye->pos.x, p.y + 10 - eye->pos.y, p.z - eye->pos.z};
        const RwV3d e{at->x - eye->pos.x, at->y + 10 - eye->pos.y, at->z - eye->pos.z};
        const RwReal t = (e.x * d.x + e.y * d.y + e.z * d.z) / (d.x * d.x + d.y * d.y + d.z * d.z);
        const RwV3d off{e.x - t * d.x, e.y - t * d.y, e.z - t * d.z};
        if (t > 0 && t < 1 && std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z) < 8) ++blocked;
        // Unhidden, the figure fills a quarter or more of the square about
        // its middle at this distance, and the follower, when nearer the
        // camera, shows in hardly any of it (a screen over it is no
        // follower).
        if (screen() != kNoScreen) return false;
        const RwV3d middle{p.x, p.y + 10, p.z};
        const int figure = playerPixels(middle);
        const int cover = lookPixels({followerLook.body, followerLook.limbs}, middle);
        fewest = std::min(fewest, figure);
        most = std::max(most, cover);
        if (figure < 900 || (t < 1 && cover > 300)) ++hidden;
        return false;
    };
    // Up from the stage's first frame, on for two and a half seconds once
    // the title card lets the player go.
    input_->setKey(testkeys::kUpKey, true);
    int walking = 0;
    for (int n = 0; n < 900 && walking < 150; ++n)
    {
        frame(), watch();
        if (screen() == kNoScreen) ++walking;
    }
    input_->setKey(testkeys::kUpKey, false);
    ASSERT_EQ(walking, 150) << "the title card stays";
    ASSERT_GT(playerAt().z, 150) << "Up did not walk the player ahead";
    // Back toward the camera, then round to the left, back and across.
    ASSERT_TRUE(walk({RwV3d{0, 0, 150}, RwV3d{-200, 0, 150}, RwV3d{-200, 0, -100},
                      RwV3d{-20, 0, 0}},
                     10.0f, 900, watch));
    // Stood still, the follower comes up behind; the camera-behind key then
    // flies the camera round to the player's back, and the follower keeps
    // out of its new sight line.
    const int stillFrom = frames;
    for (int n = 0; n < 90; ++n)
        frame(), watch();
    const RwV3d* stood = follower->GetPosition();
    EXPECT_LT(groundDistance(*stood, playerAt()), 60) << "the follower never caught up";
    input_->setKey(testkeys::defaultKey(kMapL1), true);
    for (int n = 0; n < 90; ++n)
    {
        if (n == 6) input_->setKey(testkeys::defaultKey(kMapL1), false);
        frame(), watch();
    }
    EXPECT_GT(stillFrom, 450);
    EXPECT_EQ(blocked, 0) << "frames with the follower before the player";
    EXPECT_EQ(hidden, 0) << "frames with the player's figure hidden; fewest figure pixels "
                         << fewest << ", most follower pixels " << most;
}

// The pause menu's MISSIONS in stage 3 (entered as the stage select enters
// it), reached by keys: the list is stage 3's own, for either character, and
// it is drawn.
TEST_F(StagePlay, TheMissionsOfStageThreeAreItsOwn)
{
    for (const std::int32_t character : {1, 2})
    {
        SCOPED_TRACE(character);
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(
            3, [character] { GetGameFlowData()->selectedCharacter = character; }));
        ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
        run(10);
        const d3d8::Frame bare = screenpixels::PresentedFrame();
        press(testkeys::kEscapeKey);
        ASSERT_EQ(screen(), UIScreenId::Pause);
        press(testkeys::kDownKey);
        press(testkeys::kEnterKey);
        ASSERT_EQ(screen(), UIScreenId::Mission);
        const d3d8::Frame shown = screenpixels::PresentedFrame();

        const MissionText* missions = GetUIManager()->GetMissionText();
        ASSERT_NE(missions, nullptr);
        ASSERT_NE(missions->GetText(), nullptr);
        const auto own = databuilder::StageMissions(3);
        ASSERT_EQ(missions->GetCount(), static_cast<std::int32_t>(own.size()));
        for (std::size_t m = 0; m < own.size(); ++m)
            for (std::size_t l = 0; l < own[m].size(); ++l)
            {
                const std::u16string* line = missions->GetText()->GetLine(
                    static_cast<std::uint32_t>(m + 1), static_cast<std::int32_t>(l));
                ASSERT_NE(line, nullptr);
                EXPECT_TRUE(*line == own[m][l]) << "mission " << m + 1 << " line " << l;
            }
        // The list's words change the frame where they stand.
        const screenpixels::Verdict drawn = screenpixels::Compare(
            "missions", shown, bare, {38, 76, 557, 353}, {0xffd250, 0x96b4ff});
        EXPECT_TRUE(drawn.drawn(0.2, 0.02)) << drawn;
        stop();
    }
}

// Stage 1 hints at the jump once its title card is gone, by the button the
// player is using: on the keyboard the hint box lays out a label with the
// name of the key the key configuration gives the jump; once a pad button
// has been pressed, the pad's jump button, named as the key configuration
// names it. The line shows at the top of the frame for the time its event
// gives.
TEST_F(StagePlay, TheJumpHintNamesTheButtonOfTheDeviceInUse)
{
    for (const bool pad : {false, true})
    {
        SCOPED_TRACE(pad ? "pad" : "keyboard");
        // The pad is there from the start; a press of one of its buttons
        // under the title card makes it the device in use.
        const int padIndex = pad ? input_->addPad() : -1;
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(1));
        StageHint* hint = GetStageWorld()->GetStageHint();
        ASSERT_NE(hint, nullptr);
        int n = 0;
        for (; n < 900 && hint->GetShownHint() != databuilder::stageOneJumpHint; ++n)
        {
            if (pad) input_->setButton(padIndex, 3, n >= 10 && n < 16);
            frame();
        }
        ASSERT_EQ(hint->GetShownHint(), databuilder::stageOneJumpHint) << "no jump hint";
        EXPECT_EQ(PadIsActive(), pad ? 1 : 0);
        const std::u16string key =
            pad ? std::u16string(u"[Button 1]")
                : u"[" +
                      std::u16string(KeyNameOfScanCode(static_cast<std::uint32_t>(
                          testkeys::defaultKey(kMapCross)))) +
                      u"]";
        ASSERT_GT(key.size(), 2u);
        SymbolTextBox* box = hint->GetHintBox();
        ASSERT_NE(box, nullptr);
        bool named = false;
        for (std::int32_t i = 0; i < box->GetDrawCount(); ++i)
            if (auto* label = dynamic_cast<TextBoxLabel*>(box->GetDrawItem(i)))
            {
                EXPECT_TRUE(label->text == key);
                named = named || label->text == key;
            }
        EXPECT_TRUE(named) << "the hint names no button";
        if (pad) break;

        // The line's white words at the top of the frame, gone with the hint
        // once the time its event gives has passed (a short line does not
        // stay as long as a long one).
        const screenpixels::Rect top{0, 0, 640, 80};
        int life = 0;
        for (; life < 60 && screen() != kNoScreen; ++life)
            frame();
        ASSERT_EQ(screen(), kNoScreen) << "the hint came under the title card";
        run(2);
        life += 2;
        ASSERT_EQ(hint->GetShownHint(), databuilder::stageOneJumpHint) << "the hint ended early";
        const int shown =
            screenpixels::PixelsNear(screenpixels::PresentedFrame(), top, 0xfafafa, 8);
        for (; life < 900 && hint->GetShownHint() != 0; ++life)
            frame();
        ASSERT_EQ(hint->GetShownHint(), 0) << "the hint stays";
        static_assert(databuilder::stageOneJumpHintMs != 6000);
        EXPECT_NEAR(life, databuilder::stageOneJumpHintMs * 60 / 1000, 2)
            << "frames the hint lasted";
        run(2);
        const int after =
            screenpixels::PixelsNear(screenpixels::PresentedFrame(), top, 0xfafafa, 8);
        EXPECT_GT(shown, after + 100) << shown << " light pixels with the hint, " << after
                                      << " after";
        stop();
    }
}

} // namespace
}  // namespace stageplay_test
