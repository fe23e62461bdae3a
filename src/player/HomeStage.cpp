// The home stage's two characters: stand and walk after the stick, footsteps,
// the confirm button that lets the home stage's objects answer, and ch01's
// items and cloths for the menu character model.
#include "src/player/HomeStage.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/frontendservices.h"
#include "src/common/objectservices.h"
#include "src/common/visualservices.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimController.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace player
{

namespace
{
using vec3::dot;

// A stick whose two axes add up to less than this leaves the character
// standing.
constexpr RwInt32 kWalkThreshold = 400;
// The pad word that confirms besides the confirm role's button.
constexpr RwInt32 kConfirmWord = 12;
// This is a role number, not a pad word: Update turns it into a word with RoleWord before asking
// IsPressed, while kConfirmWord goes to IsPressed as it stands.
constexpr RwInt32 kConfirmRole = 7;

// The two numbers after the file names are the walk clip's step frames, then come the shadow
// radius and collideWhileTurning. With false here, ch01 makes no collision call while it turns on
// the spot; ch02 does.
const HomeCharacter::Traits ch01Traits{
    "models\\object\\ch01\\ch01.anm", "models\\object\\ch01\\ch01h.anc", 18410, 18440, 6.0f, false};
const HomeCharacter::Traits ch02Traits{
    "models\\object\\ch02\\ch02.anm", "models\\object\\ch02\\ch02h.anc", 210, 240, 8.0f, true};

// Every material of the body that has a texture, in atomic order.
template <class Visit> void forTexturedMaterials(RwClump* clump, Visit visit)
{
    if (clump == nullptr) return;
    // The visitor travels as an untyped pointer to this function's own parameter. That holds
    // because both walks finish before the function returns.
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            RwGeometry* geometry = RwAtomicGetGeometry(atomic);
            // Returning the atomic keeps the walk going; a null return would end it and leave the
            // later atomics unvisited.
            if (geometry == nullptr) return atomic;
            RwGeometryForAllMaterials(
                geometry,
                [](RwMaterial* material, void* d) -> RwMaterial*
                {
                    // Materials without a texture are passed over, so dressing the body does not
                    // put a cloth on parts that were plain.
                    if (RwMaterialGetTexture(material) != nullptr)
                        (*static_cast<Visit*>(d))(material);
                    return material;
                },
                data);
            return atomic;
        },
        &visit);
}

void dressTexturedMaterials(RwClump* clump, RwTexture* texture)
{
    forTexturedMaterials(clump, [texture](RwMaterial* m) { RwMaterialSetTexture(m, texture); });
}

RwTexture* firstTexture(RwClump* clump)
{
    RwTexture* found = nullptr;
    forTexturedMaterials(clump,
                         [&found](RwMaterial* m)
                         {
                             // The walk runs on to the end, but only the first hit is kept. The
                             // pointer carries no reference of its own, so a caller that wants to
                             // keep it must add one.
                             if (found == nullptr) found = RwMaterialGetTexture(m);
                         });
    return found;
}

// Taking the pointer by reference lets it be cleared here, so a second call on the same slot does
// nothing.
void freeController(AnimController*& controller)
{
    if (controller == nullptr) return;
    controller->Release();
    delete controller;
    controller = nullptr;
}
} // namespace

// Shared --------------------------------------------------------------------------

bool HomeCharacter::loadBody()
{
    senseRecord = nullptr;
    // Everything below needs this clone. On failure the function leaves before frame and animModel
    // are set, and Init passes the failure on as 0.
    clump = CloneCharOverlayClump();
    if (clump == nullptr)
    {
        DebugPrintf("player: the character pack holds no model to clone\n");
        return false;
    }
    frame = RwClumpGetFrame(clump);
    animModel = new AnimModel;
    animModel->Load(clump, traits.animationFile, traits.clipFile);
    // The stand clip is started directly because ChangeState(0) returns at once when the state is
    // already 0.
    animModel->Play(0, nullptr, 0.1f, nullptr, 1.0f);
    airborne = 0;
    jumpArc = nullptr;
    airAttackDone = 0;
    const ProgressRecord* record = GetProgressRecord();
    specialGauge = RecordGauge(record);
    money = RecordMoney(record);
    coinsThisStage = 0;
    return true;
}

RwInt32 HomeCharacter::ChangeState(RwInt32 newState)
{
    // Update asks for a state every frame. Without this early return the clip would start over
    // each time and stay on its first frames.
    if (newState == state) return 1;
    if (newState == 0)
    {
        state = 0;
        if (animModel != nullptr) animModel->Play(0, nullptr, 0.1f, nullptr, 1.0f);
    }
    else if (newState == 4)
    {
        state = 4;
        if (animModel != nullptr)
        {
            // Only one step frame is armed at a time; OnFootstep arms the other when this one is
            // reached. States other than 0 and 4 fall through, change nothing and still return 1.
            animModel->SetFrameCallback(traits.firstStepFrame, OnFootstep, this);
            animModel->Play(4, nullptr, 0.1f, nullptr, 1.0f);
        }
    }
    return 1;
}

void HomeCharacter::OnFootstep(RwInt32 frameNumber, void* data)
{
    auto* self = static_cast<HomeCharacter*>(data);
    if (self == nullptr || self->animModel == nullptr) return;
    const Traits& t = self->traits;
    // The two steps hand over to each other: for ch01, frame 18410 plays 1119 and arms 18440,
    // which plays 1118 and arms 18410 again. Any other frame number removes the callback and ends
    // the chain.
    if (frameNumber == t.firstStepFrame)
    {
        self->PlaySoundAt(1119);
        self->animModel->SetFrameCallback(t.secondStepFrame, OnFootstep, self);
    }
    else if (frameNumber == t.secondStepFrame)
    {
        self->PlaySoundAt(1118);
        self->animModel->SetFrameCallback(t.firstStepFrame, OnFootstep, self);
    }
    else
    {
        self->animModel->SetFrameCallback(0, nullptr, nullptr);
    }
}

RwInt32 HomeCharacter::Place(const RwMatrix* matrix)
{
    itemClump = nullptr;
    itemSource = nullptr;
    MainChar::Place(matrix);
    // The stage sets the player a little above its start, and a home
    // character has no fall of its own: a step on the spot puts it on the
    // floor at once rather than at its first walking step.
    if (frame != nullptr) settleOnFloor();
    // The caster is known by the address of position, and Release hands over the same address to
    // remove it.
    if (ShadowManager* shadows = GetShadowManager())
        shadows->AddCaster(&position, traits.shadowRadius, 1, 1, nullptr);
    // The home camera stands above the world's origin and, once turned to
    // the start, looks along the way from there to here: the room's axes.
    const RwV3d at = WorldPosition();
    // Height is left out, so only the distance across the floor counts. For a start at x 30, z 40
    // it is 50, which gives steerAt (0.6, 0, 0.8) and steerRight (0.8, 0, -0.6).
    const RwReal away = std::hypot(at.x, at.z);
    // A start within one unit of the origin gives no dependable direction and could divide by
    // zero, so steer then falls back on the camera's axes.
    roomAxes = away > 1.0f;
    if (roomAxes)
    {
        steerAt = RwV3d{at.x / away, 0, at.z / away};
        steerRight = RwV3d{steerAt.z, 0, -steerAt.x};
    }
    return 1;
}

RwInt32 HomeCharacter::Update(RwReal dt)
{
    PlayerInput* input = GetPlayerInput();
    const PadRecord& pad = *input->GetRecord();
    const RwInt32 side = pad.words[kPadLeftStickX];
    const RwInt32 forward = pad.words[kPadLeftStickY];
    // Cleared before steering, so a frame without a usable direction does not reuse the last one.
    inputDirection = RwV3d{0, 0, 0};
    const RwInt32 sum = std::abs(side) + std::abs(forward);
    // The axes are added, not measured as a length: 250 and -150 make 400 and walk, 250 and -149
    // make 399 and stand.
    stickClass = sum < kWalkThreshold ? 0 : sum;
    if (stickClass == 0)
    {
        ChangeState(0);
    }
    else
    {
        // A camera looking straight down gives no horizontal direction: the
        // character walks on the spot rather than toward a direction that is
        // not a number.
        steer(side, forward, inputDirection);
        ChangeState(4);
    }
    // walk advances the body's animation itself, at its own rate, so the plain update is kept to
    // the other branch; running both would advance the clip twice in a frame.
    if (state == 4)
        walk(dt);
    else if (animModel != nullptr)
        animModel->Update(dt);
    updateItems(dt);

    if (input->IsPressed(kConfirmWord) != 0 || input->IsPressed(input->RoleWord(kConfirmRole)) != 0)
    {
        // The current interaction target runs its accept test; what it
        // answers is its own business.
        if (InteractiveObjectManager* objects = GetInteractiveObjectManager())
            objects->GetInteractTarget();
    }
    return 1;
}

bool HomeCharacter::steer(RwInt32 side, RwInt32 forward, RwV3d& direction)
{
    return roomAxes ? StickDirectionOn(steerAt, steerRight, side, forward, direction)
                    : CameraStickDirection(side, forward, direction);
}

void HomeCharacter::walk(RwReal dt)
{
    if (frame != nullptr)
    {
        // Measured before the turn, so whether the character may step depends on the facing it had
        // when the frame began. A zero direction gives 0 and therefore no step.
        const RwReal facingDot = dot(WorldFacing(), inputDirection);
        TurnToward(&inputDirection, 1000.0f * dt);
        // For unit vectors 0.7 is an angle of about 45 degrees. Beyond that the character turns
        // without moving forward.
        const bool ahead = facingDot >= 0.7f;
        if (ahead || traits.collideWhileTurning)
        {
            // Read after the turn, so the step follows the new heading. At a dt of 0.02 it is 0.8
            // units long.
            const RwV3d facing = LocalFacing();
            const RwReal step = ahead ? 40.0f * dt : 0.0f;
            stepOnFloor(RwV3d{facing.x * step, facing.y * step, facing.z * step});
        }
        else
        {
            groundPosition = savedPosition = position = WorldPosition();
        }
    }
    // The walk clip runs at double speed: a dt of 0.02 advances it by 0.04. This also happens when
    // the character only turns.
    if (animModel != nullptr) animModel->Update(2.0f * dt);
}

void HomeCharacter::settleOnFloor()
{
    groundPosition = savedPosition = position = WorldPosition();
    // MoveAndSlide shortens this vector to the part that can be travelled. A remaining drop of 3
    // units is applied; one of 0.005 is under the tolerance and counts as standing.
    RwV3d drop{0, -kFloorSearch, 0};
    // Nothing below within reach, or already standing: it stays as put.
    if (MoveAndSlide(&drop, 10.0f, CollisionMask::AllButCamera, 0, 1, nullptr) == 0 ||
        drop.y > -kFloorTolerance)
        return;
    Translate(drop);
    // The body frame has just moved, so the stored positions are read from it again; Place builds
    // the room's axes after this.
    groundPosition = savedPosition = position = WorldPosition();
}

void HomeCharacter::stepOnFloor(RwV3d displacement)
{
    groundPosition = savedPosition = position = WorldPosition();
    // The displacement is this function's own copy and is rewritten by the call. The result is not
    // tested, because whatever is left, even zero, is what Translate should apply.
    MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr);
    Translate(displacement);
}

RwInt32 HomeCharacter::Render()
{
    if (clump != nullptr) RwClumpRender(clump);
    return 1;
}

RwInt32 HomeCharacter::Release()
{
    // Done before the base class releases the character, while position still identifies the
    // caster.
    if (ShadowManager* shadows = GetShadowManager()) shadows->RemoveCaster(&position);
    return MainChar::Release();
}

// ch01 ---------------------------------------------------------------------------

MainCharCh01Home::MainCharCh01Home() : HomeCharacter(ch01Traits) {}

RwInt32 MainCharCh01Home::Init()
{
    senseRecord = nullptr;
    VpkReader& reader = VpkReader::Instance();
    // Files count from 1 and the arrays from 0: n = 1 reads it01.dff from the it01 folder into
    // slot 0.
    for (RwInt32 n = 1; n <= kItems; ++n)
    {
        char folder[64];
        char model[96];
        char animation[96];
        char clips[96];
        std::snprintf(folder, sizeof(folder), "models\\object\\ch01\\it%02d\\", n);
        std::snprintf(model, sizeof(model), "%sit%02d.dff", folder, n);
        std::snprintf(animation, sizeof(animation), "%sit%02d.anm", folder, n);
        std::snprintf(clips, sizeof(clips), "%sit%02d.anc", folder, n);
        // Set before the model is read, so that its textures are looked for in the item's own
        // folder.
        RwImageSetSearchPath(folder);
        RwClump*& source = itemSources[n - 1];
        source = reader.ReadClump(model);
        // The source is kept apart from the clump in use, because GetWeapon makes fresh copies
        // from it later.
        itemClumps[n - 1] = source != nullptr ? DuplicateClump(source) : nullptr;
        // The controller reads its animation even without a model, so that
        // the stream stays in step for what follows.
        auto* controller = new AnimController;
        controller->Load(itemClumps[n - 1], animation, clips);
        controller->SetClip(0, -1, nullptr, nullptr);
        itemControllers[n - 1] = controller;
    }
    RwImageSetSearchPath("models\\object\\ch01\\cloths\\");
    for (RwInt32 n = 1; n <= kCloths; ++n)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "ch01_%02d", n);
        // Slot 0 holds ch01_01 and slot 21 holds ch01_22. A texture that cannot be read leaves
        // null, which PutOnCloth refuses.
        clothTextures[n - 1] = RwTextureRead(name, nullptr);
    }
    // The body comes last, so a failure here leaves items and cloths already loaded; they stay in
    // the arrays that Release empties.
    if (!loadBody()) return 0;
    bodyTexture = nullptr;
    return 1;
}

RwTexture* MainCharCh01Home::PutOnCloth(RwInt32 number)
{
    if (number < 0 || number >= kCloths || clothTextures[number] == nullptr)
    {
        DebugPrintf("player: no cloth %d to put on\n", number);
        return nullptr;
    }
    // Only the first cloth may record this. On a later change the first texture found would be a
    // cloth, and the body's own look would be lost.
    if (bodyTexture == nullptr)
    {
        // Kept with a reference of its own: once every material wears a
        // cloth nothing else may hold it.
        bodyTexture = firstTexture(clump);
        if (bodyTexture != nullptr) RwTextureAddRef(bodyTexture);
    }
    RwTexture* cloth = clothTextures[number];
    dressTexturedMaterials(clump, cloth);
    return cloth;
}

RwInt32 MainCharCh01Home::Place(const RwMatrix* matrix)
{
    const ProgressRecord* record = GetProgressRecord();
    // Without a record cloth 0 is worn. The call needs the body and cloths that Init loads.
    PutOnCloth(record != nullptr ? record->clothesWorn : 0);
    return HomeCharacter::Place(matrix);
}

AnimController* MainCharCh01Home::ChangeWeapon(RwInt32 number)
{
    // Every item is set to clip 5, whatever the number; the number only picks which controller is
    // returned, and one out of range gives null.
    for (AnimController* controller : itemControllers)
        if (controller != nullptr) controller->SetClip(5, 5, nullptr, nullptr);
    return number >= 0 && number < kItems ? itemControllers[number] : nullptr;
}

AnimController* MainCharCh01Home::GetWeapon()
{
    const ProgressRecord* record = GetProgressRecord();
    const RwInt32 k = record != nullptr ? record->weapon : 0;
    if (k < 0 || k >= kItems)
    {
        DebugPrintf("player: no item %d to show\n", k);
        return nullptr;
    }
    // Without a source, or when the copy fails, the controller is still returned with the clump it
    // already has.
    if (itemSources[k] != nullptr && itemControllers[k] != nullptr)
    {
        RwClump* copy = DuplicateClump(itemSources[k]);
        if (copy != nullptr)
        {
            // The controller is moved to the copy before the old clump is destroyed, so it is not
            // left pointing at a freed model.
            itemControllers[k]->SetClump(copy);
            if (itemClumps[k] != nullptr) RwClumpDestroy(itemClumps[k]);
            itemClumps[k] = copy;
        }
    }
    return itemControllers[k];
}

void MainCharCh01Home::updateItems(RwReal dt)
{
    // All items advance together, not just the one in the record, and they do so whether the body
    // stands or walks.
    for (AnimController* controller : itemControllers)
        if (controller != nullptr) controller->Update(dt);
}

RwInt32 MainCharCh01Home::Release()
{
    if (bodyTexture != nullptr)
    {
        // The materials go back to the body's own texture while the clump still exists, which lets
        // go of the cloths before the array gives up its references below.
        dressTexturedMaterials(clump, bodyTexture);
        // Gives back the reference PutOnCloth added; the materials hold their own.
        RwTextureDestroy(bodyTexture);
        bodyTexture = nullptr;
    }
    for (RwTexture*& cloth : clothTextures)
    {
        if (cloth != nullptr) RwTextureDestroy(cloth);
        cloth = nullptr;
    }
    for (RwClump*& source : itemSources)
    {
        if (source != nullptr) RwClumpDestroy(source);
        source = nullptr;
    }
    for (RwInt32 n = 0; n < kItems; ++n)
    {
        // Each controller goes before the clump it drives, so it does not outlive its model.
        freeController(itemControllers[n]);
        if (itemClumps[n] != nullptr) RwClumpDestroy(itemClumps[n]);
        itemClumps[n] = nullptr;
    }
    // The base release comes last because the body clump is still needed for the change of texture
    // above.
    return HomeCharacter::Release();
}

// ch02 ---------------------------------------------------------------------------

MainCharCh02Home::MainCharCh02Home() : HomeCharacter(ch02Traits) {}

RwInt32 MainCharCh02Home::Init()
{
    return loadBody() ? 1 : 0;
}

AnimController* MainCharCh02Home::ChangeWeapon(RwInt32 number)
{
    (void)number;
    // ch02 has a single controller, so the number plays no part and the result may be null.
    if (itemController != nullptr) itemController->SetClip(5, 5, nullptr, nullptr);
    return itemController;
}

// The factory's choice ----------------------------------------------------------------

MainChar* MakeHomeCharacter(RwInt32 kind, RwInt32 stageNumber)
{
    // A failed allocation gives null, which the caller cannot tell from a kind that has no home
    // class.
    if (kind == ObjectType::HomeCharacter1 || (kind == ObjectType::Character1 && stageNumber == 0))
        return new (std::nothrow) MainCharCh01Home;
    if (kind == ObjectType::Character2 && stageNumber == 0)
        return new (std::nothrow) MainCharCh02Home;
    return nullptr;
}

} // namespace player
