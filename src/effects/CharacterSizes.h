// The collision radius and height of every player and partner character kind,
// the extra collision body an object can stand in the registry, and a few
// clump utilities for looping morph-target animation and for finding the
// frame labelled "attack".
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

struct RwClump;
struct RwFrame;

// Kinds 100 to 125. Kinds outside answer 0, which callers treat as a point.
RwReal GetCharacterRadius(RwInt32 kind);
RwReal GetCharacterHeight(RwInt32 kind);

// An extra collision body (object type 227) that stands for a position and
// a clump of another object in the collision registry.
class CollisionProxy : public GameObject
{
public:
    ~CollisionProxy() override;
    RwInt32 GetObjectType() override { return ObjectType::CollisionProxy; }
    RwV3d* GetPosition() override { return m_pPosition; }
    RwClump* GetClump() override { return m_pClump; }

    // Registers with the registry, which files the proxy under its type.
    void Register(RwClump* clump, RwV3d* position);
    void Unregister();

private:
    RwV3d* m_pPosition = nullptr;
    RwClump* m_pClump = nullptr;
    bool m_bRegistered = false;
};

// A looping morph sequence: count durations and count morph-target numbers.
struct MorphSequence
{
    RwInt32 count = 0;
    const RwReal* durations = nullptr;
    const RwInt32* targets = nullptr;
};

// Every atomic with a geometry gets count - 1 keys running target i to i + 1
// over duration i + 1, the last running back to the first target, and starts
// at key 0, time 0. A sequence of fewer than two targets makes one still key
// (target 0 to 0 over one second). 0 when a key could not be made.
RwInt32 SetupClumpMorphKeys(RwClump* clump, const MorphSequence& sequence);
void AddClumpMorphTime(RwClump* clump, RwReal delta);
void SetClumpMorphTime(RwClump* clump, RwReal time);
void SetClumpMorphKey(RwClump* clump, RwInt32 key);

// Frame-walk callback: when the frame's first user-data string is exactly
// "attack", stores the frame in *(RwFrame**)data and ends the walk (null);
// otherwise answers the frame.
RwFrame* FindAttackFrame(RwFrame* frame, void* data);
