// The lists, registration and the stage's worlds; the queries are in
// collisionqueries.cpp.
#include "src/services/collisionregistry.h"

#include "engine/world/rpclump.h"

#include <algorithm>

namespace
{
// One row of the table below. The row number is the list index, so rows must stay in order and
// match the indices used by typeLists, TriggerList, WorldList and CameraWorldList.
struct ListInfo
{
    // A sum of CollisionMask bits, so one list can answer to several query groups: 96 is ObjectsA
    // + ObjectsB (32 + 64), and 448 is 64 + 128 + 256.
    RwUInt32 mask;
    RwUInt32 kind;
    RwBBox box; // {sup, inf}
};

// Takes the upper corner first, then the lower one, as RwBBox stores them. box(7, 20, 7, -7, 0,
// -7) is thus 14 wide, 14 deep and 20 high, with its bottom at 0.
constexpr RwBBox box(RwReal sx, RwReal sy, RwReal sz, RwReal ix, RwReal iy, RwReal iz)
{
    return RwBBox{{sx, sy, sz}, {ix, iy, iz}};
}
// Stands for lists without a fixed box. It is also the starting value when Register builds the box
// of list 15 from a clump.
constexpr RwBBox none = box(0, 0, 0, 0, 0, 0);

// The mask, kind and box each list takes at its first registration.
constexpr ListInfo listInfo[CollisionRegistry::ListCount] = {
    {2, collSHAPECYLINDER, box(7, 20, 7, -7, 0, -7)},                 // 0
    {4, collSHAPECYLINDER, box(5, 20, 5, -5, 0, -5)},                 // 1
    {32, collSHAPECYLINDER, box(5, 5, 5, -5, 0, -5)},                 // 2
    {96, collSHAPEBOX, box(7.8f, 16.468f, 7.8f, -7.8f, 0, -7.8f)},    // 3
    {96, collSHAPEBOX, box(7.8f, 16.468f, 7.8f, -7.8f, 0, -7.8f)},    // 4
    {64, collSHAPECYLINDER, box(15, 300, 15, -15, -150, -15)},        // 5
    {64, collSHAPECYLINDER, box(15, 200, 15, -15, 0, -15)},           // 6
    {32, collSHAPECYLINDER, box(8, 25, 8, -8, 0, -8)},                // 7
    {32, collSHAPECYLINDER, box(8, 50, 8, -8, 0, -8)},                // 8
    {1088, collSHAPECYLINDER, box(4, 8, 4, -4, 0, -4)},               // 9
    {128, collSHAPECYLINDER, box(4, 15, 4, -4, 0, -4)},               // 10
    {128, collSHAPECYLINDER, box(4, 15, 4, -4, 0, -4)},               // 11
    {128, collSHAPECYLINDER, box(4, 10, 4, -4, 0, -4)},               // 12
    {4, collSHAPECYLINDER, box(8, 10, 8, -8, 0, -8)},                 // 13
    {128, collSHAPEBOX, box(9, 3.3f, 9, -9, 0, -9)},                  // 14
    {128, collSHAPECYLINDER, none},                                   // 15: from the clump
    {320, collSHAPEBOX, box(5, 15, 5, -5, 0, -5)},                    // 16
    {576, collSHAPECYLINDER, box(5, 18, 5, -5, 0, -5)},               // 17
    {1024, collSHAPEBOX, box(20, 50, 20, -20, 0, -20)},               // 18
    {1024, collSHAPEBOX, box(70, 50, 20, -50, 0, -20)},               // 19
    {1024, collSHAPEBOX, box(20, 50, 20, -20, 0, -20)},               // 20
    {1024, collSHAPEBOX, box(18, 50, 18, -18, 0, -18)},               // 21
    {1024, collSHAPECYLINDER, box(20, 30, 20, -20, -30, -20)},        // 22
    {36864, collSHAPEBOX, none},                                      // 23: trigger boxes
    {16384, collSHAPEWORLD, none},                                    // 24
    {4, collSHAPECYLINDER, box(8, 16, 8, -8, 0, -8)},                 // 25
    {1088, collSHAPESPHERE, box(12, 24, 12, -12, 0, -12)},            // 26
    {1024, collSHAPECYLINDER, box(4, 8, 4, -4, 0, -4)},               // 27
    {64, collSHAPESPHERE, box(9, 9, 9, -9, -9, -9)},                  // 28
    {128, collSHAPECYLINDER, box(20, 50, 20, -20, -20, 0)},           // 29
    {128, collSHAPESPHERE, box(60, 60, 60, -40, -40, -40)},           // 30
    {1024, collSHAPECYLINDER, box(35, 25, 35, -35, -50, -35)},        // 31
    {9216, collSHAPECLUMP, none},                                     // 32
    {1024, collSHAPEBOX, box(15, 70, 20, -15, 0, -20)},               // 33
    {1024, collSHAPEBOX, box(20, 70, 15, -20, 0, -15)},               // 34
    {1024, collSHAPECYLINDER, box(50, 140, 50, -50, 0, -50)},         // 35
    {96, collSHAPECYLINDER, box(8.3f, 20, 8.3f, -8.3f, 0, -8.3f)},    // 36
    {32, collSHAPECYLINDER, box(10, 15, 10, -10, 0, -10)},            // 37
    {64, collSHAPESPHERE, box(5, 5, 5, -5, -5, -5)},                  // 38
    {128, collSHAPECYLINDER, box(4, 15, 4, -4, 0, -4)},               // 39
    {448, collSHAPECYLINDER, box(10, 40, 10, -10, 0, -10)},           // 40
    {96, collSHAPECYLINDER, box(4, 15, 4, -4, 0, -4)},                // 41
    {96, collSHAPEBOX, box(10, 15, 10, -10, 0, -10)},                 // 42
    {32, collSHAPECYLINDER, box(10, 30, 10, -10, 0, -10)},            // 43
    {320, collSHAPEBOX, box(2.5f, 5, 2.5f, -2.5f, 0, -2.5f)},         // 44
    {32, collSHAPECYLINDER, box(3, 80, 3, -3, 0, -3)},                // 45
    {64, collSHAPESPHERE, box(12, 12, 12, -12, -12, -12)},            // 46
    {32, collSHAPECYLINDER, box(7, 10, 7, -7, -10, -7)},              // 47
    {32768, collSHAPEWORLD, none},                                    // 48
    {16, collSHAPECYLINDER, box(15, 15, 15, -15, -15, -15)},          // 49
    {1024, collSHAPECYLINDER, box(20, 100, 20, -20, 0, -20)},         // 50
    {32, collSHAPECYLINDER, box(7, 19.5f, 5, -7, 0, -5)},             // 51
    {32, collSHAPECYLINDER, box(8, 21, 8, -8, 0, -8)},                // 52
    {96, collSHAPEBOX, box(15, 36, 15, -15, 0, -15)},                 // 53
    {32, collSHAPECYLINDER, box(8, 30, 8, -8, 0, -8)},                // 54
    {4, collSHAPEBOX, box(7, 20, 10, -4, 0, -10)},                    // 55
    {2, collSHAPEBOX, box(5, 10, 5, -5, 0, -5)},                      // 56
    {320, collSHAPEMESH, none},                                       // 57
    {320, collSHAPECYLINDER, box(15, 30, 15, -15, 0, -15)},           // 58
    {8192, collSHAPEMESH, none},                                      // 59
    {40960, collSHAPEMESH, none},                                     // 60
    {576, collSHAPECYLINDER, box(5, 18, 5, -5, 0, -5)},               // 61
};

// Object type ids to lists.
struct TypeRange
{
    // Both ends are inclusive; list indexes both listInfo and CollisionRegistry::lists.
    RwInt32 first, last, list;
};
// The ranges ascend and don't overlap, so the first match is the only one. An id in a gap has no
// list. No row leads to 23, 24 or 48: trigger boxes enter through AddTriggerBox and the worlds
// through Init, which keeps Register away from those lists.
constexpr TypeRange typeLists[] = {
    {1, 5, 16},     {7, 7, 16},     {10, 11, 17},   {12, 12, 40},   {13, 14, 17},
    {16, 16, 57},   {19, 19, 16},   {20, 20, 44},   {21, 25, 16},   {28, 30, 16},
    {39, 39, 16},   {40, 40, 61},   {99, 99, 58},   {100, 100, 56}, {101, 102, 0},
    {104, 104, 1},  {106, 106, 55}, {107, 109, 1},  {110, 110, 25}, {111, 114, 1},
    {115, 115, 13}, {116, 120, 1},  {124, 125, 1},  {128, 129, 1},  {201, 201, 7},
    {202, 202, 54}, {203, 203, 8},  {204, 204, 5},  {206, 206, 6},  {209, 209, 11},
    {210, 210, 12}, {211, 211, 3},  {212, 212, 4},  {213, 213, 41}, {214, 214, 1},
    {215, 215, 10}, {217, 217, 2},  {218, 218, 60}, {221, 221, 14}, {222, 222, 27},
    {223, 223, 28}, {225, 225, 53}, {226, 226, 37}, {227, 227, 60}, {237, 237, 36},
    {239, 239, 28}, {241, 241, 42}, {242, 242, 39}, {243, 243, 43}, {245, 245, 46},
    {246, 246, 51}, {247, 247, 52}, {248, 248, 47}, {250, 250, 9},  {251, 251, 59},
    {408, 408, 49}, {418, 418, 15}, {428, 428, 29}, {429, 429, 30}, {432, 432, 45},
    {501, 501, 18}, {504, 504, 19}, {505, 505, 20}, {506, 506, 21}, {507, 507, 22},
    {508, 508, 31}, {509, 509, 32}, {510, 510, 26}, {512, 512, 35}, {513, 513, 34},
    {514, 515, 33}, {519, 519, 50}, {520, 520, 60}, {521, 521, 26}, {522, 522, 59},
    {523, 523, 60}, {525, 525, 59}, {612, 612, 28}, {614, 614, 38}, {618, 618, 28},
    {629, 630, 28}, {635, 636, 28},
};

// Ids whose objects bring a mesh record of their model.
bool hasMeshRecord(RwInt32 type)
{
    // These are exactly the ids that typeLists sends to lists 32, 57, 59 and 60. A list therefore
    // holds either mesh ids alone or none, which lets records run parallel to objects. A new id
    // for one of those lists has to be added here too.
    switch (type)
    {
        case 16:
        case 218:
        case 227:
        case 251:
        case 509:
        case 520:
        case 522:
        case 523:
        case 525:
            return true;
        default:
            return false;
    }
}

// Not owned: the setter just stores the pointer and deletes nothing.
CollisionRegistry* globalRegistry = nullptr;
} // namespace

CollisionRegistry* GetCollisionRegistry()
{
    return globalRegistry;
}

void SetCollisionRegistry(CollisionRegistry* registry)
{
    globalRegistry = registry;
}

// Normal, point and index are copied, but the three vertices stay pointers into the caller's
// geometry, so they are good only as long as that geometry lives.
void WorldHitProxy::SetTriangle(const RwCollisionTriangle* triangle, RwInt32 surfaceAttribute)
{
    normal = triangle->normal;
    point = triangle->point;
    index = triangle->index;
    for (int k = 0; k < 3; ++k)
        vertices[k] = triangle->vertices[k];
    attribute = surfaceAttribute;
}

// Linear search through typeLists. Id 108 lies in {107, 109, 1} and gives 1; 103 lies between two
// ranges and gives -1, which callers must test before they index lists.
RwInt32 CollisionRegistry::ListForType(RwInt32 type)
{
    for (const TypeRange& r : typeLists)
        if (type >= r.first && type <= r.last) return r.list;
    return -1;
}

CollisionRegistry::CollisionRegistry() = default;

CollisionRegistry::~CollisionRegistry()
{
    Release();
}

// With arrays false the slots are nulled but capacity stays, so later registrations refill them
// from 0 and keep the list's shape. With arrays true capacity drops to 0, and that is what makes
// the next Register treat the list as new.
void CollisionRegistry::freeList(CollisionList& list, bool arrays)
{
    for (auto& record : list.records)
        if (record)
        {
            // Release has to come before reset, which destroys the record. Slots can be empty,
            // hence the test.
            record->Release();
            record.reset();
        }
    std::fill(list.objects.begin(), list.objects.end(), nullptr);
    std::fill(list.positions.begin(), list.positions.end(), nullptr);
    std::fill(list.boxes.begin(), list.boxes.end(), nullptr);
    list.count = 0;
    if (!arrays) return;
    list.objects = {};
    list.positions = {};
    list.boxes = {};
    list.records.clear();
    list.records.shrink_to_fit();
    list.capacity = 0;
}

// Drops everything registered so far, then gives the two world lists their single entry. Objects
// have to register after this call, not before it.
void CollisionRegistry::Init()
{
    hitPoint = {0, 0, 0};
    fraction = 0;
    sweepCentre = {0, 0, 0};
    sweepRadius = 0;
    hitVector = {0, 0, 0};
    hits.clear();
    for (CollisionList& list : lists)
    {
        freeList(list, true);
        // A zero mask shares no bit with any query mask; the list gets its real one at its first
        // registration.
        list.mask = 0;
    }
    // Without a stage both worlds are null; the world lists still get their entry, with a null
    // world in the shape.
    StageWorld* stage = GetStageWorld();
    RwWorld* world = stage != nullptr ? stage->GetCollisionWorld() : nullptr;
    RwWorld* cameraWorld = stage != nullptr ? stage->GetCameraCollisionWorld() : nullptr;
    // A stage without a separate camera world uses the ordinary one in both lists, so the two
    // differ only in their mask bit.
    if (cameraWorld == nullptr) cameraWorld = world;
    // The world lists hold their world in the shape and one entry without an
    // object, so that nothing ever calls an object's operations on a world.
    for (auto [index, w] : {std::pair{WorldList, world}, std::pair{CameraWorldList, cameraWorld}})
    {
        CollisionList& list = lists[index];
        list.mask = listInfo[index].mask;
        list.count = list.capacity = 1;
        list.objects.assign(1, nullptr);
        list.positions.assign(1, nullptr);
        list.shape.kind = collSHAPEWORLD;
        list.shape.world = w;
    }
}

// Files the object under the list of its type id. The type passed in wins over the object's own,
// so one object can stand in several lists under different ids, but only once in each.
void CollisionRegistry::Register(GameObject* object, RwInt32 type)
{
    if (object == nullptr) return;
    if (type == 0) type = object->GetObjectType();
    const RwInt32 index = ListForType(type);
    if (index < 0) return;
    CollisionList& list = lists[index];
    for (RwInt32 i = 0; i < list.count; ++i)
        if (list.objects[i] == object) return;

    const bool mesh = hasMeshRecord(type);
    // Slots are reused before new ones are made. On a new list count goes 0 to 1, exceeds capacity
    // 0, and capacity becomes 1, which sets first. After Clear with capacity 3, count 1 doesn't
    // exceed it, so slot 0 is refilled and first stays false.
    ++list.count;
    const RwInt32 at = list.count - 1;
    bool first = false;
    if (list.count > list.capacity)
    {
        list.capacity += 1;
        first = list.capacity == 1;
        list.objects.resize(list.capacity, nullptr);
        list.positions.resize(list.capacity, nullptr);
        if (mesh) list.records.resize(list.capacity);
    }
    list.objects[at] = object;
    // The pointer is kept, not the coordinates, so the list needs no update when the value behind
    // it changes. The object must be unregistered before it is destroyed.
    list.positions[at] = object->GetPosition();
    if (mesh)
    {
        // records has its own length, so it is checked before the slot is written.
        if (list.records.size() < static_cast<std::size_t>(list.capacity))
            list.records.resize(list.capacity);
        list.records[at] = std::make_unique<MeshRecord>(object->GetClump());
    }

    if (first)
    {
        // The first registration since Init fixes the list's shape.
        const ListInfo& info = listInfo[index];
        // Later registrations leave mask and shape alone, so every object in the list shares what
        // the first one set.
        list.mask = info.mask;
        list.shape.kind = info.kind;
        list.shape.box = info.box;
        // Replaces the table's height of 15, but only if id 7 is the one that opens list 16. Ids
        // that join later then share the 18; if another id came first, id 7 gets 15.
        if (index == 16 && type == 7) list.shape.box.sup.y = 18;
        if (index == 15)
        {
            // List 15 is measured from its first object's clump: the box starts at zero and is
            // handed to the callback for each atomic. A null clump leaves it at zero.
            list.shape.clump = object->GetClump();
            list.shape.box = none;
            if (list.shape.clump != nullptr)
                RwClumpForAllAtomics(list.shape.clump, AddAtomicSphereToBox, &list.shape.box);
        }
        // Both calls must follow the last change to the box, or the height of id 7 and the clump's
        // box would not reach the sphere and cylinder.
        list.shape.SphereFromBox();
        list.shape.CylinderFromBox();
    }

    // Such an object gets a second entry under EnemyBody. Unregister mirrors this, so the two must
    // change together.
    if (type == ObjectType::EnemyMeshKind) Register(object, ObjectType::EnemyBody);
}

// Needs the same type as the registration, since the type picks the list that is searched. The
// last entry moves into the gap, so live entries stay packed but their order changes: A, B, C
// without A becomes C, B.
void CollisionRegistry::Unregister(GameObject* object, RwInt32 type)
{
    if (object == nullptr) return;
    if (type == 0) type = object->GetObjectType();
    const RwInt32 index = ListForType(type);
    if (index < 0) return;
    CollisionList& list = lists[index];
    RwInt32 at = -1;
    for (RwInt32 i = 0; i < list.count; ++i)
        if (list.objects[i] == object)
        {
            at = i;
            break;
        }
    if (at >= 0)
    {
        const RwInt32 last = list.count - 1;
        // Decided by the length of records rather than by the id; for a list without mesh records
        // it is 0, so this is false.
        const bool mesh = at < static_cast<RwInt32>(list.records.size());
        // Must run before the move below, which destroys the record held in this slot.
        if (mesh && list.records[at]) list.records[at]->Release();
        list.objects[at] = list.objects[last];
        list.positions[at] = list.positions[last];
        if (mesh) list.records[at] = std::move(list.records[last]);
        // Clearing the last slot also covers at == last, where the copies above put the entry onto
        // itself.
        list.objects[last] = nullptr;
        list.positions[last] = nullptr;
        if (mesh) list.records[last].reset();
        --list.count;
    }
    // Outside the test above, so the EnemyBody entry goes even if the object was not found in its
    // own list.
    if (type == ObjectType::EnemyMeshKind) Unregister(object, ObjectType::EnemyBody);
}

// Unlike the other lists, each entry here brings its own box, kept as a pointer into the object.
// Objects, positions and boxes must stay parallel, and the object has to outlive its entry.
void CollisionRegistry::AddTriggerBox(EventTriggerBox* object)
{
    if (object == nullptr) return;
    CollisionList& list = lists[TriggerList];
    if (list.count == list.capacity)
    {
        list.capacity += 1;
        list.objects.resize(list.capacity, nullptr);
        list.positions.resize(list.capacity, nullptr);
        list.boxes.resize(list.capacity, nullptr);
    }
    const RwInt32 at = list.count++;
    list.objects[at] = object;
    list.positions[at] = object->GetPosition();
    list.boxes[at] = &object->box;
    // Tests count, not capacity as Register does, so this runs again after the list has been
    // emptied and sets the same constants.
    if (list.count == 1)
    {
        list.mask = listInfo[TriggerList].mask;
        list.shape.kind = collSHAPEBOX;
    }
}

RwInt32 CollisionRegistry::RemoveTriggerBox(EventTriggerBox* object)
{
    CollisionList& list = lists[TriggerList];
    // Live entries are packed from 0, so a null slot ends the search; a null argument therefore
    // finds nothing and gives -1.
    for (RwInt32 i = 0; i < list.count && list.objects[i] != nullptr; ++i)
    {
        if (list.objects[i] != object) continue;
        const RwInt32 last = list.count - 1;
        list.objects[i] = list.objects[last];
        list.positions[i] = list.positions[last];
        list.boxes[i] = list.boxes[last];
        list.objects[last] = nullptr;
        list.positions[last] = nullptr;
        list.boxes[last] = nullptr;
        // 0 means the last trigger box is gone, which is why a miss needs -1.
        return --list.count;
    }
    return -1;
}

// Goes through the world lists too; their single entry is set up in Init.
void CollisionRegistry::Clear()
{
    for (CollisionList& list : lists)
        freeList(list, false);
    hits.clear();
}

// Can be called twice, as when the destructor follows an explicit call: the second pass finds
// empty lists.
void CollisionRegistry::Release()
{
    // The shapes go with the lists: the world lists' shapes name the stage's
    // worlds, which are destroyed after the registry is released.
    for (CollisionList& list : lists)
    {
        freeList(list, true);
        list.shape = CollisionShape{};
    }
    hits.clear();
}

// Keeps hits dense, because its length is the hit count. With two hits, index 1 overwrites, index
// 2 appends, and index 5 is ignored rather than leaving a gap. Writing index 0 does not shorten
// the array, so a new query has to clear it first.
void CollisionRegistry::SetHit(RwInt32 index, GameObject* object)
{
    if (index < 0) return;
    const auto n = static_cast<std::size_t>(index);
    if (n < hits.size())
        hits[n] = object;
    else if (n == hits.size())
        hits.push_back(object);
}
