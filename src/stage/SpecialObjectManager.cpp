/*
 * Loads numbered model sets, builds set pieces on them and drives those pieces while the stage
 * runs. LoadModel fills the model and animation tables and for some sets builds objects at once,
 * while CreateObject takes its model from the same tables, so a set must be loaded before a kind
 * that stands on it is requested. The objects sit in one list in order of creation, which Update,
 * Render, the finders and the commands walk. That order decides which match a finder returns and
 * which objects a checkpoint keeps. Release lets the objects go before it destroys the tables'
 * models and animations.
 */
#include "src/stage/SpecialObjectManager.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/core/rwimage.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/common/stageservices.h"
#include "src/framework/VPKlib.h"
#include "src/services/directions.h"
#include "src/services/linkedlist.h"
#include "src/services/utility.h"
#include "src/stage/SpecialObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace stage
{
namespace
{
// Each format takes the set number twice, for the folder and for the file: set 8 gives "08\08.dff"
// under the special folder, and part 01 of set 3 gives "03\0301.dff".
constexpr const char* kMain = "models\\object\\special\\%02d\\%02d.dff";
constexpr const char* kMainAnimation = "models\\object\\special\\%02d\\%02d.anm";
constexpr const char* kPart01 = "models\\object\\special\\%02d\\%02d01.dff";
constexpr const char* kPart02 = "models\\object\\special\\%02d\\%02d02.dff";
constexpr const char* kPart02Animation = "models\\object\\special\\%02d\\%02d02.anm";
constexpr const char* kPart01Animation = "models\\object\\special\\%02d\\%02d01.anm";

// Guards the array lookups by set number, so the valid numbers are 0 to 49.
bool inRange(RwInt32 number)
{
    return number >= 0 && number < SpecialObjectManager::ModelSets;
}

// Lists the sets for which LoadModel reads a main animation; for the others the table entry stays
// null. Sets 3 and 36 are absent because their cases read the animation of a part instead.
bool hasMainAnimation(RwInt32 n)
{
    switch (n)
    {
        case 2:
        case 8:
        case 9:
        case 10:
        case 12:
        case 13:
        case 15:
        case 17:
        case 18:
        case 23:
        case 24:
        case 25:
        case 26:
        case 32:
        case 37:
        case 39:
        case 40:
        case 41:
        case 42:
        case 43:
        case 44:
        case 45:
            return true;
        default:
            return false;
    }
}
} // namespace

// Formats the name, points the image search path at the model's image folder and then reads the
// clump. The path has to be set first, because textures are looked up while the clump is being
// read. If no image path can be made, the previous search path stays in force.
RwClump* SpecialObjectManager::readClump(const char* format, RwInt32 number)
{
    char name[96];
    std::snprintf(name, sizeof name, format, static_cast<int>(number), static_cast<int>(number));
    char path[96];
    if (MakeModelImagePath(name, path, sizeof path)) RwImageSetSearchPath(path);
    return VpkReader::Instance().ReadClump(name);
}

RwAnimation* SpecialObjectManager::readAnimation(const char* format, RwInt32 number)
{
    char name[96];
    std::snprintf(name, sizeof name, format, static_cast<int>(number), static_cast<int>(number));
    return VpkReader::Instance().ReadAnimation(name);
}

// Takes ownership of the raw pointer: the list deletes the object when its entry is erased.
void SpecialObjectManager::append(SpecialObject* object)
{
    objects.emplace_back(object);
}

// Reads the set's main clump and animation into the tables, then lets the switch build whatever
// the set makes at load time. Sets without a case only fill the tables, for CreateObject to use
// later.
void SpecialObjectManager::LoadModel(RwInt32 n)
{
    if (!inRange(n))
    {
        DebugPrintf("special objects: model set %d is outside 0 to %d; nothing loaded\n",
                    static_cast<int>(n), static_cast<int>(ModelSets - 1));
        return;
    }
    const auto i = static_cast<std::size_t>(n);
    // A second request must stop here, or it would overwrite the table pointers and build the
    // set's objects twice.
    if (loaded[i] != 0) return;
    RwClump* main = readClump(kMain, n);
    models[i] = main;
    if (hasMainAnimation(n)) animations[i] = readAnimation(kMainAnimation, n);
    RwAnimation* animation = animations[i];
    // A set whose model could not be read builds nothing: its objects would
    // stand on no clump.
    const bool build = main != nullptr;

    switch (n)
    {
        // The clump goes into the world directly and no object is made here; kind 5 in
        // CreateObject later takes the same clump and its animation from the tables.
        case 2:
            if (!build) break;
            AddShadowReceiver(main, 0, 0);
            specials::AddToWorld(main);
            break;
        // The carousel needs three clumps. If one is missing, the parts and the door animation are
        // destroyed here, since no table entry holds them, while the main clump stays in the table
        // for Release. A missing door animation alone does not stop the build; the carousel is
        // then given null.
        case 3:
        {
            RwClump* part01 = readClump(kPart01, n);
            RwClump* part02 = readClump(kPart02, n);
            RwAnimation* doorAnimation = readAnimation(kPart02Animation, n);
            if (!build || part01 == nullptr || part02 == nullptr)
            {
                specials::DestroyClump(part01);
                specials::DestroyClump(part02);
                if (doorAnimation != nullptr) RwAnimationDestroy(doorAnimation);
                break;
            }
            AddShadowReceiver(main, 0, 0);
            auto* carousel = new Carousel;
            carousel->InitComposite(main, part01, part02, doorAnimation);
            append(carousel);
            break;
        }
        case 8:
            if (!build) break;
            {
                auto* turntable = new Turntable;
                turntable->InitFromSet(main, animation, 8);
                append(turntable);
            }
            break;
        case 9:
            if (!build) break;
            specials::AddToWorld(main);
            // Eight shutters share one animation. Shutter 0 stands on the table's own clump and 1
            // to 7 on clones; a failed clone skips only that shutter, and the others keep their
            // index.
            for (RwInt32 index = 0; index < 8; ++index)
            {
                RwClump* clump = index == 0 ? main : RwClumpClone(main);
                if (clump == nullptr) continue;
                auto* shutter = new Shutter;
                shutter->InitFromSet(clump, animation, index);
                append(shutter);
            }
            break;
        case 10:
            if (!build) break;
            {
                auto* gate = new BarrierGate;
                gate->InitFromSet(main, animation, 10);
                append(gate);
            }
            break;
        case 19:
        case 20:
        case 21:
        case 22:
            if (!build) break;
            {
                auto* bomb = new CountdownBomb;
                // The bomb's number follows from the set: set 19 gives 1 and set 22 gives 4.
                bomb->InitFromSet(main, nullptr, n - 18);
                append(bomb);
            }
            break;
        case 23:
            if (!build) break;
            {
                auto* door = new SpecialDoor;
                // The clump stays in the models table, which destroys it in Release, so the door
                // must not count it as its own.
                door->ownsClump = false;
                door->InitFromSet(main, animation, 1);
                append(door);
            }
            break;
        case 32:
            if (!build) break;
            // The four pillars are numbered 1 to 4 and are all given the same clump and animation,
            // without cloning.
            for (RwInt32 index = 1; index <= 4; ++index)
            {
                auto* pillar = new BreakablePillar;
                pillar->InitFromSet(main, animation, index);
                append(pillar);
            }
            break;
        case 36:
        {
            RwClump* part01 = readClump(kPart01, n);
            // The part's animation takes the set's table entry. Nothing is lost by this, because
            // hasMainAnimation does not list 36 and the entry is still null.
            animations[i] = readAnimation(kPart01Animation, n);
            // Loaders 1 to 3 share the main clump, but each gets its own clone of the part. The
            // part read from the pack is only a template and is destroyed after the loop, whether
            // or not loaders were built.
            if (build && part01 != nullptr)
                for (RwInt32 index = 1; index < 4; ++index)
                {
                    RwClump* clone = RwClumpClone(part01);
                    if (clone == nullptr) continue;
                    auto* loader = new EnemyLoader;
                    loader->InitTwin(main, clone, animations[i], index);
                    append(loader);
                }
            specials::DestroyClump(part01);
            break;
        }
        default:
            break;
    }
    // Set even when the model could not be read, so a failed set is not read again on the next
    // request.
    loaded[i] = 1;
}

// The switch only chooses the class, the model set, the initialiser and the arguments to hold
// back; the code after it looks up the clump, initialises the object, adjusts doors and appends
// the result. The early returns free the object through its unique_ptr, and nothing reaches the
// list until it is fully set up.
SpecialObject* SpecialObjectManager::CreateObject(RwInt32 kind, RwInt32 sub, RwInt32 objectId,
                                                  RwInt32 eventNumber, const RwV3d* at,
                                                  const RwMatrix* matrix)
{
    (void)eventNumber;
    std::unique_ptr<SpecialObject> object;
    // Stays -1 for kinds 2 and 4, which need no model set: they are initialised with a null clump
    // instead of being refused below.
    RwInt32 model = -1;
    enum class Init
    {
        at,
        placed,
    } init = Init::placed;
    // These three flags replace an argument with null before initialisation, even when the caller
    // supplied one. The matrix and kindArgument matter only to InitPlaced.
    bool useAnimation = true;
    bool usePosition = true;
    bool useMatrix = true;
    RwInt32 kindArgument = 0;
    switch (kind)
    {
        case 1:
            object = std::make_unique<FallingProp>();
            model = 0;
            init = Init::at;
            break;
        case 2:
            object = std::make_unique<Burst>();
            init = Init::at;
            break;
        case 3:
            object = std::make_unique<Crater>();
            model = 1;
            init = Init::at;
            break;
        case 4:
            object = std::make_unique<Flash>();
            init = Init::at;
            break;
        case 5:
            object = std::make_unique<SetPieceAnimation>();
            model = 2;
            init = Init::at;
            usePosition = false;
            break;
        case 21:
        {
            ::StageWorld* world = GetStageWorld();
            // Stage 10 uses set 45; other stages, or no stage world at all, use set 12.
            model = world != nullptr && world->GetStageNumber() == 10 ? 45 : 12;
            object = std::make_unique<FallingDebris>();
            break;
        }
        case 22:
            object = std::make_unique<EventGate>();
            model = 13;
            break;
        case 24:
            object = std::make_unique<Searchlight>();
            model = 15;
            init = Init::at;
            break;
        case 25:
            // A sub outside the range leaves object empty, so the null check after the switch
            // returns without making anything. The other kinds that test sub rely on the same
            // check.
            if (sub != 1 && sub != 2) break;
            object = std::make_unique<SpecialDoor>();
            model = sub == 1 ? 17 : 37;
            break;
        case 26:
            object = std::make_unique<Bridge>();
            model = 18;
            break;
        case 29:
            object = std::make_unique<SpecialDoor>();
            model = 26;
            break;
        case 30:
            object = std::make_unique<DroppingBlock>();
            model = 27;
            useAnimation = false;
            break;
        case 31:
            object = std::make_unique<Turnstile>();
            model = 24;
            break;
        case 33:
            if (sub < 1 || sub > 4) break;
            object = std::make_unique<DirtPatch>();
            // Sub 1 to 4 selects set 28 to 31.
            model = 27 + sub;
            useAnimation = false;
            break;
        case 34:
            // The pillars come only from their model set (number 32), which
            // places all four; a pillar made here would have no place.
            DebugPrintf("special objects: kind 34 is made only by model set 32; nothing made\n");
            return nullptr;
        case 35:
            object = std::make_unique<BeamPosts>();
            model = 33;
            // The posts get neither position nor animation here; CreateFromStageData hands them
            // their paths afterwards through SetPaths.
            useAnimation = usePosition = false;
            kindArgument = 35;
            break;
        case 36:
            object = std::make_unique<TurretMarker>();
            model = 34;
            useAnimation = usePosition = false;
            kindArgument = 36;
            break;
        case 41:
            object = std::make_unique<SearchlightCentre>();
            model = 16;
            init = Init::at;
            break;
        case 42:
            object = std::make_unique<RollingBoulder>();
            model = 38;
            // The boulder starts from its clump and id alone; a position or matrix passed by the
            // caller is dropped.
            useAnimation = usePosition = useMatrix = false;
            break;
        case 43:
            if (sub < 1 || sub > 3) break;
            object = std::make_unique<SpecialDoor>();
            // Sub 1 to 3 selects set 39 to 41.
            model = 38 + sub;
            usePosition = false;
            kindArgument = 43;
            break;
        case 44:
            if (sub != 1 && sub != 2) break;
            object = std::make_unique<BreakableWall>();
            // Sub 1 selects set 42 and sub 2 set 43.
            model = 41 + sub;
            usePosition = false;
            kindArgument = 44;
            break;
        case 45:
            object = std::make_unique<SpecialDoor>();
            model = 44;
            usePosition = false;
            kindArgument = 45;
            break;
        default:
            break;
    }
    // Reached with nothing made for an unknown kind or a sub out of range.
    if (!object) return nullptr;
    RwClump* clump = model >= 0 ? models[static_cast<std::size_t>(model)] : nullptr;
    if (model >= 0 && clump == nullptr)
    {
        DebugPrintf("special objects: kind %d needs model set %d, which holds no model; nothing "
                    "made\n",
                    static_cast<int>(kind), static_cast<int>(model));
        return nullptr;
    }
    RwAnimation* animation =
        model >= 0 && useAnimation ? animations[static_cast<std::size_t>(model)] : nullptr;
    // This matters for kind 24, whose set 15 does have a main animation. Sets 0, 1 and 16 of the
    // other three kinds have none in the table anyway.
    if (kind == 1 || kind == 3 || kind == 24 || kind == 41) animation = nullptr;
    if (init == Init::at)
        object->InitAt(clump, animation, usePosition ? at : nullptr, kind, objectId);
    else
        object->InitPlaced(clump, animation, usePosition ? at : nullptr,
                           useMatrix ? matrix : nullptr, kindArgument, objectId);

    // The door family's members differ from the base after its initialiser.
    if (auto* door = dynamic_cast<SpecialDoor*>(object.get()))
    {
        door->ownsClump = true;
        switch (kind)
        {
            case 25:
                if (sub == 1)
                {
                    door->kind = 25;
                    door->playerSound = 302;
                }
                else
                {
                    // With sub 2 the door is listed as kind 40, so SwitchSet, which searches for
                    // kind 25, does not reach it.
                    door->kind = 40;
                    door->speed = 2.0f;
                    door->SetReversed(1, 1);
                }
                break;
            case 29:
                door->kind = 29;
                door->length = 2.0f;
                door->sound = 303;
                break;
            case 43:
                door->kind = 43;
                // Sub 3 gets sound 518; subs 1 and 2 get 519.
                door->sound = sub == 3 ? 518 : 519;
                // The length follows the animation when there is one; otherwise the value left by
                // the initialiser stands.
                if (animation != nullptr) door->length = animation->duration;
                break;
            case 45:
                door->kind = 45;
                door->sound = 302;
                if (animation != nullptr) door->length = animation->duration;
                break;
            default:
                break;
        }
    }
    // The pointer is taken before the move empties the unique_ptr. The caller only borrows it: it
    // dangles once Update, a checkpoint restore, RemoveVolumesInBox or Release erases the object.
    SpecialObject* made = object.get();
    objects.push_back(std::move(object));
    return made;
}

// The model sets behind these kinds must be loaded first, since CreateObject makes nothing from an
// empty table entry. The searchlight centres must also come before the searchlights, which look
// them up by id.
void SpecialObjectManager::CreateFromStageData(StageData& data)
{
    auto matrixOf = [](const StagePose& pose)
    {
        RwMatrix m;
        SetMatrixFromDirection(&m, &pose.position, &pose.direction);
        return m;
    };
    for (std::size_t i = 0; i < data.special35.size(); ++i)
    {
        // Skipping a record does not shift the ids: three records give posts 1 and 3.
        if (i == 1) continue;
        StagePointPairs& paths = data.special35[i];
        auto* posts = dynamic_cast<BeamPosts*>(
            CreateObject(35, 0, static_cast<RwInt32>(i + 1), 0, nullptr, nullptr));
        if (posts == nullptr) continue;
        // Uses the shorter of the two lists, so that neither is read past its end: 5 and 4 points
        // give a count of 4.
        const std::size_t count = std::min(paths.first.size(), paths.second.size());
        posts->SetPaths(static_cast<RwInt32>(count), paths.first.data(), paths.second.data());
    }
    for (std::size_t i = 0; i < data.special36.size(); ++i)
    {
        const RwMatrix m = matrixOf(data.special36[i].pose);
        CreateObject(36, 0, static_cast<RwInt32>(i + 1), 0, nullptr, &m);
    }
    for (std::size_t i = 0; i < data.special41.size(); ++i)
        CreateObject(41, 0, static_cast<RwInt32>(i + 1), 0, &data.special41[i].position, nullptr);
    for (std::size_t i = 0; i < data.special24.size(); ++i)
    {
        // The record's id names the centre the light stands on. Without such a centre the light is
        // left out, and the later lights still keep the id of their own record.
        auto* centre = dynamic_cast<SearchlightCentre*>(FindObject(41, data.special24[i].id));
        if (centre == nullptr) continue;
        // Prefers the light position the centre reports and falls back to the centre's own
        // position.
        const RwV3d* light = centre->GetLightPosition();
        const RwV3d at = light != nullptr ? *light : centre->position;
        auto* searchlight = dynamic_cast<Searchlight*>(
            CreateObject(24, 0, static_cast<RwInt32>(i + 1), 0, &at, nullptr));
        if (searchlight == nullptr) continue;
        // Patrols are paired with lights by record index. A light beyond the last path is kept,
        // but gets no patrol.
        if (i < data.specialPaths.size())
        {
            const std::vector<RwV3d>& path = data.specialPaths[i];
            searchlight->SetPatrol(static_cast<RwInt32>(path.size()), path.data());
        }
        else
            DebugPrintf("special objects: searchlight %d has no patrol path\n",
                        static_cast<int>(i + 1));
    }
    for (std::size_t i = 0; i < data.special22.size(); ++i)
    {
        const RwMatrix m = matrixOf(data.special22[i]);
        CreateObject(22, 0, static_cast<RwInt32>(i + 1), 0, nullptr, &m);
    }
    for (std::size_t i = 0; i < data.special30.size(); ++i)
        CreateObject(30, 0, static_cast<RwInt32>(i + 1), 0, &data.special30[i].position, nullptr);
    for (std::size_t i = 0; i < data.special45.size(); ++i)
    {
        const RwMatrix m = matrixOf(data.special45[i]);
        CreateObject(45, 0, static_cast<RwInt32>(i + 1), 0, nullptr, &m);
    }
}

// Must be called before the list entry is erased, because erasing deletes the object. Clearing the
// mark keeps checkpointMark from pointing at a deleted object.
void SpecialObjectManager::releaseObject(SpecialObject* object)
{
    if (checkpointMark == object) checkpointMark = nullptr;
    object->Release();
}

// An object whose Update returns 0 is finished and leaves the list, except for subKind 3 and 21,
// which stay listed and go on being updated. Because this is a std::list, an object appended
// during the pass does not invalidate the iterator and is itself reached in the same pass.
void SpecialObjectManager::Update(RwReal dt)
{
    for (auto it = objects.begin(); it != objects.end();)
    {
        SpecialObject* object = it->get();
        if (object->Update(dt) == 0 && object->subKind != 3 && object->subKind != 21)
        {
            releaseObject(object);
            it = objects.erase(it);
        }
        else
            ++it;
    }
}

void SpecialObjectManager::Render()
{
    for (auto& object : objects)
        object->Render();
}

// The objects are released and deleted first, because they may still stand on clumps and
// animations from the tables, which are destroyed after them. The pointers are set to null so that
// a later call, such as the destructor's, does not destroy them twice.
void SpecialObjectManager::Release()
{
    for (auto& object : objects)
        object->Release();
    objects.clear();
    checkpointMark = nullptr;
    checkpointSet = 0;
    for (std::size_t i = 0; i < ModelSets; ++i)
    {
        specials::DestroyClump(models[i]);
        if (animations[i] != nullptr) RwAnimationDestroy(animations[i]);
        models[i] = nullptr;
        animations[i] = nullptr;
    }
}

// Replaces whatever out held with the positions of the kind-33 objects, in list order.
void SpecialObjectManager::GetVolumePositions(std::vector<RwV3d>& out) const
{
    out.clear();
    for (const auto& object : objects)
        if (object->kind == 33) out.push_back(object->position);
}

// Remembers the last subKind 3 object in the list. New objects are appended at the end, so a
// subKind 3 object behind the mark was made after the save.
void SpecialObjectManager::SaveCheckpoint()
{
    checkpointMark = nullptr;
    for (auto& object : objects)
        if (object->subKind == 3) checkpointMark = object.get();
    // Separates a save that found no subKind 3 object, where the mark is null, from no save at
    // all.
    checkpointSet = 1;
}

// Removes the subKind 3 objects that stand behind the mark and leaves other objects alone. If the
// mark was B in a list A, B and C was added later, all of subKind 3, then A and B stay and C goes.
// Without a mark every subKind 3 object goes.
void SpecialObjectManager::RestoreCheckpoint()
{
    if (checkpointSet == 0) return;
    bool past = checkpointMark == nullptr;
    for (auto it = objects.begin(); it != objects.end();)
    {
        SpecialObject* object = it->get();
        if (past && object->subKind == 3)
        {
            releaseObject(object);
            it = objects.erase(it);
            continue;
        }
        // Tested after the removal check, so the marked object itself is kept and the same
        // checkpoint can be restored again.
        if (object == checkpointMark) past = true;
        ++it;
    }
}

// halfSize reaches out from the centre both ways on each axis: centre 10 with halfSize 2 covers 8
// to 12. Only the object's position is tested, not its extent.
void SpecialObjectManager::RemoveVolumesInBox(const RwV3d& centre, RwReal halfSize)
{
    // RwBBox holds the upper corner first and the lower one second.
    const RwBBox box{{centre.x + halfSize, centre.y + halfSize, centre.z + halfSize},
                     {centre.x - halfSize, centre.y - halfSize, centre.z - halfSize}};
    for (auto it = objects.begin(); it != objects.end();)
    {
        SpecialObject* object = it->get();
        if (object->kind == 33 && RwBBoxContainsPoint(&box, &object->position))
        {
            releaseObject(object);
            it = objects.erase(it);
        }
        else
            ++it;
    }
}

// Both kind and class must match. An object of the right kind but another class is passed over and
// the search goes on, whereas the finders built on FindObject cast only the first match.
template <class T> T* SpecialObjectManager::findFirst(RwInt32 kind)
{
    for (auto& object : objects)
        if (object->kind == kind)
            if (auto* typed = dynamic_cast<T*>(object.get())) return typed;
    return nullptr;
}

// An objectId of 0 launches the first loader found, as FindObject takes 0 for any id.
void SpecialObjectManager::FireEnemyLoader(RwInt32 objectId)
{
    if (auto* loader = dynamic_cast<EnemyLoader*>(FindObject(38, objectId))) loader->Launch();
}

// Returns a pointer into the clump's world matrix, not a copy, so it follows the object and is
// valid only while that clump exists. The first match ends the search, even if it has no matrix
// and the answer is null.
RwV3d* SpecialObjectManager::GetObjectPositionPointer(RwInt32 objectId, RwInt32 kind,
                                                      RwInt32 subKind)
{
    for (auto& object : objects)
        if (object->id == objectId && object->kind == kind && object->subKind == subKind)
        {
            const RwMatrix* world = specials::ClumpWorldMatrix(object->clump);
            return world != nullptr ? const_cast<RwV3d*>(&world->pos) : nullptr;
        }
    return nullptr;
}

SpecialObject* SpecialObjectManager::FindObject(RwInt32 kind, RwInt32 objectId)
{
    for (auto& object : objects)
        if (object->kind == kind && (objectId == 0 || object->id == objectId)) return object.get();
    return nullptr;
}

FallingDebris* SpecialObjectManager::FindDebris(RwInt32 objectId)
{
    // FindObject would take 0 for any id, so 0 is turned into -1, which matches only an object
    // that carries the id -1. The next three finders and SwitchSet do the same.
    return dynamic_cast<FallingDebris*>(FindObject(21, objectId == 0 ? -1 : objectId));
}
EventGate* SpecialObjectManager::FindEventGate(RwInt32 objectId)
{
    return dynamic_cast<EventGate*>(FindObject(22, objectId == 0 ? -1 : objectId));
}
Searchlight* SpecialObjectManager::FindSearchlight(RwInt32 objectId)
{
    return dynamic_cast<Searchlight*>(FindObject(24, objectId == 0 ? -1 : objectId));
}
CountdownBomb* SpecialObjectManager::FindBomb(RwInt32 objectId)
{
    return dynamic_cast<CountdownBomb*>(FindObject(27, objectId == 0 ? -1 : objectId));
}
Bridge* SpecialObjectManager::FindBridge()
{
    return findFirst<Bridge>(26);
}
SpecialObject* SpecialObjectManager::FindFixedDoor()
{
    return FindObject(28, 0);
}

void SpecialObjectManager::SetShutterState(RwInt32 n, RwInt32 state)
{
    // Only the low byte of n counts: 0 selects kind 12, and 259 becomes 3 and selects kind 15. The
    // class test in findFirst matters here, because 8 leads to kind 20, the barrier gate's, and
    // the call then does nothing.
    if (auto* shutter = findFirst<Shutter>(12 + (n & 255))) shutter->SetShutter(state);
}
void SpecialObjectManager::SetGateState(RwInt32 state)
{
    if (auto* gate = findFirst<BarrierGate>(20)) gate->SetGateState(state);
}
void SpecialObjectManager::TurntableGo(RwInt32 continuous, RwInt32 event)
{
    if (auto* turntable = findFirst<Turntable>(11)) turntable->Go(continuous, event);
}
// Returns 0 when the stage has no turntable, otherwise the turntable's own answer.
RwInt32 SpecialObjectManager::TurntableAttach(GameObject* object, RwInt32 seat)
{
    auto* turntable = findFirst<Turntable>(11);
    return turntable != nullptr ? turntable->Attach(object, seat) : 0;
}
// Searches by class instead of kind and does not stop at the first match, so every turntable in
// the list is told to drop the rider.
void SpecialObjectManager::ForgetRider(GameObject* rider)
{
    for (auto& object : objects)
        if (auto* turntable = dynamic_cast<Turntable*>(object.get())) turntable->ForgetRider(rider);
}
const RwMatrix* SpecialObjectManager::TurntableCentre()
{
    auto* turntable = findFirst<Turntable>(11);
    return turntable != nullptr ? turntable->Centre() : nullptr;
}
RwInt32 SpecialObjectManager::CarouselSetRunning(RwInt32 state, RwInt32 event)
{
    auto* carousel = findFirst<Carousel>(6);
    return carousel != nullptr ? carousel->SetRunning(state, event) : 0;
}
const RwMatrix* SpecialObjectManager::CarouselSeatFacing(RwInt32 seat)
{
    auto* carousel = findFirst<Carousel>(6);
    return carousel != nullptr ? carousel->SeatFacing(seat) : nullptr;
}
void SpecialObjectManager::SwitchSet(RwInt32 state, RwInt32 objectId)
{
    if (SpecialObject* door = FindObject(25, objectId == 0 ? -1 : objectId)) door->SetState(state);
}
// Switches every match, not just the first. An id of 0 is no wildcard here, nor in DropBlock.
void SpecialObjectManager::SwitchOn29(RwInt32 objectId)
{
    for (auto& object : objects)
        if (object->kind == 29 && object->id == objectId) object->SetState(1);
}
void SpecialObjectManager::SwitchOnAll28()
{
    for (auto& object : objects)
        if (object->kind == 28) object->SetState(1);
}
void SpecialObjectManager::DropBlock(RwInt32 objectId)
{
    for (auto& object : objects)
        if (object->kind == 30 && object->id == objectId)
            if (auto* block = dynamic_cast<DroppingBlock*>(object.get())) block->Drop();
}

// Keeps the smallest distance so far, starting from 1000, so a marker at exactly 1000 is not
// returned and the earlier of two equally near markers wins. The result points at the marker's own
// place and must not outlive the marker.
RwV3d* SpecialObjectManager::NearestMarkerToPlayer()
{
    const RwV3d* player = specials::PlayerPosition();
    if (player == nullptr) return nullptr;
    RwReal best = 1000.0f;
    RwV3d* result = nullptr;
    for (auto& object : objects)
    {
        if (object->kind != 36) continue;
        auto* marker = dynamic_cast<TurretMarker*>(object.get());
        RwV3d* place = marker != nullptr ? marker->GetPlace() : nullptr;
        if (place == nullptr) continue;
        const RwV3d d{player->x - place->x, player->y - place->y, player->z - place->z};
        const RwReal distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (distance < best)
        {
            best = distance;
            result = place;
        }
    }
    return result;
}

// Null can mean a number out of range, a set not loaded yet or a model that could not be read.
RwClump* SpecialObjectManager::GetModel(RwInt32 number) const
{
    return inRange(number) ? models[static_cast<std::size_t>(number)] : nullptr;
}
RwAnimation* SpecialObjectManager::GetAnimation(RwInt32 number) const
{
    return inRange(number) ? animations[static_cast<std::size_t>(number)] : nullptr;
}
// Tells that loading was attempted, not that it succeeded; GetModel shows whether there is a
// clump.
bool SpecialObjectManager::IsLoaded(RwInt32 number) const
{
    return inRange(number) && loaded[static_cast<std::size_t>(number)] != 0;
}
// The vector is a snapshot of borrowed pointers: objects made later are not in it, and an entry
// dangles once its object is erased from the list.
std::vector<SpecialObject*> SpecialObjectManager::GetObjects() const
{
    std::vector<SpecialObject*> out;
    for (const auto& object : objects)
        out.push_back(object.get());
    return out;
}
} // namespace stage
