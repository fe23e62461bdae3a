// What the player class offers beside what the game calls: the preload that
// steps the pack stream past one character's files, the environment-map
// look of a body, the hit test by the attacker's facing and the return to
// the respawn point.
#include "tests/src/player/playerworld.h"

#include "engine/plugins/rpmatfx.h"

namespace playertest
{
namespace
{

using player::MainChar;

// Each test gets a fresh instance, so no saved render callback or stage number carries over from
// one test to the next through the fixture.
class Offered : public PlayerWorld
{
protected:
    void SetUp() override
    {
        // The base set-up comes first; the stage installed after it is the one whose number and
        // savedAtomicRender slot the tests below set and read.
        PlayerWorld::SetUp();
        SetStageWorld(&stage);
    }
};

TEST_F(Offered, ThePreloadStepsPastExactlyOneKindsModelsAndAnimations)
{
    // c a clump, a an animation, in the stream's order.
    const struct
    {
        RwInt32 kind;
        RwInt32 stage;
        // One letter per object, so kind 101 in stage 1 has 3 items of two objects, 2 for the body
        // and 1 for the shoe: 9 in all.
        const char* stream;
    } cases[] = {
        {100, 1, "ca"},                    // ch00: body and clips
        {101, 1, "cacacacac"},             // three items, the body, the left shoe
        {122, 0, "cacaca"},                // at home the items (cloths are textures)
        {101, 0, "cacaca"},
        {102, 1, "caca"},                  // ch02: body and its one item
        {102, 0, "caca"},
        {103, 1, ""},                      // not a player kind: nothing read
    };
    for (const auto& c : cases)
    {
        // The stage number is set before the preload runs, because the same kind steps past a
        // different number of objects at home: 101 takes 9 in stage 1 but 6 in stage 0.
        stage.stage = c.stage;
        freshPack();
        Bytes objects;
        for (const char* k = c.stream; *k != 0; ++k)
            chunkbytes::append(objects, *k == 'c' ? markedClump(5, nullptr) : walkChunk());
        // The clump marked 99 stands right after the expected objects. A preload that reads one
        // too few stops short of it, and one that reads too many runs past it; for kind 103 it is
        // the only object.
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects, {{"models\\object\\ch02\\ch02.anc", bodyClipTable()}});
        player::PreloadMainCharResources(c.kind);
        // Discarding must be off again afterwards, also for the kind that reads nothing.
        EXPECT_FALSE(VpkReader::Instance().GetDiscard()) << c.kind;
        EXPECT_TRUE(streamAtMarker()) << c.kind << " in stage " << c.stage;
    }
}

// Shared by the render tests and not reset by the fixture, so each test zeroes it just before it
// draws.
int drawn = 0;
RwAtomic* countingRender(RwAtomic* atomic)
{
    ++drawn;
    return atomic;
}

RwAtomic* firstAtomic(RwClump* clump)
{
    // Returning null from the callback ends the walk at the first atomic; returning the atomic
    // would leave the last one here. A clump without atomics gives null, which the callers check.
    RwAtomic* found = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* out) -> RwAtomic*
        {
            *static_cast<RwAtomic**>(out) = a;
            return nullptr;
        },
        &found);
    return found;
}

RwMaterial* firstMaterial(RwAtomic* atomic)
{
    // Stops at the first material in the same way, and stays null if the geometry has none. The
    // atomic itself must not be null.
    RwMaterial* found = nullptr;
    RwGeometryForAllMaterials(
        RwAtomicGetGeometry(atomic),
        [](RwMaterial* m, void* out) -> RwMaterial*
        {
            *static_cast<RwMaterial**>(out) = m;
            return nullptr;
        },
        &found);
    return found;
}

TEST_F(Offered, TheStandbysForwarderDrawsWithTheFirstCallbackKept)
{
    RwClump* bodies[2] = {buildBody(), buildBody()};
    RwAtomic* atomics[2] = {firstAtomic(bodies[0]), firstAtomic(bodies[1])};
    ASSERT_NE(atomics[0], nullptr);
    ASSERT_NE(atomics[1], nullptr);
    // Only the first atomic gets the counting callback. The second keeps its own, so it can add to
    // the count only by drawing through the saved one.
    RwAtomicSetRenderCallBack(atomics[0], countingRender);
    // The slot must start empty, since the first install is the one that fills it.
    ASSERT_EQ(stage.savedAtomicRender, nullptr);
    EXPECT_EQ(player::InstallAtomicRenderForwarder(atomics[0]), atomics[0]);
    EXPECT_EQ(stage.savedAtomicRender, countingRender);
    EXPECT_EQ(RwAtomicGetRenderCallBack(atomics[0]), player::ForwardAtomicRender);
    // The slot keeps its first callback, and an atomic forwarded twice never
    // forwards to itself.
    player::InstallAtomicRenderForwarder(atomics[1]);
    player::InstallAtomicRenderForwarder(atomics[0]);
    EXPECT_EQ(stage.savedAtomicRender, countingRender);
    drawn = 0;
    EXPECT_EQ(player::ForwardAtomicRender(atomics[0]), atomics[0]);
    RwAtomicRender(atomics[1]);
    // One draw comes from the direct call and one from the second atomic's replaced callback, 1 +
    // 1 = 2.
    EXPECT_EQ(drawn, 2);
    // A null atomic is handed straight back.
    EXPECT_EQ(player::InstallAtomicRenderForwarder(nullptr), nullptr);
    for (RwClump* body : bodies)
        RwClumpDestroy(body);
}

TEST_F(Offered, TheEnvironmentMapLookHalvesTheReflectionAndDrawsWithTheFirstCallbackKept)
{
    RwClump* bodies[2] = {buildBody(), buildBody()};
    RwAtomic* atomics[2] = {firstAtomic(bodies[0]), firstAtomic(bodies[1])};
    ASSERT_NE(atomics[0], nullptr);
    ASSERT_NE(atomics[1], nullptr);
    RwMaterial* shiny = firstMaterial(atomics[0]);
    // The effect type is set before the coefficient, which belongs to the environment-map effect
    // and has nowhere to be kept without it.
    ASSERT_NE(RwMaterialSetEffectType(shiny, rwMATFXEFFECTENVMAP), nullptr);
    RwMaterialSetEnvMapCoefficient(shiny, 1.0f);
    ASSERT_FLOAT_EQ(RwMaterialGetEnvMapCoefficient(shiny), 1.0f);
    RwAtomicSetRenderCallBack(atomics[0], countingRender);
    ASSERT_EQ(stage.savedAtomicRender, nullptr);

    RwClumpForAllAtomics(bodies[0], player::PlayerInstallEnvMapRenderCB, nullptr);
    EXPECT_EQ(stage.savedAtomicRender, countingRender);
    EXPECT_EQ(RwAtomicGetRenderCallBack(atomics[0]), player::PlayerEnvMapRender);
    // A second body keeps what the first one saved.
    RwClumpForAllAtomics(bodies[1], player::PlayerInstallEnvMapRenderCB, nullptr);
    EXPECT_EQ(stage.savedAtomicRender, countingRender);
    // Installed twice on the same atomic, it never draws with itself.
    RwClumpForAllAtomics(bodies[0], player::PlayerInstallEnvMapRenderCB, nullptr);
    EXPECT_EQ(stage.savedAtomicRender, countingRender);

    // Counting starts after all three installs, so the total of 2 is one draw per atomic.
    drawn = 0;
    RwAtomicRender(atomics[0]);
    RwAtomicRender(atomics[1]);
    EXPECT_EQ(drawn, 2);
    // This atomic was installed twice and drawn once, yet 1.0 was halved a single time; a second
    // halving would give 0.25.
    EXPECT_FLOAT_EQ(RwMaterialGetEnvMapCoefficient(shiny), 0.5f);
    // A material without an effect keeps none.
    EXPECT_EQ(RwMaterialGetEffectType(firstMaterial(atomics[1])), rwMATFXEFFECTNULL);
    for (RwClump* clump : bodies)
        RwClumpDestroy(clump);
}

TEST_F(Offered, AnAttackerCloseByFacingThePlayerKnocksItBackByWhereItStands)
{
    MainChar* p = makePlayer(101, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    // Taken once while the player stands at the origin; every attacker is placed relative to it,
    // and each case puts the player back there.
    const RwV3d ground = p->groundPosition;
    const struct
    {
        const char* what;
        RwInt32 kind;
        RwV3d offset; // from the player's feet
        RwV3d facing;
        RwInt32 immunity;
        RwInt32 attacking;
        // 51 is the answer to a hit from ahead and 55 to one from behind; 0 means the hit was not
        // taken.
        RwInt32 state; // expected
    } cases[] = {
        {"ahead, facing the player", 1, {0, 0, 10}, {0, 0, -1}, 0, 0, 51},
        {"behind, facing the player", 1, {0, 0, -10}, {0, 0, 1}, 0, 0, 55},
        {"just out of reach", 1, {0, 0, 25}, {0, 0, -1}, 0, 0, 0},
        {"looking aside", 1, {0, 0, 10}, {1, 0, 0}, 0, 0, 0},
        {"another attack kind", 2, {0, 0, 10}, {0, 0, -1}, 0, 0, 0},
        {"the player protected", 1, {0, 0, 10}, {0, 0, -1}, 3, 0, 0},
        {"the player attacking", 1, {0, 0, 10}, {0, 0, -1}, 0, 1, 0},
        {"on the player's very spot", 1, {0, 0, 0}, {0, 0, -1}, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        // All cases share one player, so position, protection, attack request and knockback are
        // set anew each time. Otherwise the immunity of 3 in one row would also shield the player
        // in the next.
        placeAt({0, 0, 0});
        p->immunityMode = c.immunity;
        p->attackRequest = c.attacking;
        p->knockback = {0, 0, 0};
        EnemyProperties attacker;
        attacker.Int(EnemyWord::AttackKind) = c.kind;
        attacker.SetV3d(EnemyWord::Position,
                        {ground.x + c.offset.x, ground.y + c.offset.y, ground.z + c.offset.z});
        attacker.SetV3d(EnemyWord::Forward, c.facing);
        // The result is 1 even for hits that are not taken, so only the state and the knockback
        // tell the cases apart.
        EXPECT_EQ(p->ReactToHitByFacing(&attacker), 1) << c.what;
        EXPECT_EQ(p->state, c.state) << c.what;
        // A hit that lands pushes along the attacker's facing: from ahead at z = 10 it looks along
        // -z and the knockback z is -1, from behind it is +1. A refused hit leaves the zero set
        // above.
        const RwV3d pushed = c.state != 0 ? c.facing : RwV3d{0, 0, 0};
        EXPECT_FLOAT_EQ(p->knockback.z, pushed.z) << c.what;
    }
}

TEST_F(Offered, TheBodyReturnsToWhereItWasLastPlaced)
{
    MainChar* p = makePlayer(101, {30, 0, -40});
    ASSERT_NE(p, nullptr);
    const RwV3d away{200, 5, 100};
    // Post-concatenation adds the offset in world axes, so x goes from 30 to about 230, well over
    // the 100 checked next.
    RwFrameTranslate(p->frame, &away, rwCOMBINEPOSTCONCAT);
    ASSERT_GT(std::fabs(feet().x - 30.0f), 100.0f);
    p->ReturnToRespawnPoint();
    EXPECT_FLOAT_EQ(feet().x, p->respawnPoint.x);
    EXPECT_FLOAT_EQ(feet().y, p->respawnPoint.y);
    // Compared with the z given to makePlayer, not with respawnPoint, which ties the return to the
    // original placement; the shift alone would have left z near 60.
    EXPECT_FLOAT_EQ(feet().z, -40.0f);
}

} // namespace
} // namespace playertest
