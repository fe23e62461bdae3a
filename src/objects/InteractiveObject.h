// The base of every interactive stage object (type ids 201 to 250): a model
// read from the stage pack, an optional clip controller, a state word, an
// interaction point with a reach, the player's distance and facing that the
// manager uses to choose the one object the player can use, membership of the
// stage world with collision registration, a move with collision for pushing
// and dragging, and a turn about the player.
//
// The rest of the game sees it through the InteractiveObject interface of
// src/common/objectservices.h; this is the subsystem's own class.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/objectservices.h"

#include <cstdint>

struct RwAnimation;
struct RwClump;
struct RwWorld;
class AnimController;
class SpecEffHandle;

namespace objects
{

// Where the objects and the items reach the visual effects, the character
// sizes and the sound effects. The defaults play special effects through the
// stage's effect manager, colour animations through the stage's material
// animation manager and sounds through the audio player when there are ones,
// and answer sizes from the character size tables.
class ObjectOutlets
{
public:
    virtual ~ObjectOutlets() = default;
    // A special effect of the stage's table at the matrix; null when none
    // could start (the caller then goes on without it).
    virtual SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix* matrix);
    // A holder owns a handle only while its serial is still the one it saw
    // right after playing.
    virtual RwUInt32 GetEffectSerial(SpecEffHandle* effect);
    virtual void SetEffectMatrix(SpecEffHandle* effect, const RwMatrix* matrix);
    virtual void SetEffectLoop(SpecEffHandle* effect);
    virtual void StopEffect(SpecEffHandle* effect);
    // Material colour animations on a clump, through the stage's manager
    // when there is one.
    virtual void StartMaterialAnim(RwClump* clump, RwInt32 index, RwInt32 loop, RwReal stopTime);
    virtual void StopMaterialAnim(RwClump* clump);
    // Collision radius and height of a character kind (100 to 125), from the
    // character size tables.
    virtual RwReal GetCharacterRadius(RwInt32 kind);
    virtual RwReal GetCharacterHeight(RwInt32 kind);
    // Through the framework's audio player when there is one.
    virtual void PlaySound(RwInt32 id);
};

// Never null: without installed outlets the defaults answer.
ObjectOutlets& GetObjectOutlets();
void SetObjectOutlets(ObjectOutlets* outlets);

// A held special effect: the handle with the serial and number seen when it
// started, so that a handle freed and reused elsewhere is not touched.
struct HeldEffect
{
    SpecEffHandle* handle = nullptr;
    RwUInt32 serial = 0;
    RwInt32 number = 0;

    bool Start(RwInt32 effectNumber, const RwMatrix* matrix);
    // True while the handle still belongs to the holder.
    bool Owned() const;
    void Stop();
};

class InteractiveObject : public ::InteractiveObject
{
public:
    InteractiveObject() = default;
    ~InteractiveObject() override = default;
    InteractiveObject(const InteractiveObject&) = delete;
    InteractiveObject& operator=(const InteractiveObject&) = delete;

    // GameObject. Message 10001 turns the object about the player by the
    // float angle the parameter points to, and writes back the angle turned.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return m_nType; }
    // The position of the clump frame's world matrix; null without a clump.
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return m_pClump; }

    // Forgets clump and controller without freeing them; state 4.
    virtual void Reset();
    // Leaves the world and the registry, frees controller and clump.
    virtual void Release();
    // The next clump of the stage pack's stream; a null file reads nothing.
    virtual void LoadModel(const char* modelFile, const char* textureFolder);
    virtual void LoadAnimation(const char* animationFile, const char* clipTableFile);
    virtual void CloneModel(InteractiveObject* source);
    virtual void CloneAnimation(InteractiveObject* source);
    // The parameter may carry a pointer; it is the derived classes' business.
    virtual void Init(std::intptr_t parameter);
    virtual void SetClump(RwClump* clump) { m_pClump = clump; }
    void SetState(RwInt32 state) override { m_nState = state; }
    // Only yaw: a null or vertical facing faces +x.
    virtual void SetPosition(const RwV3d* position, const RwV3d* facing, RwInt32 word);
    virtual AnimController* GetAnimController() { return m_pAnimCtrl; }
    RwInt32 GetState() override { return m_nState; }
    virtual RwReal GetDistance() { return m_fDistance; }
    virtual RwReal GetFacing() { return m_fFacing; }
    virtual RwReal GetReach() { return m_fReach; }
    // Null while busy (state 2): no ring then.
    virtual RwV3d* GetInteractPoint();
    virtual void UpdateDistance();
    virtual void Update(RwReal dt);
    virtual void Render() {}
    virtual RwInt32 IsActive() { return m_bActive; }
    void Activate(RwInt32 on) override;
    virtual void SetCollision(RwInt32 on);
    virtual void SaveState();
    virtual void RestoreState();
    void CarryAt(const RwMatrix* matrix) override { (void)matrix; }
    void Throw(const RwV3d* a, const RwV3d* b, const RwV3d* c) override
    {
        (void)a;
        (void)b;
        (void)c;
    }
    // Nonzero: the object accepted the player's use request.
    virtual RwInt32 Interact() { return 0; }
    // 1 moved, 0 blocked.
    virtual RwInt32 MoveWithCollision(const RwV3d* displacement);
    RwInt32 Drag(RwV3d* displacement) override { return MoveWithCollision(displacement); }
    RwInt32 Push(RwV3d* displacement) override { return MoveWithCollision(displacement); }
    void LetGo() override {}
    virtual RwAnimation* GetAnimation() { return m_pAnimation; }
    void ReturnToPool() override {}
    virtual void SetTargeted(RwInt32 on) { (void)on; }
    virtual RwInt32 CanShowPrompt() { return 1; }

    // Told by a cake this object sold when the player takes it.
    virtual void OnCakeTaken() {}

    // Read by the tests and the derived classes.
    RwInt32 IsGrounded() const { return m_bGrounded; }
    RwInt32 HasMoved() const { return m_bMoved; }
    RwInt32 IsPointDirty() const { return m_bPointDirty; }

protected:
    friend class InteractiveObjectManager;

    // The turn of message 10001: the angle is written back through it.
    void TurnAboutPlayer(RwReal* angle);

    RwInt32 m_bActive = 0;
    RwInt32 m_bGrounded = 0;
    RwInt32 m_bPointDirty = 1;
    RwClump* m_pClump = nullptr;
    AnimController* m_pAnimCtrl = nullptr;
    RwAnimation* m_pAnimation = nullptr;
    RwInt32 m_nState = 0;
    RwInt32 m_nType = 0;
    RwV3d m_vInteractPoint{0, 0, 0};
    RwV3d m_vInteractOffset{0, 0.2f, 0};
    RwReal m_fSize = 8.3f;
    RwReal m_fReach = 8.3f;
    RwReal m_fBodyRadius = 8.3f;
    RwInt32 m_bSaved = 0;
    RwMatrix m_mSaved{};
    RwInt32 m_bSavedActive = 0;
    RwInt32 m_nSavedState = 0;
    RwReal m_fDistance = 2000.0f;
    RwReal m_fFacing = 0;
    RwInt32 m_bMoved = 0;
};

// The stage world's player as a game object, or null.
GameObject* StagePlayer();
// The world matrix of the player's model frame (its at vector is the
// player's facing), or null.
const RwMatrix* StagePlayerMatrix();
// The world the stage draws (clumps of shown objects and items join it).
RwWorld* StageRenderWorld();
// The stage world's number; 0 without a stage.
RwInt32 StageNumber();

// Where the model tables keep an entry's files: its folder
// "models\object\<group>\<folder>\" and a file in it ("none" stands as it
// is).
void ModelFolderPath(char (&out)[256], const char* group, const char* folder);
void ModelFilePath(char (&out)[256], const char* group, const char* folder, const char* file);

} // namespace objects
