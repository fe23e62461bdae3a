/*
 * Drives the linked list through its cursor, then the global shadow receiver list, which is walked
 * the same way. Append answers the new count, while RemoveCurrent moves the cursor to the
 * following node and answers the previous one, or null when the head went. The receiver list is
 * global state: its test expects none to exist at the start and destroys it at the end.
 */
#include "src/services/linkedlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Only the addresses serve, as distinct data pointers; the ints are never read.
int items[6];

// Follows the next links from the head, so the cursor stays where the case left it.
std::vector<void*> contents(LinkedList& l)
{
    std::vector<void*> out;
    for (LinkedListNode* n = l.GetHead(); n != nullptr; n = n->next)
        out.push_back(n->data);
    return out;
}
} // namespace

TEST(LinkedList, AppendRewindAndWalk)
{
    LinkedList l;
    EXPECT_EQ(l.GetCurrent(), nullptr);
    l.Next();
    EXPECT_EQ(l.RemoveCurrent(), nullptr);
    EXPECT_EQ(l.Append(&items[0]), 1);
    EXPECT_EQ(l.GetHead(), l.GetTail());
    // Appending with the cursor at the end leaves it there.
    EXPECT_EQ(l.GetCurrent(), nullptr);
    EXPECT_EQ(l.Append(&items[1]), 2);
    EXPECT_EQ(l.Rewind(), l.GetHead());
    EXPECT_EQ(l.GetCurrent(), &items[0]);
    l.Next();
    EXPECT_EQ(l.GetCurrent(), &items[1]);
    l.Next();
    EXPECT_EQ(l.GetCurrent(), nullptr);
}

TEST(LinkedList, RemoveCurrentAtHeadMiddleTailAndAlone)
{
    LinkedList l;
    l.Append(&items[0]);
    l.Rewind();
    EXPECT_EQ(l.RemoveCurrent(), nullptr);
    EXPECT_EQ(l.GetHead(), nullptr);
    EXPECT_EQ(l.GetTail(), nullptr);
    EXPECT_EQ(l.GetCursor(), nullptr);
    EXPECT_EQ(l.GetCount(), 0);

    for (int i = 0; i < 4; ++i)
        l.Append(&items[i]);
    l.Rewind();
    EXPECT_EQ(l.RemoveCurrent(), nullptr); // the head: the second node leads
    EXPECT_EQ(l.GetHead()->data, &items[1]);
    EXPECT_EQ(l.GetCurrent(), &items[1]);
    l.Next();
    // The cursor is on items[2]; removing it answers the node of items[1] and leaves the cursor on
    // items[3].
    LinkedListNode* prev = l.RemoveCurrent(); // the middle
    ASSERT_NE(prev, nullptr);
    EXPECT_EQ(prev->data, &items[1]);
    EXPECT_EQ(l.GetCurrent(), &items[3]);
    EXPECT_EQ(l.RemoveCurrent(), prev); // the tail: previous becomes the tail
    EXPECT_EQ(l.GetTail(), prev);
    EXPECT_EQ(l.GetCurrent(), nullptr);
    EXPECT_EQ(l.Append(&items[5]), 2);
    EXPECT_EQ(contents(l), (std::vector<void*>{&items[1], &items[5]}));
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.GetHead(), nullptr);
    l.Clear();
}

TEST(ShadowReceiverList, AddRemoveWalkAndDestroy)
{
    EXPECT_EQ(AddShadowReceiver(&items[0], 1, 0), 0); // no list yet
    CreateShadowReceiverList();
    LinkedList* list = GetShadowReceiverList();
    CreateShadowReceiverList(); // a second call keeps the list
    EXPECT_EQ(GetShadowReceiverList(), list);
    EXPECT_EQ(AddShadowReceiver(&items[0], 1, 0), 1);
    EXPECT_EQ(AddShadowReceiver(&items[1], 0, 0), 2);
    EXPECT_EQ(AddShadowReceiver(&items[2], 0, 0), 3);
    // RemoveCurrent answers null for a removed head as well, so the count below is what shows that
    // nothing left the list.
    EXPECT_EQ(RemoveShadowReceiver(&items[4]), nullptr);
    EXPECT_EQ(list->GetCount(), 3);
    LinkedListNode* prev = RemoveShadowReceiver(&items[1]);
    ASSERT_NE(prev, nullptr);
    EXPECT_EQ(static_cast<ShadowReceiver*>(prev->data)->object, &items[0]);
    EXPECT_EQ(list->GetCount(), 2);

    std::vector<std::pair<void*, RwInt32>> seen;
    // The walk needs the cursor at the head; the null receiver past the tail ends the loop.
    RewindShadowReceivers();
    while (ShadowReceiver* r = GetShadowReceiver())
    {
        seen.emplace_back(r->object, r->isWorld);
        NextShadowReceiver();
    }
    EXPECT_EQ(seen, (std::vector<std::pair<void*, RwInt32>>{{&items[0], 1}, {&items[2], 0}}));
    DestroyShadowReceiverList();
    EXPECT_EQ(GetShadowReceiverList(), nullptr);
    EXPECT_EQ(GetShadowReceiver(), nullptr);
    DestroyShadowReceiverList();
}
