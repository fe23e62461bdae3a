// The base of the objects the player grabs and moves about: it settles them
// onto the ground, moves them with sliding collision when the player drags or
// pushes them, and scrapes while a held one moves.
#pragma once

#include "src/objects/ObjectKinds.h"

namespace objects
{

class MovableObject : public ObjectKind
{
public:
    // Type 236 until the derived class sets its own.
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
    // Slides along what is in the way; always 1.
    RwInt32 MoveWithCollision(const RwV3d* displacement) override;
    // As MoveWithCollision, and the move the object made is written back, so
    // that the player moving by it stays against what stopped the object.
    RwInt32 Drag(RwV3d* displacement) override { return Slide(displacement); }
    RwInt32 Push(RwV3d* displacement) override { return Slide(displacement); }
    void LetGo() override { SetState(0); }

protected:
    // The move with collision; the displacement becomes the allowed one.
    RwInt32 Slide(RwV3d* displacement);

    RwReal m_fPushSoundTimer = 0;
};

} // namespace objects
