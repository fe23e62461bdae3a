// The water cannon (243): the player mans it from its seat, a camera rides
// on it, the stick turns and tilts it and the fire button sprays water at
// whatever lies up to 500 ahead, hitting it every frame. A hit while it is
// manned throws the player off and puts it out of action for ten seconds.
#pragma once

#include "src/objects/ObjectKinds.h"

struct RwFrame;

namespace objects
{

class watermelon : public ObjectKind
{
public:
    static constexpr RwInt32 MuzzleSlots = 4;

    // 12 from the player: man (parameter 1) or leave; 1001: hit.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void Reset() override;
    void Release() override;
    void Init(std::intptr_t parameter) override;
    void SetPosition(const RwV3d* position, const RwV3d* facing, RwInt32 word) override;
    // Measured to the seat from any side; not offered while manned or
    // recovering.
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    // The player then sends message 12.
    RwInt32 Interact() override { return 1; }

    RwInt32 IsFiring() const { return m_bFiring; }
    RwInt32 IsRecovering() const { return m_bRecovering; }
    RwReal GetPitch() const { return m_fPitch; }
    RwReal GetYaw() const { return m_fYaw; }
    const RwMatrix& GetCameraMatrix() const { return m_mCamera; }
    RwFrame* GetSeatFrame() const { return m_pSeatFrame; }
    RwFrame* GetMuzzleFrame(RwInt32 i) const { return m_apMuzzleFrame[i]; }
    const HeldEffect& GetSplash() const { return m_Splash; }
    const HeldEffect& GetMuzzleEffect(RwInt32 i) const { return m_aMuzzleEffect[i]; }
    const HeldEffect& GetMarker() const { return m_Marker; }

private:
    static void OnSprayClipEnd(RwInt32 clip, void* data);
    // The first thing along the barrel within 500, or null; the point hit.
    GameObject* AimLine(RwV3d* point);
    void StartMarker();
    void StopSound(SoundHandle& handle);
    void StopSpray();
    void StopVibration();
    void PlaceMuzzleEffects();
    // A manned cannon lets the player go: camera, clips, sounds, effects.
    void StandDown();

    RwFrame* m_pSeatFrame = nullptr;
    RwInt32 m_bFiring = 0;
    RwMatrix m_mCamera{};
    RwReal m_fPitch = 0;
    RwReal m_fYaw = 0;
    RwMatrix m_mBase{};
    HeldEffect m_aMuzzleEffect[MuzzleSlots];
    HeldEffect m_Splash;
    RwFrame* m_apMuzzleFrame[MuzzleSlots] = {};
    HeldEffect m_Marker;
    RwInt32 m_bRecovering = 0;
    RwReal m_fRecoverTime = 0;
    HeldEffect m_RecoverEffect;
    SoundHandle m_TurnSound;
    SoundHandle m_SpraySound;
    RwInt32 m_nVibration = -1;
    RwReal m_fSparkTimer = 0;
    SoundHandle m_BossHitSound;
};

} // namespace objects
