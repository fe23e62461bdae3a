/*
 * Holds the living enemies of a stage in one array per kind and runs them through each frame.
 * Spawning turns a record into one or more enemies, loads a kind's files when its first enemy
 * arrives, and hangs the kind's attachment on the enemy. Update then takes the arrays through a
 * main, a clear and a move pass, with the group and carry work placed between them, and Render
 * draws the models before the attachments. Lookups by id, kind or box walk the same arrays, while
 * reactions and shadow casters are kept in maps keyed by enemy address, so they must be dropped
 * before the enemies are deleted.
 */
#include "src/enemies/SmallEnemyManager.h"

#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/visualservices.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyReaction.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/smallenemyarray.h"
#include "src/framework/framework.h"
#include "src/services/directions.h"
#include "src/services/utility.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace enemies
{
namespace
{
// Set by the constructor and cleared by the destructor of the same manager; null while there is
// none.
SmallEnemyManager* current = nullptr;

// Bone names are kept under this many characters.
constexpr std::size_t boneNameLimit = 52;

// Reads the frame's own matrix, since moveDown shifts the frame without writing the Position word.
// That word serves only enemies without a frame.
RwV3d framePosition(SmallEnemyObject& e)
{
    RwFrame* frame = e.GetFrame();
    if (frame != nullptr) return *RwMatrixGetPos(RwFrameGetMatrix(frame));
    return e.Props().GetV3d(EnemyWord::Position);
}

// Lowers the enemy by a positive distance. The translation is combined after the frame's present
// matrix, so it runs along the parent's vertical axis however the enemy is turned. Without a frame
// nothing moves.
void moveDown(SmallEnemyObject& e, RwReal by)
{
    if (RwFrame* frame = e.GetFrame())
    {
        const RwV3d down{0.0f, -by, 0.0f};
        RwFrameTranslate(frame, &down, rwCOMBINEPOSTCONCAT);
    }
}

// The pointer in extraProc has no type of its own, so it must have been stored as a MOExtraProc*;
// storing a derived pointer directly would make this cast invalid.
MOExtraProc* attachmentOf(SmallEnemyObject& e)
{
    return static_cast<MOExtraProc*>(e.extraProc);
}
} // namespace

SmallEnemyManager* CurrentManager()
{
    return current;
}

// Answers 0 without a framework, which Update takes as a standing frame and skips its passes.
RwReal FrameTime()
{
    Framework* framework = GetFramework();
    return framework != nullptr ? framework->GetFrameTime() : 0.0f;
}

// Gives the state number within the kind, not the full state code. Variant 2 selects a later start
// for the listed kinds: kind 12 starts at 32 instead of 1. Kind 6 also knows variant 5, which
// gives 47. Kind 20 starts at 9 whatever the variant, and an unlisted kind such as 14 starts at 1.
RwInt32 FirstLocalState(RwInt32 kind, RwInt32 variant)
{
    switch (kind)
    {
        case 1:
        case 5:
            return variant == 2 ? 44 : 1;
        case 2:
        case 23:
        case 39:
            return variant == 2 ? 26 : 1;
        case 4:
        case 7:
        case 11:
        case 13:
        case 16:
        case 21:
        case 22:
        case 25:
        case 28:
            return variant == 2 ? 29 : 1;
        case 6:
            return variant == 2 ? 36 : variant == 5 ? 47 : 1;
        case 10:
        case 12:
            return variant == 2 ? 32 : 1;
        case 19:
            return variant == 2 ? 30 : 1;
        case 24:
            return variant == 2 ? 4 : 1;
        case 30:
            return variant == 2 ? 28 : 1;
        case 40:
            return variant == 2 ? 13 : 1;
        case 20:
            return 9;
        default:
            return 1;
    }
}

// Asked by spawnOne before it builds file names, so that a kind outside this list never gets an
// array or a read from the pack.
bool KindHasFiles(RwInt32 kind)
{
    switch (kind)
    {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 16:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 28:
        case 30:
        case 39:
        case 40:
        case 99:
            return true;
        default:
            return false;
    }
}

SmallEnemyManager::SmallEnemyManager()
{
    carry.SetEnemies(this);
    current = this;
    SetEnemyCompanions(this);
}

// Unload comes first, while this manager is still the current one, so code reached from the
// enemies' release can still find it. The two globals are cleared only if they still point here,
// because a manager made later may have taken them over.
SmallEnemyManager::~SmallEnemyManager()
{
    Unload();
    if (current == this) current = nullptr;
    if (GetEnemyCompanions() == this) SetEnemyCompanions(nullptr);
}

// Brings the manager back to an empty stage. The route table is emptied here and not in Unload, so
// routes outlive an Unload until the next Reset.
RwInt32 SmallEnemyManager::Reset()
{
    if (!arrays.empty()) Unload();
    groups.Reset();
    carry.Init();
    cueManager.Reset();
    effectSlots.Reset();
    iterArray = iterEnemy = 0;
    updatingArray = -1;
    routeCount = 0;
    for (EnemyRoute& r : routes)
        r = EnemyRoute{};
    return EnemyResetStub();
}

// Adds one enemy to its kind's array, or makes the array with its first enemy. Returns null when
// the kind has no files or the array yields no enemy. A record without a facing looks along +Z.
SmallEnemyObject* SmallEnemyManager::spawnOne(RwInt32 kind, const EnemySpawnRecord& record,
                                              const RwV3d& at, RwInt32 firstState)
{
    const RwV3d facing = record.facing != nullptr ? *record.facing : RwV3d{0.0f, 0.0f, 1.0f};
    SmallEnemyArray* array = FindArray(kind);
    RwInt32 id = 0;
    if (array != nullptr)
        id = array->AddEnemy(facing.x, facing.y, facing.z, at.x, at.y, at.z, firstState);
    else
    {
        if (!KindHasFiles(kind))
        {
            DebugPrintf("enemies: kind %d has no files; nothing spawned\n", kind);
            return nullptr;
        }
        char files[5][64];
        const char* extensions[5] = {"dff", "anm", "anc", "fsm", "pro"};
        // The kind is padded to two digits and used twice: kind 4 gives
        // models\object\en04\en04.dff for the first file. The order of the extensions is the order
        // in which Create takes its file arguments.
        for (int i = 0; i < 5; ++i)
            std::snprintf(files[i], sizeof files[i], "models\\object\\en%02d\\en%02d.%s", kind,
                          kind, extensions[i]);
        array = new SmallEnemyArray;
        // A kind whose files were refused keeps its array, so that its files
        // are not read again out of the pack's order.
        arrays.push_back(array);
        id = array->Create(kind, facing.x, facing.y, facing.z, at.x, at.y, at.z, files[0], files[1],
                           files[2], files[3], files[4], firstState);
    }
    // The new enemy is taken from the end of the array, so this relies on enemies being appended.
    // An id of 0 means that none was made.
    if (id == 0 || array->GetCount() == 0) return nullptr;
    return dynamic_cast<SmallEnemyObject*>(array->GetEnemy(array->GetCount() - 1));
}

// Asks the carry part for enemies until it answers 0. PrepareSpawn gets the kind, position, state
// and command by pointer and can change them, so one record can produce several enemies. The id of
// the last one is returned, or 0 if none was made.
RwInt32 SmallEnemyManager::Spawn(EnemySpawnRecord& record)
{
    if (record.kind == 70) return 0;
    // Written into the caller's record, not a copy: kind 20 therefore always takes the variant 6
    // path below and begins switched off.
    if (record.kind == 20) record.variant = 6;
    RwV3d position = record.position != nullptr ? *record.position : RwV3d{0, 0, 0};
    RwInt32 kind = record.kind;
    RwInt32 state = FirstLocalState(kind, record.variant);
    RwInt32 command = record.command;
    RwInt32 argument = record.commandArg;
    RwInt32 last = 0;
    while (carry.PrepareSpawn(&kind, &position, &state, &command, &argument) != 0)
    {
        SmallEnemyObject* e = spawnOne(kind, record, position, state);
        if (e == nullptr)
        {
            // Ends the whole request. Enemies made by earlier turns of the loop stay in their
            // arrays although the answer is 0.
            carry.CancelPending();
            return 0;
        }
        const RwInt32 id = e->GetId();
        e->EnterLocalState(state);
        e->SetCommand(command, argument);
        e->SetSpawnValue(record.spawnValue);
        // Variant 6 parks the enemy as already defeated: no HP, inactive and 9999 units below its
        // place. It waits in state80.
        if (record.variant == 6)
        {
            EnemyProperties& p = e->Props();
            p.Int(EnemyWord::Defeated) = 1;
            p.Int(EnemyWord::HP) = 0;
            e->SetActive(0);
            moveDown(*e, 9999.0f);
            // EnterLocalState wants the number within the kind, so the last two digits of the full
            // code are kept; a code like 1227 would give 27.
            if (e->Fsm() != nullptr) e->EnterLocalState(e->Fsm()->state80 % 100);
            p.Int(EnemyWord::StateCode) = 0;
        }
        else
            e->SetActive(1);
        carry.OnSpawned(id);
        if (record.routePointCount != 0 && record.routePoints != nullptr)
        {
            // A full table costs the enemy its route but not its spawn. The entry keeps the
            // caller's pointer to the points, so these must outlive the route.
            if (routeCount < RouteCount)
                routes[routeCount++] = {id, 0, record.routePointCount, record.routePoints};
            else
                DebugPrintf("enemies: a stage holds at most %d routes; enemy %d keeps none\n",
                            RouteCount, id);
        }
        if (e->extraProc == nullptr)
        {
            SmallEnemyArray* array = FindArray(kind);
            // For the first enemy of a kind this is the new enemy itself, so an attachment that
            // copies from the first one has to tell the two cases apart.
            auto* first =
                array != nullptr ? dynamic_cast<SmallEnemyObject*>(array->GetEnemy(0)) : nullptr;
            if (MOExtraProc* attachment = MakeKindAttachment(kind, e, first))
            {
                e->extraProc = attachment;
                e->Props().SetExtraProc(attachment);
            }
        }
        last = id;
        // The record's own kind is used up. Kind 0 has no files, so another turn can only spawn
        // something if PrepareSpawn writes a new kind.
        kind = 0;
    }
    return last;
}

// Loads the cues even when there is no event manager. Boxes are applied in index order, so where
// two overlap the later one decides, and the first index that gives no box ends the loop.
void SmallEnemyManager::ApplyActivationBoxes()
{
    cueManager.Load(this);
    StageEventManager* events = GetStageEventManager();
    if (events == nullptr) return;
    const RwInt32 count = events->GetActivationBoxCount();
    for (RwInt32 i = 0; i < count; ++i)
    {
        RwBBox box{};
        RwInt32 on = 0;
        if (events->GetActivationBox(i, &box, &on) == 0) break;
        SetActiveInBox(on, box);
    }
}

// Calls fn for each SmallEnemyObject and passes over entries of another type. The count is read
// again at each step, but the walk over the arrays uses iterators: fn must not add or remove an
// array.
void SmallEnemyManager::forAll(void (*fn)(SmallEnemyObject&, void*), void* data)
{
    for (SmallEnemyArray* array : arrays)
        for (RwInt32 i = 0; i < array->GetCount(); ++i)
            if (auto* e = dynamic_cast<SmallEnemyObject*>(array->GetEnemy(i))) fn(*e, data);
}

void SmallEnemyManager::Update(RwReal dt)
{
    // The enemies get the new frame time before the early return, so they also learn of a frame
    // time of 0 and do not keep the previous one.
    const RwReal frameTime = FrameTime();
    forAll([](SmallEnemyObject& e, void* t) { e.UpdateFrameTime(*static_cast<RwReal*>(t)); },
           const_cast<RwReal*>(&frameTime));
    if (dt == 0.0f || std::isnan(dt) || frameTime == 0.0f) return;
    groups.Update(frameTime);
    // Walks by index because a spawn during the pass may append an array, which would invalidate
    // iterators. updatingArray tells GetUpdatingEnemy which array is at work.
    for (std::size_t i = 0; i < arrays.size(); ++i)
    {
        updatingArray = static_cast<RwInt32>(i);
        arrays[i]->MainPass();
    }
    updatingArray = -1;
    // A loop of its own, so that nothing is cleared until the main pass of the last array is over.
    for (SmallEnemyArray* array : arrays)
        array->ClearPass();
    // Both carry commands run when the main passes are finished and before the move passes start.
    carry.Command(5, 0, 0, nullptr);
    carry.Command(4, 3, 0, nullptr);
    for (std::size_t i = 0; i < arrays.size(); ++i)
    {
        updatingArray = static_cast<RwInt32>(i);
        arrays[i]->MovePass();
    }
    updatingArray = -1;
    cueManager.Update();
    effectSlots.Update(frameTime);
}

void SmallEnemyManager::Render()
{
    for (SmallEnemyArray* array : arrays)
        array->RenderPass();
    // What an enemy carries is drawn when the enemy is: an enemy switched
    // off or hidden by its state keeps its balloon, cover or eyes hidden.
    forAll(
        [](SmallEnemyObject& e, void*)
        {
            MOExtraProc* a = attachmentOf(e);
            if (a != nullptr && e.IsDrawn()) a->Render();
        },
        nullptr);
}

// Takes the stage's enemies down and always returns 1. The order matters: the enemies are switched
// off while they and their helpers still exist, then whatever refers to them by address is
// dropped, and only then are the arrays deleted.
RwInt32 SmallEnemyManager::Unload()
{
    forAll([](SmallEnemyObject& e, void*) { e.SetActive(0); }, nullptr);
    reactions.clear();
    shadowPositions.clear();
    effectSlots.Reset();
    for (SmallEnemyArray* array : arrays)
    {
        array->Release();
        delete array;
    }
    arrays.clear();
    iterArray = iterEnemy = 0;
    carry.Release();
    groups.Release();
    cueManager.Release();
    effectSlots.Release();
    return 1;
}

// Answers only during the main and move passes, when updatingArray is not -1. The cursor is
// checked against the count as well, so outside an enemy's turn the result is null.
GameObject* SmallEnemyManager::GetUpdatingEnemy()
{
    if (updatingArray < 0 || updatingArray >= static_cast<RwInt32>(arrays.size())) return nullptr;
    SmallEnemyArray* array = arrays[updatingArray];
    const RwInt32 cursor = array->GetCursor();
    return cursor >= 0 && cursor < array->GetCount() ? array->GetEnemy(cursor) : nullptr;
}

// A nonzero restart begins at the first enemy; further calls with 0 go on from there until null.
// The position is shared by all callers, so two such walks cannot be nested.
SmallEnemy* SmallEnemyManager::NextEnemy(RwInt32 restart)
{
    if (restart) iterArray = iterEnemy = 0;
    while (iterArray < static_cast<RwInt32>(arrays.size()))
    {
        SmallEnemyArray* array = arrays[iterArray];
        if (iterEnemy < array->GetCount()) return array->GetEnemy(iterEnemy++);
        ++iterArray;
        iterEnemy = 0;
    }
    return nullptr;
}

// Searches array by array and returns the first enemy with the id, or null. The pointer is good
// only until the arrays are unloaded.
SmallEnemyObject* SmallEnemyManager::FindEnemyObject(RwInt32 enemyId)
{
    for (SmallEnemyArray* array : arrays)
        for (RwInt32 i = 0; i < array->GetCount(); ++i)
        {
            auto* e = dynamic_cast<SmallEnemyObject*>(array->GetEnemy(i));
            if (e != nullptr && e->GetId() == enemyId) return e;
        }
    return nullptr;
}

SmallEnemy* SmallEnemyManager::FindEnemy(RwInt32 enemyId)
{
    return FindEnemyObject(enemyId);
}

SmallEnemyArray* SmallEnemyManager::FindArray(RwInt32 kind)
{
    for (SmallEnemyArray* array : arrays)
        if (array->GetKind() == kind) return array;
    return nullptr;
}

RwInt32 SmallEnemyManager::GetEnemyCount()
{
    RwInt32 n = 0;
    for (SmallEnemyArray* array : arrays)
        n += array->GetCount();
    return n;
}

// Counts by the Defeated flag, not by HP. Spawn sets that flag for variant 6, so parked enemies
// count as well.
RwInt32 SmallEnemyManager::CountDefeated()
{
    RwInt32 n = 0;
    forAll(
        [](SmallEnemyObject& e, void* count)
        {
            if (e.Props().Int(EnemyWord::Defeated) == 1) ++*static_cast<RwInt32*>(count);
        },
        &n);
    return n;
}

// Id 0 is refused first because it stands for no enemy and could otherwise match an unused entry.
EnemyRoute* SmallEnemyManager::FindRoute(RwInt32 enemyId)
{
    if (enemyId == 0) return nullptr;
    for (EnemyRoute& r : routes)
        if (r.enemyId == enemyId) return &r;
    return nullptr;
}

RwInt32 SmallEnemyManager::CarryCommand(RwInt32 operation, RwInt32 id, RwInt32 argument,
                                        void* data)
{
    return carry.Command(operation, id, argument, data);
}

// Finds a frame by name below the enemy's root frame and gives its world matrix. Null comes back
// for an unknown id, a missing frame or a name that is not found. Names of 52 characters or more
// are refused, so 51 is the longest accepted.
RwMatrix* SmallEnemyManager::GetEnemyBoneMatrix(RwInt32 enemyId, const char* frameName)
{
    SmallEnemyObject* e = FindEnemyObject(enemyId);
    if (e == nullptr || frameName == nullptr || e->GetFrame() == nullptr) return nullptr;
    if (std::strlen(frameName) >= boneNameLimit) return nullptr;
    FrameSearch search;
    std::strncpy(search.name, frameName, sizeof search.name - 1);
    FindFrameByName(e->GetFrame(), &search);
    return search.found != nullptr ? RwFrameGetWorldMatrix(search.found) : nullptr;
}

// The bounds are strict here: an enemy standing exactly on a face of the box keeps its setting.
// CollectInBox, in contrast, counts the faces as inside.
void SmallEnemyManager::SetActiveInBox(RwInt32 active, const RwBBox& box)
{
    struct Args
    {
        RwInt32 active;
        const RwBBox* box;
    } args{active, &box};
    forAll(
        [](SmallEnemyObject& e, void* data)
        {
            const auto& a = *static_cast<Args*>(data);
            const RwV3d p = framePosition(e);
            const RwBBox& b = *a.box;
            if (b.inf.x < p.x && p.x < b.sup.x && b.inf.y < p.y && p.y < b.sup.y && b.inf.z < p.z &&
                p.z < b.sup.z)
                e.SetActive(a.active);
        },
        &args);
}

// Tests x and z alone, so height does not matter, and the edges count as inside. Held enemies and
// those without a state machine are passed over.
void SmallEnemyManager::TriggerInBox(const RwBBox& box)
{
    forAll(
        [](SmallEnemyObject& e, void* data)
        {
            const RwBBox& b = *static_cast<const RwBBox*>(data);
            const RwV3d p = framePosition(e);
            if (e.IsHeld() || e.Fsm() == nullptr) return;
            if (p.x < b.inf.x || p.x > b.sup.x || p.z < b.inf.z || p.z > b.sup.z) return;
            // A state103 of 0 means the kind has none, and state23 is entered instead.
            e.EnterState(e.Fsm()->state103 != 0 ? e.Fsm()->state103 : e.Fsm()->state23);
        },
        const_cast<RwBBox*>(&box));
}

// Fills the caller's array without regard to whether an enemy is active or defeated. It stops at
// the capacity, so a result equal to the capacity may mean that more enemies were in the box.
RwInt32 SmallEnemyManager::CollectInBox(SmallEnemy** out, RwInt32 capacity, const RwBBox& box)
{
    RwInt32 n = 0;
    for (SmallEnemyArray* array : arrays)
        for (RwInt32 i = 0; i < array->GetCount(); ++i)
        {
            auto* e = dynamic_cast<SmallEnemyObject*>(array->GetEnemy(i));
            if (e == nullptr) continue;
            const RwV3d p = framePosition(*e);
            if (p.x < box.inf.x || p.x > box.sup.x || p.y < box.inf.y || p.y > box.sup.y ||
                p.z < box.inf.z || p.z > box.sup.z)
                continue;
            if (n >= capacity) return n;
            out[n++] = e;
        }
    return n;
}

// Puts the enemies out of play at once, below the stage and in state80. Those already in state23
// or state80 are left alone, so a second call does not lower an enemy still in state80 by another
// 999 units.
void SmallEnemyManager::DefeatAll()
{
    forAll(
        [](SmallEnemyObject& e, void*)
        {
            EnemyFsm* fsm = e.Fsm();
            if (fsm == nullptr) return;
            const RwInt32 state = e.Runner().GetState();
            if (state == fsm->state23 || state == fsm->state80) return;
            e.Props().Int(EnemyWord::HP) = 0;
            e.Props().Int(EnemyWord::Defeated) = 1;
            e.SetActive(0);
            moveDown(e, 999.0f);
            e.EnterState(fsm->state80);
            e.ResetActions();
        },
        nullptr);
}

// Goes to each enemy in the arrays, inactive ones and the sender included; the receiver has to
// decide whether the message concerns it.
void SmallEnemyManager::BroadcastMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                                         GameMessageParam param)
{
    for (SmallEnemyArray* array : arrays)
        for (RwInt32 i = 0; i < array->GetCount(); ++i)
            array->GetEnemy(i)->OnMessage(message, senderType, sender, param);
}

void SmallEnemyManager::DisableAllAwareness()
{
    forAll([](SmallEnemyObject& e, void*) { e.DisableAwareness(); }, nullptr);
}

void SmallEnemyManager::EnableAllAwareness()
{
    forAll([](SmallEnemyObject& e, void*) { e.EnableAwareness(); }, nullptr);
}

RwInt32 SmallEnemyManager::CreateGroup(RwInt32 type, const RwV3d& facing, const RwV3d& position)
{
    return groups.CreateGroup(type, facing, position);
}

void SmallEnemyManager::AddToGroup(RwInt32 groupId, RwInt32 enemyId)
{
    groups.AddToGroup(groupId, FindEnemyObject(enemyId));
}

void SmallEnemyManager::SetGroupArea(RwInt32 groupId, const RwBBox& box)
{
    groups.SetArea(groupId, box);
}

void SmallEnemyManager::LaunchFromGroup(RwInt32 groupId, const RwMatrix* matrix)
{
    groups.LaunchPair(groupId, matrix);
}

void SmallEnemyManager::PlaceReservedGroupMembers(const PlacementRequest& request)
{
    groups.PlaceReserved(request);
}

void SmallEnemyManager::ReserveDefeatedGroupMembers(RwInt32* count, RwInt32* key)
{
    groups.ReserveDefeated(count, key);
}

void SmallEnemyManager::ReleaseGroupKey(RwInt32 key)
{
    groups.ReleaseKey(key);
}

// Makes the reaction on first use and keeps it for later calls. The map holds it by pointer, so
// the returned reference stays good while other enemies are added, until Unload clears the map.
EnemyReaction& SmallEnemyManager::ReactionOf(SmallEnemyObject& enemy)
{
    std::unique_ptr<EnemyReaction>& r = reactions[&enemy];
    if (!r)
    {
        r = std::make_unique<EnemyReaction>();
        r->Init(&enemy);
    }
    return *r;
}

void SmallEnemyManager::StartReaction(SmallEnemyObject& enemy, const ReactionRequest& request)
{
    ReactionOf(enemy).Start(request);
}

void SmallEnemyManager::UpdateReaction(SmallEnemyObject& enemy)
{
    ReactionOf(enemy).Update();
}

RwInt32 SmallEnemyManager::IsEffectSlotActive(SmallEnemyObject& enemy, RwInt32 mode)
{
    return effectSlots.IsActive(mode, &enemy);
}

void SmallEnemyManager::StartEffectSlot(SmallEnemyObject& enemy, RwInt32 mode, RwReal seconds)
{
    effectSlots.Start(mode, seconds, &enemy);
}

RwInt32 SmallEnemyManager::IsCarried(SmallEnemyObject& enemy)
{
    return carry.IsCarried(enemy.GetId());
}

// Builds and starts the gift but does not store it in the enemy: the caller must do that and
// thereby gives the enemy ownership.
void* SmallEnemyManager::CreateHeadGift(SmallEnemyObject& enemy, RwInt32 event)
{
    // The caller stores the new attachment in place of the old one, which
    // would be lost: it goes first.
    if (MOExtraProc* old = attachmentOf(enemy))
    {
        old->Release();
        delete old;
        // Both pointers are cleared at once so that nothing called while the gift is set up can
        // reach the deleted attachment.
        enemy.extraProc = nullptr;
        enemy.Props().SetExtraProc(nullptr);
    }
    auto* gift = new MOExtraProcHeadGift;
    gift->Init();
    // Stored after Init, so that Init cannot overwrite it, and before the commands start the gift.
    gift->event = event;
    gift->Load(&enemy);
    gift->Command(1);
    gift->Command(2);
    // Cast to the base before it becomes a void*, because attachmentOf reads it back as a
    // MOExtraProc*.
    return static_cast<MOExtraProc*>(gift);
}
// The address of the position identifies the caster and is remembered for its removal, so it must
// stay valid until then. Without a shadow manager or a position nothing changes.
void SmallEnemyManager::AddShadowCaster(SmallEnemyObject& enemy, const RwV3d* position,
                                        RwReal radius, const RwInt32* exclusion)
{
    ShadowManager* shadows = GetShadowManager();
    if (shadows == nullptr || position == nullptr) return;
    // A second caster of the same enemy would stay behind at its removal.
    RemoveShadowCaster(enemy);
    shadows->AddCaster(position, radius, 1, 1, exclusion);
    shadowPositions[&enemy] = position;
}

// Does nothing for an enemy without a caster. The entry is erased even if the shadow manager is
// gone, so that no stale address stays behind.
void SmallEnemyManager::RemoveShadowCaster(SmallEnemyObject& enemy)
{
    const auto found = shadowPositions.find(&enemy);
    if (found == shadowPositions.end()) return;
    if (ShadowManager* shadows = GetShadowManager()) shadows->RemoveCaster(found->second);
    shadowPositions.erase(found);
}

void SmallEnemyManager::StartMaterialAnim(RwClump* clump, RwInt32 animation, RwInt32 loop,
                                          RwReal stopTime)
{
    MaterialAnimManager* colours = GetMaterialAnimManager();
    // The number is narrowed to 16 bits below, so larger ones are refused: 65536 would otherwise
    // wrap to animation 0.
    if (colours == nullptr || clump == nullptr || animation < 0 || animation > 0xffff) return;
    colours->Start(clump, static_cast<RwUInt16>(animation), loop != 0 ? 1 : 0, stopTime);
}
} // namespace enemies

namespace
{
::SmallEnemyManager* makeManager()
{
    return new enemies::SmallEnemyManager;
}
const EnemyMaker managerMaker{makeManager, &GetPackFsmReader()};

// Gives the enemy's attachment if it is of the wanted type. A null enemy, another enemy class, no
// attachment or a different type all end in null.
template <class Attachment> Attachment* attachmentOfType(SmallEnemy* enemy)
{
    auto* e = dynamic_cast<SmallEnemyObject*>(enemy);
    return e != nullptr ? dynamic_cast<Attachment*>(static_cast<MOExtraProc*>(e->extraProc))
                        : nullptr;
}

// Returns false and leaves *value untouched without a move counter, so a caller can tell a missing
// counter from one that stands at 0.
bool moveCounterValue(SmallEnemy* enemy, RwReal* value)
{
    const auto* counter = attachmentOfType<MOExtraProcMoveCounter>(enemy);
    if (counter == nullptr) return false;
    *value = counter->GetValue();
    return true;
}

const RwMatrix* lightMatrix(SmallEnemy* enemy)
{
    const auto* light = attachmentOfType<MOExtraProcLight>(enemy);
    return light != nullptr ? light->GetLightMatrix() : nullptr;
}

// The enemy and its properties each hold the pointer; both must change together or one would keep
// a deleted attachment.
void setAttachment(SmallEnemyObject& enemy, MOExtraProc* attachment)
{
    enemy.extraProc = attachment;
    enemy.Props().SetExtraProc(attachment);
}

// The giver's head gift goes over to the taker, which throws the carried
// partner from where it is to its own head.
void handOverGift(SmallEnemy* from, SmallEnemy* to)
{
    auto* giver = dynamic_cast<SmallEnemyObject*>(from);
    auto* taker = dynamic_cast<SmallEnemyObject*>(to);
    auto* gift = attachmentOfType<MOExtraProcHeadGift>(from);
    // Handing the gift to its own carrier is refused too: the release of the taker's old
    // attachment below would delete the gift itself. A gift that was found also proves that giver
    // is not null.
    if (gift == nullptr || taker == nullptr || taker == giver) return;
    // The giver lets go first, so that the gift never has two owners that would each delete it.
    setAttachment(*giver, nullptr);
    // What the taker carried would be lost in its place.
    if (auto* old = static_cast<MOExtraProc*>(taker->extraProc))
    {
        old->Release();
        delete old;
    }
    setAttachment(*taker, gift);
    // Load binds the gift to the taker before the command acts for its new owner. Init is left out
    // here, unlike in CreateHeadGift, because the gift is already in use.
    gift->Load(taker);
    gift->Command(4);
}

// Handed out by address, as managerMaker is, so both have to live as long as the program.
const FsmAttachmentQueries attachmentQueries{moveCounterValue, lightMatrix, handOverGift};
} // namespace

// SetEnemyMaker runs after InstallSmallEnemyMaker so that managerMaker replaces any maker set by
// that call.
void InstallSmallEnemyManager()
{
    InstallSmallEnemyMaker();
    SetEnemyMaker(&managerMaker);
    SetFsmAttachmentQueries(&attachmentQueries);
}

// Withdraws the queries before the maker. A manager that already exists is not deleted here; that
// remains with its owner.
void RemoveSmallEnemyManager()
{
    SetFsmAttachmentQueries(nullptr);
    RemoveSmallEnemyMaker();
}
