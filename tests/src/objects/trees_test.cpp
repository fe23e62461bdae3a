// The apple tree, the dry tree and the fire hydrant on a small stage: blows
// drop apples that the player eats by walking up to them, fell the dry tree
// with its event, and set the hydrant spouting at the small enemies near it.
#include "src/objects/AppleTree.h"

#include "tests/src/objects/kindsworld.h"

#include <algorithm>

namespace trees_test {

namespace
{
using namespace kindstest;
using objects::AppleTree;
using objects::DryTree;
using objects::FireHydrant;

class Trees : public KindsWorld
{
protected:
    // Apples 1 and 2 hang 20 to the side of the tree; the model lacks the
    // third, which then falls at the tree itself.
    Testable<AppleTree>* appleTree(RwV3d at)
    {
        RwClump* model = animatedModel();
        addNamedFrame(model, "apple1", {20, 30, 0}, "3dsmax User Properties");
        addNamedFrame(model, "apple2", {-20, 30, 0}, "3dsmax User Properties");
        // Not an apple: the name must match in letter case, in that array.
        addNamedFrame(model, "Apple3", {0, 30, 20}, "3dsmax User Properties");
        addNamedFrame(model, "apple3", {0, 30, 20}, "other");
        RwFrame* root = RwClumpGetFrame(model);
        // Atomics show which frames are apples.
        RwFrame* child = root->child;
        while (child != nullptr)
        {
            animfigure::addAtomic(model, child);
            child = child->next;
        }
        return make<AppleTree>(at, 0, model, {0, 0, 1}, true);
    }
};

TEST_F(Trees, EachBlowDropsOneAppleThatThePlayerEatsByWalkingUpToIt)
{
    Testable<AppleTree>* tree = appleTree({0, 0, 40});
    ASSERT_NE(tree->GetAppleFrame(0), nullptr);
    ASSERT_NE(tree->GetAppleFrame(1), nullptr);
    EXPECT_EQ(tree->GetAppleFrame(2), nullptr);
    EXPECT_EQ(tree->CanShowPrompt(), 1);

    tree->OnMessage(Message::AttackMove1, 101, &hero, 0);
    EXPECT_EQ(tree->GetAnimController()->GetClip(), 1);
    EXPECT_EQ(tree->IsBusy(), 1);
    EXPECT_EQ(tree->GetFallingApple(), 0);
    EXPECT_EQ(sounds.count(309), 1);
    EXPECT_EQ(sounds.vibrations, std::vector<RwInt32>{2});
    tree->UpdateDistance();
    EXPECT_FLOAT_EQ(tree->GetDistance(), 1000.0f);
    EXPECT_EQ(tree->CanShowPrompt(), 0);

    // It lands after two thirds of a second, at the apple's frame.
    run(tree, 0.1f, 6);
    EXPECT_EQ(sounds.count(307), 0);
    run(tree, 0.1f, 1);
    ASSERT_EQ(sounds.count(307), 1);
    expectNear(sounds.played.back().at, {20, 30, 40});
    // The clip ends; the apple waits. A blow now drops nothing.
    run(tree, 0.1f, 4);
    EXPECT_EQ(tree->IsBusy(), 0);
    tree->OnMessage(Message::AttackMove16, 101, &hero, 0);
    EXPECT_EQ(tree->GetDroppedCount(), 1);

    // Walking within 10 of the apple (across, not up) eats it.
    hero.place({9, 0, 40});
    run(tree, 0.016f, 1);
    EXPECT_EQ(hero.count(Message::HealingTaken), 0);
    hero.place({19, -50, 40});
    run(tree, 0.016f, 1);
    ASSERT_EQ(hero.count(Message::HealingTaken), 1);
    EXPECT_EQ(hero.received.back().senderType, 204);
    EXPECT_EQ(hero.received.back().param, 0);
    EXPECT_EQ(tree->GetAnimController()->GetClip(), 3);
    EXPECT_EQ(tree->GetFallingApple(), -1);
    EXPECT_EQ(tree->CanShowPrompt(), 1);

    // The second apple by a hit, the third (missing from the model) at the
    // tree; it can be eaten while it still falls.
    tree->OnMessage(Message::Hit, 601, nullptr, 0);
    EXPECT_EQ(tree->GetAnimController()->GetClip(), 4);
    run(tree, 0.3f, 1);
    hero.place({-20, 0, 40});
    run(tree, 0.016f, 1);
    EXPECT_EQ(hero.count(Message::HealingTaken), 2);
    tree->OnMessage(25, 101, &hero, 0);
    EXPECT_EQ(tree->GetAnimController()->GetClip(), 7);
    hero.place({0, 0, 35});
    run(tree, 0.016f, 1);
    EXPECT_EQ(hero.count(Message::HealingTaken), 3);
    EXPECT_EQ(tree->GetAnimController()->GetClip(), 9);

    // The fourth blow does nothing and the tree stays unselectable.
    sounds.played.clear();
    tree->OnMessage(Message::AttackMove1, 101, &hero, 0);
    EXPECT_EQ(sounds.played.size(), 0u);
    tree->UpdateDistance();
    EXPECT_FLOAT_EQ(tree->GetDistance(), 1000.0f);
    EXPECT_EQ(tree->CanShowPrompt(), 0);
}

TEST_F(Trees, OnlyAttacksAndHitsShakeAnAppleTreeAndNoMessageTurnsIt)
{
    Testable<AppleTree>* tree = appleTree({0, 0, 40});
    RwReal angle = 30.0f;
    for (RwInt32 message : {2, 3, 4, 5, 23, 1002, Message::TurnOrReturn})
        tree->OnMessage(message, 101, &hero, reinterpret_cast<GameMessageParam>(&angle));
    EXPECT_EQ(tree->GetDroppedCount(), 0);
    EXPECT_FLOAT_EQ(angle, 30.0f);
    expectNear(positionOf(tree), {0, 0, 40});
}

TEST_F(Trees, ADryTreeFallsAfterFiveLightOrTwoHeavyBlowsAndRunsItsEvent)
{
    struct Case
    {
        std::vector<RwInt32> blows;
        RwInt32 hitPointsLeft;
        std::uint16_t event;
    };
    const Case cases[] = {
        {{1, 17, Message::Hit, 1, 1}, 0, 12},
        {{16, 20}, -1, 13},
        {{22, 1}, 1, 14},
        {{25, 21}, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blows.size());
        events.run.clear();
        outlets.played.clear();
        sounds.played.clear();
        Testable<DryTree>* tree =
            make<DryTree>({0, 0, 60}, reinterpret_cast<std::intptr_t>(&c.event), animatedModel(),
                          {0, 0, 1}, true);
        EXPECT_EQ(registered(206), 1);
        for (RwInt32 blow : c.blows)
        {
            tree->OnMessage(blow, 101, &hero, 0);
            EXPECT_EQ(tree->GetState(), 6);
            // A blow during the reaction does nothing.
            tree->OnMessage(blow, 101, &hero, 0);
            run(tree, 0.1f, 11);
        }
        EXPECT_EQ(tree->GetHitPoints(), c.hitPointsLeft);
        if (c.hitPointsLeft > 0)
        {
            EXPECT_EQ(tree->GetState(), 0);
            EXPECT_TRUE(events.run.empty());
            registry.Unregister(tree, 0);
            continue;
        }
        // The fall: clip 2 with its sound, the trunk's landing after 1.63 s.
        EXPECT_EQ(tree->GetAnimController()->GetClip(), 2);
        EXPECT_EQ(sounds.count(511), 1);
        run(tree, 0.1f, 10);
        EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 510), 1);
        EXPECT_EQ(sounds.vibrations.back(), 8);
        EXPECT_EQ(tree->GetState(), 4);
        EXPECT_EQ(registered(206), 0);
        EXPECT_EQ(events.run,
                  c.event != 0 ? std::vector<RwInt32>{c.event} : std::vector<RwInt32>{});
        EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 0),
                  static_cast<long>(c.blows.size()));
    }
}

TEST_F(Trees, TheHydrantSpoutsOnlyFromAttackFourAndPushesTheEnemiesNearIt)
{
    FireHydrant* hydrant = make<FireHydrant>({0, 0, 40});
    Bystander* near = stand(1, {20, 0, 40});
    Bystander* far = stand(1, {60, 0, 40});
    Bystander* crate = stand(211, {5, 0, 40});
    for (RwInt32 message : {1, 5, 16, Message::Hit})
        hydrant->OnMessage(message, 101, &hero, 0);
    EXPECT_EQ(hydrant->GetState(), 0);
    run(hydrant, 0.1f, 5);
    EXPECT_EQ(near->count(Message::ObjectContact), 0);

    hydrant->OnMessage(Message::RestingOn, 211, nullptr, 0);
    EXPECT_EQ(hydrant->GetState(), 2);
    ASSERT_EQ(outlets.played, std::vector<RwInt32>{302});
    expectNear(outlets.playedAt[0], {0, 0, 40});
    hydrant->OnMessage(Message::RestingOn, 211, nullptr, 0);
    EXPECT_EQ(outlets.played.size(), 1u);

    run(hydrant, 0.1f, 2);
    EXPECT_EQ(near->count(Message::ObjectContact), 0);
    run(hydrant, 0.1f, 3);
    EXPECT_EQ(near->count(Message::ObjectContact), 3);
    EXPECT_EQ(near->received.back().senderType, 209);
    expectNear(*reinterpret_cast<RwV3d*>(near->received.back().param), {0, 0, 40});
    EXPECT_EQ(far->count(Message::ObjectContact), 0);
    EXPECT_EQ(crate->count(Message::ObjectContact), 0);
}

} // namespace
}  // namespace trees_test
