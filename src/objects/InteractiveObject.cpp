/*
 * Gives stage objects their shared base: a model with optional clips, a place in the render world
 * and the collision registry, movement checked against that registry, and one saved state. A model
 * has to be loaded or cloned before its animation, which is bound to the clump, and Activate then
 * puts the object into the world. MoveWithCollision and TurnAboutPlayer move the frame and mark
 * the interaction point stale; the next Update works it out again. Effects, material animation,
 * character sizes and sounds go through a replaceable set of outlets, whose default versions
 * forward to the game's services and mostly do nothing when a service is absent.
 */
#include "src/objects/InteractiveObject.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/common/effectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/common/visualservices.h"
#include "src/effects/CharacterSizes.h"
#include "src/framework/VPKlib.h"
#include "src/framework/audioplay.h"
#include "src/effects/SpecEffMan.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace objects
{
namespace
{
ObjectOutlets defaultOutlets;
// Borrowed, not owned: whoever installs outlets must keep them alive until others, or null, are
// installed.
ObjectOutlets* installedOutlets = nullptr;

constexpr RwV3d kUp{0, 1, 0};
constexpr RwV3d kDown{0, -1, 0};

RwMatrix* ModellingMatrix(RwClump* clump)
{
    RwFrame* frame = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    return frame != nullptr ? RwFrameGetMatrix(frame) : nullptr;
}

RwV3d Sub(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

} // namespace

// Its model's frame, else the frame the player names for facing.
const RwMatrix* StagePlayerMatrix()
{
    StageWorld* stage = GetStageWorld();
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    if (player == nullptr) return nullptr;
    RwClump* clump = player->GetClump();
    RwFrame* frame = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    if (frame == nullptr) frame = player->GetFacingFrame();
    return frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
}

// Returns null when there is no effect manager or no matrix, so callers must be ready for an
// effect that never started.
SpecEffHandle* ObjectOutlets::PlayEffect(RwInt32 number, const RwMatrix* matrix)
{
    SpecEffMan* effects = GetSpecEffMan();
    return effects != nullptr && matrix != nullptr ? effects->PlaySpecEff(number, matrix) : nullptr;
}

RwUInt32 ObjectOutlets::GetEffectSerial(SpecEffHandle* effect)
{
    return effect != nullptr ? effect->GetSerial() : 0;
}

void ObjectOutlets::SetEffectMatrix(SpecEffHandle* effect, const RwMatrix* matrix)
{
    if (effect != nullptr && matrix != nullptr) effect->SetMatrix(matrix);
}

void ObjectOutlets::SetEffectLoop(SpecEffHandle* effect)
{
    if (effect != nullptr) effect->SetLoop();
}

void ObjectOutlets::StopEffect(SpecEffHandle* effect)
{
    if (effect != nullptr) effect->Stop();
}

void ObjectOutlets::StartMaterialAnim(RwClump* clump, RwInt32 index, RwInt32 loop, RwReal stopTime)
{
    MaterialAnimManager* manager = GetMaterialAnimManager();
    // The range is checked before the cast to 16 bits; an index of 70000 would otherwise wrap
    // round to 4464 and start a different animation.
    if (manager != nullptr && clump != nullptr && index >= 0 && index <= 0xffff)
        manager->Start(clump, static_cast<RwUInt16>(index), loop != 0 ? 1 : 0, stopTime);
}

void ObjectOutlets::StopMaterialAnim(RwClump* clump)
{
    if (MaterialAnimManager* manager = GetMaterialAnimManager()) manager->Stop(clump);
}

RwReal ObjectOutlets::GetCharacterRadius(RwInt32 kind)
{
    // The leading :: reaches the global function; without it the method would call itself without
    // end. The same goes for the height below.
    return ::GetCharacterRadius(kind);
}

RwReal ObjectOutlets::GetCharacterHeight(RwInt32 kind)
{
    return ::GetCharacterHeight(kind);
}

void ObjectOutlets::PlaySound(RwInt32 id)
{
    if (AudioPlayer* audio = GetAudioPlayer()) audio->PlaySE(id, 0);
}

ObjectOutlets& GetObjectOutlets()
{
    return installedOutlets != nullptr ? *installedOutlets : defaultOutlets;
}

// Passing null brings the default outlets back.
void SetObjectOutlets(ObjectOutlets* outlets)
{
    installedOutlets = outlets;
}

// Starts an effect and notes its serial along with the handle, so that Owned can later tell
// whether the handle still means this effect. A failed start leaves all three fields at zero. An
// effect already held is not stopped here, merely forgotten, so call Stop first if it should end.
bool HeldEffect::Start(RwInt32 effectNumber, const RwMatrix* matrix)
{
    ObjectOutlets& out = GetObjectOutlets();
    handle = out.PlayEffect(effectNumber, matrix);
    number = handle != nullptr ? effectNumber : 0;
    serial = handle != nullptr ? out.GetEffectSerial(handle) : 0;
    return handle != nullptr;
}

// Comparing serials guards against a handle that has since passed to another effect: if the serial
// differs, this object no longer has a claim on it.
bool HeldEffect::Owned() const
{
    return handle != nullptr && GetObjectOutlets().GetEffectSerial(handle) == serial;
}

void HeldEffect::Stop()
{
    // An effect that is no longer owned is left running, since it may belong to someone else. The
    // fields are cleared either way, so a second Stop does nothing.
    if (Owned()) GetObjectOutlets().StopEffect(handle);
    handle = nullptr;
    serial = 0;
    number = 0;
}

GameObject* StagePlayer()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetPlayer() : nullptr;
}

RwWorld* StageRenderWorld()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetRenderWorld() : nullptr;
}

RwInt32 StageNumber()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetStageNumber() : 0;
}

void ModelFolderPath(char (&out)[256], const char* group, const char* folder)
{
    // Taking the buffer as a reference to an array keeps sizeof at 256, and a longer path is cut
    // off instead of running past the end.
    std::snprintf(out, sizeof out, "models\\object\\%s\\%s\\", group, folder);
}

void ModelFilePath(char (&out)[256], const char* group, const char* folder, const char* file)
{
    // The word is passed through without a folder because LoadAnimation compares the whole string
    // with it to mean no animation.
    if (std::strcmp(file, "none") == 0)
        std::snprintf(out, sizeof out, "none");
    else
        std::snprintf(out, sizeof out, "models\\object\\%s\\%s\\%s", group, folder, file);
}

void InteractiveObject::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                                  GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    // For this message param is the address of an angle, which TurnAboutPlayer reads and then
    // overwrites with the turn it managed. MoveWithCollision sends the same message with 0, and
    // that is ignored here.
    if (message != Message::TurnOrReturn || param == 0) return;
    TurnAboutPlayer(reinterpret_cast<RwReal*>(param));
}

// The result points into the frame's world matrix, so it changes as the object moves; copy it if
// the old position is needed. It is null without a model.
RwV3d* InteractiveObject::GetPosition()
{
    RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
    return frame != nullptr ? &RwFrameGetWorldMatrix(frame)->pos : nullptr;
}

// Forgets the model and the controller without freeing them. To give them up, call Release
// instead.
void InteractiveObject::Reset()
{
    m_pClump = nullptr;
    m_pAnimCtrl = nullptr;
    SetState(FreeState);
}

void InteractiveObject::Release()
{
    // Has to come first: it takes the clump out of the render world and the object out of the
    // collision registry while both still exist.
    Activate(0);
    if (m_pAnimCtrl != nullptr)
    {
        m_pAnimCtrl->Release();
        delete m_pAnimCtrl;
        m_pAnimCtrl = nullptr;
    }
    if (m_pClump != nullptr)
    {
        RwClumpDestroy(m_pClump);
        m_pClump = nullptr;
    }
}

void InteractiveObject::LoadModel(const char* modelFile, const char* textureFolder)
{
    if (modelFile == nullptr)
    {
        m_pClump = nullptr;
        return;
    }
    // Set before the read, so that textures named by the model are looked for in this folder.
    if (textureFolder != nullptr) RwImageSetSearchPath(textureFolder);
    m_pClump = VpkReader::Instance().ReadClump(modelFile);
    if (RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr)
        RwFrameGetWorldMatrix(frame);
}

// Needs the model in place, because the clips are loaded onto m_pClump. With no file, the name
// "none" or a failed load, the object simply has no controller.
void InteractiveObject::LoadAnimation(const char* animationFile, const char* clipTableFile)
{
    m_pAnimCtrl = nullptr;
    if (animationFile == nullptr || std::strcmp(animationFile, "none") == 0) return;
    auto* controller = new AnimController();
    if (!controller->Load(m_pClump, animationFile, clipTableFile))
    {
        controller->Release();
        delete controller;
        return;
    }
    m_pAnimCtrl = controller;
}

void InteractiveObject::CloneModel(InteractiveObject* source)
{
    RwClump* from = source != nullptr ? source->GetClump() : nullptr;
    // The clone belongs to this object, so its Release can destroy it without touching the
    // source's model.
    SetClump(from != nullptr ? RwClumpClone(from) : nullptr);
}

void InteractiveObject::CloneAnimation(InteractiveObject* source)
{
    m_pAnimCtrl = nullptr;
    AnimController* other = source != nullptr ? source->GetAnimController() : nullptr;
    // CloneModel has to run first: the shared clips are bound to this object's own clump.
    if (other == nullptr || m_pClump == nullptr) return;
    m_pAnimCtrl = new AnimController();
    m_pAnimCtrl->LoadShared(other, m_pClump);
}

void InteractiveObject::Init(std::intptr_t parameter)
{
    (void)parameter;
    m_bActive = 0;
    m_bGrounded = 0;
    // Starts stale, so the first Update works out the interaction point from the model's position.
    m_bPointDirty = 1;
    m_nState = 0;
    m_nType = 0;
    m_vInteractPoint = {0, 0, 0};
    m_vInteractOffset = {0, 0.2f, 0};
    m_fSize = 8.3f;
    m_fReach = 8.3f;
    m_fBodyRadius = 8.3f;
    m_bSaved = 0;
    // The same value UpdateDistance uses when there is no player or no model to measure.
    m_fDistance = 2000.0f;
    m_fFacing = 0;
    m_bMoved = 0;
}

void InteractiveObject::SetPosition(const RwV3d* position, const RwV3d* facing, RwInt32 word)
{
    (void)word;
    RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
    if (frame == nullptr) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    if (position != nullptr) m->pos = *position;
    // A missing facing becomes straight up, which flattening turns into a zero vector, so it ends
    // at the x axis fallback like a vertical facing does.
    RwV3d at = facing != nullptr ? *facing : kUp;
    at.y = 0;
    if (RwV3dNormalize(&at, &at) == 0) at = {1, 0, 0};
    m->at = at;
    m->up = kUp;
    // This is up crossed with at: a facing of (0, 0, 1) gives a right of (1, 0, 0).
    RwV3d right{at.z, 0, -at.x};
    RwV3dNormalize(&right, &right);
    m->right = right;
    RwMatrixOrthonormalize(m, m);
    // The matrix was edited in place, so both it and the frame must be marked, or the world matrix
    // would stay as it was.
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}

RwV3d* InteractiveObject::GetInteractPoint()
{
    // An object in state 2 offers no point, so callers have to check for null.
    return m_nState == 2 ? nullptr : &m_vInteractPoint;
}

// Measures the object from the player. The distance includes height, while m_fFacing is a level
// cosine: 1 when the player looks straight toward the object, 0 when it is to the side and -1 when
// it is behind.
void InteractiveObject::UpdateDistance()
{
    const RwV3d* own = GetPosition();
    GameObject* player = StagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    if (own == nullptr || at == nullptr)
    {
        m_fDistance = 2000.0f;
        m_fFacing = 0;
        return;
    }
    RwV3d d = Sub(*own, *at);
    m_fDistance = RwV3dLength(&d);
    d.y = 0;
    // Directly above or below the player there is no level direction, and the object counts as
    // fully faced.
    if (d.x == 0 && d.z == 0)
    {
        m_fFacing = 1.0f;
        return;
    }
    RwV3dNormalize(&d, &d);
    const RwMatrix* facing = StagePlayerMatrix();
    m_fFacing = facing != nullptr ? RwV3dDotProduct(&d, &facing->at) : 0;
}

void InteractiveObject::Update(RwReal dt)
{
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
    if (m_bPointDirty == 1)
    {
        // The offset is added along the world axes, so it does not turn with the object.
        if (const RwV3d* p = GetPosition())
            m_vInteractPoint = {p->x + m_vInteractOffset.x, p->y + m_vInteractOffset.y,
                                p->z + m_vInteractOffset.z};
        m_bPointDirty = 0;
    }
}

void InteractiveObject::Activate(RwInt32 on)
{
    m_bActive = on;
    if (m_pClump == nullptr)
    {
        // An object without a model can still take part in collision.
        SetCollision(on == 1 ? 1 : 0);
        return;
    }
    if (on == 1)
    {
        RwWorld* world = StageRenderWorld();
        // A clump already in a world is not added a second time, so activating twice does no harm.
        if (RwClumpGetWorld(m_pClump) == nullptr && world != nullptr)
            RwWorldAddClump(world, m_pClump);
        SetCollision(1);
    }
    else
    {
        // Removes the clump from the world it is really in, which need not be the current stage's.
        if (RwWorld* in = RwClumpGetWorld(m_pClump)) RwWorldRemoveClump(in, m_pClump);
        SetCollision(0);
    }
}

void InteractiveObject::SetCollision(RwInt32 on)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return;
    if (on)
        registry->Register(this, 0);
    else
        registry->Unregister(this, 0);
}

void InteractiveObject::SaveState()
{
    // The frame's own matrix is kept, not its world matrix, to match the replace that RestoreState
    // does. There is one slot, so a second save overwrites the first.
    if (RwMatrix* m = ModellingMatrix(m_pClump)) m_mSaved = *m;
    m_bSavedActive = IsActive();
    m_nSavedState = GetState();
    m_bSaved = 1;
}

void InteractiveObject::RestoreState()
{
    // A save can be restored once; the flag is cleared at the end, and later calls do nothing
    // until the next SaveState.
    if (m_bSaved != 1) return;
    if (RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr)
        RwFrameTransform(frame, &m_mSaved, rwCOMBINEREPLACE);
    Activate(m_bSavedActive);
    SetState(m_nSavedState);
    m_bSaved = 0;
}

// Tries to push the object and returns 1 if the move was carried out. Anything in the way, or
// resting on top, refuses the whole push, while things underneath are merely told of the weight.
RwInt32 InteractiveObject::MoveWithCollision(const RwV3d* displacement)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
    const RwV3d* at = GetPosition();
    if (registry == nullptr || frame == nullptr || at == nullptr || displacement == nullptr)
        return 0;
    // Copied because GetPosition points into the frame that is about to move.
    const RwV3d from = *at;

    if (registry->QuerySphere(this, &from, displacement, m_fBodyRadius,
                              CollisionMask::AllButCameraAndCharacters, 1, nullptr) > 0)
    {
        // The receivers may query the registry themselves.
        const std::vector<GameObject*> blockers = registry->hits;
        for (GameObject* other : blockers)
            if (other != nullptr) other->OnMessage(Message::TurnOrReturn, m_nType, this, 0);
        return 0;
    }
    // A sweep one unit upward finds something lying on the object, which then cannot be pushed.
    if (registry->SweepSphere(this, &from, &kUp, m_fBodyRadius, CollisionMask::AllButCamera, 1,
                              nullptr) != 0)
        return 0;
    if (registry->QuerySphere(this, &from, &kDown, m_fBodyRadius, CollisionMask::AllButCamera, 1,
                              nullptr) > 0)
    {
        const std::vector<GameObject*> below = registry->hits;
        for (GameObject* other : below)
            if (other != nullptr) other->OnMessage(Message::RestingOn, m_nType, this, 0);
    }
    // MoveAndSlide changes the displacement it is given, so it works on a copy and the caller's
    // vector stays as it was.
    RwV3d allowed = *displacement;
    registry->MoveAndSlide(this, &from, &allowed, m_fBodyRadius,
                           CollisionMask::AllButCameraAndCharacters, 0, 1, nullptr);
    // Applied after the frame's own rotation, so the push runs along the outer axes and not along
    // the object's facing.
    RwFrameTranslate(frame, &allowed, rwCOMBINEPOSTCONCAT);
    RwFrameMarkDirty(frame);
    m_bPointDirty = 1;
    m_bMoved = 1;
    m_bGrounded = 0;
    return 1;
}

// Swings the object round the player by the angle, in degrees, or by as much of it as fits, and
// writes the turn made back through the pointer. A blocked angle is cut a degree at a time: 2.5 is
// tried, then 1.5, then 0.5, and after that the result is 0.
void InteractiveObject::TurnAboutPlayer(RwReal* angle)
{
    if (*angle == 0) return;
    GameObject* player = StagePlayer();
    const RwV3d* centre = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* own = GetPosition();
    RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (centre == nullptr || own == nullptr || frame == nullptr || registry == nullptr)
    {
        *angle = 0;
        m_bGrounded = 0;
        return;
    }
    // Both positions are copied, so each attempt starts from the same place and not from live
    // matrices.
    const RwV3d pivot = *centre;
    const RwV3d from = *own;
    const RwV3d d = Sub(from, pivot);
    const RwReal step = *angle > 0 ? 1.0f : -1.0f;
    RwReal turn = *angle;
    for (;;)
    {
        RwMatrix rotation{};
        RwMatrixRotate(&rotation, &kUp, turn, rwCOMBINEREPLACE);
        RwV3d rotated;
        RwV3dTransformVector(&rotated, &d, &rotation);
        const RwV3d target{pivot.x + rotated.x, pivot.y + rotated.y, pivot.z + rotated.z};
        // The straight line from the old place to the new one is what gets tested, not the arc
        // between them.
        const RwV3d delta = Sub(target, from);
        if (registry->QuerySphere(this, &from, &delta, m_fBodyRadius,
                                  CollisionMask::AllButCameraAndCharacters, 1, nullptr) == 0)
        {
            // Turning the object about its own origin by the same angle and then shifting it keeps
            // the same side toward the player.
            RwFrameRotate(frame, &kUp, turn, rwCOMBINEPRECONCAT);
            RwFrameTranslate(frame, &delta, rwCOMBINEPOSTCONCAT);
            RwFrameMarkDirty(frame);
            *angle = turn;
            m_bPointDirty = 1;
            m_bGrounded = 0;
            return;
        }
        turn -= step;
        // Reaching or passing zero means that no part of the turn was free, and the object stays
        // where it is.
        if (step > 0 ? turn <= 0 : turn >= 0)
        {
            *angle = 0;
            m_bGrounded = 0;
            return;
        }
    }
}

} // namespace objects
