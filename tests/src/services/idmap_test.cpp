/*
 * Exercises a map from unsigned 32-bit keys to pointers that keeps its entries in packed slots,
 * allocated in blocks of a hundred, and orders them through a red-black tree. Insert and Remove
 * both return the resulting entry count, and First and Next move a cursor held in the map. The
 * tests compare this behaviour with fixed cases and with std::map, and use the tree's own Check to
 * confirm that its structure stays valid.
 */
#include "src/services/idmap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace
{
// Makes a recognisable pointer value that is compared but never dereferenced. Callers pass nonzero
// numbers, because null means "not found" or "end of walk".
void* tag(std::uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// Restarts the map's cursor and leaves it at the end, so a walk already in progress is lost.
std::vector<std::uint32_t> walkKeys(IdMap& m)
{
    std::vector<std::uint32_t> keys;
    for (void* v = m.First(); v != nullptr; v = m.Next())
        keys.push_back(m.GetKey());
    return keys;
}
} // namespace

TEST(IdMap, WalksInUnsignedKeyOrder)
{
    IdMap m;
    EXPECT_EQ(m.First(), nullptr);
    EXPECT_EQ(m.Insert(5, tag(50)), 1);
    EXPECT_EQ(m.Insert(3, tag(30)), 2);
    // Read as signed, this key would be -1 and come first; here it has to come last.
    EXPECT_EQ(m.Insert(0xFFFFFFFFu, tag(99)), 3);
    EXPECT_EQ(m.Insert(1, tag(10)), 4);
    EXPECT_EQ(m.First(), tag(10));
    EXPECT_EQ(m.Next(), tag(30));
    EXPECT_EQ(m.GetCurrent(), tag(30));
    EXPECT_EQ(m.IsAtEnd(), 0);
    EXPECT_EQ(walkKeys(m), (std::vector<std::uint32_t>{1, 3, 5, 0xFFFFFFFFu}));
    m.First();
    for (int i = 0; i < 3; ++i)
        m.Next();
    // The end is reported while the cursor stands on the last of the four entries, before Next has
    // returned null.
    EXPECT_EQ(m.IsAtEnd(), 1);
    EXPECT_EQ(m.Next(), nullptr);
}

TEST(IdMap, DuplicateKeyKeepsTheFirstValueAndNoSlot)
{
    IdMap m;
    m.Insert(7, tag(1));
    // The returned count stays at 1, which is how a caller can tell that nothing was added.
    EXPECT_EQ(m.Insert(7, tag(2)), 1);
    EXPECT_EQ(m.Find(7), tag(1));
    EXPECT_EQ(m.GetCount(), 1u);
    EXPECT_EQ(m.Find(8), nullptr);
    EXPECT_EQ(m.Remove(8), 1);
}

TEST(IdMap, BlocksOfAHundredAndClear)
{
    IdMap m;
    for (std::uint32_t k = 0; k < 100; ++k)
        m.Insert(k, tag(k + 1));
    EXPECT_EQ(m.GetBlockCount(), 1u);
    // Entry 101 no longer fits the first block, so capacity goes from 100 to 200.
    m.Insert(1000, tag(1));
    EXPECT_EQ(m.GetBlockCount(), 2u);
    EXPECT_EQ(m.GetCapacity(), 200u);
    m.Clear();
    EXPECT_EQ(m.GetBlockCount(), 0u);
    EXPECT_EQ(m.GetCapacity(), 0u);
    EXPECT_EQ(m.GetCount(), 0u);
    EXPECT_EQ(m.First(), nullptr);
    // More than twenty blocks: the table grows.
    for (std::uint32_t k = 0; k < 2500; ++k)
        m.Insert(k * 7919u, tag(k + 1));
    EXPECT_EQ(m.GetCount(), 2500u);
    EXPECT_EQ(m.GetBlockCount(), 25u);
    EXPECT_EQ(m.Find(2499u * 7919u), tag(2500));
    EXPECT_EQ(m.GetTree().Check(), 1);
}

TEST(IdMap, RemovalKeepsSlotsPacked)
{
    IdMap m;
    m.Insert(10, tag(1));
    m.Insert(20, tag(2));
    m.Insert(30, tag(3));
    // The last slot fills the gap, so key 30 moves from slot 2 to slot 0 and the tree must follow
    // it. Slot positions are therefore not stable across removals.
    EXPECT_EQ(m.Remove(10), 2);
    EXPECT_EQ(m.GetSlot(0)->key, 30u);
    EXPECT_EQ(m.GetSlot(1)->key, 20u);
    EXPECT_EQ(m.Find(20), tag(2));
    EXPECT_EQ(m.Find(30), tag(3));
    EXPECT_EQ(m.Remove(20), 1); // the last slot: nothing moves
    EXPECT_EQ(m.GetSlot(0)->key, 30u);
    EXPECT_EQ(m.Find(30), tag(3));
    EXPECT_EQ(m.GetTree().Check(), 1);
}

TEST(IdMap, RandomRunsAgreeWithAnOrderedMap)
{
    std::mt19937 rng(1234);
    for (int run = 0; run < 20; ++run)
    {
        IdMap m;
        std::map<std::uint32_t, void*> ref;
        // A span of 64 makes repeated keys and successful removals frequent; 4096 lets the tree
        // grow larger.
        const std::uint32_t span = run % 2 == 0 ? 64u : 4096u;
        for (int step = 0; step < 3000; ++step)
        {
            std::uint32_t key = rng() % span;
            if (run % 4 == 3) key ^= 0x80000000u; // keys on both sides of the sign bit
            if (rng() % 3 != 0)
            {
                void* v = tag(rng() | 1u);
                m.Insert(key, v);
                // emplace keeps the first value of a repeated key, matching Insert; plain
                // assignment would make the two maps disagree.
                ref.emplace(key, v);
            }
            else
            {
                m.Remove(key);
                ref.erase(key);
            }
            ASSERT_EQ(m.GetTree().Check(), 1) << run << " " << step;
            ASSERT_EQ(m.GetCount(), ref.size());
            ASSERT_EQ(m.GetUsed(), static_cast<int>(ref.size()));
        }
        std::vector<std::uint32_t> want;
        for (const auto& [k, v] : ref)
        {
            want.push_back(k);
            EXPECT_EQ(m.Find(k), v);
        }
        EXPECT_EQ(walkKeys(m), want);
        // Checks from the slot side that the tree leads back to the same entry after all the
        // moves.
        for (int i = 0; i < m.GetUsed(); ++i)
            EXPECT_EQ(m.Find(m.GetSlot(i)->key), m.GetSlot(i)->value);
    }
}

TEST(IdTree, CheckCatchesBrokenTreesAndBlackDepthCounts)
{
    IdMap m;
    for (std::uint32_t k : {4u, 2u, 6u, 1u, 3u, 5u, 7u, 8u})
        m.Insert(k, tag(k));
    const IdTree& t = m.GetTree();
    ASSERT_EQ(t.Check(), 1);
    // The count of black nodes runs from the root down to the key and includes the root, hence 1
    // here and 0 for an empty tree.
    EXPECT_EQ(t.BlackDepth(t.root->key), 1);
    EXPECT_GE(t.BlackDepth(8), 2);
    IdTree empty;
    EXPECT_EQ(empty.BlackDepth(1), 0);
    EXPECT_EQ(empty.Check(), 1);

    // A red root, then a red child under a red parent, are refused.
    IdNode* root = t.root;
    // The tree is damaged directly and repaired before the next kind of damage, so that a refusal
    // can be traced to one cause.
    root->colour = IdTree::Red;
    EXPECT_EQ(t.Check(), 0);
    root->colour = IdTree::Black;
    IdNode* n8 = const_cast<IdNode*>(t.FindNode(8));
    const std::uint32_t parentColour = n8->parent->colour;
    n8->parent->colour = IdTree::Red;
    n8->colour = IdTree::Red;
    EXPECT_EQ(t.Check(), 0);
    // Node 8 stays red; the final Check accepts the tree with it that way.
    n8->parent->colour = parentColour;
    // A broken parent link.
    IdNode* saved = n8->parent;
    // The root does not hold 8 as a child, so the upward link no longer matches the downward one.
    n8->parent = root;
    EXPECT_EQ(t.Check(), 0);
    n8->parent = saved;
    EXPECT_EQ(t.Check(), 1);
    EXPECT_EQ(IdTree::Prev(const_cast<IdNode*>(t.FindNode(5)))->key, 4u);
}
