// The seat of the stage-3 boss: it rides the worm's chair and keeps turning
// its front toward the player; the box body sits on its "Boss" frame.
#pragma once

#include "src/bosses/BossSupport.h"

namespace bosses
{

class Seat
{
public:
    void Load();
    // Keeps the chair and takes its world matrix.
    void Attach(RwFrame* chair);
    // 5 freezes the seat, 6 plays the hurt clip, others play their clip.
    void SetState(RwInt32 state);
    void Update(RwReal dt);
    void Render() const { model_.Render(); }
    void Release() { model_.Release(); }
    RwFrame* FindFrame(const char* name) const { return model_.FindFrame(name); }
    RwFrame* GetFrame() const { return model_.GetFrame(); }
    RwInt32 GetState() const { return state_; }

private:
    BossModel model_;
    RwFrame* chair_ = nullptr;
    RwInt32 state_ = 0;
};

// What the bedding, the seat and the laser guns do with a state: 5 only
// stores it (the part stands still), 6 stores 2 and plays clip 2, others
// store and play their own clip.
void SetPartState(BossModel& model, RwInt32& stored, RwInt32 state);

} // namespace bosses
