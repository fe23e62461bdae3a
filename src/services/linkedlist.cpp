/*
 * Keeps a pointer to the node before the cursor, which lets a singly linked list drop the current
 * node without a search. The free functions wrap one global list of heap-allocated ShadowReceiver
 * records; they free those records themselves and share the list's single cursor, so a removal
 * rewinds and moves a walk in progress. Until the list is created, adding returns 0 and the
 * walking functions do nothing or return null.
 */
#include "src/services/linkedlist.h"

RwInt32 LinkedList::Append(void* data)
{
    auto* node = new LinkedListNode{data, nullptr};
    if (tail_ != nullptr)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    return ++count_;
}

LinkedListNode* LinkedList::Rewind()
{
    cursor_ = head_;
    previous_ = nullptr;
    return head_;
}

void LinkedList::Next()
{
    if (cursor_ == nullptr) return;
    previous_ = cursor_;
    cursor_ = cursor_->next;
}

LinkedListNode* LinkedList::RemoveCurrent()
{
    if (cursor_ == nullptr) return nullptr;
    LinkedListNode* gone = cursor_;
    cursor_ = gone->next;
    if (gone == head_) head_ = cursor_;
    // Removing the last node left makes both ends null, so the next Append sets the head again.
    if (gone == tail_) tail_ = previous_;
    // previous_ stays put, so repeated removals work: with A, B, C and the cursor on B, A now
    // links to C and is still the node before the cursor.
    if (previous_ != nullptr) previous_->next = cursor_;
    delete gone;
    --count_;
    return previous_;
}

void LinkedList::Clear()
{
    for (LinkedListNode* at = head_; at != nullptr;)
    {
        LinkedListNode* next = at->next;
        delete at;
        at = next;
    }
    head_ = tail_ = cursor_ = previous_ = nullptr;
    count_ = 0;
}

namespace
{
LinkedList* receivers = nullptr;
}

LinkedList* GetShadowReceiverList()
{
    return receivers;
}

void CreateShadowReceiverList()
{
    if (receivers == nullptr) receivers = new LinkedList;
}

RwInt32 AddShadowReceiver(void* object, RwInt32 isWorld, RwInt32 extra)
{
    if (receivers == nullptr) return 0;
    return receivers->Append(new ShadowReceiver{object, isWorld, extra});
}

LinkedListNode* RemoveShadowReceiver(void* object)
{
    if (receivers == nullptr) return nullptr;
    receivers->Rewind();
    while (auto* r = static_cast<ShadowReceiver*>(receivers->GetCurrent()))
    {
        if (r->object == object)
        {
            // The record goes first, since RemoveCurrent frees the node and never reads its data.
            delete r;
            return receivers->RemoveCurrent();
        }
        receivers->Next();
    }
    return nullptr;
}

LinkedListNode* RewindShadowReceivers()
{
    return receivers != nullptr ? receivers->Rewind() : nullptr;
}

void NextShadowReceiver()
{
    if (receivers != nullptr) receivers->Next();
}

ShadowReceiver* GetShadowReceiver()
{
    return receivers != nullptr ? static_cast<ShadowReceiver*>(receivers->GetCurrent()) : nullptr;
}

void DestroyShadowReceiverList()
{
    if (receivers == nullptr) return;
    receivers->Rewind();
    while (auto* r = static_cast<ShadowReceiver*>(receivers->GetCurrent()))
    {
        delete r;
        receivers->Next();
    }
    delete receivers;
    receivers = nullptr;
}
