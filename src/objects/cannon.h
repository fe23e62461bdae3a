// The cannon (226): a mounted gun the player mans from its stand. The stick
// turns it and raises its barrel, the fire button launches the pineapple
// shell (projectile 626) along an arc whose landing point an aim effect
// shows. Two shots close together overheat it, which throws the player off
// and disables it until it has cooled; a hit on the barrel does the same for
// longer. Its collision presence is a small game object at the barrel.
#pragma once

#include "src/objects/ObjectKinds.h"

struct RwFrame;

namespace objects
{

class cannon;

// The cannon's solid body at its barrel (type 226): hits pass on to the
// cannon.
class CannonBody : public GameObject
{
public:
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return 226; }
    RwV3d* GetPosition() override { return &position; }

    RwV3d position{0, 0, 0};
    RwInt32 registered = 0;
    cannon* owner = nullptr;
};

class cannon : public ObjectKind
{
public:
    static constexpr RwInt32 Shell = 626;

    // 12 from the player: man (parameter 1) or leave; 1001: hit.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void Reset() override;
    void Release() override;
    // The cannon's clump, then the barrel's from the same folder.
    void LoadModel(const char* modelFile, const char* textureFolder) override;
    void CloneModel(InteractiveObject* source) override;
    void Init(std::intptr_t parameter) override;
    void SetPosition(const RwV3d* position, const RwV3d* facing, RwInt32 word) override;
    // Measured to the stand; not offered while manned or overheated.
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    // Both clumps are drawn with the world.
    void Render() override {}
    void Activate(RwInt32 on) override;
    // Registers the body, never the cannon itself.
    void SetCollision(RwInt32 on) override;
    RwInt32 Interact() override;

    RwClump* GetBarrel() const { return m_pBarrel; }
    CannonBody& GetBody() { return m_Body; }
    RwReal GetHeat() const { return m_fHeat; }
    RwInt32 IsOverheated() const { return m_bOverheated; }
    RwReal GetPitch() const { return m_fPitch; }
    RwReal GetYaw() const { return m_fYaw; }
    RwReal GetCooldown() const { return m_fCooldown; }
    const RwMatrix& GetCameraMatrix() const { return m_mCamera; }
    const HeldEffect& GetAimEffect() const { return m_Aim; }
    const HeldEffect& GetSmokeEffect() const { return m_Smoke; }
    const HeldEffect& GetMarkerEffect() const { return m_Marker; }
    const SoundHandle& GetRotateSound() const { return m_RotateSound; }

private:
    void FindFrames();
    void StartMarker();
    void StartSmoke();
    void StopRotateSound();
    void Aim(RwReal dt);
    void Fire();
    void UpdateAimArc();
    // The player gets down and the game camera takes over.
    void Dismount();

    RwFrame* m_pStand = nullptr;
    RwInt32 m_bFireHeld = 0;
    RwMatrix m_mCamera{};
    RwReal m_fPitch = 0;
    RwReal m_fYaw = 0;
    RwReal m_fCooldown = 0;
    RwMatrix m_mBaseCannon{};
    RwMatrix m_mBaseBarrel{};
    RwClump* m_pBarrel = nullptr;
    RwFrame* m_pMuzzle = nullptr;
    RwFrame* m_pGun = nullptr;
    RwReal m_fHeat = 0;
    RwInt32 m_bOverheated = 0;
    HeldEffect m_Smoke;
    HeldEffect m_Aim;
    SoundHandle m_RotateSound;
    CannonBody m_Body;
    HeldEffect m_Marker;
};

} // namespace objects
