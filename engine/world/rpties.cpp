/*
 * Links atomics and local lights to the world sectors their bounds reach, and keeps for each
 * camera a list of the sectors in its frustum. Adding a clump, local light or camera to a world
 * records that world in the object's extension and marks its frame dirty; the linking itself
 * happens later, in the sync callbacks chained onto each object. Drawing then goes from a camera's
 * sector list to a sector's ties to the atomics. The attach call registers the extensions and
 * stream plugins, the module open creates the two tie free lists, and moduleOpens guards whatever
 * needs them until the close.
 */
#include "engine/world/rpties.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwpipeline.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"

#include <cstddef>

namespace
{
constexpr RwUInt32 freeListHint = rwMEMHINTDUR_ENGINE | rwID_WORLDMODULE;
constexpr RwUInt32 tieHint = rwMEMHINTDUR_OBJECT | rwID_WORLDMODULE;
// Flagged resizable because appendVisible grows this block with RwRealloc.
constexpr RwUInt32 visibleSectorsHint =
    rwMEMHINTFLAG_RESIZABLE | rwMEMHINTDUR_OBJECT | rwID_WORLDMODULE;
// Ties per free list block. The open preallocates one block of each list, so the first 256 atomic
// ties and 32 light ties need no further block.
constexpr RwUInt32 atomicTiesPerBlock = 256;
constexpr RwUInt32 lightTiesPerBlock = 32;
constexpr RwInt32 visibleSectorsGrowth = 50;

// Where the module's data and extensions sit in the engine the ties were last
// attached to. The extensions' own callbacks run only in that engine; the
// game-facing operations check that the module is open.
RwInt32 moduleOffset = -1;
// This and the offsets below stay -1 until RwWorldObjectTiesAttach stores what the plugin
// registration returned. The extension accessors add them to the object's address unchecked, so
// they must not be used before that.
RwInt32 cameraOffset = -1;
RwInt32 atomicOffset = -1;
RwInt32 clumpOffset = -1;
RwInt32 lightOffset = -1;
// Raised as the last step of a successful open and lowered as the last step of the close. While it
// is 0 the free list pointers in globals() must not be used, and the public calls return early.
RwInt32 moduleOpens = 0;
// Storage for the free list headers themselves, handed to the create calls. It is static, so it
// outlives the lists.
RwFreeList atomicTieFreeListRecord;
RwFreeList lightTieFreeListRecord;

// Valid only after the module open has stored moduleOffset.
RwWorldTiesGlobals* globals()
{
    return rwEnginePluginData<RwWorldTiesGlobals>(moduleOffset);
}

// Plugin data lies inside the object's own memory block at the registered offset. The const is
// dropped so that getters taking a const object can share this one helper.
template <typename T> T* extensionAt(const void* object, RwInt32 offset)
{
    return reinterpret_cast<T*>(const_cast<char*>(static_cast<const char*>(object)) + offset);
}

RwCameraTiesExtension* cameraExt(const RwCamera* camera)
{
    return extensionAt<RwCameraTiesExtension>(camera, cameraOffset);
}
RwAtomicTiesExtension* atomicExt(const RwAtomic* atomic)
{
    return extensionAt<RwAtomicTiesExtension>(atomic, atomicOffset);
}
RwClumpTiesExtension* clumpExt(const RwClump* clump)
{
    return extensionAt<RwClumpTiesExtension>(clump, clumpOffset);
}
RwLightTiesExtension* lightExt(const RwLight* light)
{
    return extensionAt<RwLightTiesExtension>(light, lightOffset);
}

// Steps back from a link to the tie that contains it. A tie sits in two lists through two
// different links, so a link taken from a sector's list must come through here and one from an
// object's list through tieOfObjectLink; mixing them up gives a wrong address.
RwSectorTie* tieOfSectorLink(RwLLLink* link)
{
    return rwLLLinkGetData(link, RwSectorTie, sectorLink);
}
RwSectorTie* tieOfObjectLink(RwLLLink* link)
{
    return rwLLLinkGetData(link, RwSectorTie, objectLink);
}

// Objects may have no frame yet. Skipping the mark then loses nothing here, as there is no
// position to tie by.
void markDirty(RwFrame* frame)
{
    if (frame != nullptr) RwFrameMarkDirty(frame);
}

// The light types from rwLIGHTLOCAL upwards are the ones tied to sectors. Those below go on the
// world's global list and get no ties.
bool isLocal(const RwLight* light)
{
    return RwLightGetType(light) >= rwLIGHTLOCAL;
}

// Ties ----------------------------------------------------------------------------------

void unlinkTie(RwSectorTie* tie)
{
    // Both links go together. A tie left in one list would still be reached from there after its
    // record has gone back to the free list.
    rwLLLinkRemove(&tie->sectorLink);
    rwLLLinkRemove(&tie->objectLink);
}

// Every tie of an object's sectorTies list goes back to its free list. Once
// the module has closed its ties were unlinked already (see the close).
void cutTies(RwLinkList* ties, RwFreeList* freeList)
{
    RwLLLink* end = rwLinkListGetTerminator(ties);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(ties); link != end;)
    {
        // Taken before the tie is freed, since the link lies inside the record that goes back to
        // the free list.
        RwLLLink* next = link->next;
        RwSectorTie* tie = tieOfObjectLink(link);
        unlinkTie(tie);
        RwFreeListFree(freeList, tie);
        link = next;
    }
}

RwFreeList* atomicTies()
{
    return globals()->atomicTieFreeList;
}
RwFreeList* lightTies()
{
    return globals()->lightTieFreeList;
}

void cutAtomicTies(RwAtomic* atomic)
{
    // After the close there is no free list to return to, and the close has already unlinked the
    // ties, so destructors running later have nothing to do here.
    if (moduleOpens > 0) cutTies(&atomic->sectorTies, atomicTies());
}

void cutLightTies(RwLight* light)
{
    if (moduleOpens > 0) cutTies(&light->sectorTies, lightTies());
}

// Visits every atomic sector of the world that a box {inf, sup} reaches: at a
// plane sector left when inf < leftValue, right when sup > rightValue (both on
// overlapping sectors). fn returns false to stop. Subtrees beyond the 64-entry
// stack are left out: the readers refuse worlds that deep.
template <typename Fn>
void forSectorsInBox(RwWorld* world, const RwV3d& inf, const RwV3d& sup, Fn&& fn)
{
    // Holds right subtrees still to be visited. The walk goes down the left side first and takes
    // one from here when it reaches an atomic sector or a dead end.
    RwSector* stack[rwSECTORSTACKDEPTH];
    RwInt32 depth = 0;
    RwSector* sector = world->rootSector;
    while (sector != nullptr)
    {
        if (rwSectorIsAtomic(sector))
        {
            if (!fn(rwSectorAsAtomic(sector))) return;
            sector = depth > 0 ? stack[--depth] : nullptr;
            continue;
        }
        const RwPlaneSector* plane = rwSectorAsPlane(sector);
        // The plane type is a byte offset into RwV3d, so 0, 4 and 8 become 0, 1 and 2, the index
        // of x, y or z counted from &inf.x.
        const RwInt32 axis = plane->type / 4;
        const RwReal low = (&inf.x)[axis];
        const RwReal high = (&sup.x)[axis];
        RwSector* next = nullptr;
        // With overlapping halves both sides can be due. For leftValue 10 and rightValue 8, a box
        // from 7 to 9 takes the left subtree now and pushes the right one; a box from 10 to 12
        // fails this test and takes only the right.
        if (low < plane->leftValue)
        {
            next = plane->leftSubTree;
            if (high > plane->rightValue && plane->rightSubTree != nullptr)
            {
                // Without a left subtree the right one is followed directly and needs no stack
                // entry.
                if (next == nullptr)
                    next = plane->rightSubTree;
                else if (depth < rwSECTORSTACKDEPTH)
                    stack[depth++] = plane->rightSubTree;
            }
        }
        else if (high > plane->rightValue)
            next = plane->rightSubTree;
        else if (low <= plane->leftValue && plane->leftSubTree != nullptr)
            // A box that only touches the split (a point on it, such as a new
            // emitter's zero-radius atomic) reaches neither side strictly; it
            // still belongs to a sector, or it is never drawn.
            next = plane->leftSubTree;
        else if (high >= plane->rightValue)
            next = plane->rightSubTree;
        // A null next is a dead end: the chosen child is missing, or the box lies wholly in a gap
        // between the halves. For leftValue 8 and rightValue 10, a box from 8.5 to 9.5 matches no
        // branch. The walk then resumes with the latest pushed subtree.
        sector = next != nullptr ? next : (depth > 0 ? stack[--depth] : nullptr);
    }
}

// The two overloads of setObject and of sectorList let tieToSectors serve atomics and lights with
// one body.
void setObject(RwSectorTie* tie, RwAtomic* atomic)
{
    tie->atomic = atomic;
}
void setObject(RwSectorTie* tie, RwLight* light)
{
    tie->light = light;
}
// The second parameter is not read; its type alone picks the list.
RwLinkList* sectorList(RwWorldSector* sector, const RwAtomic*)
{
    return &sector->atomicTies;
}
RwLinkList* sectorList(RwWorldSector* sector, const RwLight*)
{
    return &sector->lightTies;
}

// Ties the object to every sector its cube reaches, at the front of both
// lists. A tie that cannot be had ends the walk with core error 0x80000013;
// the ties made so far stay.
template <typename Object>
void tieToSectors(RwWorld* world, Object* object, const RwV3d& inf, const RwV3d& sup,
                  RwFreeList* freeList)
{
    forSectorsInBox(world, inf, sup,
                    [&](RwWorldSector* sector)
                    {
                        // One tie is made for each sector reached. The walk comes to a sector
                        // once, so an object whose old ties were cut beforehand has at most one
                        // tie in a given sector.
                        auto* tie = static_cast<RwSectorTie*>(RwFreeListAlloc(freeList, tieHint));
                        if (tie == nullptr)
                        {
                            RwErrorRecord(rwERRNOMEMORY);
                            // Returning false makes forSectorsInBox stop at once, so no further
                            // allocations are tried.
                            return false;
                        }
                        setObject(tie, object);
                        tie->sector = sector;
                        rwLinkListAddLLLink(sectorList(sector, object), &tie->sectorLink);
                        rwLinkListAddLLLink(&object->sectorTies, &tie->objectLink);
                        return true;
                    });
}

// Frame-sync callbacks ------------------------------------------------------------------

RwFrameObject* atomicTieSync(RwFrameObject* object)
{
    // The cast relies on the frame object lying at the very start of the atomic. The light and
    // camera callbacks rely on the same layout.
    auto* atomic = reinterpret_cast<RwAtomic*>(object);
    RwAtomicTiesExtension* ext = atomicExt(atomic);
    // The callback that was installed before this one runs first, and a null from it ends the sync
    // with the old ties left in place.
    if (ext->sync != nullptr && ext->sync(object) == nullptr) return nullptr;
    if (ext->world == nullptr || moduleOpens == 0) return object;
    // Old ties go before new ones are made. Otherwise an atomic that moves would stay listed in
    // sectors it has left and be listed twice in those it still touches.
    cutAtomicTies(atomic);
    const RwBoundingSphere* sphere = RwAtomicGetWorldBoundingSphere(atomic);
    const RwReal r = sphere->radius;
    const RwV3d& c = sphere->center;
    // The sphere is widened to its enclosing cube: a centre at x = 5 with radius 2 gives 3 to 7 on
    // that axis. The cube can reach a sector that the sphere itself misses, which costs a spare
    // tie but loses none.
    tieToSectors(ext->world, atomic, RwV3d{c.x - r, c.y - r, c.z - r},
                 RwV3d{c.x + r, c.y + r, c.z + r}, atomicTies());
    return object;
}

RwFrameObject* lightTieSync(RwFrameObject* object)
{
    auto* light = reinterpret_cast<RwLight*>(object);
    RwLightTiesExtension* ext = lightExt(light);
    if (ext->sync != nullptr && ext->sync(object) == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return object;
    }
    RwFrame* frame = RwLightGetFrame(light);
    // Global lights stop here, as does a light without a world, a frame or an open module.
    // Existing ties are not touched on this path; removeLight is what cuts them when a light
    // leaves its world.
    if (!isLocal(light) || ext->world == nullptr || frame == nullptr || moduleOpens == 0)
        return object;
    cutLightTies(light);
    // A light's reach is taken from its frame's world position and its radius, so only the
    // position part of the matrix matters here.
    const RwV3d& c = RwFrameGetWorldMatrix(frame)->pos;
    const RwReal r = light->radius;
    tieToSectors(ext->world, light, RwV3d{c.x - r, c.y - r, c.z - r},
                 RwV3d{c.x + r, c.y + r, c.z + r}, lightTies());
    return object;
}

// Whether a box lies outside one of the frustum's planes: the corner innermost
// along the plane's normal is still beyond it. On a plane counts as inside.
bool boxOutsideFrustum(const RwCamera* camera, const RwBBox& box)
{
    for (const RwFrustumPlane& plane : camera->frustumPlanes)
    {
        // The closest flags pick, axis by axis, the box side lying least far along the normal.
        // With normal (1, 0, 0), distance 10 and closestX set, a box from x = 11 to 14 is tested
        // at 11, giving d = 1 and outside; one from 9 to 14 gives -1 and is kept.
        const RwV3d corner{plane.closestX ? box.inf.x : box.sup.x,
                           plane.closestY ? box.inf.y : box.sup.y,
                           plane.closestZ ? box.inf.z : box.sup.z};
        const RwReal d = plane.normal.x * corner.x + plane.normal.y * corner.y +
                         plane.normal.z * corner.z - plane.distance;
        if (d > 0) return true;
    }
    // The test errs towards keeping: a box near a frustum corner can miss the frustum without
    // being wholly beyond a single plane, and it is still reported as visible.
    return false;
}

// Appends to the camera's list, growing it by 50 entries when full; false
// with core error 0x80000013 when it cannot grow.
bool appendVisible(RwCameraTiesExtension* ext, RwInt32& count, RwWorldSector* sector)
{
    // count is the caller's running total, not ext->count, which still holds the previous walk's
    // result. Capacity goes 0, 50, 100 and so on, and is kept from one walk to the next, so a
    // camera soon stops allocating.
    if (count == ext->capacity)
    {
        const RwInt32 capacity = ext->capacity + visibleSectorsGrowth;
        const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(RwWorldSector*);
        void* grown = ext->visibleSectors != nullptr
                          ? RwRealloc(ext->visibleSectors, bytes, visibleSectorsHint)
                          : RwMalloc(bytes, visibleSectorsHint);
        // The extension is changed only after success, so on failure the old pointer and capacity
        // still describe the entries gathered so far.
        if (grown == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return false;
        }
        ext->visibleSectors = static_cast<RwWorldSector**>(grown);
        ext->capacity = capacity;
    }
    ext->visibleSectors[count++] = sector;
    return true;
}

// The sectors inside the camera's frustum, in the world's render order.
void findVisibleSectors(RwCamera* camera, RwCameraTiesExtension* ext, RwWorld* world,
                        const RwV3d& position)
{
    const RwBBox& frustum = camera->frustumBoundBox;
    // Any order other than front to back is treated as back to front.
    const bool backToFront = world->renderOrder != rwRENDERORDERFRONT2BACK;
    RwSector* stack[rwSECTORSTACKDEPTH];
    RwInt32 depth = 0;
    RwInt32 count = 0;
    RwSector* sector = world->rootSector;
    while (sector != nullptr)
    {
        if (rwSectorIsAtomic(sector))
        {
            RwWorldSector* atomicSector = rwSectorAsAtomic(sector);
            // When the list cannot grow the walk ends, and the sectors found so far become the
            // camera's list. A sector outside the frustum is skipped without ending it.
            if (!boxOutsideFrustum(camera, atomicSector->boundingBox) &&
                !appendVisible(ext, count, atomicSector))
                break;
            sector = depth > 0 ? stack[--depth] : nullptr;
            continue;
        }
        const RwPlaneSector* plane = rwSectorAsPlane(sector);
        const RwInt32 axis = plane->type / 4;
        RwSector* first;
        RwSector* second = nullptr;
        // Inner nodes are tested only against the frustum's bounding box, which is cheap; the
        // exact plane test is left to the atomic sectors above.
        if ((&frustum.inf.x)[axis] < plane->leftValue && (&frustum.sup.x)[axis] > plane->rightValue)
        {
            // Far side first from back to front, near side first otherwise.
            const bool cameraOnRight = plane->value < (&position.x)[axis];
            // Example with value 10 and the camera at x = 15, so on the right: back to front gives
            // left first and right pushed for later, front to back gives right first. The stack
            // then yields the second side only after the whole first subtree is done, which keeps
            // the order throughout the tree.
            const bool leftFirst = cameraOnRight == backToFront;
            first = leftFirst ? plane->leftSubTree : plane->rightSubTree;
            second = leftFirst ? plane->rightSubTree : plane->leftSubTree;
        }
        else if ((&frustum.inf.x)[axis] < plane->leftValue)
            first = plane->leftSubTree;
        else
            first = plane->rightSubTree;
        // A missing first child gives its turn to the second, so that a null is not mistaken for
        // the end of this branch.
        if (first == nullptr)
        {
            first = second;
            second = nullptr;
        }
        if (second != nullptr && depth < rwSECTORSTACKDEPTH) stack[depth++] = second;
        sector = first != nullptr ? first : (depth > 0 ? stack[--depth] : nullptr);
    }
    // Written once, after the walk, so the stored count matches the entries written, also when the
    // walk was cut short.
    ext->count = count;
}

RwFrameObject* cameraTieSync(RwFrameObject* object)
{
    auto* camera = reinterpret_cast<RwCamera*>(object);
    RwCameraTiesExtension* ext = cameraExt(camera);
    // The earlier sync has to come first: the walk below reads the camera's frustum planes and
    // bounding box, and should see them after that callback has done its work.
    if (ext->sync != nullptr && ext->sync(object) == nullptr) return nullptr;
    RwWorld* world = ext->world;
    RwFrame* frame = RwCameraGetFrame(camera);
    // Without a world or frame the previous list is left alone; removal from a world empties it
    // separately.
    if (world == nullptr || frame == nullptr) return object;
    findVisibleSectors(camera, ext, world, RwFrameGetWorldMatrix(frame)->pos);
    // A hint of the drawing order to the device; this driver leaves the slot
    // empty.
    _rwStandardFunction(rwSTDFUNCHINTRENDERF2B, nullptr, nullptr,
                        world->renderOrder == rwRENDERORDERFRONT2BACK ? 1 : 0);
    return object;
}

// Camera updates -------------------------------------------------------------------------

RwCamera* cameraTieBeginUpdate(RwCamera* camera)
{
    RwCameraTiesExtension* ext = cameraExt(camera);
    // Set before the saved callback runs, so that curWorld and the new frame number are already in
    // place during the rest of the begin.
    RwEngineInstancePtr->curWorld = ext->world;
    // The counter is 16 bits wide and wraps from 65535 to 0, so compare it for equality, not for
    // order.
    RwEngineInstancePtr->renderFrame = static_cast<RwUInt16>(RwEngineInstancePtr->renderFrame + 1);
    return ext->beginUpdate(camera);
}

RwCamera* cameraTieEndUpdate(RwCamera* camera)
{
    // Cleared before the saved end callback, which therefore no longer sees a current world.
    RwEngineInstancePtr->curWorld = nullptr;
    return cameraExt(camera)->endUpdate(camera);
}

// Extension callbacks --------------------------------------------------------------------

void* constructCamera(void* object, RwInt32, RwInt32)
{
    auto* camera = static_cast<RwCamera*>(object);
    RwCameraTiesExtension* ext = cameraExt(camera);
    ext->visibleSectors = nullptr;
    ext->capacity = 0;
    ext->count = 0;
    ext->world = nullptr;
    // The callbacks already in place are saved before ours replace them, because ours call on to
    // them. The destructor puts the saved ones back.
    ext->beginUpdate = camera->beginUpdate;
    ext->endUpdate = camera->endUpdate;
    ext->sync = camera->object.sync;
    camera->beginUpdate = cameraTieBeginUpdate;
    camera->endUpdate = cameraTieEndUpdate;
    camera->object.sync = cameraTieSync;
    return object;
}

void* destructCamera(void* object, RwInt32, RwInt32)
{
    auto* camera = static_cast<RwCamera*>(object);
    RwCameraTiesExtension* ext = cameraExt(camera);
    RwFree(ext->visibleSectors);
    ext->visibleSectors = nullptr;
    ext->capacity = 0;
    ext->count = 0;
    camera->beginUpdate = ext->beginUpdate;
    camera->endUpdate = ext->endUpdate;
    camera->object.sync = ext->sync;
    return object;
}

void* copyCamera(void* dst, const void* src, RwInt32, RwInt32)
{
    auto* copy = static_cast<RwCamera*>(dst);
    RwCameraTiesExtension* ext = cameraExt(copy);
    // The copy keeps its own visible list instead of taking the source's pointer. Each camera
    // frees its list in destructCamera, so a shared one would be freed twice. Marking the frame
    // dirty lets the next sync fill the new list.
    ext->count = 0;
    RwWorld* world = cameraExt(static_cast<const RwCamera*>(src))->world;
    if (world != nullptr)
    {
        ext->world = world;
        markDirty(RwCameraGetFrame(copy));
    }
    return dst;
}

void* constructAtomic(void* object, RwInt32, RwInt32)
{
    auto* atomic = static_cast<RwAtomic*>(object);
    RwAtomicTiesExtension* ext = atomicExt(atomic);
    ext->world = nullptr;
    // One less than the current number, so a new atomic does not look as if it had been handled in
    // this frame. At number 0 the cast wraps this to 65535.
    atomic->renderFrame = static_cast<RwUInt16>(RwEngineInstancePtr->renderFrame - 1);
    ext->sync = atomic->object.sync;
    atomic->object.sync = atomicTieSync;
    return object;
}

void* destructAtomic(void* object, RwInt32, RwInt32)
{
    auto* atomic = static_cast<RwAtomic*>(object);
    // The ties have to go while the atomic still exists, since the sectors' lists lead back to it
    // through them.
    cutAtomicTies(atomic);
    atomic->object.sync = atomicExt(atomic)->sync;
    return object;
}

void* constructClump(void* object, RwInt32, RwInt32)
{
    RwClumpTiesExtension* ext = clumpExt(static_cast<RwClump*>(object));
    ext->world = nullptr;
    // globals() is only usable while the module is open, so a clump made outside that time starts
    // with stamp 0.
    ext->passStamp = moduleOpens > 0 ? globals()->passCounter : 0;
    return object;
}

// Through this a clone of a clump in a world joins the same world.
void* copyClump(void* dst, const void* src, RwInt32, RwInt32)
{
    RwWorld* world = clumpExt(static_cast<const RwClump*>(src))->world;
    if (world != nullptr) RwWorldAddClump(world, static_cast<RwClump*>(dst));
    return dst;
}

void* constructLight(void* object, RwInt32, RwInt32)
{
    auto* light = static_cast<RwLight*>(object);
    RwLightTiesExtension* ext = lightExt(light);
    ext->world = nullptr;
    ext->sync = light->object.sync;
    light->object.sync = lightTieSync;
    return object;
}

// The light must have left its world's light list (RwLightDestroy checks).
void* destructLight(void* object, RwInt32, RwInt32)
{
    auto* light = static_cast<RwLight*>(object);
    cutLightTies(light);
    light->object.sync = lightExt(light)->sync;
    return object;
}

void* copyLight(void* dst, const void* src, RwInt32, RwInt32)
{
    RwWorld* world = lightExt(static_cast<const RwLight*>(src))->world;
    // When the light belongs to a clump being cloned, RwWorldAddClump may add it a second time.
    // That does no harm, as RwWorldAddLight first takes a light out of the world it is in.
    if (world != nullptr) RwWorldAddLight(world, static_cast<RwLight*>(dst));
    return dst;
}

// Rights to render (plugin 0x1f) ---------------------------------------------------------

void refuse()
{
    RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
}

// The payload: the plugin id and data of the object's pipeline, when it has a
// pipeline with a plugin id.
RwInt32 rightsSize(const RwPipeline* pipeline)
{
    // 8 is the size of the two 32-bit words that writeRights puts out; the two must change
    // together. 0 means there is nothing to store.
    return pipeline != nullptr && pipeline->pluginId != 0 ? 8 : 0;
}

// Reads through the pipeline without a check, so it may be called only where rightsSize gave 8.
RwStream* writeRights(RwStream* stream, const RwPipeline* pipeline)
{
    const RwInt32 words[2] = {static_cast<RwInt32>(pipeline->pluginId),
                              static_cast<RwInt32>(static_cast<RwUInt32>(pipeline->pluginData))};
    return RwStreamWriteInt32(stream, words, sizeof(words));
}

// Reads the plugin id, and the data when the payload is exactly 8 bytes, into
// a pending record; a payload too short for the id is refused.
template <typename Pending> RwStream* readRights(RwStream* stream, RwInt32 length, Pending* pending)
{
    // A 4-byte payload holds the id alone and leaves the data at 0; 8 bytes hold both.
    if (length < 4)
    {
        refuse();
        return nullptr;
    }
    RwInt32 words[2] = {0, 0};
    if (RwStreamReadInt32(stream, words, 4) == nullptr) return nullptr;
    if (length == 8 && RwStreamReadInt32(stream, words + 1, 4) == nullptr) return nullptr;
    // The pending record is filled only once every read has succeeded, so a failed read leaves it
    // as it was.
    pending->pluginID = static_cast<RwUInt32>(words[0]);
    pending->data = static_cast<RwUInt32>(words[1]);
    return stream;
}

// The object argument goes unused: what is read lands in the material's pending record, not in the
// material. The world and sector readers do the same with theirs.
RwStream* materialRightsRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32)
{
    return readRights(stream, length, _rwMaterialGetPendingRights());
}
RwStream* materialRightsWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32)
{
    return writeRights(stream, static_cast<const RwMaterial*>(object)->pipeline);
}
RwInt32 materialRightsSize(const void* object, RwInt32, RwInt32)
{
    return rightsSize(static_cast<const RwMaterial*>(object)->pipeline);
}

RwStream* worldRightsRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32)
{
    return readRights(stream, length, _rwWorldGetPendingRights());
}
RwStream* worldRightsWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32)
{
    return writeRights(stream, static_cast<const RwWorld*>(object)->pipeline);
}
RwInt32 worldRightsSize(const void* object, RwInt32, RwInt32)
{
    return rightsSize(static_cast<const RwWorld*>(object)->pipeline);
}

RwStream* sectorRightsRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32)
{
    return readRights(stream, length, _rwWorldSectorGetPendingRights());
}
RwStream* sectorRightsWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32)
{
    return writeRights(stream, static_cast<const RwWorldSector*>(object)->pipeline);
}
RwInt32 sectorRightsSize(const void* object, RwInt32, RwInt32)
{
    return rightsSize(static_cast<const RwWorldSector*>(object)->pipeline);
}

// Hooks ------------------------------------------------------------------------------------

RwBool atomicInWorld(const RwAtomic* atomic)
{
    return moduleOpens > 0 && atomicExt(atomic)->world != nullptr;
}

// The open hands this table to the world module and the close withdraws it, so these functions are
// not called through it while the free lists are gone.
const RwWorldTieFunctions worldTieFunctions = {RwCameraForAllSectorsInFrustum,
                                               RwWorldSectorForAllAtomics, _rwWorldSectorCutTies};

// Unlinks without freeing, because the close destroys the whole free list right afterwards.
void unlinkLeftOverTie(void* entry, void*)
{
    unlinkTie(static_cast<RwSectorTie*>(entry));
}

// Objects in a world ----------------------------------------------------------------------

void addLight(RwWorld* world, RwLight* light)
{
    lightExt(light)->world = world;
    if (isLocal(light))
    {
        // The ties are not made here. The dirty mark brings lightTieSync at the next frame sync,
        // which finds the world set just above.
        markDirty(RwLightGetFrame(light));
        rwLinkListAddLLLink(&world->localLights, &light->inWorldLink);
    }
    else
        rwLinkListAddLLLink(&world->globalLights, &light->inWorldLink);
}

void removeLight(RwLight* light)
{
    lightExt(light)->world = nullptr;
    cutLightTies(light);
    // A link in no list has a null next, which the initialise below restores. That lets this run
    // on a light that was never linked and keeps a second removal harmless.
    if (light->inWorldLink.next != nullptr) rwLLLinkRemove(&light->inWorldLink);
    rwLLLinkInitialize(&light->inWorldLink);
}

void emptyVisibleSectors(RwCamera* camera)
{
    // Only the count is reset. The array and its capacity stay for the next world, and
    // destructCamera frees them.
    cameraExt(camera)->count = 0;
}
} // namespace

// Attachment and module ------------------------------------------------------------------

RwBool RwWorldObjectTiesAttach()
{
    bool ok = true;
    // Results are gathered with &=, which does not stop early, so each registration is tried even
    // after one has failed, and a single failure makes the whole call return 0.
    ok &= RwEngineAddPlugin(sizeof(RwWorldTiesGlobals), rwID_WORLDOBJTIESMODULE,
                            RwWorldTiesModuleOpen, RwWorldTiesModuleClose) >= 0;
    cameraOffset = RwCameraAddPlugin(sizeof(RwCameraTiesExtension), rwID_WORLDOBJTIESMODULE,
                                     constructCamera, destructCamera, copyCamera);
    // Atomics get no copy callback. When a clump is cloned, copyClump passes the world on to the
    // new clump's atomics.
    atomicOffset = RwAtomicAddPlugin(sizeof(RwAtomicTiesExtension), rwID_WORLDOBJTIESMODULE,
                                     constructAtomic, destructAtomic, nullptr);
    clumpOffset = RwClumpAddPlugin(sizeof(RwClumpTiesExtension), rwID_WORLDOBJTIESMODULE,
                                   constructClump, nullptr, copyClump);
    lightOffset = RwLightAddPlugin(sizeof(RwLightTiesExtension), rwID_WORLDOBJTIESMODULE,
                                   constructLight, destructLight, copyLight);
    ok &= cameraOffset >= 0 && atomicOffset >= 0 && clumpOffset >= 0 && lightOffset >= 0;

    // Meshes.
    ok &= RwGeometryAddPlugin(0, rwID_BINMESHPLUGIN, nullptr, nullptr, nullptr) >= 0;
    // The stream callbacks are added under an id that was registered just before. The zero-size
    // plugins reserve no memory in the object; they only give the id its place.
    ok &= RwGeometryAddPluginStream(rwID_BINMESHPLUGIN, _rwGeometryMeshStreamRead,
                                    _rwGeometryMeshStreamWrite, _rwGeometryMeshStreamGetSize) >= 0;
    ok &= RwWorldSectorAddPlugin(0, rwID_BINMESHPLUGIN, nullptr, nullptr, nullptr) >= 0;
    ok &= RwWorldSectorAddPluginStream(rwID_BINMESHPLUGIN, _rwWorldSectorMeshStreamRead,
                                       _rwWorldSectorMeshStreamWrite,
                                       _rwWorldSectorMeshStreamGetSize) >= 0;

    // Native data: the place in the order only (see the header).
    ok &= RwGeometryAddPlugin(0, rwID_NATIVEDATAPLUGIN, nullptr, nullptr, nullptr) >= 0;
    ok &= RwWorldSectorAddPlugin(0, rwID_NATIVEDATAPLUGIN, nullptr, nullptr, nullptr) >= 0;

    // Rights to render.
    ok &= RwAtomicAddPlugin(0, rwID_RIGHTTORENDER, nullptr, nullptr, nullptr) >= 0;
    ok &= RwAtomicAddPluginStream(rwID_RIGHTTORENDER, _rwAtomicRightsStreamRead,
                                  _rwAtomicRightsStreamWrite, _rwAtomicRightsStreamGetSize) >= 0;
    ok &= RwWorldAddPlugin(0, rwID_RIGHTTORENDER, nullptr, nullptr, nullptr) >= 0;
    ok &= RwWorldAddPluginStream(rwID_RIGHTTORENDER, worldRightsRead, worldRightsWrite,
                                 worldRightsSize) >= 0;
    ok &= RwWorldSectorAddPlugin(0, rwID_RIGHTTORENDER, nullptr, nullptr, nullptr) >= 0;
    ok &= RwWorldSectorAddPluginStream(rwID_RIGHTTORENDER, sectorRightsRead, sectorRightsWrite,
                                       sectorRightsSize) >= 0;
    ok &= RwMaterialAddPlugin(0, rwID_RIGHTTORENDER, nullptr, nullptr, nullptr) >= 0;
    ok &= RwMaterialAddPluginStream(rwID_RIGHTTORENDER, materialRightsRead, materialRightsWrite,
                                    materialRightsSize) >= 0;

    // The clump module asks whether an atomic is in a world through this.
    _rwAtomicSetInWorldQuery(atomicInWorld);
    return ok ? 1 : 0;
}

void* RwWorldTiesModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // Has to come first, since globals() works from this offset.
    moduleOffset = offset;
    RwWorldTiesGlobals* g = globals();
    g->atomicTieFreeList = RwFreeListCreateAndPreallocate(sizeof(RwSectorTie), atomicTiesPerBlock,
                                                          alignof(RwSectorTie), 1,
                                                          &atomicTieFreeListRecord, freeListHint);
    if (g->atomicTieFreeList == nullptr) return nullptr;
    g->lightTieFreeList =
        RwFreeListCreateAndPreallocate(sizeof(RwSectorTie), lightTiesPerBlock, alignof(RwSectorTie),
                                       1, &lightTieFreeListRecord, freeListHint);
    if (g->lightTieFreeList == nullptr)
    {
        // A failed second list undoes the first, so a failed open leaves nothing allocated here,
        // and moduleOpens has not been raised yet.
        RwFreeListDestroy(g->atomicTieFreeList);
        g->atomicTieFreeList = nullptr;
        return nullptr;
    }
    RwEngineInstancePtr->renderFrame = 1;
    g->passCounter = 0;
    _rwWorldSetTieFunctions(&worldTieFunctions);
    ++moduleOpens;
    return instance;
}

void* RwWorldTiesModuleClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    if (moduleOpens == 0) return instance;
    RwWorldTiesGlobals* g = globals();
    // Objects still tied (the game's leftovers, destroyed by their modules'
    // closes, which come later) lose their ties here, while every sector and
    // object the ties name is alive.
    RwFreeListForAllUsed(g->atomicTieFreeList, unlinkLeftOverTie, nullptr);
    RwFreeListForAllUsed(g->lightTieFreeList, unlinkLeftOverTie, nullptr);
    RwFreeListDestroy(g->lightTieFreeList);
    RwFreeListDestroy(g->atomicTieFreeList);
    g->atomicTieFreeList = nullptr;
    g->lightTieFreeList = nullptr;
    // Withdrawn together with the lists; from here on the world module can no longer reach the tie
    // functions through the table.
    _rwWorldSetTieFunctions(nullptr);
    --moduleOpens;
    return instance;
}

// Lets other modules ask whether ties may be used: anything above 0 means open.
RwInt32 _rwWorldTiesModuleOpenCount()
{
    return moduleOpens;
}

// Clumps ------------------------------------------------------------------------------------

RwWorld* RwWorldAddClump(RwWorld* world, RwClump* clump)
{
    if (moduleOpens == 0)
    {
        RwErrorRecord(rwERRNOTSTARTED);
        return nullptr;
    }
    RwClumpTiesExtension* ext = clumpExt(clump);
    // Joining again, even the same world, is a removal followed by an add. The clump is thus
    // linked once and the count stays right: 3 goes to 2 and back to 3.
    if (ext->world != nullptr) RwWorldRemoveClump(ext->world, clump);

    rwLinkListAddLLLink(&world->clumpList, &clump->inWorldLink);
    ++world->numClumpsInWorld;
    ext->world = world;

    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            // Only the world and a dirty mark are set. The atomic appears in sector lists once the
            // next frame sync has run atomicTieSync.
            atomicExt(atomic)->world = static_cast<RwWorld*>(data);
            markDirty(RwAtomicGetFrame(atomic));
            return atomic;
        },
        world);
    RwClumpForAllLights(
        clump,
        [](RwLight* light, void* data) -> RwLight*
        {
            RwWorldAddLight(static_cast<RwWorld*>(data), light);
            return light;
        },
        world);
    RwClumpForAllCameras(
        clump,
        [](RwCamera* camera, void* data) -> RwCamera*
        {
            cameraExt(camera)->world = static_cast<RwWorld*>(data);
            markDirty(RwCameraGetFrame(camera));
            return camera;
        },
        world);

    if (RwFrame* frame = RwClumpGetFrame(clump))
    {
        RwReal tolerances[3];
        RwMatrixGetTolerance(tolerances);
        // Refreshes the matrix's flags under the engine's current tolerances before the frame is
        // synced, in case the matrix was edited directly.
        RwMatrixUpdateFlags(RwFrameGetMatrix(frame), tolerances);
        RwFrameMarkDirty(frame);
    }
    ext->passStamp = globals()->passCounter;
    return world;
}

RwWorld* RwWorldRemoveClump(RwWorld* world, RwClump* clump)
{
    RwWorld* current = moduleOpens > 0 ? clumpExt(clump)->world : nullptr;
    if (current == nullptr)
    {
        RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDCLUMPNOTINWORLD);
        return nullptr;
    }
    --current->numClumpsInWorld;
    // If a walk over the world's clumps is due to visit this one next, it is moved on to the
    // following link. This must come before the unlinking, which clears the next pointer.
    if (current->clumpCursor == &clump->inWorldLink) current->clumpCursor = clump->inWorldLink.next;
    rwLLLinkRemove(&clump->inWorldLink);
    rwLLLinkInitialize(&clump->inWorldLink);

    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            RwAtomicTiesExtension* ext = atomicExt(atomic);
            if (ext->world != data) return atomic;
            // Instance data is given up along with the world, and the pointer is cleared so that
            // nothing later uses the freed entry.
            if (atomic->instanceData != nullptr) RwResourcesFreeEntry(atomic->instanceData);
            atomic->instanceData = nullptr;
            cutAtomicTies(atomic);
            ext->world = nullptr;
            return atomic;
        },
        world);
    RwClumpForAllLights(
        clump,
        [](RwLight* light, void* data) -> RwLight*
        {
            // A light that has meanwhile been put into another world is left where it is. The
            // atomics and cameras of the clump are checked in the same way.
            if (lightExt(light)->world == data) removeLight(light);
            return light;
        },
        world);
    RwClumpForAllCameras(
        clump,
        [](RwCamera* camera, void* data) -> RwCamera*
        {
            RwCameraTiesExtension* ext = cameraExt(camera);
            if (ext->world != data) return camera;
            ext->world = nullptr;
            emptyVisibleSectors(camera);
            return camera;
        },
        world);
    clumpExt(clump)->world = nullptr;
    return world;
}

RwWorld* RwClumpGetWorld(const RwClump* clump)
{
    return moduleOpens > 0 ? clumpExt(clump)->world : nullptr;
}

// Lights -------------------------------------------------------------------------------------

RwWorld* RwWorldAddLight(RwWorld* world, RwLight* light)
{
    if (moduleOpens == 0)
    {
        RwErrorRecord(rwERRNOTSTARTED);
        return nullptr;
    }
    // Linked into one world's list at a time.
    if (lightExt(light)->world != nullptr) removeLight(light);
    addLight(world, light);
    return world;
}

// The world argument is only handed back; the light leaves whichever world its extension names. A
// light in no world is not an error.
RwWorld* RwWorldRemoveLight(RwWorld* world, RwLight* light)
{
    if (moduleOpens > 0 && lightExt(light)->world != nullptr) removeLight(light);
    return world;
}

RwWorld* RwLightGetWorld(const RwLight* light)
{
    return moduleOpens > 0 ? lightExt(light)->world : nullptr;
}

// Cameras ------------------------------------------------------------------------------------

RwWorld* RwWorldAddCamera(RwWorld* world, RwCamera* camera)
{
    if (moduleOpens == 0)
    {
        RwErrorRecord(rwERRNOTSTARTED);
        return nullptr;
    }
    // The sector list is not built here. The dirty frame makes the next sync run cameraTieSync,
    // and until then the camera has no sectors from this world.
    markDirty(RwCameraGetFrame(camera));
    cameraExt(camera)->world = world;
    return world;
}

RwWorld* RwWorldRemoveCamera(RwWorld* world, RwCamera* camera)
{
    if (moduleOpens == 0) return nullptr;
    RwCameraTiesExtension* ext = cameraExt(camera);
    // Unlike RwWorldRemoveLight, this reports a camera that is in no world by returning null,
    // though without recording an error.
    if (ext->world == nullptr) return nullptr;
    ext->world = nullptr;
    emptyVisibleSectors(camera);
    return world;
}

RwWorld* RwCameraGetWorld(const RwCamera* camera)
{
    return moduleOpens > 0 ? cameraExt(camera)->world : nullptr;
}

RwCamera* RwCameraForAllSectorsInFrustum(RwCamera* camera, RwWorldSectorCallBack callBack,
                                         void* data)
{
    if (moduleOpens == 0) return camera;
    const RwCameraTiesExtension* ext = cameraExt(camera);
    // Walks the list left by the last frame sync and does no culling of its own, so a camera moved
    // since then still gets its old sectors. The count is read again on each turn, so a callback
    // that takes the camera out of its world ends the loop.
    for (RwInt32 i = 0; i < ext->count; ++i)
        if (callBack(ext->visibleSectors[i], data) == nullptr) break;
    return camera;
}

// Atomics and sectors ---------------------------------------------------------------------------

RwWorld* RwAtomicGetWorld(const RwAtomic* atomic)
{
    return moduleOpens > 0 ? atomicExt(atomic)->world : nullptr;
}

RwWorldSector* RwWorldSectorForAllAtomics(RwWorldSector* sector, RwAtomicCallBack callBack,
                                          void* data)
{
    RwLLLink* end = rwLinkListGetTerminator(&sector->atomicTies);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&sector->atomicTies); link != end;)
    {
        // Saved before the callback, which may therefore cut the ties of the atomic it is given.
        // It must not cut those of the next atomic in the list, as this saved link would then be
        // stale.
        RwLLLink* next = link->next;
        if (callBack(tieOfSectorLink(link)->atomic, data) == nullptr) break;
        link = next;
    }
    return sector;
}

RwWorldSector* RwWorldSectorForAllLights(RwWorldSector* sector, RwLightCallBack callBack,
                                         void* data)
{
    RwLLLink* end = rwLinkListGetTerminator(&sector->lightTies);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&sector->lightTies); link != end;)
    {
        // The same rule holds as for atomics: the callback may untie the light it is given, but
        // not the one that follows.
        RwLLLink* next = link->next;
        if (callBack(tieOfSectorLink(link)->light, data) == nullptr) break;
        link = next;
    }
    return sector;
}

// The counterpart of cutTies, walking from the sector's side. Objects lose their tie to this
// sector only and keep those to others; they are tied again at their next sync if the sector is
// still in the tree.
RwWorldSector* _rwWorldSectorCutTies(RwWorldSector* sector)
{
    if (moduleOpens == 0) return sector;
    const auto cut = [](RwLinkList* ties, RwFreeList* freeList)
    {
        RwLLLink* end = rwLinkListGetTerminator(ties);
        for (RwLLLink* link = rwLinkListGetFirstLLLink(ties); link != end;)
        {
            RwLLLink* next = link->next;
            RwSectorTie* tie = tieOfSectorLink(link);
            unlinkTie(tie);
            RwFreeListFree(freeList, tie);
            link = next;
        }
    };
    cut(&sector->atomicTies, atomicTies());
    cut(&sector->lightTies, lightTies());
    return sector;
}

// Extensions ------------------------------------------------------------------------------------

RwCameraTiesExtension* _rwCameraGetTiesExtension(const RwCamera* camera)
{
    // The four getters here give null while the module is closed, so callers have to check before
    // using the result.
    return moduleOpens > 0 ? cameraExt(camera) : nullptr;
}

RwAtomicTiesExtension* _rwAtomicGetTiesExtension(const RwAtomic* atomic)
{
    return moduleOpens > 0 ? atomicExt(atomic) : nullptr;
}

RwClumpTiesExtension* _rwClumpGetTiesExtension(const RwClump* clump)
{
    return moduleOpens > 0 ? clumpExt(clump) : nullptr;
}

RwLightTiesExtension* _rwLightGetTiesExtension(const RwLight* light)
{
    return moduleOpens > 0 ? lightExt(light) : nullptr;
}
