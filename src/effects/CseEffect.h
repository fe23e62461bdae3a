// A model effect: an animated model whose parts change texture, colour and
// morph target over time and carry particle sub-effects. A template is read
// from the three files of one name (.cse description, model and animation
// from the stage's pack stream); instances copy a template's model and share
// its key tracks, materials and geometries.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/effects/CseFile.h"
#include "src/effects/SpecEffBase.h"

#include <memory>
#include <string>
#include <vector>

struct RwAnimation;
struct RwAtomic;
struct RwCamera;
struct RwClump;
struct RwFrame;
struct RwHierarchy;
struct RwMatrix;
struct RwTexture;

// The user-data array whose first string names the part a frame carries.
constexpr const char* kCsePartUserData = "3dsmax User Properties";
// Texture key index once a track without loop has run past its last key.
constexpr RwUInt16 kCseNoTextureKey = 65535;
// Per-1/60-s colour changes are scaled by this each update, not by 60.
constexpr float kCseColourStepScale = 59.988003f;

struct CseSubEffect
{
    char name[kCseNameField] = {}; // the .cps file
    float keyTime = 0.0f;
    SpecEffBase* effect = nullptr; // owned by the particle manager
};

struct CsePart
{
    RwFrame* frame = nullptr;
    RwAtomic* atomic = nullptr;
    RwUInt16 billboardMode = 0;
    RwUInt32 billboardFlag = 0;
    RwUInt32 depthWriteFlag = 1;
    char name[kCseNameField] = {};
    const CseTrack* track = nullptr; // shared with the template
    RwUInt16 trackId = 0;

    RwUInt16 textureKeyIndex = 0;
    float textureKeyTime = 0.0f;
    RwTexture* currentTexture = nullptr;
    RwUInt16 colourKeyIndex = 0;
    float colourKeyTime = 0.0f;
    RwRGBAReal currentColour = {0.0f, 0.0f, 0.0f, 0.0f};
    RwUInt32 colourKeyEntered = 1;
    // One slot per string key; slots of "end" keys stay empty.
    std::vector<CseSubEffect> subEffects;
};

class CseEffect;

// What an instance takes from its template.
struct CseTemplateInfo
{
    RwTexture* defaultTexture = nullptr;
    const std::vector<std::unique_ptr<CsePart>>* parts = nullptr;
    RwUInt16 partCount = 0;
    RwUInt16 trackCount = 0;
    RwUInt16 blendPairIndex = 0;
    RwClump* clump = nullptr;
    RwAnimation* animation = nullptr;
    float animationLength = 0.0f;
    float length = 0.0f;
    float morphLength = 0.0f;
    const char* name = nullptr;
    std::shared_ptr<std::vector<CseTrack>> tracks;
};

class CseEffect : public SpecEffBase
{
public:
    CseEffect() { Init(); }
    ~CseEffect() override;

    // Effect kind 2, everything empty, no language.
    void Init();

    // --- Loading (templates) -----------------------------------------------
    // The next model of the pack stream; the path names what was packed. False
    // when none is read.
    bool LoadModel(const char* path);
    // A model from elsewhere (the effect editor, tools), owned from now on.
    void TakeModel(RwClump* clump);
    // The next animation of the pack stream, set up on the model's hierarchy.
    // None leaves the effect without animation.
    void LoadAnimation(const char* path);
    // A texture with one reference for the caller, or null.
    RwTexture* LoadTexture(const char* name);
    void BindPart(CsePart& part);
    void SetUpMorphs();
    // Takes a read description: parts bound to the model, tracks attached,
    // texture keys looked up, lengths and morphs set. Model and animation
    // must be in place first.
    void TakeDescription(CseFileData&& data, RwInt32 language);

    void GetTemplateInfo(CseTemplateInfo& info) const;
    void ReleaseTemplateResources();
    void DestroyAnimation();
    void Release();

    // --- Playback ------------------------------------------------------------
    void SetParam(RwReal value) override;
    void SetMatrix(const RwMatrix* matrix) override;
    void Reset() override;
    void SetLoop() override;
    void Stop() override;
    RwInt32 Restart() override;
    RwInt32 IsPlaying() override { return playing_; }
    RwFrame* GetFrame() override;
    const char* GetName() override { return name_; }
    RwClump* GetClump() override { return clump_; }

    void SetOwner(SpecEffLink* owner) { owner_ = owner; }
    SpecEffLink* GetOwner() const { return owner_; }
    // False, with a debug text, when the template has no model.
    bool CopyFrom(const CseEffect& templ, RwReal startTime);
    void CreatePartEffects(CsePart& part, RwReal base);
    // 1 while the effect runs this frame; 0 while waiting, once over, or
    // rewound.
    RwInt32 Update(RwReal dt, RwCamera* camera);
    void Render();
    void UpdatePartTexture(CsePart& part, RwReal dt);
    void UpdatePartColour(CsePart& part, RwReal dt);

    // The number that picks effects drawn over everything: the digits after
    // the third character of the name without extension, plus 100, 300 or
    // 500 by the letter e, s or i in it.
    static int EffectCode(const char* name);
    static bool DrawsOverEverything(const char* name);

    // --- The effect editor's operations (nothing in the game calls them) ---
    CseEffect* SetStartTime(RwReal startTime);
    void Rewind();
    RwReal GetStartTime() const { return startTime_; }
    void ShowDefaultTexture(int partIndex);
    CsePart* FindPartByTrack(RwUInt16 trackId);
    void SetSubEffectParam(RwReal value);
    // Bytes of the current texture dictionary's rasters (width x height x
    // depth / 8 summed).
    static RwUInt32 MeasureTextureMemory();

    // --- State for the manager and tests -----------------------------------
    RwReal GetTime() const { return time_; }
    RwReal GetLength() const { return length_; }
    RwReal GetAnimationLength() const { return animationLength_; }
    RwReal GetMorphLength() const { return morphLength_; }
    RwInt32 GetLoop() const { return loop_; }
    RwUInt16 GetBlendPairIndex() const { return blendPairIndex_; }
    RwInt32 GetLanguage() const { return language_; }
    RwTexture* GetDefaultTexture() const { return defaultTexture_; }
    RwHierarchy* GetHierarchy() const { return hierarchy_; }
    RwAnimation* GetAnimation() const { return animation_; }
    int GetPartCount() const { return static_cast<int>(parts_.size()); }
    CsePart* GetPart(int index) { return parts_[static_cast<std::size_t>(index)].get(); }
    const std::vector<CseTrack>* GetTracks() const { return tracks_.get(); }
    void SetName(const char* name);
    void SetLanguage(RwInt32 language) { language_ = language; }
    // Takes the caller's reference.
    void SetDefaultTexture(RwTexture* texture) { defaultTexture_ = texture; }

private:
    void setUpAnimation(RwAnimation* animation);
    void morphToStart(CsePart& part);
    void renderPart(CsePart& part, RwCamera* camera);

    RwTexture* defaultTexture_ = nullptr;
    RwHierarchy* hierarchy_ = nullptr;
    std::vector<std::unique_ptr<CsePart>> parts_;
    std::shared_ptr<std::vector<CseTrack>> tracks_;
    bool ownsTracks_ = false;
    RwUInt16 blendPairIndex_ = 0;
    RwClump* clump_ = nullptr;
    RwAnimation* animation_ = nullptr; // templates only
    float time_ = 0.0f;
    float animationLength_ = 0.0f;
    float length_ = 0.0f;
    float morphLength_ = 0.0f;
    char name_[kCseNameField] = {};
    RwInt32 playing_ = 0;
    float startTime_ = 0.0f;
    RwInt32 loop_ = 0;
    SpecEffLink* owner_ = nullptr;
    RwInt32 language_ = -1;
};

// Reads the three files of a model effect into a template: the .cse file
// from the effect folder, then the model and animation that come next in the
// pack stream (always taken, so that the stream stays in order). False, with
// a debug text, when the .cse file cannot be opened or read, no model comes,
// or the description is refused; the effect is then left empty.
bool LoadCse(CseEffect* effect, const char* folder, const char* name, RwInt32 language);
