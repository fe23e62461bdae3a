// The duo ch16 and ch17 of the scripted scenes: type 116 shows ch16 alone,
// 117 ch17 alone and 121 both as one partner. They stand side by side, 13
// units left (ch16) and right (ch17) of a reference matrix, and only stage
// events move them: walks, turns, followed matrices and scene clips. Their own
// motion number picks the scene clips and sounds.
#pragma once

#include "engine/core/rwmatrix.h"
#include "src/player/Partner.h"

namespace player
{
// One of the pair's two bodies as the collision registry and the shadows
// see it.
class DuoMemberBody : public GameObject
{
public:
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override;
    void Bind(RwInt32 bodyType, RwFrame* bodyFrame);
    void Attach();
    void Detach();
    void Release() { Detach(); }

    RwFrame* frame = nullptr;
    RwFrame* centreFrame = nullptr;
    RwInt32 type = 0;
    bool attached = false;
};

class PartnerDuo : public StagePartner
{
public:
    static constexpr RwReal kSideOffset = 13.0f;
    static constexpr RwInt32 kCh16 = 116;
    static constexpr RwInt32 kCh17 = 117;
    static constexpr RwInt32 kPair = 121;

    explicit PartnerDuo(RwInt32 type) : kind(type) {}

    RwInt32 GetObjectType() override { return kind; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return clump; }
    void SetMotion(RwInt32 motionNumber) override;
    RwInt32 Init() override;
    RwInt32 LoadModel(const char* modelFile, const char* animationFile,
                      const char* clipFile) override;
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 UpdateCommand(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 Release() override;
    void RunCommand(RwInt32 code, RwInt32 doneEvent, std::intptr_t parameter) override;
    RwMatrix* GetMatrix() override { return &reference; }

    static void OnDuoClipEnd(RwInt32 clip, void* partner);

    // The side of the base's model: -1 for ch16 (alone or in the pair), +1
    // for ch17 alone.
    RwReal ownSide() const { return kind == kCh17 ? 1.0f : -1.0f; }
    bool isPair() const { return kind == kPair; }

    const RwInt32 kind;
    RwInt32 duoMotion = 0;
    RwMatrix reference{};
    SoundHandle motionSound;
    SoundHandle otherSound; // the pair's second handle, only ever stopped
    SoundHandle walkSound;
    // The pair's ch17.
    RwClump* secondClump = nullptr;
    RwFrame* secondFrame = nullptr;
    AnimModel* secondModel = nullptr;
    DuoMemberBody* bodies[2] = {nullptr, nullptr};

private:
    static void placeOnSide(RwFrame* frame, const RwMatrix& at, RwReal side);
    // Both models at the reference on their sides.
    void placeBoth();
    void takeReferenceFromModel();
    void stopSound(SoundHandle& handle);
    void playClip(RwInt32 clip, RwReal blend);
    void endCommand(RwInt32 nextMotion);
    void attachBodies(bool attach);
};
} // namespace player
