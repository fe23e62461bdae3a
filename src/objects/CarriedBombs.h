// The objects the player picks up, carries and throws at things: the
// countdown bomb (222), left by a boss's bomb shot, which shows a digit
// counting down from 9.9 s and explodes when it runs out, when thrown into
// something or when attacked; the round bomb (250) of the stage data, which
// has no countdown and always flies the same throw; and the loose baseball
// (223), which flies straight at 500 a second, climbing over low obstacles,
// until it meets the boss or its part and turns into a returning ball.
#pragma once

#include "engine/core/rwim3d.h"
#include "src/objects/Chair.h"

namespace objects
{

class CountdownBomb : public Chair
{
public:
    // Attacks and hits set it off, unless they come from a countdown bomb.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void Init(std::intptr_t parameter) override;
    // Not offered while carried.
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    // The countdown digit facing the camera.
    void Render() override;
    // Pointers to the vertical speed, the horizontal speed and the direction.
    void Throw(const RwV3d* vertical, const RwV3d* horizontal, const RwV3d* direction) override;
    // Picked up: out of the collision lists for good.
    RwInt32 Interact() override;
    void LetGo() override {}
    void ReturnToPool() override;
    // The blast: the player alone when it was carried, else everything
    // within 35.
    void Explode();

    RwReal GetCountdown() const { return m_fCountdown; }
    RwInt32 IsDetonating() const { return m_bDetonate; }
    const RwIm3DVertex* GetDigitQuad() const { return m_aDigitQuad; }
    const RwMatrix& GetBillboard() const { return m_mBillboard; }

protected:
    // Type, sizes, hold frame and shadow; with or without the countdown.
    void InitBomb(RwInt32 type, bool countdown, RwInt32 shadowFarCut);
    // Starts the flight along the direction.
    void Launch(RwReal vertical, RwReal horizontal, const RwV3d& direction);

private:
    void UpdateDigit();

    RwInt32 m_bDetonate = 0;
    bool m_bCountdown = true;
    RwMatrix m_mBillboard{};
    RwIm3DVertex m_aDigitQuad[4] = {};
    RwReal m_fCountdown = 0;
};

class rbomb : public CountdownBomb
{
public:
    void Init(std::intptr_t parameter) override;
    void Render() override {}
    // Always the same throw along the player's facing.
    void Throw(const RwV3d* vertical, const RwV3d* horizontal, const RwV3d* direction) override;
};

class LooseBaseball : public Chair
{
public:
    void OnMessage(RwInt32, RwInt32, GameObject*, GameMessageParam) override {}
    void Init(std::intptr_t parameter) override;
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    // The direction only; the speeds are not used.
    void Throw(const RwV3d* vertical, const RwV3d* horizontal, const RwV3d* direction) override;
    RwInt32 Interact() override;
    RwInt32 MoveWithCollision(const RwV3d*) override { return 1; }
    RwInt32 Drag(RwV3d*) override { return 0; }
    RwInt32 Push(RwV3d*) override { return 0; }
    void LetGo() override {}
    void ReturnToPool() override;

private:
    // Turns into the returning ball along the direction; the boss is its
    // target when it was the boss that was met.
    void Return(GameObject* met, const RwV3d& direction);
};

} // namespace objects
