/*
 * Gives a resident partner up to two models of its own that follow one of its frames and play the
 * same clip numbers. A table row for the partner's type names the files, the holding frame, the
 * motion limit and the stages in which the props are loaded or drawn. LoadModelByType fills the
 * prop slots from that row and may leave them empty, so the other methods test a slot before using
 * it. SetMotion sends a motion to partner and props together, Update moves the partner first and
 * then the props, and Release frees the props before the partner.
 */
#include "src/player/ResidentProps.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimController.h"

namespace player
{
namespace
{
// A null model marks an unused slot, which the load passes over.
struct PropFiles
{
    const char* model;
    const char* animation;
    const char* clips;
};

struct PropKind
{
    RwInt32 type;
    RwInt32 motionLimit;
    const char* holdingFrame; // null: the root frame
    bool homeStageOnly;       // loaded only there
    bool drawnOnlyAtHome;     // loaded everywhere, drawn only there
    RwReal specialBlend;      // of the motions 12, 14 and 16
    PropFiles files[2];
};

// Types 108 and 106 read their props only in the home stage. Type 104 reads and animates its prop
// in other stages too, and DrawsProps holds back just the drawing.
const PropKind kKinds[] = {
    {108,
     13,
     nullptr,
     true,
     false,
     0.0f,
     {{"models\\object\\ch08\\Twine.dff", "models\\object\\ch08\\Twine.anm",
       "models\\object\\ch08\\Twine.anc"},
      {"models\\object\\ch08\\chair.dff", "models\\object\\ch08\\chair.anm",
       "models\\object\\ch08\\chair.anc"}}},
    {106,
     17,
     "pick",
     true,
     false,
     0.2f,
     {{"models\\object\\ch06\\Book.dff", "models\\object\\ch06\\Book.anm",
       "models\\object\\ch06\\Book.anc"},
      {nullptr, nullptr, nullptr}}},
    {104,
     15,
     "Hand Teddy",
     false,
     true,
     0.2f,
     {{"models\\object\\ch04\\Teddy.dff", "models\\object\\ch04\\Teddy.anm",
       "models\\object\\ch04\\Teddy.anc"},
      {nullptr, nullptr, nullptr}}},
};

const PropKind* kindOf(RwInt32 type)
{
    for (const PropKind& k : kKinds)
        if (k.type == type) return &k;
    return nullptr;
}
} // namespace

PropResident* MakePropResident(RwInt32 type)
{
    return kindOf(type) != nullptr ? new PropResident : nullptr;
}

RwInt32 PropResident::motionLimit() const
{
    const PropKind* kind = kindOf(type);
    // A type outside the table gets 0, so SetMotion refuses motion 0 and everything above it.
    return kind != nullptr ? kind->motionLimit : 0;
}

bool PropResident::DrawsProps() const
{
    const PropKind* kind = kindOf(type);
    return kind != nullptr && (!kind->drawnOnlyAtHome || InHomeStage());
}

const RwMatrix* PropResident::holdingMatrix()
{
    if (holdingFrame != nullptr) return RwFrameGetWorldMatrix(holdingFrame);
    // The root's own matrix serves here and its world matrix at load; for a frame without a parent
    // the two are equal.
    return rootFrame != nullptr ? RwFrameGetMatrix(rootFrame) : nullptr;
}

RwInt32 PropResident::LoadModelByType(const char* modelFile, const char* animationFile,
                                      const char* clipFile, RwInt32 objectType)
{
    // The partner comes first because the holding frame is searched for below its root frame.
    if (ResidentPartner::LoadModelByType(modelFile, animationFile, clipFile, objectType) == 0)
        return 0;
    const PropKind* kind = kindOf(objectType);
    // Having no props is still a success: the slots stay empty and the partner works without them.
    if (kind == nullptr || (kind->homeStageOnly && !InHomeStage())) return 1;
    if (kind->holdingFrame != nullptr) holdingFrame = FindChildFrame(rootFrame, kind->holdingFrame);
    // At load the props stand at the holding frame's world matrix.
    const RwMatrix* at = holdingFrame != nullptr ? RwFrameGetWorldMatrix(holdingFrame)
                                                 : RwFrameGetWorldMatrix(rootFrame);
    for (std::size_t i = 0; i < props.size(); ++i)
    {
        const PropFiles& files = kind->files[i];
        if (files.model == nullptr) continue;
        Prop& prop = props[i];
        prop.clump = VpkReader::Instance().ReadClump(files.model);
        if (prop.clump != nullptr)
        {
            RwFrame* frame = RwClumpGetFrame(prop.clump);
            RwFrameTransform(frame, at, rwCOMBINEREPLACE);
            RwFrameMarkDirty(frame);
        }
        prop.animation = LoadPropController(prop.clump, files.animation, files.clips);
        // Starts the prop on clip 0, so it has a clip before the first SetMotion reaches it.
        if (prop.animation != nullptr) prop.animation->SetClip(0, 0, nullptr, nullptr);
    }
    return 1;
}

void PropResident::propsPlay(RwInt32 clip, RwReal blend)
{
    for (Prop& prop : props)
        if (prop.animation != nullptr)
        {
            // The blend time is set before the clip change that is to use it.
            prop.animation->SetBlendTime(blend);
            prop.animation->SetClip(clip, clip, nullptr, nullptr);
        }
}

void PropResident::SetMotion(RwInt32 m)
{
    // Tested before anything changes, so partner and props refuse a motion together. With type
    // 108's limit of 13, motion 12 passes and 14 does not.
    if (m == motion || m >= motionLimit()) return;
    switch (m)
    {
        case 2:
        case 3:
        case 13:
        case 15:
            return;
        case 12:
        case 14:
        case 16:
        {
            // These motions bypass the family's SetMotion so that partner and props share the
            // table's blend time. Type 108 enters 12 with blend 0, while 106 and 104 use 0.2.
            const PropKind* kind = kindOf(type);
            const RwReal blend = kind != nullptr ? kind->specialBlend : 0.2f;
            motion = m;
            if (model != nullptr) model->Play(m, &ResidentPartner::OnClipEnd, blend, this, 1.0f);
            propsPlay(m, blend);
            return;
        }
        default:
            // The props follow the motion even where the family plays no
            // clip of its own.
            ResidentPartner::SetMotion(m);
            propsPlay(m, 0.1f);
            return;
    }
}

RwInt32 PropResident::Update(RwReal dt)
{
    // The partner moves first, so the matrix read below already has this frame's place and pose.
    ResidentPartner::Update(dt);
    const RwMatrix* at = holdingMatrix();
    for (Prop& prop : props)
    {
        if (prop.clump == nullptr) continue;
        if (at != nullptr)
        {
            RwFrame* frame = RwClumpGetFrame(prop.clump);
            RwFrameTransform(frame, at, rwCOMBINEREPLACE);
            RwFrameMarkDirty(frame);
        }
        // Runs even where the props are not drawn, which keeps their clips in time with the
        // partner.
        if (prop.animation != nullptr) prop.animation->Update(dt);
    }
    return 1;
}

RwInt32 PropResident::Render()
{
    if (commandState == CommandHidden) return 1;
    StagePartner::Render();
    if (!DrawsProps()) return 1;
    for (Prop& prop : props)
        if (prop.clump != nullptr) RwClumpRender(prop.clump);
    return 1;
}

RwInt32 PropResident::Release()
{
    for (Prop& prop : props)
    {
        // The controller was loaded for this clump, so it goes first. Resetting the slot
        // afterwards lets a second Release pass over it.
        if (prop.animation != nullptr)
        {
            prop.animation->Release();
            delete prop.animation;
        }
        if (prop.clump != nullptr) RwClumpDestroy(prop.clump);
        prop = Prop{};
    }
    // The frame belongs to the partner's model and is only forgotten here, not destroyed.
    holdingFrame = nullptr;
    return ResidentPartner::Release();
}
} // namespace player
