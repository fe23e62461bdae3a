// The objects the player picks up, carries and throws: the chair (217) and
// the flowerpot (220). The player holds one by a named frame of its model;
// thrown, it flies along a jump arc and the first object it strikes gets
// message 10000, after which it goes back to the pool. A pot with nothing
// below it falls.
#pragma once

#include "src/objects/ObjectKinds.h"
#include "src/services/utility.h"

#include <memory>

struct RwFrame;

namespace objects
{

class Chair : public ObjectKind
{
public:
    // Base, then a jump arc of its own.
    void Reset() override;
    void Release() override;
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
    // The hold frame lies on the matrix.
    void CarryAt(const RwMatrix* matrix) override;
    // Pointers to the vertical speed, the horizontal speed and the direction.
    void Throw(const RwV3d* vertical, const RwV3d* horizontal, const RwV3d* direction) override;
    // Picks it up; refused for a model without its hold frame.
    RwInt32 Interact() override;
    void LetGo() override { ReturnToPool(); }
    void ReturnToPool() override;

    RwFrame* GetHoldFrame() const { return m_pHoldFrame; }
    RwReal GetFlightDelay() const { return m_fFlightDelay; }

    // A throw that meets nothing (over the edge of the world) ends after
    // this long, giving its place in the pool back.
    static constexpr RwReal kLongestFlight = 10.0f;

protected:
    // The kind's type, sizes and hold frame name.
    void InitKind(RwInt32 type, RwReal size, RwReal bodyRadius, const char* holdFrame);
    // One frame of flight; false once the object has hit something and gone.
    bool Fly(RwReal dt);

    std::unique_ptr<JumpArc> m_pArc;
    RwReal m_fFlightDelay = 0;
    RwReal m_fFlightTime = 0;
    RwFrame* m_pHoldFrame = nullptr;
    RwMatrix m_mInverseHold{};
    RwV3d m_vThrowDirection{0, 0, 0};
};

class Flowerpot : public Chair
{
public:
    void Init(std::intptr_t parameter) override;
    // Flight as the chair's; lying, it falls until something holds it.
    void Update(RwReal dt) override;
};

} // namespace objects
