// The interactive-object manager: owns every interactive object of a stage in
// one pool per type, makes new ones through the class factory and the
// model-name table, hands free ones out again, chooses the one object near
// the player that the player can use (the interaction target), marks it with
// a ring on the ground and a prompt effect at the player, and answers the
// requests by type of the stage, the player, partners, projectiles and
// bosses.
//
// The rest of the game sees it through the InteractiveObjectManager
// interface of src/common/objectservices.h; this is the subsystem's own
// class.
#pragma once

#include "engine/core/rwim3d.h"
#include "engine/core/rwtypes.h"
#include "src/common/objectservices.h"
#include "src/objects/InteractiveObject.h"

#include <cstdint>
#include <memory>
#include <vector>

struct RwTexture;
struct RwMatrix;

namespace objects
{

// The files of an object type, each with its folder, at most 255 characters.
// A type whose class has no model of its own has an empty model file (read
// as none) and "none" elsewhere.
struct ObjectModelRecord
{
    char model[256] = {};
    char animation[256] = {};
    char textureFolder[256] = {};
    char clipTable[256] = {};

    // Null for an empty model file.
    const char* ModelFile() const { return model[0] != '\0' ? model : nullptr; }
};

// Fills the record of the type for the stage (stages 7 and 14 use other
// models for some types). False for a type without a record.
bool GetObjectModelRecord(RwInt32 type, RwInt32 stageNumber, ObjectModelRecord& out);

// The class factory: one maker per type id 201 to 250 that has a class.
using ObjectMaker = InteractiveObject* (*)();
// Null for a type without a class (and for ids outside 201 to 250).
ObjectMaker FindObjectMaker(RwInt32 type);
// Installs (or with null removes) the class of a type; the previous maker.
// False outside 201 to 250.
ObjectMaker SetObjectMaker(RwInt32 type, ObjectMaker maker);

// The ring on the ground under the interaction target.
class TargetRing
{
public:
    TargetRing();
    ~TargetRing();
    TargetRing(const TargetRing&) = delete;
    TargetRing& operator=(const TargetRing&) = delete;

    void SetTexture(RwTexture* texture) { m_pTexture = texture; }
    // Null unplaces the ring.
    void Place(const RwV3d* point, RwReal radius);
    void Update(RwReal dt);
    void Render();

    bool IsPlaced() const { return m_bPlaced; }
    const RwV3d& GetPoint() const { return m_vPoint; }
    RwReal GetRadius() const { return m_fRadius; }
    const RwIm3DVertex* GetVertices() const { return m_aVertices; }
    const RwMatrix* GetMatrix() const { return m_pMatrix; }

private:
    RwIm3DVertex m_aVertices[4];
    RwTexture* m_pTexture = nullptr;
    RwMatrix* m_pMatrix = nullptr;
    bool m_bPlaced = false;
    RwV3d m_vPoint{0, 0, 0};
    RwReal m_fRadius = 0;
};

class InteractiveObjectManager final : public ::InteractiveObjectManager
{
public:
    static constexpr RwInt32 GroupGrowth = 5;
    static constexpr RwInt32 FirstGroupCapacity = 20;

    InteractiveObjectManager() = default;
    ~InteractiveObjectManager() override;
    InteractiveObjectManager(const InteractiveObjectManager&) = delete;
    InteractiveObjectManager& operator=(const InteractiveObjectManager&) = delete;

    void Load() override;
    void Release() override;
    void Update(RwReal dt) override;
    void Render() override;
    void RenderTargetRing() override;

    // Null, with a debug text and nothing left behind, for a type without a
    // class or model record, or when the model cannot be read.
    InteractiveObject* CreateObject(RwInt32 type, const RwV3d* position, const RwV3d* facing,
                                    RwInt32 word, std::intptr_t parameter) override;
    // An object around a clone of another actor's model; a reused object
    // keeps the clump it has.
    InteractiveObject* CreateObjectFromModel(RwInt32 type, RwClump* clump) override;
    // An object without model or placement.
    InteractiveObject* AcquireObject(RwInt32 type, std::intptr_t parameter, RwInt32 flag) override;
    // The target when its Interact accepts the player now.
    InteractiveObject* GetInteractTarget() override;
    InteractiveObject* ActivateType210(::InteractiveObject* object) override;
    // The live objects of the first group of the type, in slot order; the
    // array belongs to the manager until the next call. Null when no group
    // has the type.
    ::InteractiveObject** GetLiveObjects(RwInt32 type, RwInt32* count) override;
    RwTexture* GetNumberTexture() { return m_pNumberTexture; }

    RwInt32 m_bAimLock = 0;

    // Read by the tests.
    InteractiveObject* GetTarget() const { return m_pTarget; }
    RwInt32 GetGroupCount() const { return static_cast<RwInt32>(m_Groups.size()); }
    RwInt32 GetGroupTableCapacity() const { return m_nGroupCapacity; }
    RwInt32 GetGroupCapacity(RwInt32 group) const;
    RwInt32 GetGroupObjectCount(RwInt32 group) const;
    InteractiveObject* GetGroupObject(RwInt32 group, RwInt32 slot) const;
    RwReal GetBestDistance() const { return m_fBestDistance; }
    const TargetRing* GetRing() const { return m_pRing.get(); }
    const HeldEffect& GetPromptEffect() const { return m_PromptEffect; }

private:
    struct Group
    {
        RwInt32 type = 0;
        RwInt32 capacity = 0;
        std::vector<InteractiveObject*> objects; // its length is the group's count
    };
    enum class Placement
    {
        loaded,    // model and animation from the pack, placed
        fromModel, // around a clone of a given clump
        bare,      // no model, no placement
    };
    struct Request
    {
        Placement placement = Placement::loaded;
        const RwV3d* position = nullptr;
        const RwV3d* facing = nullptr;
        RwInt32 word = 0;
        std::intptr_t parameter = 0;
        RwClump* clump = nullptr;
    };

    InteractiveObject* create(RwInt32 type, const Request& request);
    InteractiveObject* startGroup(RwInt32 type, ObjectMaker maker, const Request& request);
    InteractiveObject* addToGroup(Group& group, ObjectMaker maker, const Request& request);
    void place(InteractiveObject* object, const Request& request);
    // A new object placed around a clone of the request's model, or bare;
    // false, with the object deleted, when the model could not be cloned.
    bool placeUnloaded(InteractiveObject* object, RwInt32 type, const Request& request);
    static void refuseUncloned(InteractiveObject* object, RwInt32 type);
    Group* findGroup(RwInt32 type);
    void updatePrompt(RwReal dt);

    std::vector<Group> m_Groups;
    RwInt32 m_nGroupCapacity = 0;
    RwTexture* m_pRingTexture = nullptr;
    std::unique_ptr<TargetRing> m_pRing;
    InteractiveObject* m_pTarget = nullptr;
    RwReal m_fBestDistance = 0;
    RwReal m_fBestFacing = 0;
    std::unique_ptr<::InteractiveObject*[]> m_ppLiveList;
    RwTexture* m_pNumberTexture = nullptr;
    HeldEffect m_PromptEffect;
    bool m_bLoaded = false;
};

} // namespace objects
