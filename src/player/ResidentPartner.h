// The resident family: partners that stay where the stage puts them. They
// idle with random variations, greet the player who comes near (message 2101),
// start when bumped from behind and play their part in scripted scenes.
#pragma once

#include "src/player/Partner.h"

namespace player
{
class ResidentPartner : public StagePartner
{
public:
    static constexpr RwReal kGreetDistance = 30.0f;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return type; }
    void SetMotion(RwInt32 motionNumber) override;
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Release() override;
    virtual RwInt32 LoadModelByType(const char* modelFile, const char* animationFile,
                                    const char* clipFile, RwInt32 objectType);

    static void OnClipEnd(RwInt32 clip, void* partner);

    RwInt32 type = 0;
    ::MainChar* player = nullptr;
    EffectSlot markerEffect;
};
} // namespace player
