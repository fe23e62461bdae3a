// The character size tables, the collision proxy, the attack-frame search and
// the clump morph utilities.
#include "src/effects/CharacterSizes.h"

#include "engine/plugins/morphtargets.h"
#include "engine/world/rpuserdata.h"
#include "src/services/collisionregistry.h"
#include "tests/src/effects/visualsfixture.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CharacterSizes, EveryKindHasItsRadiusAndHeight)
{
    struct Case
    {
        RwInt32 kind;
        RwReal radius, height;
    };
    // Kinds 100 to 125 have sizes. 99 and 126 sit one step outside each end, so a range check that
    // is off by one fails here, and -5 and 1000000 check that far-off kinds give 0 as well.
    const Case cases[] = {
        {100, 6, 13},
        {101, 6, 20},
        {102, 8, 23},
        {103, 6, 15.5f},
        {104, 6, 18},
        {105, 7, 24.5f},
        {106, 7, 25},
        {107, 9, 23},
        {108, 9, 24},
        {109, 9, 17.5f},
        {110, 8, 15},
        {111, 6, 20},
        {112, 7, 23},
        {113, 9, 21},
        {114, 7, 20},
        {115, 6, 10},
        {116, 7, 20},
        {117, 9, 19},
        {118, 8, 22},
        {119, 7, 20},
        {120, 5, 15},
        {121, 21, 20},
        {122, 6, 18},
        {123, 8, 23},
        {124, 8, 23},
        // The first action character as a home-stage partner: its own size,
        // not a read past the table.
        {125, 6, 20},
        // No character: nothing.
        {99, 0, 0},
        {126, 0, 0},
        {0, 0, 0},
        {-5, 0, 0},
        {1000000, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(GetCharacterRadius(c.kind), c.radius) << c.kind;
        EXPECT_FLOAT_EQ(GetCharacterHeight(c.kind), c.height) << c.kind;
    }
}

TEST(CharacterSizes, CollisionProxyStandsInTheRegistryUnderItsType)
{
    CollisionRegistry registry;
    SetCollisionRegistry(&registry);
    // The registry keeps the address of this position, not a copy, so it is declared outside the
    // inner block and outlives both registrations.
    RwV3d at{1, 2, 3};
    {
        CollisionProxy proxy;
        proxy.Register(nullptr, &at);
        const CollisionList& list = registry.lists[CollisionRegistry::ListForType(227)];
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(list.objects[0], &proxy);
        EXPECT_EQ(list.positions[0], &at);
        proxy.Unregister();
        EXPECT_EQ(list.count, 0);
        // Registered again and left so on purpose: only the destructor can take this entry out,
        // and the count of 0 after the block shows that it does.
        proxy.Register(nullptr, &at);
    } // gone with the proxy: no dangling entry
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(227)].count, 0);
    // The registry is a local of this test, so the global pointer must be cleared before it goes.
    SetCollisionRegistry(nullptr);
}

class ClumpUtilities : public VisualsTest
{
};

TEST_F(ClumpUtilities, AttackFrameIsFoundByItsExactLabel)
{
    RwFrame* frame = RwFrameCreate();
    RwFrame* found = nullptr;
    // The return value works like that of a frame callback: the frame itself means go on
    // searching, null means found, with the result stored through the second argument.
    EXPECT_EQ(FindAttackFrame(frame, &found), frame); // no user data
    // User data lives in plugin memory inside the frame, at this offset. A negative offset would
    // mean the plugin is not attached, and the pointer made below would be wrong.
    const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
    ASSERT_GE(offset, 0);
    auto* data = reinterpret_cast<RwUserDataExtension*>(reinterpret_cast<RwUInt8*>(frame) + offset);
    char label[] = "Attack";
    char* strings[1] = {label};
    RwUserDataArray array{nullptr, rwUSERDATASTRING, 1, strings};
    // The array and its strings are on the stack. The saved extension is put back before the frame
    // is destroyed, so that the plugin never tries to free them.
    const RwUserDataExtension saved = *data;
    *data = RwUserDataExtension{1, &array};
    EXPECT_EQ(FindAttackFrame(frame, &found), frame); // letter case counts
    EXPECT_EQ(found, nullptr);
    // The array points at this buffer, so rewriting it changes the label in place. Both words have
    // the same length, so the copy fits.
    std::strcpy(label, "attack");
    EXPECT_EQ(FindAttackFrame(frame, &found), nullptr);
    EXPECT_EQ(found, frame);
    *data = saved;
    RwFrameDestroy(frame);
}

TEST_F(ClumpUtilities, MorphKeysLoopBackToTheFirstTarget)
{
    RwClump* clump = makeBox({0, 0, 0}, 1.0f, {{255, 255, 255, 255}});
    RwAtomic* atomic = firstAtomic(clump);
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    // The box starts with one morph target. Two more make the indices 0, 1 and 2 that the keys
    // below refer to.
    ASSERT_NE(RwGeometryAddMorphTargets(g, 2), -1);

    // Key i runs from target i to target i + 1 and lasts durations[i + 1]; the last key returns to
    // target 0. Three entries therefore make two keys of 0.5 and 0.25 s, and the 9.0 must not
    // appear in either.
    const RwReal durations[3] = {9.0f, 0.5f, 0.25f};
    const RwInt32 targets[3] = {0, 1, 2};
    ASSERT_EQ(SetupClumpMorphKeys(clump, {3, durations, targets}), 1);
    ASSERT_EQ(RwGeometryGetNumMorphKeys(g), 2);
    const RwMorphKey* k0 = RwGeometryGetMorphKey(g, 0);
    const RwMorphKey* k1 = RwGeometryGetMorphKey(g, 1);
    EXPECT_EQ(k0->startMorphTarget, 0);
    EXPECT_EQ(k0->endMorphTarget, 1);
    EXPECT_FLOAT_EQ(k0->duration, 0.5f);
    EXPECT_EQ(k1->startMorphTarget, 1);
    EXPECT_EQ(k1->endMorphTarget, 0);
    EXPECT_FLOAT_EQ(k1->duration, 0.25f);
    EXPECT_EQ(RwAtomicGetMorphKey(atomic), 0);
    // Key 0 lasts 0.5 s, so 0.6 s carries the atomic 0.1 s into key 1.
    AddClumpMorphTime(clump, 0.6f);
    EXPECT_EQ(RwAtomicGetMorphKey(atomic), 1);
    SetClumpMorphKey(clump, 0);
    SetClumpMorphTime(clump, 0.25f);
    EXPECT_EQ(RwAtomicGetMorphKey(atomic), 0);
    EXPECT_NEAR(RwAtomicGetMorphPosition(atomic), 0.25f, 1e-5f);

    // One target (or none) cannot loop: one still key instead of a key the
    // sequence does not have.
    ASSERT_EQ(SetupClumpMorphKeys(clump, {1, durations, targets}), 1);
    ASSERT_EQ(RwGeometryGetNumMorphKeys(g), 1);
    EXPECT_EQ(RwGeometryGetMorphKey(g, 0)->endMorphTarget, 0);
    EXPECT_FLOAT_EQ(RwGeometryGetMorphKey(g, 0)->duration, 1.0f);
}
