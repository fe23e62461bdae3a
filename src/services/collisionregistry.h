// The one index of everything a stage's actors can collide with: 62 lists of
// game objects that share a shape per list, the stage's two collision worlds
// and the trigger boxes of the stage events; and the questions every moving
// thing asks of it (sweeps, move and slide, sphere overlaps, line tests and
// the camera probe). Query answers stay in the result fields until the next
// query, so a caller reads them right after its own. Game thread only.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"
#include "src/common/stageservices.h"
#include "src/services/collisionshape.h"

#include <memory>
#include <vector>

// Receives the triangle of a world hit (sender type 1000 to whoever is told
// of it).
class WorldHitProxy : public GameObject
{
public:
    RwInt32 GetObjectType() override { return ObjectType::WorldHit; }
    RwV3d* GetPosition() override { return &point; }
    void SetTriangle(const RwCollisionTriangle* triangle, RwInt32 surfaceAttribute);

    RwV3d normal{0, 0, 0};
    RwV3d point{0, 0, 0};
    RwInt32 index = 0;
    RwV3d* vertices[3] = {nullptr, nullptr, nullptr};
    RwInt32 attribute = 0; // the triangle's surface attribute, 0 without one
};

struct CollisionList
{
    RwUInt32 mask = 0;     // bit 4096 also marks the trigger-box list
    RwInt32 count = 0;     // live entries, 0 to count - 1
    RwInt32 capacity = 0;  // slots made; never shrinks until the registry's release
    std::vector<GameObject*> objects;
    std::vector<RwV3d*> positions;
    std::vector<RwBBox*> boxes;                        // trigger boxes only
    std::vector<std::unique_ptr<MeshRecord>> records; // mesh ids only
    CollisionShape shape;
};

// Query masks: which lists a query looks at.
namespace CollisionMask
{
constexpr RwUInt32 Characters = 2;
constexpr RwUInt32 Partners = 4;
constexpr RwUInt32 CameraManager = 16;
constexpr RwUInt32 ObjectsA = 32;
constexpr RwUInt32 ObjectsB = 64;
constexpr RwUInt32 ObjectsC = 128;
constexpr RwUInt32 GroundEnemies = 256;
constexpr RwUInt32 FlyingEnemies = 512;
constexpr RwUInt32 Bosses = 1024;
constexpr RwUInt32 TriggerBoxes = 4096;
constexpr RwUInt32 MeshBodies = 8192;
constexpr RwUInt32 World = 16384;
constexpr RwUInt32 CameraWorld = 32768;
constexpr RwUInt32 AllButCamera = 32767;
constexpr RwUInt32 AllButCameraAndCharacters = 32765;
} // namespace CollisionMask

class CollisionRegistry
{
public:
    static constexpr RwInt32 ListCount = 62;
    static constexpr RwInt32 TriggerList = 23;
    static constexpr RwInt32 WorldList = 24;
    static constexpr RwInt32 CameraWorldList = 48;

    CollisionRegistry();
    ~CollisionRegistry();
    CollisionRegistry(const CollisionRegistry&) = delete;
    CollisionRegistry& operator=(const CollisionRegistry&) = delete;

    // Stage load, once the stage world holds its worlds (GetStageWorld).
    void Init();
    // Type 0 asks the object. An id without a list, a double registration
    // and the removal of an absent object are ignored.
    void Register(GameObject* object, RwInt32 type = 0);
    void Unregister(GameObject* object, RwInt32 type = 0);
    void AddTriggerBox(EventTriggerBox* object);
    // The new count, -1 when the object was not in the list.
    RwInt32 RemoveTriggerBox(EventTriggerBox* object);
    // Empties every list, keeping masks, shapes and capacities.
    void Clear();
    // Stage unload: as Clear, and frees every list's arrays.
    void Release();

    // 0 nothing touched, 1 the nearest contact is an object, 2 the world, 3
    // a floor was found last.
    RwInt32 SweepSphere(GameObject* skipA, const RwV3d* centre, const RwV3d* displacement,
                        RwReal radius, RwUInt32 mask, RwInt32 raise, GameObject* skipB);
    // displacement in and out: on return the allowed move. The code of the
    // sweep that decided the move.
    RwInt32 MoveAndSlide(GameObject* skipA, const RwV3d* centre, RwV3d* displacement,
                         RwReal radius, RwUInt32 mask, RwInt32 groundFollow, RwInt32 raise,
                         GameObject* skipB);
    // The last sweep's nearest contact as a push-out vector.
    void ComputeSlide(RwV3d* out, RwReal radius);
    // The number of overlapping objects, in the hit array from element 0.
    RwInt32 QuerySphere(GameObject* skipA, const RwV3d* centre, const RwV3d* motion,
                        RwReal radius, RwUInt32 mask, RwInt32 raise, GameObject* skipB);
    // 1 when something was hit; otherwise the fraction is 1.
    RwInt32 LineTest(GameObject* skipA, const RwV3d* start, const RwV3d* end, RwUInt32 mask,
                     GameObject* skipB);
    // Moves the eye in front of whatever stands between it and the target,
    // with a sphere of the main camera's near clip distance + 1.5. The
    // result: 1 when the eye stays, else the kept share of the distance.
    RwReal ProbeCamera(GameObject* camera, RwV3d* eye, const RwV3d* target);
    // The same with a given near clip distance.
    RwReal ProbeCamera(GameObject* camera, RwV3d* eye, const RwV3d* target, RwReal nearClip);
    // Offered: steers a character around what stands beside, above and below
    // it on its way to a target, into a two-real output within +-1000.
    void SteerAroundObstacles(const RwMatrix* character, const RwV3d* displacement,
                              const RwV3d* target, RwV2d* steering);
    void SetHit(RwInt32 index, GameObject* object);

    GameObject* GetHit(RwInt32 index) const
    {
        return index >= 0 && index < static_cast<RwInt32>(hits.size()) ? hits[index] : nullptr;
    }
    // The list an object type id goes to, -1 for none.
    static RwInt32 ListForType(RwInt32 type);

    // Results of the last query.
    RwV3d hitPoint{0, 0, 0};
    RwReal fraction = 0;
    RwV3d sweepCentre{0, 0, 0};
    RwReal sweepRadius = 0;
    const CollisionShape* hitShape = nullptr;
    RwV3d hitVector{0, 0, 0};
    RwReal hitDistance = 0;
    std::vector<GameObject*> hits; // its length is the hit count
    GameObject* floorObject = nullptr;
    WorldHitProxy worldHit; // every world hit
    WorldHitProxy floorHit; // the floor triangle of a sweep

    CollisionList lists[ListCount];

private:
    void freeList(CollisionList& list, bool arrays);
    // The triangle of the last sweep's nearest world, mesh or clump contact.
    RwV3d hitNormal_{0, 0, 0};
};

// The registry behind one global pointer: made at start-up and kept until
// shutdown; null before.
CollisionRegistry* GetCollisionRegistry();
void SetCollisionRegistry(CollisionRegistry* registry);
