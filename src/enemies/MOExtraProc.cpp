/*
 * Gives certain enemy kinds their extra models and per-frame behaviour. MakeKindAttachment picks a
 * class by kind number and resets the object before binding it to its enemy, since the reset
 * clears the owner. From then on Update runs Step, which reads the owner's state, compares it with
 * the one of the previous update to catch a state being entered or left, and copies bone matrices
 * onto the models; Render runs Draw, which relies on the flags Step left behind. The gift box and
 * the carried partner work apart from that factory, with phases and modes of their own.
 */
#include "src/enemies/MOExtraProc.h"

#include "src/common/debugout.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/enemymotion.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/VPKlib.h"
#include "src/framework/audioplay.h"
#include "src/services/AnimController.h"
#include "src/services/AnimModel.h"
#include "src/services/directions.h"
#include "src/services/collisionregistry.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Marks the cover's timer and lift as not running. The comparisons with it are exact, which works
// because it is assigned as it stands and a running lift is capped at 10.
constexpr RwReal off = 9999.0f;
constexpr RwUInt32 onlyWorld = 16384;

RwClump* packModel(const char* name)
{
    char imagePath[256] = {};
    // Set before the clump is read, because textures are looked up during the read. If no path can
    // be made, the previous search path stays in force.
    if (MakeModelImagePath(name, imagePath, sizeof imagePath) != 0) RwImageSetSearchPath(imagePath);
    return VpkReader::Instance().ReadClump(name);
}

AttachmentModelLoader modelLoader = packModel;

RwFrame* bone(SmallEnemyObject* enemy, const char* name)
{
    RwFrame* root = enemy != nullptr ? enemy->GetFrame() : nullptr;
    if (root == nullptr) return nullptr;
    FrameSearch search;
    std::strncpy(search.name, name, sizeof search.name - 1);
    FindFrameByName(root, &search);
    return search.found;
}

RwMatrix* clumpMatrix(RwClump* clump)
{
    RwFrame* frame = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    return frame != nullptr ? RwFrameGetMatrix(frame) : nullptr;
}

// The clump's frame takes the matrix as its local matrix.
void place(RwClump* clump, const RwMatrix& m)
{
    RwFrame* frame = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    // A bone's world matrix can be handed in directly when the clump's frame has no parent,
    // because local and world matrix are then the same.
    if (frame == nullptr) return;
    *RwFrameGetMatrix(frame) = m;
    // The assignment above bypasses the library's matrix functions, so the matrix and the frame
    // both have to be flagged; otherwise the frame could go on using a world matrix computed from
    // the old values.
    RwMatrixMarkChanged(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}

void destroy(RwClump*& clump)
{
    if (clump != nullptr) RwClumpDestroy(clump);
    // The caller's own pointer is cleared through the reference, which makes a second destroy
    // harmless.
    clump = nullptr;
}

RwClump* cloneAmmo(RwInt32 type)
{
    AmmoManager* ammo = GetAmmoManager();
    return ammo != nullptr ? ammo->CloneModel(type) : nullptr;
}

RwInt32 stateOf(SmallEnemyObject* owner)
{
    // Needs a bound owner. Update and Render of EnemyAttachment test for one before they call Step
    // and Draw.
    return owner->Runner().GetState();
}

// The frame number of the owner's clip: its time times 60.
RwReal frameNumber(SmallEnemyObject* owner)
{
    AnimModel* anim = owner->Anim();
    // A clip time of 0.4 s gives frame 24. Without an animation model the result is 0, which the
    // callers see as the start of the clip.
    return anim != nullptr ? anim->GetClipTime() * 60.0f : 0.0f;
}

template <class T> T* attachmentOf(SmallEnemyObject* enemy)
{
    // The dynamic_cast yields null both for an enemy without an attachment and for one whose
    // attachment is of another class, so callers need only one null test.
    return enemy != nullptr ? dynamic_cast<T*>(static_cast<MOExtraProc*>(enemy->extraProc))
                            : nullptr;
}

RwClump* loadOrClone(const char* name, RwClump* shared)
{
    // Either way the caller gets a clump of its own: destroying a clone leaves the shared model
    // intact, and the other way round.
    if (shared != nullptr) return RwClumpClone(shared);
    RwClump* clump = LoadAttachmentModel(name);
    if (clump == nullptr) DebugPrintf("enemies: can't read the attachment model \"%s\"\n", name);
    return clump;
}

StagePartner* carriedPartner()
{
    StageWorld* stage = GetStageWorld();
    GameObject* actor =
        stage != nullptr ? stage->FindActorByType(MOExtraProcHeadGift::partnerType) : nullptr;
    // The partner is looked up again at each use and no pointer to it is stored. The result is
    // null without a stage, without such an actor, or when the actor is not a StagePartner.
    return dynamic_cast<StagePartner*>(actor);
}

void raiseEvent(RwInt32 event)
{
    // Event 0 means that there is nothing to raise.
    if (event == 0) return;
    if (StageEventManager* events = GetStageEventManager()) events->QueueEvent(0, event);
}

RwReal distance(const RwV3d& a, const RwV3d& b)
{
    const RwReal dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

void SetAttachmentModelLoader(AttachmentModelLoader loader)
{
    // Null brings back the pack reader, so modelLoader is never null and LoadAttachmentModel can
    // call it without a test.
    modelLoader = loader != nullptr ? loader : packModel;
}

RwClump* LoadAttachmentModel(const char* name)
{
    return modelLoader(name);
}

RwInt32 EnemyAttachment::Update()
{
    // This test is what lets the Step methods use owner without checking it; 0 tells the caller
    // that nothing was updated.
    if (owner == nullptr) return 0;
    Step();
    return 1;
}

RwInt32 EnemyAttachment::Render()
{
    if (owner == nullptr) return 0;
    Draw();
    return 1;
}

RwInt32 EnemyAttachment::FreeModels(std::initializer_list<RwClump**> models)
{
    // The list holds the addresses of the owner's fields, not the clumps, so that destroy can null
    // the fields themselves and a repeated call finds nothing left to free.
    for (RwClump** model : models)
        destroy(*model);
    return 1;
}

// --- Kind 14: the cover --------------------------------------------------------

void MOExtraProcCover::Init()
{
    *this = MOExtraProcCover{};
}

void MOExtraProcCover::Load(SmallEnemyObject* enemy, SmallEnemyObject* firstOfKind)
{
    owner = enemy;
    // When the enemy is itself the first of its kind, there is nobody to copy from: first stays
    // null and the cover comes from the loader.
    auto* first = firstOfKind != enemy ? attachmentOf<MOExtraProcCover>(firstOfKind) : nullptr;
    cover =
        loadOrClone("models\\object\\en14\\Cover.dff", first != nullptr ? first->cover : nullptr);
    if (RwFrame* spin = bone(enemy, "spin"))
    {
        // A copy, so that lowering it by 1.7 does not move the bone. The cover is placed only
        // here; Step moves just the item, so the cover stays where the spin bone was at load time.
        RwMatrix m = *RwFrameGetWorldMatrix(spin);
        m.pos.y -= 1.7f;
        place(cover, m);
    }
    center = bone(enemy, "Center");
    item = cloneAmmo(614);
}

void MOExtraProcCover::Step()
{
    const RwInt32 s = stateOf(owner);
    if (center != nullptr) place(item, *RwFrameGetWorldMatrix(center));
    // The item disappears in state 1403 once the clip has passed frame 24, that is after 0.4 s,
    // and is shown again as soon as the state changes.
    showItem = s == 1403 && frameNumber(owner) > 24.0f ? 0 : 1;
    // Entering 1406 starts the lift. It grows by 13 per second and reaches its cap of 10 after
    // about 0.77 s, holds until the 3.466 s are over, then shrinks at the same rate until it is
    // switched off. Only the timer drives this: leaving 1406 early does not cut it short.
    if (s == 1406 && lastState != 1406)
    {
        liftTimer = 3.466f;
        lift = 0.0f;
    }
    const RwReal dt = owner->GetFrameDt();
    if (liftTimer != off)
    {
        liftTimer -= dt;
        if (liftTimer <= 0.0f) liftTimer = off;
        lift += 13.0f * dt;
        if (lift > 10.0f) lift = 10.0f;
    }
    else if (lift != off)
    {
        lift -= 13.0f * dt;
        if (lift <= 0.0f) lift = off;
    }
    // The test matters: subtracting the inactive marker would move the enemy by 9999.
    if (lift != off) owner->Props().Real(EnemyWord::Position + 1) -= lift;
    // Stored last, so the entry test above succeeds only in the first update of the state.
    lastState = s;
}

void MOExtraProcCover::Draw()
{
    if (cover != nullptr) RwClumpRender(cover);
    if (showItem == 1 && item != nullptr) RwClumpRender(item);
}

// --- Kind 21: the item in the hand ---------------------------------------------

void MOExtraProcHandItem::Init()
{
    *this = MOExtraProcHandItem{};
}

void MOExtraProcHandItem::Load(SmallEnemyObject* enemy)
{
    owner = enemy;
    hand = bone(enemy, "Hand");
    // An item given beforehand (SetItem) is kept: a second copy would be
    // left behind.
    if (item == nullptr) item = cloneAmmo(615);
}

void MOExtraProcHandItem::Rearm()
{
    // Has to follow Load, which finds the hand and makes the item. If either is missing, phase and
    // delay stay as they are.
    if (item == nullptr || hand == nullptr) return;
    phase = 0;
    delay = 0.6f;
}

RwInt32 MOExtraProcHandItem::SetItem(RwClump* clump, RwFrame* frame)
{
    // Handing in the clump already held must not destroy it, since it is about to be kept. A
    // different one replaces the old model, which is freed here.
    if (clump != item) destroy(item);
    item = clump;
    hand = frame;
    delay = 0.6f;
    phase = 0;
    // The pair is stored even when this returns 0; Step and Draw cope with a missing hand or item.
    return clump != nullptr && frame != nullptr ? 1 : 0;
}

void MOExtraProcHandItem::Step()
{
    delay -= owner->GetFrameDt();
    // With a frame time of 0.25 s the delay runs 0.35, 0.1, -0.15, so the third update moves to
    // phase 1 and also places the item at once, before Draw can show it.
    if (phase == 0 && delay <= 0.0f) phase = 1;
    if (phase == 1 && hand != nullptr) place(item, *RwFrameGetWorldMatrix(hand));
}

void MOExtraProcHandItem::Draw()
{
    const RwInt32 s = stateOf(owner);
    // Phase 0 hides the item while the delay runs, so it is not drawn at a place it had before it
    // was put in the hand.
    if (phase != 0 && (s == 2104 || s == 2132) && item != nullptr) RwClumpRender(item);
}

// --- Kind 20: the parachute ----------------------------------------------------

void MOExtraProcPara::Init(SmallEnemyObject* enemy, SmallEnemyObject* firstOfKind)
{
    *this = MOExtraProcPara{};
    // The enemy is needed here only to tell whether it is the first of its kind; Load binds it
    // afterwards, because the reset above has cleared the owner.
    auto* first = firstOfKind != enemy ? attachmentOf<MOExtraProcPara>(firstOfKind) : nullptr;
    para = loadOrClone("models\\object\\en20\\para.dff", first != nullptr ? first->para : nullptr);
}

void MOExtraProcPara::Load(SmallEnemyObject* enemy)
{
    owner = enemy;
    body = bone(enemy, "Body_Dummy");
}

void MOExtraProcPara::Step()
{
    const RwInt32 s = stateOf(owner);
    // Serves only as a test that the parachute has a frame; the matrix itself is not read.
    RwMatrix* m = clumpMatrix(para);
    switch (s)
    {
        case 2001:
        case 2002:
            visible = 1;
            break;
        case 2003:
            visible = 1;
            // Full size again on entry only; later updates in 2003 go on shrinking from the value
            // reached.
            if (lastState != 2003) scale = 1.0f;
            break;
        case 2004:
        case 2005:
            visible = 0;
            // Takes the shrinking out of the axes when one of these states is entered. It matters
            // when the body bone is missing, since otherwise the placement below overwrites the
            // whole matrix anyway.
            if (lastState != s && m != nullptr) RwFrameOrthonormalize(RwClumpGetFrame(para));
            break;
        case 2007:
            visible = 0;
            // The attack words are cleared only when 2007 follows directly on 2006, not when it is
            // reached from another state.
            if (lastState == 2006)
            {
                owner->Props().Int(EnemyWord::Attacking) = 0;
                owner->Props().Int(EnemyWord::AttackKind) = 0;
            }
            break;
        default:
            visible = 0;
            break;
    }
    lastState = s;
    if (body != nullptr) place(para, *RwFrameGetWorldMatrix(body));
    // Has to come after the placement, which would wipe the scale out. As the matrix is fresh each
    // time the body bone is there, scale is the whole factor and does not compound: it falls by
    // 0.3 per second, so one second after entry the parachute has 0.7 of its size.
    if (s == 2003 && para != nullptr)
    {
        scale -= owner->GetFrameDt() * 0.3f;
        const RwV3d by{scale, scale, scale};
        RwFrameScale(RwClumpGetFrame(para), &by, rwCOMBINEPRECONCAT);
    }
}

void MOExtraProcPara::Draw()
{
    if (visible && para != nullptr) RwClumpRender(para);
}

// --- Kind 24: the move counter -------------------------------------------------

void MOExtraProcMoveCounter::Init()
{
    *this = MOExtraProcMoveCounter{};
}

void MOExtraProcMoveCounter::Step()
{
    const RwV3d p = owner->Props().GetV3d(EnemyWord::Position);
    // The comparison is with the position of two updates ago, not the last one. Positions A, A, A
    // clear the value at the third update, and so do A, B, A, where the enemy has come back. This
    // method clears and caps the value but never raises it.
    if (p.x == olderPosition.x && p.y == olderPosition.y && p.z == olderPosition.z) value = 0.0f;
    if (value > 81.0f) value = 81.0f;
    // The order matters: the last position has to move down before the new one replaces it.
    olderPosition = lastPosition;
    lastPosition = p;
}

// --- Kind 39: the spotlight ----------------------------------------------------

void MOExtraProcLight::Init()
{
    *this = MOExtraProcLight{};
}

void MOExtraProcLight::Load(SmallEnemyObject* enemy)
{
    owner = enemy;
    light = bone(enemy, "Light");
}

const RwMatrix* MOExtraProcLight::GetLightMatrix() const
{
    // Hands out the address of the frame's own matrix, not a copy. Remove is given the same
    // address that Add received, which identifies the light.
    return light != nullptr ? RwFrameGetWorldMatrix(light) : nullptr;
}

void MOExtraProcLight::Step()
{
    const RwInt32 s = stateOf(owner);
    // The spotlight list is touched only when the state changes. Going from 3905 to 3926 or back
    // takes neither branch below, so the light stays registered exactly once.
    if (s != lastState)
    {
        const bool shines = s == 3905 || s == 3926;
        SpotlightManager* spots = GetSpotlightManager();
        if (lit && !shines)
        {
            if (spots != nullptr && light != nullptr) spots->Remove(GetLightMatrix());
            lit = 0;
        }
        else if (!lit && shines)
        {
            if (spots != nullptr && light != nullptr) spots->Add(GetLightMatrix(), 1);
            lit = 1;
        }
    }
    lastState = s;
}

RwInt32 MOExtraProcLight::Release()
{
    // The spotlight keeps the frame's matrix: it must not outlive the enemy.
    if (lit && light != nullptr)
        if (SpotlightManager* spots = GetSpotlightManager()) spots->Remove(GetLightMatrix());
    // Cleared so that a second Release does not remove the light again.
    lit = 0;
    return owner != nullptr ? 1 : 0;
}

// --- Kind 40: the spinning eyes ------------------------------------------------

void MOExtraProcHelixEye::Init()
{
    *this = MOExtraProcHelixEye{};
}

void MOExtraProcHelixEye::Load(SmallEnemyObject* enemy, SmallEnemyObject* firstOfKind)
{
    owner = enemy;
    auto* first = firstOfKind != enemy ? attachmentOf<MOExtraProcHelixEye>(firstOfKind) : nullptr;
    // Both eyes are copied from the first enemy's right eye, as one model serves for either side.
    // If that enemy exists but has no eye, neither branch runs: this one goes without eyes too,
    // and no second read is tried.
    if (first != nullptr && first->eyeRight != nullptr)
    {
        eyeRight = RwClumpClone(first->eyeRight);
        eyeLeft = RwClumpClone(first->eyeRight);
    }
    else if (first == nullptr)
    {
        eyeRight = LoadAttachmentModel("models\\object\\en40\\Helix_Eye.dff");
        eyeLeft = eyeRight != nullptr ? RwClumpClone(eyeRight) : nullptr;
    }
    if (eyeRight == nullptr || eyeLeft == nullptr)
        DebugPrintf("enemies: can't get the right or left eye clump of kind 40; enemy %d has "
                    "no eyes\n",
                    enemy != nullptr ? enemy->GetId() : 0);
    boneRight = bone(enemy, "Helix_Eye_R");
    boneLeft = bone(enemy, "Helix_Eye_L");
}

void MOExtraProcHelixEye::Step()
{
    const RwInt32 s = stateOf(owner);
    if (s == 4004 || s == 4006)
    {
        spin += owner->GetFrameDt() * 500.0f;
        // The angle starts again from 0 and the excess is dropped: 355 degrees with a frame time
        // of 0.02 s would give 365 and becomes 0. A full turn takes about 0.72 s.
        if (spin >= 360.0f) spin = 0.0f;
        visible = 1;
        RwClump* eyes[2] = {eyeRight, eyeLeft};
        RwFrame* bones[2] = {boneRight, boneLeft};
        for (int i = 0; i < 2; ++i)
        {
            if (eyes[i] == nullptr || bones[i] == nullptr) continue;
            const RwMatrix m = *RwFrameGetWorldMatrix(bones[i]);
            // Placing the eye first discards the rotation of the previous update, which is why the
            // full angle is applied afterwards and not just this update's share.
            place(eyes[i], m);
            RwFrameRotate(RwClumpGetFrame(eyes[i]), &m.at, spin, rwCOMBINEPRECONCAT);
        }
    }
    else
        visible = 0;
    if (s == 4002 || s == 4013)
    {
        const RwReal f = frameNumber(owner);
        MotionRequest& r = owner->Request();
        // In these two states the enemy may move only between frames 30 and 80 of its clip, about
        // 0.5 s to 1.33 s. Outside that span a move already requested is withdrawn. Without an
        // animation model the frame number is 0, so the move is withdrawn as well.
        if ((f < 30.0f || f > 80.0f) && r.moveSet)
        {
            r.move = {0.0f, 0.0f, 0.0f};
            r.moveSet = 0;
        }
    }
}

void MOExtraProcHelixEye::Draw()
{
    if (visible)
    {
        if (eyeRight != nullptr) RwClumpRender(eyeRight);
        if (eyeLeft != nullptr) RwClumpRender(eyeLeft);
    }
}

// --- Kind 12: the balloon -----------------------------------------------------

void MOExtraProcBalloon::Init(SmallEnemyObject* enemy, SmallEnemyObject* firstOfKind)
{
    // Must come before the reset, which overwrites the pointers and would leave the controller and
    // the models with no one to free them.
    Release();
    *this = MOExtraProcBalloon{};
    // Only the first enemy of the kind reads the balloon from the pack; the
    // others copy its model. The pack's objects are read strictly in order
    // while the stage loads, so a second read would take whatever the pack
    // holds next (another loader's model), and an enemy made after the load
    // has no pack to read from at all.
    auto* first = firstOfKind != enemy ? attachmentOf<MOExtraProcBalloon>(firstOfKind) : nullptr;
    balloon = loadOrClone("models\\object\\en12\\balloon.dff",
                          first != nullptr ? first->balloon : nullptr);
    if (balloon != nullptr)
    {
        controller = new AnimController;
        // The animation is shared with the first enemy's controller if it has one, and is
        // otherwise loaded from its files.
        const RwInt32 loaded = first != nullptr && first->controller != nullptr
                                   ? controller->LoadShared(first->controller, balloon)
                                   : controller->Load(balloon, "models\\object\\en12\\balloon.anm",
                                                      "models\\object\\en12\\balloon.anc");
        if (loaded != 0)
            controller->SetClip(0, -1, nullptr, nullptr);
        else
        {
            // A failed animation does not cost the enemy its balloon: the null controller makes
            // Step skip the clips, while the model is still placed and drawn.
            controller->Release();
            delete controller;
            controller = nullptr;
        }
    }
    // These two are only shown in the hands. What flies is spawned separately by throwFrom with
    // the same type number.
    itemRight = cloneAmmo(638);
    itemLeft = cloneAmmo(638);
}

void MOExtraProcBalloon::Load(SmallEnemyObject* enemy)
{
    owner = enemy;
    head = bone(enemy, "Head Dummy");
    handRight = bone(enemy, "R_hand");
    handLeft = bone(enemy, "L_hand");
}

void MOExtraProcBalloon::SetScale(RwReal x, RwReal y, RwReal z)
{
    // Only noted here, because Step overwrites the balloon's matrix with that of the head. The
    // scale is applied once, after the next placement, so with a head bone it lasts a single
    // update unless it is set again.
    scale = {x, y, z};
    scalePending = 1;
}

void MOExtraProcBalloon::OrthonormalizeBalloon()
{
    if (balloon != nullptr) RwFrameOrthonormalize(RwClumpGetFrame(balloon));
}

void MOExtraProcBalloon::throwFrom(RwFrame* hand)
{
    StageWorld* stage = GetStageWorld();
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    AmmoManager* ammo = GetAmmoManager();
    if (hand == nullptr || player == nullptr || player->GetPosition() == nullptr || ammo == nullptr)
        return;
    const RwV3d from = RwFrameGetWorldMatrix(hand)->pos;
    const RwV3d at = *player->GetPosition();
    const RwReal r1 = RandomRange(-7.0f, 7.0f);
    const RwReal r2 = RandomRange(-7.0f, 7.0f);
    // Aims near the player, up to 7 units off in x and z, but takes the height from the hand: a
    // hand at y 30 gives a target at y 26, wherever the player stands.
    const RwV3d to{at.x + r1, from.y - 4.0f, at.z + r2};
    ammo->SpawnAmmo(638, &from, &to, owner);
}

void MOExtraProcBalloon::Step()
{
    const RwInt32 s = stateOf(owner);
    const RwReal dt = owner->GetFrameDt();
    if (controller != nullptr)
    {
        controller->Update(dt);
        // The clip index comes from the last two digits of the state: 1201 gives clip 0 and 1227
        // gives clip 26. Update has already run, so a new clip is not advanced in the update that
        // selects it.
        if (s != lastState) controller->SetClip(s % 100 - 1, -1, nullptr, nullptr);
    }
    if (s == 1227)
    {
        if (lastState != 1227)
        {
            // Two pairs of opening and closing times, in seconds after entry: the right hand shows
            // its item from 0.55 to 0.8, the left from 1.6 to 1.8. The windows test the signs:
            // after 0.6 s the first timer stands at -0.05 and the second at 0.2, so the right one
            // is open.
            timers[0] = 0.55f;
            timers[1] = 0.8f;
            timers[2] = 1.6f;
            timers[3] = 1.8f;
        }
        for (RwReal& t : timers)
            t -= dt;
        windowRight = timers[0] < 0.0f && timers[1] > 0.0f ? 1 : 0;
        windowLeft = timers[2] < 0.0f && timers[3] > 0.0f ? 1 : 0;
    }
    else
        windowRight = windowLeft = 0;
    // The throw comes when a window closes, at the moment the item vanishes from the hand. Leaving
    // state 1227 with a window open closes it too, so the item is thrown then as well.
    if (windowRight == 0 && wasRight == 1) throwFrom(handRight);
    if (windowLeft == 0 && wasLeft == 1) throwFrom(handLeft);
    wasRight = windowRight;
    wasLeft = windowLeft;
    lastState = s;
    if (head != nullptr) place(balloon, *RwFrameGetWorldMatrix(head));
    if (handRight != nullptr) place(itemRight, *RwFrameGetWorldMatrix(handRight));
    if (handLeft != nullptr) place(itemLeft, *RwFrameGetWorldMatrix(handLeft));
    // Follows the placement, which replaces the whole matrix and would undo the scale.
    if (scalePending && balloon != nullptr)
    {
        RwFrameScale(RwClumpGetFrame(balloon), &scale, rwCOMBINEPRECONCAT);
        RwFrameMarkDirty(RwClumpGetFrame(balloon));
    }
    scalePending = 0;
}

void MOExtraProcBalloon::Draw()
{
    if (balloon != nullptr) RwClumpRender(balloon);
    if (windowRight == 1 && itemRight != nullptr) RwClumpRender(itemRight);
    if (windowLeft == 1 && itemLeft != nullptr) RwClumpRender(itemLeft);
}

RwInt32 MOExtraProcBalloon::Release()
{
    // The controller goes before the balloon it was loaded for, so it is never left with a
    // destroyed clump.
    if (controller != nullptr)
    {
        controller->Release();
        delete controller;
        controller = nullptr;
    }
    return FreeModels({&balloon, &itemRight, &itemLeft});
}

// --- Kind 25: the thrower ------------------------------------------------------

void MOExtraProcThrower::resetHistory()
{
    // Fills the ring with five different points, from (0, 0, 0) to (4, 4, 4), so that a fresh
    // history does not pass for an enemy standing still.
    for (int i = 0; i < 5; ++i)
    {
        const RwReal v = static_cast<RwReal>(i);
        history[i] = {v, v, v};
    }
    historyIndex = 0;
}

void MOExtraProcThrower::Init()
{
    *this = MOExtraProcThrower{};
    // The reset has to come after the assignment above, which replaces the history as well.
    resetHistory();
}

void MOExtraProcThrower::Load(SmallEnemyObject* enemy)
{
    owner = enemy;
    RwFrame* hand = bone(enemy, "R_hand");
    // The address of the frame's matrix is kept, not a copy, so Step reads the pose the hand has
    // by then. It is valid only as long as the enemy's frame exists.
    handMatrix = hand != nullptr ? RwFrameGetWorldMatrix(hand) : nullptr;
    item1 = cloneAmmo(627);
    item2 = cloneAmmo(628);
}

void MOExtraProcThrower::Step()
{
    const RwInt32 s = stateOf(owner);
    const RwReal dt = owner->GetFrameDt();
    EnemyProperties& p = owner->Props();

    const bool standing = s == 2504 || s == 2505;
    if (standing)
    {
        // The ring holds the last five positions, and StoodStill is 1 only when they are exactly
        // equal. After index 4 the next write goes to 0. Once the enemy leaves 2504 and 2505 the
        // ring is refilled, so positions from an earlier stand do not count towards the next;
        // StoodStill itself keeps its last value.
        history[historyIndex] = p.GetV3d(EnemyWord::Position);
        bool same = true;
        for (int i = 1; i < 5; ++i)
            same = same && history[i].x == history[0].x && history[i].y == history[0].y &&
                   history[i].z == history[0].z;
        p.Int(EnemyWord::StoodStill) = same ? 1 : 0;
        historyIndex = historyIndex >= 4 ? 0 : historyIndex + 1;
    }
    else if (lastState == 2504 || lastState == 2505)
        resetHistory();

    // The item in the hand before this update: a new holding state may
    // choose the other one, but the one that leaves the hand is thrown.
    const RwInt32 heldItem = chosenItem;
    const RwInt32 wasShown = heldItem == 1 ? showItem1 : showItem2;
    if (s == 2505 || s == 2539)
    {
        if (s != lastState)
        {
            chosenItem = RandomChance(90.0f) ? 1 : 2;
            // The item is visible from 0.2167 to 0.4167 s in state 2505 and from 0.3833 to 0.7333
            // s in 2539; at 60 frames per second that is frames 13 to 25 and 23 to 44.
            windowStart = s == 2505 ? 0.2167f : 0.3833f;
            windowEnd = s == 2505 ? 0.4167f : 0.7333f;
        }
        windowStart -= dt;
        windowEnd -= dt;
        const RwInt32 show = windowStart < 0.0f && windowEnd > 0.0f ? 1 : 0;
        // At most one of the two items is shown, the one chosen on entry to the state.
        showItem1 = chosenItem == 1 ? show : 0;
        showItem2 = chosenItem == 2 ? show : 0;
        if (show && handMatrix != nullptr) place(chosenItem == 1 ? item1 : item2, *handMatrix);
    }
    else
        showItem1 = showItem2 = 0;

    const RwInt32 shown = heldItem == 1 ? showItem1 : showItem2;
    // The item has just left the hand, because its window closed or because the state changed
    // while it was open. The sound needs only the owner's position; the throw below has conditions
    // of its own.
    if (wasShown == 1 && shown == 0)
    {
        const RwV3d* at = owner->GetPosition();
        if (AudioPlayer* audio = GetAudioPlayer(); audio != nullptr && at != nullptr)
            audio->PlaySE(223, 0, &at->x);
        StageWorld* stage = GetStageWorld();
        MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
        AmmoManager* ammo = GetAmmoManager();
        if (player != nullptr && player->GetPosition() != nullptr && ammo != nullptr)
        {
            const RwV3d pp = *player->GetPosition();
            RwV3d ahead{0, 0, 1};
            RwClump* body = player->GetClump();
            if (body != nullptr && RwClumpGetFrame(body) != nullptr)
                ahead = RwFrameGetWorldMatrix(RwClumpGetFrame(body))->at;
            // The target lies 60 units ahead of the player at the player's height: standing at
            // (10, 0, 20) and facing (0, 0, 1), it is (10, 0, 80). If the line there is blocked,
            // the throw goes at the player's own position.
            const RwV3d aim{pp.x + 60.0f * ahead.x, pp.y, pp.z + 60.0f * ahead.z};
            CollisionRegistry* registry = GetCollisionRegistry();
            const bool blocked =
                registry != nullptr && registry->LineTest(player, &pp, &aim, 32767, nullptr) != 0;
            const RwV3d target = blocked ? pp : aim;
            const RwV3d from = handMatrix != nullptr ? handMatrix->pos : *at;
            // Uses the item held before this update and the type numbers its models were cloned
            // from in Load, so what flies matches what was seen in the hand.
            ammo->SpawnAmmo(heldItem == 1 ? 627 : 628, &from, &target, owner);
        }
    }
    lastState = s;
}

void MOExtraProcThrower::Draw()
{
    if (showItem1 && item1 != nullptr) RwClumpRender(item1);
    if (showItem2 && item2 != nullptr) RwClumpRender(item2);
}

// --- The gift box --------------------------------------------------------------

RwInt32 GiftBoxFall::Init(RwMatrix* m)
{
    // A null matrix changes nothing and returns 0.
    if (m == nullptr) return 0;
    matrix = m;
    flying = 0;
    velocity = {0.0f, 0.0f, 0.0f};
    startPosition = m->pos;
    return 1;
}

RwInt32 GiftBoxFall::Impulse(RwReal dx, RwReal dy, RwReal dz, RwReal speed, RwReal elevation)
{
    (void)dy;
    // Only the horizontal direction counts, and without one there is no heading to launch in. The
    // rise comes from the elevation, not from dy.
    if (dx == 0.0f && dz == 0.0f) return 0;
    const RwV3d launch = LaunchVelocity(dx, dz, speed, elevation * 3.14159265f / 180.0f);
    // Added to the present velocity, so a second impulse in flight builds on the first.
    velocity.x += launch.x;
    velocity.y += launch.y;
    velocity.z += launch.z;
    flying = 1;
    return 1;
}

void GiftBoxFall::Update()
{
    // Downward pull of 300 units per second squared: a frame time of 0.02 s takes 6 off the
    // vertical speed. The caller runs this before Step, so the move already includes it.
    if (flying && owner != nullptr) velocity.y -= 300.0f * owner->GetFrameDt();
}

RwInt32 GiftBoxFall::Step(RwV3d* out)
{
    if (!flying || matrix == nullptr || owner == nullptr)
    {
        velocity = {0.0f, 0.0f, 0.0f};
        *out = {0.0f, 0.0f, 0.0f};
        return 0;
    }
    const RwReal dt = owner->GetFrameDt();
    const RwV3d wanted{velocity.x * dt, velocity.y * dt, velocity.z * dt};
    // Starts out equal to the wanted move and is corrected by the collision test, so any
    // difference afterwards comes from a contact. Without a registry the move passes unchanged.
    RwV3d allowed = wanted;
    CollisionRegistry* registry = GetCollisionRegistry();
    enemies::SmallEnemyManager* manager = enemies::CurrentManager();
    if (registry != nullptr)
        registry->MoveAndSlide(manager != nullptr ? manager->GetUpdatingEnemy() : nullptr,
                               &matrix->pos, &allowed, 10.0f, onlyWorld, 0, 0, nullptr);
    // A change in the vertical part ends the flight; sliding along a wall, which alters only x and
    // z, does not. The values written here are no real move, and the caller ignores them when the
    // result is 1.
    if (allowed.y != wanted.y)
    {
        *out = {-9999.0f, -9999.0f, -9999.0f};
        return 1;
    }
    *out = allowed;
    return 0;
}

void MOExtraProcGiftBox::Load(RwClump* shared)
{
    phase = 0;
    visible = 1;
    // The owner is cleared, so Bind has to follow Load; until then Update returns 0.
    owner = nullptr;
    box = loadOrClone("models\\object\\en05\\GiftBox.dff", shared);
    boxMatrix = clumpMatrix(box);
    fall.Init(boxMatrix);
}

void MOExtraProcGiftBox::Bind(SmallEnemyObject* enemy)
{
    owner = enemy;
    RwFrame* frame = enemy != nullptr ? enemy->GetFrame() : nullptr;
    ownerMatrix = frame != nullptr ? RwFrameGetMatrix(frame) : nullptr;
    // The fall needs the enemy for its frame time; without one it does not move the box.
    fall.owner = enemy;
}

void MOExtraProcGiftBox::Knock(RwReal x, RwReal y, RwReal z)
{
    phase = 1;
    fall.Impulse(x, y, z, 150.0f, 40.0f);
}

RwInt32 MOExtraProcGiftBox::Update()
{
    // The phases are 0 for carried, 1 for flying and 2 for gone. A box that is gone still counts
    // as updated, even if its owner has been unbound.
    if (phase == 2) return 1;
    if (owner == nullptr || box == nullptr || boxMatrix == nullptr) return 0;
    RwFrame* frame = RwClumpGetFrame(box);
    if (phase == 0)
    {
        if (ownerMatrix == nullptr) return 0;
        // The box is put on the owner anew at each update, so the 18 units upwards do not add up.
        place(box, *ownerMatrix);
        const RwV3d up{0.0f, 18.0f, 0.0f};
        RwFrameTranslate(frame, &up, rwCOMBINEPOSTCONCAT);
        return 1;
    }
    fall.Update();
    RwV3d step;
    if (fall.Step(&step) != 0)
    {
        // Set on the first contact, so the item is spawned once. The blocked move is not applied:
        // the item appears where the box was before it.
        phase = 2;
        visible = 0;
        if (ItemManager* items = GetItemManager())
        {
            const RwV3d at = boxMatrix->pos;
            const RwV3d facing = boxMatrix->at;
            items->SpawnItem(coinItem, &at, &facing, 0);
        }
        return 1;
    }
    RwFrameTranslate(frame, &step, rwCOMBINEPOSTCONCAT);
    return 1;
}

RwInt32 MOExtraProcGiftBox::Render()
{
    if (visible && box != nullptr) RwClumpRender(box);
    return 1;
}

RwInt32 MOExtraProcGiftBox::Release()
{
    destroy(box);
    // Both pointers led into the frame of the destroyed clump, so they have to go together with
    // it.
    boxMatrix = nullptr;
    fall.matrix = nullptr;
    return 1;
}

// --- The carried partner -------------------------------------------------------

void MOExtraProcHeadGift::Init()
{
    mode = 0;
    owner = nullptr;
    headMatrix = nullptr;
    // The idle value of the flight timer, far too long to run out during a flight.
    timer = 99999.0f;
}

void MOExtraProcHeadGift::Load(SmallEnemyObject* enemy)
{
    owner = enemy;
    RwFrame* head = bone(enemy, "Head_Gift");
    headMatrix = head != nullptr ? RwFrameGetWorldMatrix(head) : nullptr;
}

RwInt32 MOExtraProcHeadGift::Release()
{
    StagePartner* partner = carriedPartner();
    // Another enemy may be carrying the partner by now, so it is released only if it follows this
    // object's matrix. That matrix is a member and goes away with the object, so the partner must
    // not keep following it.
    if (partner != nullptr && partner->FollowedMatrix() == &carried)
    {
        partner->RunCommand(6, 0, 0);
        partner->RunCommand(5, 0, reinterpret_cast<std::intptr_t>(&carried));
    }
    return owner != nullptr ? 1 : 0;
}

RwInt32 MOExtraProcHeadGift::Command(RwInt32 op)
{
    if (owner == nullptr) return 0;
    StagePartner* partner = carriedPartner();
    switch (op)
    {
        case 0:
            mode = 0;
            break;
        case 1:
            if (partner != nullptr) partner->RunCommand(8, 0, 5);
            break;
        case 2:
            if (partner != nullptr)
                partner->RunCommand(6, 0, reinterpret_cast<std::intptr_t>(&carried));
            // The partner has been given the address of carried, and in mode 2 Step copies the
            // head's matrix into it, so the partner follows the head without further commands.
            mode = 2;
            break;
        case 3:
            mode = 3;
            break;
        case 4:
        {
            // With no head there is nothing to fly to; the mode stays as it was, though the
            // command still returns 1.
            if (headMatrix == nullptr) return 1;
            const RwV3d from = carried.pos;
            const RwV3d to = headMatrix->pos;
            arc.StartToPoint(&from, &to, 1.0f);
            timer = 1.0f;
            RwV3d d{to.x - from.x, to.y - from.y, to.z - from.z};
            const RwReal length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // A difference of (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). If start and head
            // coincide, the vector stays zero and no division by zero takes place.
            if (length > 0.0f) d = {d.x / length, d.y / length, d.z / length};
            direction = d;
            const RwV3d* at = owner->GetPosition();
            ownerPosition = at != nullptr ? *at : RwV3d{0, 0, 0};
            mode = 4;
            break;
        }
        case 5:
        {
            // The partner is set down where the owner stands now. A throw
            // still in the air lands first; with none, the set-down must not
            // wait for the carried place to meet the head (a shoved owner
            // moves away from it, and the spent arc would carry the partner
            // off without end), so it comes at the next update.
            const RwV3d* at = owner->GetPosition();
            ownerPosition = at != nullptr ? *at : ownerPosition;
            if (mode != 4) timer = 0.0f;
            mode = 5;
            break;
        }
        default:
            break;
    }
    return 1;
}

RwReal MOExtraProcHeadGift::groundDrop()
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return 0.0f;
    // The line runs from 30 units above the carried place to 100 below it, so ground slightly
    // above the place is found too. The result is an offset to add: a place at y 50 with ground at
    // 42 gives -8. If nothing is hit it is 0 and the height stays.
    const RwV3d top{carried.pos.x, carried.pos.y + 30.0f, carried.pos.z};
    const RwV3d bottom{carried.pos.x, carried.pos.y - 100.0f, carried.pos.z};
    if (!registry->LineTest(owner, &top, &bottom, onlyWorld, nullptr)) return 0.0f;
    return registry->hitPoint.y - carried.pos.y;
}

bool MOExtraProcHeadGift::flyToHead()
{
    const RwReal dt = enemies::FrameTime();
    const RwV3d up{0.0f, 1.0f, 0.0f};
    RwV3d step{0.0f, 0.0f, 0.0f};
    arc.Step(&direction, &up, dt, &step);
    carried.pos.x += step.x;
    carried.pos.y += step.y;
    carried.pos.z += step.z;
    timer -= dt;
    // The flight ends within 5 units of the head or when the time is up, whichever comes first.
    // The time limit also covers a head that has moved away, and a timer set to 0 by command 5
    // ends it in the same call.
    const bool near = headMatrix != nullptr && distance(carried.pos, headMatrix->pos) < 5.0f;
    return near || timer <= 0.0f;
}

void MOExtraProcHeadGift::Step()
{
    StagePartner* partner = carriedPartner();
    switch (mode)
    {
        case 2:
            // Copies the rotation as well. The flight changes only the position, so the partner
            // keeps the orientation it last had on the head.
            if (headMatrix != nullptr) carried = *headMatrix;
            break;
        case 3:
            carried.pos.y += groundDrop();
            if (partner != nullptr)
            {
                partner->RunCommand(5, 0, reinterpret_cast<std::intptr_t>(&carried));
                partner->RunCommand(7, 0, 16);
            }
            raiseEvent(event);
            mode = 0;
            break;
        case 4:
            if (flyToHead())
            {
                // The partner has arrived, so no time is left on the owner's current state, and
                // mode 2 has the partner follow the head again from the next update.
                owner->Runner().StateTimer() = 0.0f;
                mode = 2;
                timer = 99999.0f;
            }
            break;
        case 5:
            if (flyToHead())
            {
                carried.pos.y += groundDrop();
                placed = carried;
                // The position is replaced outright by the one noted when command 5 came, raised
                // by 2; only the orientation is taken over from carried. The separate matrix keeps
                // the set-down place apart from the one used for carrying.
                placed.pos = {ownerPosition.x, ownerPosition.y + 2.0f, ownerPosition.z};
                if (partner != nullptr)
                {
                    partner->RunCommand(5, 0, reinterpret_cast<std::intptr_t>(&placed));
                    partner->RunCommand(7, 0, 16);
                    partner->RunCommand(0, 0, 0);
                }
                // Raised once per set-down, as mode 0 keeps the next update from coming here
                // again.
                raiseEvent(event);
                mode = 0;
                timer = 99999.0f;
            }
            break;
        default:
            break;
    }
}

// --- Making them ---------------------------------------------------------------

MOExtraProc* MakeKindAttachment(RwInt32 kind, SmallEnemyObject* enemy,
                                SmallEnemyObject* firstOfKind)
{
    // The new object passes to the caller, and kinds without an attachment get null. The first
    // enemy of the kind is passed on only to the classes that copy their models from it.
    switch (kind)
    {
        case 12:
        {
            auto* a = new MOExtraProcBalloon;
            // This Init takes the enemies because it already reads or copies the models; Load then
            // binds the owner and the bones.
            a->Init(enemy, firstOfKind);
            a->Load(enemy);
            return a;
        }
        case 25:
        {
            auto* a = new MOExtraProcThrower;
            a->Init();
            a->Load(enemy);
            return a;
        }
        case 14:
        {
            auto* a = new MOExtraProcCover;
            a->Init();
            a->Load(enemy, firstOfKind);
            return a;
        }
        case 20:
        {
            auto* a = new MOExtraProcPara;
            a->Init(enemy, firstOfKind);
            a->Load(enemy);
            return a;
        }
        case 21:
        {
            auto* a = new MOExtraProcHandItem;
            a->Init();
            a->Load(enemy);
            // Comes last because it does nothing until Load has found the hand and the item.
            a->Rearm();
            return a;
        }
        case 24:
        {
            auto* a = new MOExtraProcMoveCounter;
            a->Init();
            // There are no models or bones here, so binding the owner is enough.
            a->Bind(enemy);
            return a;
        }
        case 39:
        {
            auto* a = new MOExtraProcLight;
            a->Init();
            a->Load(enemy);
            return a;
        }
        case 40:
        {
            auto* a = new MOExtraProcHelixEye;
            a->Init();
            a->Load(enemy, firstOfKind);
            return a;
        }
        default:
            return nullptr;
    }
}
