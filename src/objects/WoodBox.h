// Three stage props: the wood box (211), a crate that falls until it rests on
// the ground or on another crate, breaks on an attack, a hit or when it lands
// on a character, and then releases its item and lets the crates above fall;
// the iron box (212), an inert block; and the trash can (213), which wobbles
// when attacked and drops its item the first time.
#pragma once

#include "src/objects/ObjectKinds.h"

#include <cstdint>

namespace objects
{

class WoodBox : public ObjectKind
{
public:
    // Only while active: attacks and hits break it; 10114 names the crate
    // that now rests on it.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    // The parameter points to the 32-bit item id (0 none).
    void Init(std::intptr_t parameter) override;
    // Not offered to a player more than 13 above or below it.
    void UpdateDistance() override;
    // Falls at 100 a second until it rests.
    void Update(RwReal dt) override;
    void Throw(const RwV3d*, const RwV3d*, const RwV3d*) override { SetState(2); }
    void ReturnToPool() override { Break(); }

    // Effects, out of the world, the crates above fall and the item comes
    // out.
    void Break();
    // The box and every crate resting on it fall again, each releasing its
    // item as it starts.
    static void Unstack(WoodBox* box);
    void ForgetBoxAbove() { m_pBoxAbove = nullptr; }

    RwInt32 GetItem() const { return m_nItem; }
    WoodBox* GetBoxAbove() const { return m_pBoxAbove; }
    WoodBox* GetBoxBelow() const { return m_pBoxBelow; }

private:
    // Item and effect 46 at the box's position.
    void ReleaseItem();

    RwInt32 m_nItem = 0;
    WoodBox* m_pBoxAbove = nullptr;
    WoodBox* m_pBoxBelow = nullptr;
};

class IronBox : public ObjectKind
{
public:
    void OnMessage(RwInt32, RwInt32, GameObject*, GameMessageParam) override {}
    void Init(std::intptr_t parameter) override;
    // Never the interaction target.
    void UpdateDistance() override { Unselectable(10000.0f); }
    void Throw(const RwV3d*, const RwV3d*, const RwV3d*) override { SetState(2); }
};

class trashcan : public ObjectKind
{
public:
    // Attacks and hits make a resting can wobble.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    // The parameter is the item id itself.
    void Init(std::intptr_t parameter) override;
    void UpdateDistance() override;
    void Update(RwReal dt) override;

    RwInt32 IsItemDropped() const { return m_bItemDropped; }

private:
    static void WobbleEnded(RwInt32 clip, void* data);

    RwInt32 m_bItemDropped = 0;
    RwInt32 m_nItem = 0;
};

} // namespace objects
