// The key doors (229 red, 230 yellow, 231 blue), which open for the player
// holding exactly one key of their colour and on stage events, and the two
// mechanisms other kinds share with them: a model posed from its keyframe
// animation at a time in seconds (no clip controller), and a collision proxy
// (227) that makes the model's mesh the object's solid shape.
#pragma once

#include "src/objects/ObjectKinds.h"

#include <cstdint>

struct RwHierarchy;

namespace objects
{

// The solid body of an object whose shape is its mesh: registered in its
// own list (the registry builds a mesh record from the clump).
class CollisionProxy : public GameObject
{
public:
    CollisionProxy(RwV3d* position, RwClump* clump) : m_pPosition(position), m_pClump(clump) {}
    void OnMessage(RwInt32, RwInt32, GameObject*, GameMessageParam) override {}
    RwInt32 GetObjectType() override { return ObjectType::CollisionProxy; }
    RwV3d* GetPosition() override { return m_pPosition; }
    RwClump* GetClump() override { return m_pClump; }

    void Register();
    void Unregister();

private:
    RwV3d* m_pPosition;
    RwClump* m_pClump;
};

// A kind posed from the keyframe animation of its model's hierarchy: the
// next animation of the pack's stream, or another object's shared.
class PosedKind : public ObjectKind
{
public:
    // Base, then the animation unless another object owns it.
    void Release() override;
    void LoadAnimation(const char* animationFile, const char* clipTableFile) override;
    void CloneAnimation(InteractiveObject* source) override;

    RwHierarchy* GetHierarchy() const { return m_pHierarchy; }
    RwInt32 IsAnimationShared() const { return m_bSharedAnimation; }

protected:
    // The model at the animation's time in seconds; nothing without a
    // hierarchy or animation.
    void Pose(RwReal seconds);

    RwHierarchy* m_pHierarchy = nullptr;
    RwInt32 m_bSharedAnimation = 0;

private:
    // Binds the hierarchy of the clump to m_pAnimation; without either,
    // neither is kept (an own animation is destroyed).
    void Bind();
};

// A kind solid through a collision proxy while it is in the world.
class ProxiedKind : public PosedKind
{
public:
    // Acts only when the flag changes.
    void Activate(RwInt32 on) override;
    // The proxy instead of the object itself.
    void SetCollision(RwInt32 on) override;

    const CollisionProxy* GetProxy() const { return m_pProxy; }

private:
    CollisionProxy* m_pProxy = nullptr;
};

class KeyDoor : public ProxiedKind
{
public:
    // The parameter points to a KeyDoorParam.
    void Init(std::intptr_t parameter) override;
    // Only a fully closed, enabled door outside an event freeze is offered.
    void UpdateDistance() override;
    void Update(RwReal dt) override;

    // Stage events.
    void SetOpen(RwInt32 open) override;
    void SetLockedEvent(RwInt32 eventNumber) override { m_nLockedEvent = eventNumber; }
    void SetDoneEvent(RwInt32 eventNumber) override { m_nDoneEvent = eventNumber; }
    void SetEnabled(RwInt32 on) override { m_bEnabled = on; }

    RwInt32 IsOpen() const { return m_bOpen; }
    RwInt32 IsClosed() const { return m_bClosed; }
    RwInt32 IsMoving() const { return m_bMoving; }
    RwInt32 IsEnabled() const { return m_bEnabled; }
    RwReal GetOpenFraction() const { return m_fOpenFraction; }
    RwInt32 GetSerial() const { return m_nSerial; }
    RwInt32 GetLockedEvent() const { return m_nLockedEvent; }

protected:
    // Opens for a player holding exactly one key of the type; 1 when the
    // player is to spend it.
    RwInt32 TryKey(RwInt32 keyType);

private:
    RwInt32 m_bOpen = 0;
    RwReal m_fOpenFraction = 0;
    RwInt32 m_bMoving = 0;
    RwInt32 m_nSerial = 0;
    RwInt32 m_bClosed = 1;
    RwInt32 m_nDoneEvent = 0;
    RwInt32 m_nLockedEvent = 0;
    RwInt32 m_bEnabled = 1;
};

class KeyDoorR : public KeyDoor
{
public:
    void Init(std::intptr_t parameter) override;
    RwInt32 Interact() override { return TryKey(ObjectType::KeyRed); }
};

class KeyDoorY : public KeyDoor
{
public:
    void Init(std::intptr_t parameter) override;
    RwInt32 Interact() override { return TryKey(ObjectType::KeyYellow); }
};

class KeyDoorB : public KeyDoor
{
public:
    void Init(std::intptr_t parameter) override;
    RwInt32 Interact() override { return TryKey(ObjectType::KeyBlue); }
};

} // namespace objects
