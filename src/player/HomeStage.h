// The player in the home stage: two light classes that only stand and walk
// (states 0 and 4), follow the stick every frame and let the confirm button
// reach the home stage's objects. ch01's also holds the three items and the
// 22 cloths the menu character model shows and changes.
#pragma once

#include "src/player/mainchar.h"

namespace player
{

// What the two home characters share: the stand and walk states, the frame
// update, the footsteps of the walk clip and the drawing of the body.
class HomeCharacter : public MainChar
{
public:
    // The numbers that set the two classes apart.
    struct Traits
    {
        const char* animationFile;
        const char* clipFile;
        RwInt32 firstStepFrame;
        RwInt32 secondStepFrame;
        RwReal shadowRadius;
        // Whether the walk makes its collision call while the character only
        // turns (with a zero displacement).
        bool collideWhileTurning;
    };

    explicit HomeCharacter(const Traits& traits) : traits(traits) {}

    RwInt32 ChangeState(RwInt32 newState) override;
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 Release() override;

    // The frame callback of the walk clip: a step sound and the other step.
    static void OnFootstep(RwInt32 frameNumber, void* self);

    const Traits traits;

protected:
    // The body cloned from the character pack, its clips and the counters
    // the progress record holds; false without a body to clone.
    bool loadBody();
    // The per-class step between the movement and the confirm button.
    virtual void updateItems(RwReal dt) { (void)dt; }

private:
    void walk(RwReal dt);
    // The walk's direction for the stick, on the room's axes.
    bool steer(RwInt32 side, RwInt32 forward, RwV3d& direction);
    // From the body frame's position: the collision call with the ground
    // follow, and the body frame moved by what it left of the displacement.
    void stepOnFloor(RwV3d displacement);
    // Down onto the floor below, when there is one within kFloorSearch.
    void settleOnFloor();
    static constexpr RwReal kFloorSearch = 50.0f;
    static constexpr RwReal kFloorTolerance = 0.01f;

    // The home camera stands still and turns to watch the character, so its
    // axes follow the walk: read each frame, a held Left or Right would carry
    // the character round the camera instead of along the room's row of talk
    // spots. The stick steers on the camera's axes as they are when it looks
    // at the start (from above the world's origin, where the camera manager
    // puts it); a start on the origin leaves the camera's own axes.
    bool roomAxes = false;
    RwV3d steerAt{0, 0, 1};
    RwV3d steerRight{1, 0, 0};
};

class MainCharCh01Home : public HomeCharacter
{
public:
    static constexpr RwInt32 kItems = 3;
    static constexpr RwInt32 kCloths = 22;

    MainCharCh01Home();
    RwInt32 GetObjectType() override { return ObjectType::HomeCharacter1; }
    RwInt32 Init() override;
    RwInt32 Release() override;
    RwInt32 Place(const RwMatrix* matrix) override;
    void ChangeCloth(RwInt32 number) override { PutOnCloth(number); }
    AnimController* ChangeWeapon(RwInt32 number) override;
    AnimController* GetWeapon() override;

    // Cloth number (0 to 21) on every textured material of the body; the
    // texture now on it, or null when the number or its texture is missing
    // (the body then keeps what it wears).
    RwTexture* PutOnCloth(RwInt32 number);

    RwClump* itemClumps[kItems] = {};
    RwClump* itemSources[kItems] = {};
    AnimController* itemControllers[kItems] = {};
    RwTexture* clothTextures[kCloths] = {};
    // The body's own texture, kept (with a reference) by the first cloth.
    RwTexture* bodyTexture = nullptr;

protected:
    void updateItems(RwReal dt) override;
};

class MainCharCh02Home : public HomeCharacter
{
public:
    MainCharCh02Home();
    RwInt32 GetObjectType() override { return ObjectType::HomeCharacter2; }
    RwInt32 Init() override;
    AnimController* ChangeWeapon(RwInt32 number) override;
};

// The home class the factory makes for a requested kind in a stage: kind 122
// anywhere, kinds 101 and 102 in stage 0; null for the others.
MainChar* MakeHomeCharacter(RwInt32 kind, RwInt32 stageNumber);

} // namespace player
