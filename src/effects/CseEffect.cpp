/*
 * Loads a model effect from the pack stream into a template, clones templates into instances, and
 * plays and draws them. LoadCse reads the description bytes, then the model and animation, and
 * hands the parsed data to TakeDescription, which ties parts to frames and tracks. CopyFrom clones
 * the clump but shares tracks, textures and animation, so the template must keep those alive while
 * instances play. Per frame, Update advances texture, colour and morph state by comparing time_
 * with startTime_, and Render pushes that state into the materials and draws the atomics.
 */
#include "src/effects/CseEffect.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpuserdata.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/effects/BlendModePairs.h"
#include "src/effects/PrtMan.h"
#include "src/framework/GameState.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/services/directions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace
{
// The render callback the depth-write hook chains to, taken once from the
// first atomic hooked.
RwAtomicCallBackRender chainedRender = nullptr;

// Wraps the atomic's usual render callback with depth writes off. Depth writes are turned on
// afterwards without asking for the earlier state, so code around it must expect them on.
RwAtomic* renderWithoutDepthWrite(RwAtomic* atomic)
{
    SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    RwAtomic* result =
        chainedRender != nullptr ? chainedRender(atomic) : RwAtomicDefaultRenderCallback(atomic);
    SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 1);
    return result;
}

RwAnimationPlayer* playerOf(RwHierarchy* hierarchy)
{
    return hierarchy != nullptr ? hierarchy->currentAnim : nullptr;
}

RwAtomic* setSkin(RwAtomic* atomic, void* data)
{
    RwAtomicSetSkinHierarchy(atomic, static_cast<RwHierarchy*>(data));
    return atomic;
}

// Clearing the flags also clears rwATOMICRENDER, which drawAtomic tests, so the atomic stays in
// the clump but is skipped when drawing.
RwAtomic* clearFlags(RwAtomic* atomic, void*)
{
    RwAtomicSetFlags(atomic, 0);
    return atomic;
}

// The first user-data array called kCsePartUserData decides the answer: if it holds no string the
// frame does not match, and later arrays are not looked at.
bool partNameOf(const RwFrame* frame, const char* name)
{
    for (RwInt32 i = 0; i < RwFrameGetUserDataArrayCount(frame); ++i)
    {
        const RwUserDataArray* array = RwFrameGetUserDataArray(frame, i);
        if (array == nullptr || array->name == nullptr) continue;
        if (std::strcmp(array->name, kCsePartUserData) != 0) continue;
        if (array->format != rwUSERDATASTRING || array->numElements < 1 || array->data == nullptr)
            return false;
        const char* first = static_cast<char* const*>(array->data)[0];
        return first != nullptr && std::strcmp(first, name) == 0;
    }
    return false;
}

// Depth first below the frame, children in order.
RwFrame* findPartFrame(RwFrame* frame, const char* name)
{
    // The starting frame's own name is not tested. When two frames carry the same name, the first
    // one met on the way down wins.
    for (RwFrame* child = frame->child; child != nullptr; child = child->next)
    {
        if (partNameOf(child, name)) return child;
        if (RwFrame* found = findPartFrame(child, name)) return found;
    }
    return nullptr;
}

RwFrameObject* firstAtomic(RwFrameObject* object, void* data)
{
    auto** out = static_cast<RwAtomic**>(data);
    // The slot must start as null, which BindPart sees to; after the first atomic it is no longer
    // null, so later ones do not replace it. Returning the object keeps the walk going.
    if (*out == nullptr && object->object.type == rwOBJTYPEATOMIC)
        *out = reinterpret_cast<RwAtomic*>(object);
    return object;
}

RwMaterial* colourMaterial(RwMaterial* material, void* data)
{
    RwMaterialSetColor(material, static_cast<const RwColorRGBA*>(data));
    return material;
}

RwMaterial* textureMaterial(RwMaterial* material, void* data)
{
    auto* texture = static_cast<RwTexture*>(data);
    if (RwMaterialGetTexture(material) != texture) RwMaterialSetTexture(material, texture);
    return material;
}

RwUInt8 toByte(float channel)
{
    // Interpolation can step past the key values; a byte cannot hold more.
    const float v = channel * 255.0f + 0.5f;
    // Written as a negated test so that a NaN, which fails any comparison, also ends up as 0. For
    // ordinary values the added half rounds: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5,
    // caught by the next line as 255.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<RwUInt8>(v);
}

void setGeometryFlag(RwAtomic* atomic, RwUInt32 flag, bool on)
{
    if (atomic == nullptr || RwAtomicGetGeometry(atomic) == nullptr) return;
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    g->flags = on ? (g->flags | flag) : (g->flags & ~flag);
}

RwAtomic* drawAtomic(RwAtomic* atomic, void* data)
{
    // A skipped atomic is still returned, because null would end the walk and leave the rest of
    // the clump undrawn.
    if ((RwAtomicGetFlags(atomic) & rwATOMICRENDER) == 0) return atomic;
    const bool overAll = *static_cast<bool*>(data);
    if (overAll) SetEffectRenderState(rwRENDERSTATEZTESTENABLE, 0);
    RwAtomicRender(atomic);
    if (overAll) SetEffectRenderState(rwRENDERSTATEZTESTENABLE, 1);
    return atomic;
}

RwTexture* addRasterBytes(RwTexture* texture, void* data)
{
    // Adds width times height times bits per pixel, divided by 8 last so that no bits are lost
    // early: 256 by 128 at 16 bits adds 65536 bytes. A texture without a raster adds nothing.
    const RwRaster* raster = RwTextureGetRaster(texture);
    if (raster != nullptr)
        *static_cast<RwUInt32*>(data) += static_cast<RwUInt32>(raster->width) *
                                         static_cast<RwUInt32>(raster->height) *
                                         static_cast<RwUInt32>(raster->depth) / 8u;
    return texture;
}

// "name.ext" -> "name" + replacement.
std::string withExtension(const char* name, const char* replacement)
{
    // Cuts at the last dot, so "fxi036.cse" with ".dff" becomes "fxi036.dff"; a name without a dot
    // just gains the replacement.
    std::string s(name);
    const std::size_t dot = s.rfind('.');
    if (dot != std::string::npos) s.resize(dot);
    return s + replacement;
}

std::string lowerCase(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

// Only forgets the clump, animation and default texture without freeing them, so whatever the
// effect owns must be released first, as LoadCse does on its failure paths.
void CseEffect::Init()
{
    SetKind(kSpecEffKindModel);
    defaultTexture_ = nullptr;
    hierarchy_ = nullptr;
    parts_.clear();
    tracks_.reset();
    ownsTracks_ = false;
    blendPairIndex_ = 0;
    clump_ = nullptr;
    animation_ = nullptr;
    time_ = animationLength_ = length_ = morphLength_ = 0.0f;
    name_[0] = '\0';
    playing_ = 0;
    startTime_ = 0.0f;
    loop_ = 0;
    owner_ = nullptr;
    // -1 means no language: TakeDescription then loads the textures from the common dictionary.
    language_ = -1;
}

void CseEffect::SetName(const char* name)
{
    // The buffer is zeroed and at most size - 1 characters are copied, so the name always ends in
    // a zero; a longer one is cut and a null leaves it empty.
    std::memset(name_, 0, sizeof(name_));
    if (name != nullptr) std::strncpy(name_, name, sizeof(name_) - 1);
}

// --- Loading -------------------------------------------------------------------

bool CseEffect::LoadModel(const char* path)
{
    clump_ = VpkReader::Instance().ReadClump(path);
    if (clump_ == nullptr)
    {
        DebugPrintf("model effect %s: no model in the pack stream\n", path);
        return false;
    }
    // The hierarchy belongs to the clump and may be null; setUpAnimation and Update check for that
    // before using it.
    hierarchy_ = GetClumpHierarchy(clump_);
    // This one model is a helper shape the tools left in the data: never drawn.
    if (lowerCase(path).find("fxc07601.dff") != std::string::npos)
        RwClumpForAllAtomics(clump_, clearFlags, nullptr);
    return true;
}

// The effect owns the clump from here on and Release destroys it. Parts bound to the old model
// still point into it, so they need BindPart again.
void CseEffect::TakeModel(RwClump* clump)
{
    if (clump_ != nullptr) RwClumpDestroy(clump_);
    clump_ = clump;
    hierarchy_ = clump != nullptr ? GetClumpHierarchy(clump) : nullptr;
}

void CseEffect::setUpAnimation(RwAnimation* animation)
{
    // Zero stands for no animation in Update, Render and Reset, so it is set before the early
    // return for a missing animation or hierarchy.
    animationLength_ = 0.0f;
    if (animation == nullptr || hierarchy_ == nullptr) return;
    // The hierarchy must write its matrices to the frames, because parts, particles and billboards
    // read their positions from the frames' world matrices.
    hierarchy_->flags |= rwHIERARCHYUPDATEMODELLINGMATRICES;
    RwHierarchyAttachFrames(hierarchy_);
    RwClumpForAllAtomics(clump_, setSkin, hierarchy_);
    if (RwAnimationPlayer* player = playerOf(hierarchy_))
    {
        RwAnimationPlayerSetAnimation(player, animation);
        RwAnimationPlayerSetTime(player, 0.0f);
    }
    animationLength_ = animation->duration;
    // Also replaces the effect's total length, which is why CopyFrom restores the template's
    // length after calling this.
    length_ = animation->duration;
}

void CseEffect::LoadAnimation(const char* path)
{
    // The animation stays held even when the model has no hierarchy to play it, so
    // DestroyAnimation can still free it.
    animation_ = VpkReader::Instance().ReadAnimation(path);
    animationLength_ = 0.0f;
    if (animation_ != nullptr) setUpAnimation(animation_);
}

RwTexture* CseEffect::LoadTexture(const char* name)
{
    if (name == nullptr || name[0] == '\0') return nullptr;
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '\\');
    const char* base = slash != nullptr ? slash + 1 : name;
    RwTexture* texture = nullptr;
    // A dot before the last backslash belongs to a folder, so the name counts as having no
    // extension. Such a name is looked up in the current texture dictionary as given, and then
    // read without its folder.
    if (dot == nullptr || (slash != nullptr && dot < slash))
    {
        texture = RwTexDictionaryFindTexture(RwTexDictionaryGetCurrent(), name);
        // A dictionary hit takes a reference, so callers can hand the texture to RwTextureDestroy
        // whichever way it was obtained.
        if (texture != nullptr)
            RwTextureAddRef(texture);
        else
            texture = RwTextureRead(base, nullptr);
    }
    else if (std::strcmp(dot, ".bmp") == 0 || std::strcmp(dot, ".BMP") == 0)
    {
        // A bitmap is tried with its mask first, "fire.bmp" with "fireA.bmp", and then alone.
        // Names with other extensions give null.
        const std::string mask = withExtension(name, "A.bmp");
        texture = RwTextureRead(name, mask.c_str());
        if (texture == nullptr) texture = RwTextureRead(name, nullptr);
    }
    if (texture != nullptr) RwTextureSetFilterMode(texture, rwFILTERLINEAR);
    return texture;
}

void CseEffect::BindPart(CsePart& part)
{
    // Cleared first so that a part whose name matches no frame ends up unbound, and so that
    // firstAtomic starts from a null slot.
    part.frame = nullptr;
    part.atomic = nullptr;
    RwFrame* root = clump_ != nullptr ? RwClumpGetFrame(clump_) : nullptr;
    if (root == nullptr) return;
    part.frame = findPartFrame(root, part.name);
    if (part.frame == nullptr) return;
    RwFrameForAllObjects(part.frame, firstAtomic, &part.atomic);
    // A nonzero depthWriteFlag keeps the atomic's normal callback; zero leads on to the hook that
    // draws without depth writes.
    if (part.atomic == nullptr || part.depthWriteFlag != 0) return;
    // An atomic that already has the hook must be left alone: storing the hook in chainedRender
    // would make it call itself without end.
    if (RwAtomicGetRenderCallBack(part.atomic) == renderWithoutDepthWrite) return;
    if (chainedRender == nullptr) chainedRender = RwAtomicGetRenderCallBack(part.atomic);
    RwAtomicSetRenderCallBack(part.atomic, renderWithoutDepthWrite);
}

void CseEffect::SetUpMorphs()
{
    for (auto& p : parts_)
    {
        CsePart& part = *p;
        if (part.atomic == nullptr || part.track == nullptr) continue;
        RwGeometry* geometry = RwAtomicGetGeometry(part.atomic);
        const std::vector<CseMorphKey>& keys = part.track->morphKeys;
        // A single key has nothing to move towards, so no morph keys are made; morphToStart checks
        // the key count for this reason.
        if (geometry == nullptr || keys.size() <= 1) continue;
        const auto n = static_cast<RwInt32>(keys.size());
        if (RwGeometryAllocMorphKeys(geometry, n) == nullptr) continue;
        for (RwInt32 i = 0; i < n; ++i)
        {
            const CseMorphKey& key = keys[static_cast<std::size_t>(i)];
            // Each key runs to the next key's target and the last one holds its own. Targets 0, 2
            // and 1 give the keys 0 to 2, 2 to 1 and 1 to 1.
            const RwInt32 end =
                i + 1 < n ? keys[static_cast<std::size_t>(i + 1)].target : key.target;
            // The engine refuses targets the model lacks and empty durations;
            // such a key then stays as allocated.
            RwGeometrySetMorphKey(geometry, i, key.target, end, key.duration);
        }
        RwAtomicSetMorphKey(part.atomic, 0);
        RwAtomicSetMorphTime(part.atomic, 0.0f);
    }
}

void CseEffect::TakeDescription(CseFileData&& data, RwInt32 language)
{
    // The tracks move to the heap before any part points at them. Instances later share this same
    // vector, so its elements keep their addresses for as long as one effect holds it.
    auto tracks = std::make_shared<std::vector<CseTrack>>(std::move(data.tracks));
    blendPairIndex_ = data.blendPairIndex;
    // Said once here rather than at every frame the effect is drawn.
    if (GetBlendModePair(blendPairIndex_) == nullptr)
    {
        DebugPrintf("model effect %s: blend pair %u does not exist; the default pair is used\n",
                    name_, static_cast<unsigned>(blendPairIndex_));
        blendPairIndex_ = 0;
    }

    // The dictionary must be selected before the texture keys load, since LoadTexture searches the
    // current one. After a language dictionary the common one is selected again for whoever loads
    // next.
    GameState* owner = GetPackOwner();
    if (owner != nullptr && language != -1)
        owner->SelectLanguageTexDict();
    else if (owner != nullptr)
        owner->SelectCommonTexDict();
    for (CseTrack& track : *tracks)
    {
        // Without an animation the longest track sets the effect's length: starting from 0,
        // durations of 1.5 and 2.0 give 2.0. With one, the animation's duration stands.
        if (animationLength_ == 0.0f && track.duration > length_) length_ = track.duration;
        // Each key holds its own texture reference, which ReleaseTemplateResources gives back; a
        // name that cannot be loaded leaves null.
        for (CseTextureKey& key : track.textureKeys)
            key.texture = LoadTexture(key.name.c_str());
        morphLength_ = std::max(morphLength_, track.MorphLength());
    }
    if (owner != nullptr && language != -1) owner->SelectCommonTexDict();

    parts_.clear();
    for (const CsePartDesc& desc : data.parts)
    {
        auto part = std::make_unique<CsePart>();
        std::memcpy(part->name, desc.name, sizeof(part->name));
        part->billboardFlag = desc.billboardFlag;
        part->depthWriteFlag = desc.depthWriteFlag;
        part->billboardMode = desc.billboardMode;
        part->trackId = desc.trackId;
        for (const CseTrack& track : *tracks)
            if (track.trackId == part->trackId)
            {
                // Points into the shared vector, which must not grow or be reordered after this.
                // If two tracks carry the same id, the first is used.
                part->track = &track;
                break;
            }
        BindPart(*part);
        parts_.push_back(std::move(part));
    }
    tracks_ = std::move(tracks);
    // Marks this effect as the template, the one whose destructor gives back the animation and
    // textures.
    ownsTracks_ = true;
    // Runs last because it needs both the atomics from BindPart and the tracks assigned above.
    SetUpMorphs();
}

bool LoadCse(CseEffect* effect, const char* folder, const char* name, RwInt32 language)
{
    if (effect == nullptr || name == nullptr) return false;
    // A folder inside the name is dropped and the folder argument is put in front unchanged, so
    // that argument must bring its own trailing separator.
    if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
    // Leaves room for the terminating zero in the fixed name field, and refuses a long name before
    // anything is taken from the pack.
    if (std::strlen(name) >= kCseNameField)
    {
        DebugPrintf("model effect %s: name longer than %zu characters\n", name, kCseNameField - 1);
        return false;
    }
    const std::string path = std::string(folder != nullptr ? folder : "") + name;
    PackFile* file = PackOpen(path.c_str(), "rb");
    if (file == nullptr)
    {
        DebugPrintf("model effect %s cannot be opened\n", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> bytes(PackGetSize(file));
    // An empty file counts as read, which leaves it to ParseCse to judge. A short read is
    // remembered and acted on after the model and animation have been taken.
    const bool read =
        bytes.empty() ||
        PackRead(bytes.data(), 1, static_cast<std::uint32_t>(bytes.size()), file) == bytes.size();
    PackClose(file);

    effect->SetName(name);
    effect->SetLanguage(language);
    // Model and animation are taken even when the description turns out bad:
    // the pack stream hands out objects in order and the next effect needs
    // its own.
    const std::string model =
        std::string(folder != nullptr ? folder : "") + withExtension(name, ".dff");
    const std::string anim =
        std::string(folder != nullptr ? folder : "") + withExtension(name, ".anm");
    if (!effect->LoadModel(model.c_str()))
    {
        effect->Release();
        effect->Init();
        return false;
    }
    effect->LoadAnimation(anim.c_str());

    CseFileData data;
    std::string error;
    if (!read || !ParseCse(bytes.data(), bytes.size(), data, error))
    {
        DebugPrintf("model effect %s refused: %s\n", path.c_str(),
                    read ? error.c_str() : "cse: read failed");
        // Release does not free the animation and Init merely drops the pointer, so the animation
        // has to be destroyed first.
        effect->DestroyAnimation();
        effect->Release();
        effect->Init();
        return false;
    }
    // The default texture first, as the dictionaries were built.
    effect->SetDefaultTexture(effect->LoadTexture("bk"));
    effect->TakeDescription(std::move(data), language);
    return true;
}

// The parts, clump, animation, name and texture are borrowed pointers, valid while the template
// keeps them. The tracks pointer shares ownership instead, so an instance can keep the tracks
// themselves alive.
void CseEffect::GetTemplateInfo(CseTemplateInfo& info) const
{
    info.defaultTexture = defaultTexture_;
    info.parts = &parts_;
    info.partCount = static_cast<RwUInt16>(parts_.size());
    info.trackCount = static_cast<RwUInt16>(tracks_ != nullptr ? tracks_->size() : 0);
    info.blendPairIndex = blendPairIndex_;
    info.clump = clump_;
    info.animation = animation_;
    info.animationLength = animationLength_;
    info.length = length_;
    info.morphLength = morphLength_;
    info.name = name_;
    info.tracks = tracks_;
}

// Meant for a template: an instance holds the same default texture pointer without a reference of
// its own. The pointers are set to null afterwards, so a second call destroys nothing twice.
void CseEffect::ReleaseTemplateResources()
{
    if (defaultTexture_ != nullptr) RwTextureDestroy(defaultTexture_);
    defaultTexture_ = nullptr;
    if (!ownsTracks_ || tracks_ == nullptr) return;
    for (CseTrack& track : *tracks_)
        for (CseTextureKey& key : track.textureKeys)
        {
            if (key.texture != nullptr) RwTextureDestroy(key.texture);
            key.texture = nullptr;
        }
}

void CseEffect::DestroyAnimation()
{
    // CopyFrom attaches the template's animation without storing it in animation_, so an instance
    // does not come to own it.
    if (animation_ != nullptr) RwAnimationDestroy(animation_);
    animation_ = nullptr;
}

void CseEffect::Release()
{
    // The parts go first because they point into both the tracks and the clump. The hierarchy is
    // part of the clump, so its pointer is just dropped.
    parts_.clear();
    tracks_.reset();
    ownsTracks_ = false;
    if (clump_ != nullptr) RwClumpDestroy(clump_);
    clump_ = nullptr;
    hierarchy_ = nullptr;
}

CseEffect::~CseEffect()
{
    // A template dropped outside the manager still gives its resources back;
    // instances share the template's and give back only their own.
    if (ownsTracks_)
    {
        // Both calls must come before Release, which lets go of the tracks and would leave the key
        // textures out of reach.
        DestroyAnimation();
        ReleaseTemplateResources();
    }
    Release();
}

// --- Playback ------------------------------------------------------------------

void CseEffect::SetParam(RwReal value)
{
    // The value becomes the start time, on the same clock as time_, and the particle effects of
    // the parts receive it unchanged.
    startTime_ = value;
    for (auto& part : parts_)
        for (CseSubEffect& sub : part->subEffects)
            if (sub.effect != nullptr) sub.effect->SetParam(value);
}

void CseEffect::SetMatrix(const RwMatrix* matrix)
{
    RwFrame* root = GetFrame();
    if (root == nullptr) return;
    if (matrix != nullptr)
    {
        root->localMatrix = *matrix;
        // The local matrix was written directly, so the engine has to be told that what it
        // remembers about the matrix no longer holds.
        RwMatrixMarkChanged(&root->localMatrix);
    }
    // Also done for a null matrix, which thus refreshes the frames without moving them. The
    // particle effects below then read world matrices computed from the new root.
    RwFrameMarkDirty(root);
    for (auto& part : parts_)
        for (CseSubEffect& sub : part->subEffects)
            if (sub.effect != nullptr)
                sub.effect->SetMatrix(part->frame != nullptr ? RwFrameGetWorldMatrix(part->frame)
                                                             : nullptr);
}

void CseEffect::morphToStart(CsePart& part)
{
    if (part.atomic == nullptr || part.track == nullptr || part.track->morphKeys.empty()) return;
    if (RwGeometryGetNumMorphKeys(RwAtomicGetGeometry(part.atomic)) <= 0) return;
    RwAtomicSetMorphKey(part.atomic, 0);
    RwAtomicSetMorphTime(part.atomic, 0.0f);
}

void CseEffect::Reset()
{
    for (auto& p : parts_)
    {
        CsePart& part = *p;
        part.textureKeyIndex = 0;
        part.textureKeyTime = 0.0f;
        part.colourKeyIndex = 0;
        part.colourKeyTime = 0.0f;
        // Makes the next colour update load the first key's colour outright instead of stepping on
        // from the old one.
        part.colourKeyEntered = 1;
        // With modulation off the material colour is ignored, until renderPart turns it on once
        // the first colour time has passed.
        if (part.track != nullptr && !part.track->colourKeys.empty())
            setGeometryFlag(part.atomic, rwGEOMETRYMODULATEMATERIALCOLOR, false);
        morphToStart(part);
    }
    if (RwAnimationPlayer* player = playerOf(hierarchy_))
        if (animationLength_ != 0.0f) RwAnimationPlayerSetTime(player, 0.0f);
    // The start delay counts from here as well: with a start time of 2, Update waits two seconds
    // again after a reset, also between loops.
    time_ = 0.0f;
}

void CseEffect::SetLoop()
{
    loop_ = 1;
    for (auto& part : parts_)
        for (CseSubEffect& sub : part->subEffects)
            if (sub.effect != nullptr) sub.effect->SetLoop();
}

void CseEffect::Stop()
{
    Reset();
    playing_ = 0;
    for (auto& part : parts_)
        for (CseSubEffect& sub : part->subEffects)
            if (sub.effect != nullptr) sub.effect->Stop();
}

RwInt32 CseEffect::Restart()
{
    // An effect that is already playing is left untouched and answers 0; 1 means it was started
    // from the beginning.
    if (playing_ != 0) return 0;
    playing_ = 1;
    Reset();
    for (auto& part : parts_)
        for (CseSubEffect& sub : part->subEffects)
            if (sub.effect != nullptr) sub.effect->Restart();
    return 1;
}

RwFrame* CseEffect::GetFrame()
{
    return clump_ != nullptr ? RwClumpGetFrame(clump_) : nullptr;
}

bool CseEffect::CopyFrom(const CseEffect& templ, RwReal startTime)
{
    CseTemplateInfo info;
    templ.GetTemplateInfo(info);
    // Checked before Release, so a template without a model leaves this effect as it was. Failing
    // to clone comes later and leaves it without a model.
    if (info.clump == nullptr)
    {
        DebugPrintf("model effect %s: the template has no model\n", info.name);
        return false;
    }
    Release();
    SetName(info.name);
    defaultTexture_ = info.defaultTexture;
    clump_ = RwClumpClone(info.clump);
    if (clump_ == nullptr)
    {
        DebugPrintf("model effect %s: the model cannot be copied\n", info.name);
        return false;
    }
    hierarchy_ = GetClumpHierarchy(clump_);
    animationLength_ = 0.0f;
    setUpAnimation(info.animation);
    // Must follow setUpAnimation, which writes the animation's duration into length_; the
    // template's value may come from its tracks instead.
    length_ = info.length;
    morphLength_ = info.morphLength;
    blendPairIndex_ = info.blendPairIndex;
    tracks_ = info.tracks;
    ownsTracks_ = false;
    for (const auto& source : *info.parts)
    {
        auto part = std::make_unique<CsePart>();
        std::memcpy(part->name, source->name, sizeof(part->name));
        part->billboardFlag = source->billboardFlag;
        part->depthWriteFlag = source->depthWriteFlag;
        part->billboardMode = source->billboardMode;
        part->trackId = source->trackId;
        // The track pointer can be copied as it is because tracks_ now shares the vector it points
        // into. Frame and atomic cannot: they belong to the template's clump, so BindPart looks
        // them up in the clone.
        part->track = source->track;
        BindPart(*part);
        if (part->track != nullptr && !part->track->stringKeys.empty())
            CreatePartEffects(*part, 0.0f);
        parts_.push_back(std::move(part));
    }
    startTime_ = startTime;
    return true;
}

void CseEffect::CreatePartEffects(CsePart& part, RwReal base)
{
    part.subEffects.clear();
    if (part.track == nullptr) return;
    // One slot per string key, so both lists share an index. The key named "end" starts no
    // particles and leaves its slot without an effect, which is why the loops over sub-effects
    // test for null.
    part.subEffects.resize(part.track->stringKeys.size());
    PrtMan* particles = GetPrtMan();
    for (std::size_t i = 0; i < part.track->stringKeys.size(); ++i)
    {
        const CseStringKey& key = part.track->stringKeys[i];
        if (std::strcmp(key.name, "end") == 0) continue;
        CseSubEffect& sub = part.subEffects[i];
        std::memcpy(sub.name, key.name, sizeof(sub.name));
        sub.keyTime = key.time;
        // The delay is the key's time on top of the base: CopyFrom passes 0, so a key at 0.5
        // starts its particles half a second in.
        sub.effect = particles != nullptr ? particles->AddDelayedInstance(key.name, nullptr,
                                                                          base + key.time, nullptr)
                                          : nullptr;
    }
}

RwInt32 CseEffect::Update(RwReal dt, RwCamera* camera)
{
    (void)camera;
    // The result is ignored; the call is made because fetching the world matrix brings a changed
    // frame up to date.
    if (RwFrame* root = GetFrame()) RwFrameGetWorldMatrix(root);
    if (time_ < startTime_)
    {
        time_ += dt;
        return 0;
    }
    // Lengths count from the start time, so a delayed effect still plays in
    // full.
    if (time_ + dt > startTime_ + length_)
    {
        if (loop_ == 0)
        {
            // The effect plays on while a part's particles do; the first part
            // that has none playing ends it (unless it has no length).
            bool goOn = false;
            for (auto& part : parts_)
            {
                RwInt32 flag = 0;
                if (part->track != nullptr && !part->track->stringKeys.empty())
                    for (CseSubEffect& sub : part->subEffects)
                        if (sub.effect != nullptr) flag = sub.effect->IsPlaying() != 0 ? 1 : 0;
                playing_ = flag;
                if (flag != 0)
                {
                    goOn = true;
                    break;
                }
                if (length_ != 0.0f) break;
            }
            if (!goOn && length_ != 0.0f)
            {
                playing_ = 0;
                Reset();
                return 0;
            }
        }
        else
        {
            // A looping effect with a length goes back to time 0 and answers 0 for this call; its
            // parts move again from a later call. With no length there is nothing to wrap, and it
            // simply plays on.
            playing_ = 1;
            if (length_ != 0.0f)
            {
                Reset();
                return 0;
            }
        }
    }

    const bool animated = hierarchy_ != nullptr && animationLength_ != 0.0f;
    if (animated)
    {
        // Reached when particles outlast the animation. Time then stops growing just past the
        // animation's end, Render draws nothing, and later calls still run the check above until
        // the particles finish.
        if (!(startTime_ + animationLength_ > time_)) return 0;
        if (RwAnimationPlayer* player = playerOf(hierarchy_)) RwAnimationPlayerAddTime(player, dt);
        RwHierarchyUpdateMatrices(hierarchy_);
        RwHierarchyUpdateMatrices(hierarchy_);
    }

    for (auto& p : parts_)
    {
        CsePart& part = *p;
        UpdatePartTexture(part, dt);
        UpdatePartColour(part, dt);
        const bool animationRuns =
            animationLength_ != 0.0f && time_ < startTime_ + animationLength_;
        // Morphs set the pace only for an effect without an animation. When neither runs any more,
        // the parts go back to their first morph key.
        const bool morphsRun =
            animationLength_ == 0.0f && morphLength_ != 0.0f && time_ < startTime_ + morphLength_;
        if (animationRuns || morphsRun)
        {
            for (CseSubEffect& sub : part.subEffects)
                if (sub.effect != nullptr && part.frame != nullptr)
                    sub.effect->SetMatrix(RwFrameGetWorldMatrix(part.frame));
            if (part.atomic != nullptr)
            {
                const RwGeometry* g = RwAtomicGetGeometry(part.atomic);
                if (g != nullptr && g->numMorphTargets > 1 && RwGeometryGetNumMorphKeys(g) > 0 &&
                    RwAtomicGetMorphKey(part.atomic) >= 0)
                    RwAtomicAddMorphTime(part.atomic, dt);
            }
        }
        else
        {
            morphToStart(part);
        }
    }
    // Advanced last, so the tests above and the part updates work with the time at the start of
    // the step.
    time_ += dt;
    return 1;
}

void CseEffect::UpdatePartTexture(CsePart& part, RwReal dt)
{
    const CseTrack* track = part.track;
    // kCseNoTextureKey marks a sequence that has run out; the default texture then stays until
    // Reset or Rewind sets the index to 0.
    if (track == nullptr || track->textureKeys.empty() ||
        part.textureKeyIndex == kCseNoTextureKey || time_ - startTime_ < track->firstTextureTime)
    {
        part.currentTexture = defaultTexture_;
        return;
    }
    const std::vector<CseTextureKey>& keys = track->textureKeys;
    if (part.textureKeyIndex >= keys.size()) part.textureKeyIndex = 0;
    const CseTextureKey& key = keys[part.textureKeyIndex];
    part.textureKeyTime += dt;
    if (part.textureKeyTime < key.duration)
    {
        part.currentTexture = key.texture;
        return;
    }
    // The surplus is carried into the next key: with a duration of 0.5 and 0.52 elapsed, the next
    // key starts at 0.02, so the sequence does not drift with the step size.
    part.textureKeyTime -= key.duration;
    ++part.textureKeyIndex;
    // With several keys the last one marks the end and its texture is not shown: of three keys, 0
    // and 1 are shown, then the sequence returns to 0 or ends on the default texture. A lone key
    // is shown for its own duration.
    if (part.textureKeyIndex + 1u < keys.size())
    {
        part.currentTexture = keys[part.textureKeyIndex].texture;
    }
    else if (track->loop != 0)
    {
        part.textureKeyIndex = 0;
        part.currentTexture = keys[0].texture;
    }
    else
    {
        part.textureKeyIndex = kCseNoTextureKey;
        part.currentTexture = defaultTexture_;
    }
}

namespace
{
RwRGBAReal colourOf(const CseColourKey& key)
{
    return {key.red / 255.0f, key.green / 255.0f, key.blue / 255.0f, key.alpha / 255.0f};
}
} // namespace

void CseEffect::UpdatePartColour(CsePart& part, RwReal dt)
{
    const CseTrack* track = part.track;
    if (track == nullptr || track->colourKeys.empty()) return;
    const std::vector<CseColourKey>& keys = track->colourKeys;
    if (time_ - startTime_ < track->firstColourTime)
    {
        // Before the first colour time the colour is black and fully transparent, but renderPart
        // does not apply it to the materials yet.
        part.currentColour = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    if (part.colourKeyIndex >= keys.size()) part.colourKeyIndex = 0;
    const std::size_t last = keys.size() - 1;
    // Without looping, the last key is where the sequence rests: the colour reached by then is
    // kept and no more time is counted.
    if (part.colourKeyIndex == last && track->loop == 0) return;
    const CseColourKey& key = keys[part.colourKeyIndex];
    part.colourKeyTime += dt;
    // The first pass in a key takes its exact colour, which clears the rounding error gathered by
    // the steps before. Stepping begins with the next pass.
    if (part.colourKeyEntered != 0)
    {
        part.currentColour = colourOf(key);
        part.colourKeyEntered = 0;
        return;
    }
    if (part.colourKeyTime < key.duration)
    {
        // The colour is moved a little further each pass rather than worked out from the key's
        // time, so it can end slightly outside 0 to 1; toByte clamps it.
        const float step = dt * kCseColourStepScale;
        part.currentColour.red += key.deltaRed * step;
        part.currentColour.green += key.deltaGreen * step;
        part.currentColour.blue += key.deltaBlue * step;
        part.currentColour.alpha += key.deltaAlpha * step;
        return;
    }
    part.colourKeyTime -= key.duration;
    ++part.colourKeyIndex;
    // Keys before the last start from their own colour, with the surplus time carried over. On
    // reaching the last key a looping track goes back to key 0 with its time at zero.
    if (part.colourKeyIndex < last)
    {
        part.colourKeyEntered = 1;
        part.currentColour = colourOf(keys[part.colourKeyIndex]);
        return;
    }
    if (track->loop != 0)
    {
        part.colourKeyIndex = 0;
        part.colourKeyEntered = 1;
        part.colourKeyTime = 0.0f;
    }
    setGeometryFlag(part.atomic, rwGEOMETRYMODULATEMATERIALCOLOR, false);
}

int CseEffect::EffectCode(const char* name)
{
    if (name == nullptr) return 0;
    std::string cut(name);
    const std::size_t dot = cut.rfind('.');
    // The extension has to go before the letters are searched, because ".cse" itself contains an e
    // and an s.
    if (dot != std::string::npos) cut.resize(dot);
    int code = 0;
    if (cut.size() > 3)
    {
        // As a C number reader takes it: optional sign, then digits.
        const std::string digits = cut.substr(3, 6);
        std::size_t i = 0;
        bool negative = false;
        if (i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
            negative = digits[i++] == '-';
        for (; i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i])); ++i)
            code = code * 10 + (digits[i] - '0');
        if (negative) code = -code;
    }
    // The first letter found in the order e, s, i decides the offset, wherever it stands in the
    // name. "fxi036" has neither e nor s, so it becomes 36 + 500 = 536.
    if (cut.find('e') != std::string::npos)
        code += 100;
    else if (cut.find('s') != std::string::npos)
        code += 300;
    else if (cut.find('i') != std::string::npos)
        code += 500;
    return code;
}

bool CseEffect::DrawsOverEverything(const char* name)
{
    // Takes the number from EffectCode, so "fxi036.cse" with 536 falls into the range 534 to 540
    // and is drawn without a depth test.
    const int code = EffectCode(name);
    return code == 525 || code == 526 || (code >= 534 && code <= 540) ||
           (code >= 700 && code <= 703) || code == 709 || code == 710;
}

void CseEffect::renderPart(CsePart& part, RwCamera* camera)
{
    const CseTrack* track = part.track;
    RwGeometry* geometry = part.atomic != nullptr ? RwAtomicGetGeometry(part.atomic) : nullptr;
    if (track != nullptr && !track->colourKeys.empty() &&
        time_ - startTime_ > track->firstColourTime && geometry != nullptr)
    {
        // The material colour has an effect on the drawn geometry only with this flag, which Reset
        // turns off again.
        geometry->flags |= rwGEOMETRYMODULATEMATERIALCOLOR;
        RwColorRGBA colour{toByte(part.currentColour.red), toByte(part.currentColour.green),
                           toByte(part.currentColour.blue), toByte(part.currentColour.alpha)};
        RwGeometryForAllMaterials(geometry, colourMaterial, &colour);
    }
    // A track without texture keys leaves the model's own textures in place. Otherwise a missing
    // current texture is replaced by the default one.
    if (track != nullptr && !track->textureKeys.empty() && geometry != nullptr)
    {
        RwTexture* texture = part.currentTexture != nullptr ? part.currentTexture : defaultTexture_;
        RwGeometryForAllMaterials(geometry, textureMaterial, texture);
    }
    if (part.atomic == nullptr || part.frame == nullptr || part.billboardFlag == 0 ||
        camera == nullptr)
        return;
    RwFrame* cameraFrame = RwCameraGetFrame(camera);
    if (cameraFrame == nullptr) return;
    const RwMatrix* view = RwFrameGetWorldMatrix(cameraFrame);
    // The axes are written into the computed world matrix and not the local one, so they last
    // until the frame is next recomputed and are set again at each render. The position is left
    // alone.
    RwMatrix* world = RwFrameGetWorldMatrix(part.frame);
    if (part.billboardMode == 0)
    {
        // Turns the part fully to the camera: its up axis points back at the viewer and its at
        // axis follows the camera's up.
        world->right = view->right;
        world->up = {-view->at.x, -view->at.y, -view->at.z};
        world->at = view->up;
    }
    else if (part.billboardMode == 2)
    {
        // Keeps the part upright and turns it about the vertical only. For a camera right of (1,
        // 0, 0) the axes become right (-1, 0, 0), at (0, 1, 0) and up (0, 0, -1), which stay at
        // right angles for any camera right that is level.
        world->right = {-view->right.x, -view->right.y, -view->right.z};
        world->at = {0.0f, 1.0f, 0.0f};
        world->up = {view->right.z, 0.0f, -view->right.x};
    }
    else
    {
        return;
    }
    RwMatrixMarkChanged(world);
}

void CseEffect::Render()
{
    if (startTime_ > time_) return;
    if (animationLength_ != 0.0f && time_ > startTime_ + animationLength_) return;
    if (clump_ == nullptr) return;
    const bool overAll = DrawsOverEverything(name_);
    if (overAll) SetEffectRenderState(rwRENDERSTATEZTESTENABLE, 0);
    const Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    // The parts are prepared before anything is drawn, since drawing walks the clump's atomics and
    // no longer knows which part they belong to.
    for (auto& part : parts_)
        renderPart(*part, camera);
    SetBlendModePair(blendPairIndex_);
    // For this one effect drawAtomic switches the depth test off and on again around each atomic,
    // instead of relying on the single switch above.
    bool eachAtomic = std::strcmp(name_, "fxi036.cse") == 0;
    RwClumpForAllAtomics(clump_, drawAtomic, &eachAtomic);
    // Blending and depth test are put back whether or not this effect changed them, so what is
    // drawn next starts from the usual states.
    SetDefaultBlendMode();
    SetEffectRenderState(rwRENDERSTATEZTESTENABLE, 1);
}

// --- The effect editor's operations -------------------------------------------

CseEffect* CseEffect::SetStartTime(RwReal startTime)
{
    // A playing effect refuses the change and answers null; otherwise the effect itself is
    // returned.
    if (playing_ != 0) return nullptr;
    startTime_ = startTime;
    return this;
}

void CseEffect::Rewind()
{
    playing_ = 0;
    // A start time below time_ means Update does not wait before playing. Unlike Reset, this
    // leaves the colour keys, the morphs and the animation player where they are.
    startTime_ = -1.0f;
    time_ = 0.0f;
    for (auto& part : parts_)
    {
        part->textureKeyIndex = 0;
        part->textureKeyTime = 0.0f;
    }
}

void CseEffect::ShowDefaultTexture(int partIndex)
{
    if (partIndex < 0 || partIndex >= GetPartCount()) return;
    // Lasts until the next UpdatePartTexture chooses a texture again; an index outside the parts
    // is ignored.
    parts_[static_cast<std::size_t>(partIndex)]->currentTexture = defaultTexture_;
}

CsePart* CseEffect::FindPartByTrack(RwUInt16 trackId)
{
    // Several parts may use one track; the first in file order is returned.
    for (auto& part : parts_)
        if (part->trackId == trackId) return part.get();
    return nullptr;
}

void CseEffect::SetSubEffectParam(RwReal value)
{
    // Unlike SetParam, leaves this effect's own start time unchanged.
    for (auto& part : parts_)
        for (CseSubEffect& sub : part->subEffects)
            if (sub.effect != nullptr) sub.effect->SetParam(value);
}

RwUInt32 CseEffect::MeasureTextureMemory()
{
    RwUInt32 bytes = 0;
    // Counts the whole current texture dictionary, not just the textures this effect uses, and
    // gives 0 when none is selected.
    if (const RwTexDictionary* dict = RwTexDictionaryGetCurrent())
        RwTexDictionaryForAllTextures(dict, addRasterBytes, &bytes);
    return bytes;
}
