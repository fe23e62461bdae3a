// The game's one list container: a singly linked list of untyped data
// pointers with a built-in cursor, so that an owner can walk its items and
// remove the current one in the same loop. The list owns its nodes, never the
// data. Also the global list of the models that shadows fall on.
#pragma once

#include "engine/core/rwtypes.h"

struct LinkedListNode
{
    void* data;
    LinkedListNode* next;
};

class LinkedList
{
public:
    LinkedList() = default;
    ~LinkedList() { Clear(); }
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    // Adds at the tail; the cursor stays where it is. Returns the new count.
    RwInt32 Append(void* data);
    LinkedListNode* Rewind();
    void* GetCurrent() const { return cursor_ != nullptr ? cursor_->data : nullptr; }
    void Next();
    // Unlinks and frees the cursor node (never its data); the cursor moves to
    // the next node. Returns the node before it, null at the end or at the head.
    LinkedListNode* RemoveCurrent();
    void Clear();

    LinkedListNode* GetHead() const { return head_; }
    LinkedListNode* GetTail() const { return tail_; }
    LinkedListNode* GetCursor() const { return cursor_; }
    LinkedListNode* GetPrevious() const { return previous_; }
    RwInt32 GetCount() const { return count_; }

private:
    LinkedListNode* head_ = nullptr;
    LinkedListNode* tail_ = nullptr;
    LinkedListNode* cursor_ = nullptr;
    LinkedListNode* previous_ = nullptr;
    RwInt32 count_ = 0;
};

// A model shadows are projected onto: the stage's world or a clump.
struct ShadowReceiver
{
    void* object;
    RwInt32 isWorld; // 1 for an RwWorld, 0 for an RwClump
    RwInt32 extra;
};

// One global list, null when there is none (outside the stages).
LinkedList* GetShadowReceiverList();
void CreateShadowReceiverList();
RwInt32 AddShadowReceiver(void* object, RwInt32 isWorld, RwInt32 extra);
LinkedListNode* RemoveShadowReceiver(void* object);
LinkedListNode* RewindShadowReceivers();
void NextShadowReceiver();
ShadowReceiver* GetShadowReceiver();
void DestroyShadowReceiverList();
