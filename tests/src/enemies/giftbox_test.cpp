// The gift box a follower carries, knocked off onto a floor made here: it
// rises, falls back under gravity, and on landing turns into a one-coin item
// that an item-manager double records; a vertical knock moves nothing.
#include "src/enemies/MOExtraProc.h"

#include "src/common/objectservices.h"
#include "src/enemies/smallenemy.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "tests/src/enemies/enemyworld.h"
#include "tests/support/collisionworld.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
RwClump* boxModel(const char*)
{
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    return clump;
}

class GiftBox : public CollisionWorldTest
{
protected:
    void SetUp() override
    {
        CollisionWorldTest::SetUp();
        std::vector<worldbytes::Triangle> floor;
        worldbytes::quad(floor, {-200, 0, -200}, {0, 0, 400}, {400, 0, 0});
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(floor, 4));
        SetItemManager(&items);
        SetAttachmentModelLoader(boxModel);
        owner.UpdateFrameTime(0.02f);
        box.Load(nullptr);
        box.Bind(&owner);
        const RwV3d start{0, 30, 0};
        RwFrameTranslate(RwClumpGetFrame(box.box), &start, rwCOMBINEREPLACE);
    }
    void TearDown() override
    {
        box.Release();
        SetAttachmentModelLoader(nullptr);
        SetItemManager(nullptr);
        CollisionWorldTest::TearDown();
    }

    enemyworld::Items items;
    SmallEnemyObject owner; // not set up: only its frame time is read
    MOExtraProcGiftBox box;
};
} // namespace

TEST_F(GiftBox, AKnockedBoxFallsAndBecomesACoinWhereItLands)
{
    box.Knock(1, 0, 0);
    EXPECT_EQ(box.phase, 1);
    RwReal highest = 0.0f;
    int frames = 0;
    while (box.phase == 1 && frames < 500)
    {
        box.Update();
        highest = std::max(highest, box.boxMatrix->pos.y);
        ++frames;
    }
    ASSERT_EQ(box.phase, 2) << "it lands";
    // Speed 150 at 40 degrees under 300 per second squared: 15.5 up, less
    // the half step the frames lose.
    EXPECT_NEAR(highest, 30.0f + 14.5f, 1.0f);
    ASSERT_EQ(items.spawned.size(), 1u);
    ASSERT_EQ(items.places.size(), 1u) << "at a place";
    EXPECT_EQ(items.places[0].id, 309);
    EXPECT_GT(items.places[0].at.x, 20.0f) << "thrown along the knock";
    EXPECT_LT(items.places[0].at.y, 12.0f) << "on the floor, within the box's radius";
    EXPECT_EQ(box.visible, 0);
    box.Update();
    EXPECT_EQ(items.spawned.size(), 1u) << "landed once";
}

TEST_F(GiftBox, AVerticalKnockLeavesTheBoxWhereItIs)
{
    box.Knock(0, 1, 0);
    EXPECT_EQ(box.phase, 1) << "it no longer follows its owner";
    for (int i = 0; i < 20; ++i)
        box.Update();
    EXPECT_FLOAT_EQ(box.boxMatrix->pos.y, 30.0f);
    EXPECT_TRUE(items.spawned.empty());
}
