/*
 * Carries a model on another frame's position and swings it round toward the player. Attach
 * supplies the frame Update follows. The state SetState stores decides how much of Update runs.
 */
#include "src/bosses/greenseat.h"

#include "engine/core/rwframe.h"
#include "src/services/vec3.h"

namespace bosses
{

void SetPartState(BossModel& model, RwInt32& stored, RwInt32 state)
{
    if (state == 5)
    {
        stored = 5;
        return;
    }
    // State 6 is stored as 2, so Update's test for 2 also stops the turning while that clip is
    // set.
    const RwInt32 clip = state == 6 ? 2 : state;
    stored = clip;
    model.Play(clip, nullptr, 0.1f, nullptr);
}

void Seat::Load()
{
    model_.Load("models\\object\\me03\\seat.dff", "models\\object\\me03\\seat.anm",
                "models\\object\\me03\\seat.anc", "models\\object\\me03\\");
}

void Seat::Attach(RwFrame* chair)
{
    chair_ = chair;
    model_.Place(FrameWorld(chair));
}

void Seat::SetState(RwInt32 state)
{
    SetPartState(model_, state_, state);
}

void Seat::Update(RwReal dt)
{
    if (state_ == 5) return;
    RwFrame* frame = model_.GetFrame();
    const RwMatrix* chair = FrameWorld(chair_);
    if (frame == nullptr || chair == nullptr) return;
    RwMatrix* local = RwFrameGetMatrix(frame);
    local->pos = chair->pos;
    const RwV3d* player = PlayerPosition();
    if (state_ != 2 && player != nullptr)
    {
        // The seat's front is its negative up row. The turn eases toward the
        // player; with the player right above the pivot, or a direction that
        // cancels out, the seat keeps its facing.
        RwV3d to = vec3::sub(*player, chair->pos);
        to.y = 0.0f;
        const RwMatrix* world = FrameWorld(frame);
        const RwV3d cur = vec3::scale(world->up, -1.0f);
        RwV3d a{};
        RwV3d right{};
        RwV3d at{};
        // The step covers 20 * dt of the gap: a fifth at dt 0.01, all of it at 0.05.
        if (vec3::normalise(to, to) &&
            vec3::normalise(a, vec3::add(cur, vec3::scale(vec3::sub(to, cur), 20.0f * dt))))
        {
            const RwV3d up = vec3::scale(a, -1.0f);
            right = vec3::cross(up, RwV3d{0.0f, 1.0f, 0.0f});
            if (vec3::normalise(at, vec3::cross(right, up)))
            {
                // The rows change only once all three are known, so a failed normalise leaves the
                // old facing whole.
                local->up = up;
                local->right = right;
                local->at = at;
            }
        }
    }
    // Needed even without a turn, since the position was written straight into the matrix.
    RwMatrixMarkChanged(local);
    RwFrameMarkDirty(frame);
    model_.Advance(dt);
}

} // namespace bosses
