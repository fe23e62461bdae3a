// The talk point (224): an object without a model of its own, attached to
// another game object to make it usable. On a partner (or a water tank) the
// use button tells the object to run its talk event; on anything else it is
// the grip by which the player pushes and drags that object.
#pragma once

#include "src/objects/ObjectKinds.h"

namespace objects
{

class TalkPoint : public ObjectKind
{
public:
    // 10109 ends a push; 10001 turns the attached object; nothing else.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    // The attached object's; null when detached.
    RwV3d* GetPosition() override;
    void Release() override;
    // The parameter is the object to attach.
    void Init(std::intptr_t parameter) override;
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    RwInt32 Interact() override;
    // Moves the attached object.
    RwInt32 MoveWithCollision(const RwV3d* displacement) override;
    void LetGo() override;
    void ReturnToPool() override;

    GameObject* GetAttached() const { return m_pAttached; }
    const RwMatrix& GetGrip() const { return m_mGrip; }

private:
    void Detach();
    RwFrame* AttachedFrame() const;
    void TurnAttached(RwReal* angle);

    GameObject* m_pAttached = nullptr;
    RwMatrix m_mGrip{};
    RwReal m_fLetGoTimer = 0;
};

} // namespace objects
