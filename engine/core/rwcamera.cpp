/*
 * Keeps a camera's projection settings and turns them, with the world matrix of its frame, into a
 * view matrix, eight frustum corners, six planes and a bounding box. Setters store a value,
 * refresh the depth mapping where it depends on that value and mark the frame dirty; the geometry
 * is rebuilt later, when the sync callback runs, so culling tests see the state of the last sync.
 * Beginning an update syncs dirty frames before the device is told to start. Cameras come from a
 * free list in the engine's module data, so _rwCameraOpen must run before one is created, and
 * cameras must be destroyed before _rwCameraClose. A plugin registry extends the camera block and
 * its stream form.
 */
#include "engine/core/rwcamera.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwvector.h"

#include <cmath>
#include <cstring>

namespace
{
// Starts at the bare struct size; plugin data is placed after it in the same block, so allocations
// use the registry's sizeOfStruct, not sizeof(RwCamera).
RwPluginRegistry cameraRegistry = rwPluginRegistryMake(sizeof(RwCamera));
// Stays -1 until _rwCameraOpen stores the real offset; globals() is not usable before that.
RwInt32 cameraModuleOffset = -1;

constexpr RwUInt32 cameraHint = rwMEMHINTDUR_OBJECT | rwID_CAMERA;
constexpr RwUInt32 structSize = 32;

RwCameraGlobals* globals()
{
    return rwEnginePluginData<RwCameraGlobals>(cameraModuleOffset);
}

// Defers the rebuild of matrix and frustum to the next frame sync, so several setters in a row
// cost one rebuild. Without a frame there is no world matrix to build from, and nothing is marked.
void markFrameDirty(RwCamera* camera)
{
    if (RwFrame* frame = RwCameraGetFrame(camera)) RwFrameMarkDirty(frame);
}

RwV3d add(const RwV3d& a, const RwV3d& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
RwV3d sub(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
RwV3d scale(const RwV3d& a, RwReal s)
{
    return {a.x * s, a.y * s, a.z * s};
}
RwReal dot(const RwV3d& a, const RwV3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
RwV3d cross(const RwV3d& a, const RwV3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector must not be zero, as there is no guard before the inverse root. Callers pass cross
// products of frustum edges, which are nonzero only while the view window and the gap between the
// clip planes are.
RwV3d unit(const RwV3d& v)
{
    const RwReal length2 = dot(v, v);
    return scale(v, RwMathInvSqrt(length2));
}

// The view matrix keeps the coefficient vectors of x', y' and z' as columns.
void storeColumns(RwMatrix* m, const RwV3d& cx, const RwV3d& cy, const RwV3d& cz, const RwV3d& k)
{
    m->right = {cx.x, cy.x, cz.x};
    m->up = {cx.y, cy.y, cz.y};
    m->at = {cx.z, cy.z, cz.z};
    m->pos = k;
    // The rows were written directly and hold scaled, sheared axes, so the matrix flags have to be
    // worked out again from the contents.
    RwReal tolerances[3];
    RwMatrixGetTolerance(tolerances);
    RwMatrixUpdateFlags(m, tolerances);
}

// Stores the plane as dot(normal, q) = distance, with the normal pointing out of the frustum, so a
// positive result beyond distance means outside.
void buildPlane(RwFrustumPlane* plane, const RwV3d& normal, const RwV3d& through)
{
    plane->normal = normal;
    plane->distance = dot(normal, through);
    // The closest flags record the sign of each normal component: 1 for positive or +0, 0 for
    // negative. signbit also gives 0 for -0.0, which a >= 0 comparison would not.
    plane->closestY = !std::signbit(normal.y) ? 1 : 0;
    plane->closestZ = !std::signbit(normal.z) ? 1 : 0;
    plane->closestX = !std::signbit(normal.x) ? 1 : 0;
    plane->pad = 0;
}

// Needs frustumCorners filled first, in the order both sync functions use: 0 to 3 near, 4 to 7
// far, each going (+right, +up), (-right, +up), (-right, -up), (+right, -up). The argument at
// serves unnormalised as a plane normal, so it must have unit length for distances to be true.
void buildPlanes(RwCamera* camera, const RwV3d& at)
{
    const RwV3d* c = camera->frustumCorners;
    RwFrustumPlane* p = camera->frustumPlanes;
    buildPlane(&p[0], at, c[4]);
    buildPlane(&p[1], scale(at, -1.0f), c[0]);
    // The order of the cross product operands makes the normals point outward when right x up =
    // at. Here the edges from corner 5 run towards the near plane and down, which gives the -right
    // side; the next line gives the +up side. Swapping operands would flip a plane and make
    // RwCameraTestSphere reject what is visible.
    const RwV3d n2 = unit(cross(sub(c[1], c[5]), sub(c[6], c[5])));
    const RwV3d n3 = unit(cross(sub(c[4], c[5]), sub(c[1], c[5])));
    buildPlane(&p[2], n2, c[1]);
    buildPlane(&p[3], n3, c[1]);
    if (camera->projectionType == rwPERSPECTIVE)
    {
        // In perspective, opposite sides converge on the eye, so the +right and -up planes need
        // normals of their own, taken from the edges at corner 7.
        buildPlane(&p[4], unit(cross(sub(c[3], c[7]), sub(c[4], c[7]))), c[3]);
        buildPlane(&p[5], unit(cross(sub(c[6], c[7]), sub(c[3], c[7]))), c[3]);
    }
    else
    {
        // In a parallel view opposite sides stay parallel even when the offset shears the volume,
        // so negated normals are enough; corner 3 lies on both remaining planes.
        buildPlane(&p[4], scale(n2, -1.0f), c[3]);
        buildPlane(&p[5], scale(n3, -1.0f), c[3]);
    }
    RwBBoxCalculate(&camera->frustumBoundBox, camera->frustumCorners, 8);
}

// Builds a matrix whose x' and y', divided by z', run from 0 to 1 across the view window, where z'
// is the depth along at. The formulas treat right, up and at as unit length and perpendicular.
void syncPerspective(RwCamera* camera, const RwMatrix* world)
{
    const RwV3d& r = world->right;
    const RwV3d& u = world->up;
    const RwV3d& a = world->at;
    const RwV3d& p = world->pos;
    const RwReal ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    const RwReal wx = camera->viewWindow.x, wy = camera->viewWindow.y;

    // The window holds half extents at depth 1, and sx is negative, so +right maps to 0 and -right
    // to 1. With window 0.5, offset 0 and the camera at the origin, sx = -1 and tx = 0.5: a point
    // 0.5 along right at depth 1 gives -0.5 + 0.5 = 0, and one at -0.5 gives 1.
    const RwReal sx = -0.5f * camera->recipViewWindow.x;
    const RwReal tx = 0.5f - ox * sx;
    const RwV3d cx = add(scale(r, sx), scale(a, tx));
    // Cancels the camera position and fixes depth 1 as the plane the offset leaves alone. With
    // window 0.5 and offset 0.2 at the origin, tx = 0.7 and kx = -0.2, so x = 0.5 at depth 1 still
    // gives -0.5 + 0.7 - 0.2 = 0.
    const RwReal kx = 0.5f - (dot(p, cx) + tx);
    const RwReal sy = -0.5f * camera->recipViewWindow.y;
    const RwReal ty = 0.5f + oy * sy;
    const RwV3d cy = add(scale(u, sy), scale(a, ty));
    const RwReal ky = 0.5f - (dot(p, cy) + ty);
    const RwReal kz = -dot(p, a);
    storeColumns(&camera->viewMatrix, cx, cy, a, {kx, ky, kz});

    // The offset moves the eye by -ox along right and +oy along up. Subtracting d from the corner
    // directions brings the rays back to the unshifted window at depth 1. With ox = 0.2 and window
    // 0.5, the +right ray starts at -0.2 with slope 0.7: it is at 0.15 at depth 0.5 and at 0.5 at
    // depth 1.
    const RwV3d d = add(scale(r, -ox), scale(u, oy));
    const RwV3d dirs[4] = {
        add(add(a, scale(r, wx)), scale(u, wy)),
        add(sub(a, scale(r, wx)), scale(u, wy)),
        sub(sub(a, scale(r, wx)), scale(u, wy)),
        sub(add(a, scale(r, wx)), scale(u, wy)),
    };
    const RwV3d centre = add(p, d);
    for (int i = 0; i < 4; ++i)
    {
        const RwV3d dir = sub(dirs[i], d);
        camera->frustumCorners[i] = add(centre, scale(dir, camera->nearPlane));
        camera->frustumCorners[i + 4] = add(centre, scale(dir, camera->farPlane));
    }
    buildPlanes(camera, a);
}

// The parallel counterpart of syncPerspective: x' and y' are already in 0 to 1 without a divide,
// so at enters them only through the shear caused by the offset.
void syncParallel(RwCamera* camera, const RwMatrix* world)
{
    const RwV3d& r = world->right;
    const RwV3d& u = world->up;
    const RwV3d& a = world->at;
    const RwV3d& p = world->pos;
    const RwReal ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    const RwReal wx = camera->viewWindow.x, wy = camera->viewWindow.y;

    const RwReal sx = -0.5f * camera->recipViewWindow.x;
    const RwReal ux = -(ox * sx);
    const RwV3d cx = add(scale(r, sx), scale(a, ux));
    const RwReal kx = 0.5f - (dot(p, cx) + ux);
    const RwReal sy = -0.5f * camera->recipViewWindow.y;
    const RwReal uy = oy * sy;
    const RwV3d cy = add(scale(u, sy), scale(a, uy));
    const RwReal ky = 0.5f - (dot(p, cy) + uy);
    storeColumns(&camera->viewMatrix, cx, cy, a, {kx, ky, -dot(p, a)});

    RwV3d local[8];
    const RwReal depths[2] = {camera->nearPlane, camera->farPlane};
    for (int k = 0; k < 2; ++k)
    {
        const RwReal z = depths[k];
        // The shear is zero at depth 1 and grows linearly away from it, matching ux and uy in the
        // matrix. With ox = 0.2, window 0.5 and z = 3, sxz = -0.4, so the x range is -0.1 to 0.9
        // rather than -0.5 to 0.5.
        const RwReal sxz = ox * (1.0f - z);
        const RwReal syz = oy * (1.0f - z);
        local[k * 4 + 0] = {wx - sxz, wy + syz, z};
        local[k * 4 + 1] = {-wx - sxz, wy + syz, z};
        local[k * 4 + 2] = {-wx - sxz, -wy + syz, z};
        local[k * 4 + 3] = {wx - sxz, -wy + syz, z};
    }
    // The corners were laid out in camera space; the planes and the bounding box are built from
    // world-space ones, so this comes before buildPlanes.
    RwV3dTransformPoints(camera->frustumCorners, local, 8, world);
    buildPlanes(camera, a);
}

} // namespace

// Solves for zScale and zShift so that n * zScale + zShift = z0 and f * zScale + zShift = z1. Near
// and far must differ, and in perspective neither may be 0, since both are divided by.
void RwCameraComputeZScale(RwCamera* camera)
{
    const RwReal zn = RwEngineInstancePtr->dOpenDevice.zBufferNear;
    const RwReal zf = RwEngineInstancePtr->dOpenDevice.zBufferFar;
    // Pulls both ends in by 0.01% of the device's depth range, so the clip planes land just inside
    // its limits. For a range of 0 to 1 they map to 0.0001 and 0.9999.
    const RwReal eps = (zf - zn) * 0.0001f;
    const RwReal z0 = zn + eps;
    const RwReal z1 = zf - eps;
    RwReal n, f;
    if (camera->projectionType == rwPERSPECTIVE)
    {
        // Perspective depth is linear in 1/z. Near 0.05 and far 10 give n = 20 and f = 0.1; with a
        // 0 to 1 range zScale is about -0.05024 and zShift about 1.00492.
        n = 1.0f / camera->nearPlane;
        f = 1.0f / camera->farPlane;
    }
    else
    {
        n = camera->nearPlane;
        f = camera->farPlane;
    }
    camera->zScale = (z1 - z0) / (f - n);
    camera->zShift = ((z1 + z0) - (n + f) * camera->zScale) * 0.5f;
}

RwFrameObject* RwCameraSync(RwFrameObject* object)
{
    // The cast relies on the frame object being the first member of RwCamera.
    auto* camera = reinterpret_cast<RwCamera*>(object);
    RwFrame* frame = RwCameraGetFrame(camera);
    if (frame == nullptr) return object;
    const RwMatrix* world = &frame->worldMatrix;
    if (camera->projectionType == rwPARALLEL)
        syncParallel(camera, world);
    else
        syncPerspective(camera, world);
    return object;
}

RwCamera* RwCameraCreate()
{
    auto* camera = static_cast<RwCamera*>(RwFreeListAlloc(&globals()->cameraFreeList, cameraHint));
    if (camera == nullptr) return nullptr;
    // Clears only the fixed struct; plugin data after it is left to RwPluginRegistryInitObject. It
    // also leaves the frame pointer null, so a new camera has no view matrix or frustum until a
    // frame is attached and synced.
    std::memset(camera, 0, sizeof(RwCamera));
    camera->object.object.type = rwOBJTYPECAMERA;
    // A link that points to itself marks the camera as being in no frame's list.
    camera->object.inFrameLink.next = &camera->object.inFrameLink;
    camera->object.inFrameLink.prev = &camera->object.inFrameLink;
    camera->object.sync = RwCameraSync;
    camera->projectionType = rwPERSPECTIVE;
    camera->beginUpdate = RwCameraBeginUpdateDefault;
    camera->endUpdate = RwCameraEndUpdateDefault;
    camera->viewWindow = {1.0f, 1.0f};
    camera->recipViewWindow = {1.0f, 1.0f};
    camera->viewOffset = {0.0f, 0.0f};
    camera->nearPlane = 0.05f;
    camera->farPlane = 10.0f;
    camera->fogPlane = 5.0f;
    // Reads the projection type and both clip planes, so it has to follow their defaults.
    RwCameraComputeZScale(camera);
    if (RwPluginRegistryInitObject(&cameraRegistry, camera) == nullptr)
    {
        RwFreeListFree(&globals()->cameraFreeList, camera);
        return nullptr;
    }
    return camera;
}

RwBool RwCameraDestroy(RwCamera* camera)
{
    // Plugin destructors run first, while the camera still has its frame and its memory. The frame
    // is then unlinked, so its object list does not keep a pointer to a freed block.
    RwPluginRegistryDeInitObject(&cameraRegistry, camera);
    if (RwCameraGetFrame(camera) != nullptr) RwObjectUnlinkFrame(&camera->object);
    RwFreeListFree(&globals()->cameraFreeList, camera);
    return 1;
}

RwCamera* RwCameraSetViewWindow(RwCamera* camera, const RwV2d* viewWindow)
{
    camera->viewWindow = *viewWindow;
    // The sync functions use this cached reciprocal, so writing viewWindow directly would leave it
    // stale. Both components must be nonzero.
    camera->recipViewWindow = {1.0f / viewWindow->x, 1.0f / viewWindow->y};
    markFrameDirty(camera);
    return camera;
}

RwCamera* RwCameraSetViewOffset(RwCamera* camera, const RwV2d* offset)
{
    camera->viewOffset = *offset;
    markFrameDirty(camera);
    return camera;
}

RwCamera* RwCameraSetNearClip(RwCamera* camera, RwReal nearClip)
{
    camera->nearPlane = nearClip;
    RwCameraComputeZScale(camera);
    markFrameDirty(camera);
    return camera;
}

RwCamera* RwCameraSetFarClip(RwCamera* camera, RwReal farClip)
{
    camera->farPlane = farClip;
    RwCameraComputeZScale(camera);
    markFrameDirty(camera);
    return camera;
}

RwCamera* RwCameraSetProjection(RwCamera* camera, RwInt32 projection)
{
    // A bad type is refused before anything changes, so the camera keeps its old projection and
    // depth mapping.
    if (projection != rwPERSPECTIVE && projection != rwPARALLEL)
    {
        RwErrorRecord(0, RwErrorMakeCode(static_cast<RwInt32>(rwERRBADTYPE),
                                         "Invalid projection type specified"));
        return nullptr;
    }
    camera->projectionType = projection;
    RwCameraComputeZScale(camera);
    markFrameDirty(camera);
    return camera;
}

// Uses the outward planes of the last sync. For radius 2, a signed distance of 3 from one plane
// means outside, 1 means boundary and -5 inside. A boundary hit does not end the loop, since a
// later plane may still reject the sphere. The test is conservative: a sphere near an edge can be
// outside and still be reported as boundary.
RwFrustumTestResult RwCameraTestSphere(const RwCamera* camera, const RwBoundingSphere* sphere)
{
    RwFrustumTestResult result = rwSPHEREINSIDE;
    for (const RwFrustumPlane& plane : camera->frustumPlanes)
    {
        const RwReal s = dot(plane.normal, sphere->center) - plane.distance;
        if (s > sphere->radius) return rwSPHEREOUTSIDE;
        if (s > -sphere->radius) result = rwSPHEREBOUNDARY;
    }
    return result;
}

RwCamera* RwCameraBeginUpdate(RwCamera* camera)
{
    return camera->beginUpdate(camera);
}

RwCamera* RwCameraEndUpdate(RwCamera* camera)
{
    return camera->endUpdate(camera);
}

RwCamera* RwCameraBeginUpdateDefault(RwCamera* camera)
{
    RwEngineInstancePtr->curCamera = camera;
    // Pending setter and frame changes are applied here, before the device begins, so that it
    // finds a current view matrix.
    RwFrameSyncDirtyList();
    if (!_rwStandardFunction(rwSTDFUNCBEGINUPDATE, nullptr, camera, 0)) return nullptr;
    return camera;
}

RwCamera* RwCameraEndUpdateDefault(RwCamera* camera)
{
    if (!_rwStandardFunction(rwSTDFUNCENDUPDATE, nullptr, camera, 0)) return nullptr;
    // Reached only when the device call succeeds; after a failure the current camera stays set.
    RwEngineInstancePtr->curCamera = nullptr;
    return camera;
}

RwCamera* RwCameraClear(RwCamera* camera, RwColorRGBA* colour, RwInt32 clearMode)
{
    if (!_rwStandardFunction(rwSTDFUNCCAMERACLEAR, camera, colour, clearMode)) return nullptr;
    return camera;
}

RwCamera* RwCameraShowRaster(RwCamera* camera, void* dev, RwUInt32 flags)
{
    // A camera without a frame buffer fails here, before the raster call is made.
    if (camera->frameBuffer == nullptr ||
        RwRasterShowRaster(camera->frameBuffer, dev, flags) == nullptr)
        return nullptr;
    return camera;
}

RwInt32 RwCameraAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                          RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&cameraRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwCameraGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&cameraRegistry, pluginID);
}

RwInt32 RwCameraAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                RwPluginDataChunkWriteCallBack writeCB,
                                RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&cameraRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwUInt32 RwCameraStreamGetSize(const RwCamera* camera)
{
    // Counts the struct chunk's header and body, then the header and contents of the plugin data,
    // but not the camera chunk's own header. With no plugin data this is 12 + 32 + 12 = 56.
    return 12 + structSize + 12 +
           static_cast<RwUInt32>(RwPluginRegistryGetSize(&cameraRegistry, camera));
}

const RwCamera* RwCameraStreamWrite(const RwCamera* camera, RwStream* stream)
{
    RwUInt8 record[structSize];
    rwWriteLEReal(record + 0, camera->viewWindow.x);
    rwWriteLEReal(record + 4, camera->viewWindow.y);
    rwWriteLEReal(record + 8, camera->viewOffset.x);
    rwWriteLEReal(record + 12, camera->viewOffset.y);
    rwWriteLEReal(record + 16, camera->nearPlane);
    rwWriteLEReal(record + 20, camera->farPlane);
    rwWriteLEReal(record + 24, camera->fogPlane);
    rwWriteLE32(record + 28, static_cast<RwUInt32>(camera->projectionType));
    // The camera header carries the size of all that follows, so RwCameraStreamGetSize must agree
    // with what is written here. A failed step stops the rest, but bytes already written stay in
    // the stream.
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_CAMERA, RwCameraStreamGetSize(camera)) ==
            nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, structSize) == nullptr ||
        RwStreamWrite(stream, record, structSize) == nullptr ||
        RwPluginRegistryWriteDataChunks(&cameraRegistry, stream, camera) == nullptr)
        return nullptr;
    return camera;
}

// Expects the stream to stand just past the camera chunk's header, as the first thing it looks for
// is the struct inside.
RwCamera* RwCameraStreamRead(RwStream* stream)
{
    RwUInt32 size = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &size, &version)) return nullptr;
    if (!rwStreamVersionSupported(version))
    {
        RwErrorRecord(rwERRBADVERSION);
        return nullptr;
    }
    // Fields the struct lacks read as 0; fields beyond the record are skipped.
    RwUInt8 record[structSize] = {};
    const RwUInt32 wanted = size < structSize ? size : structSize;
    if (RwStreamRead(stream, record, wanted) != wanted) return nullptr;
    // Skipping the surplus leaves the stream at the plugin data, where the registry's reader has
    // to start.
    if (size > structSize && RwStreamSkip(stream, size - structSize) == nullptr) return nullptr;

    RwCamera* camera = RwCameraCreate();
    if (camera == nullptr) return nullptr;
    // Plugin readers run before the record is applied, so they see the defaults of RwCameraCreate,
    // not the values from the stream.
    if (RwPluginRegistryReadDataChunks(&cameraRegistry, stream, camera) == nullptr)
    {
        RwCameraDestroy(camera);
        return nullptr;
    }
    const RwV2d window = {rwReadLEReal(record + 0), rwReadLEReal(record + 4)};
    const RwV2d offset = {rwReadLEReal(record + 8), rwReadLEReal(record + 12)};
    // Going through the setters fills in the reciprocal window and the depth mapping. The mapping
    // is recomputed after each clip plane, so the one made from the new near and the default far
    // does not last.
    RwCameraSetViewWindow(camera, &window);
    RwCameraSetViewOffset(camera, &offset);
    RwCameraSetNearClip(camera, rwReadLEReal(record + 16));
    RwCameraSetFarClip(camera, rwReadLEReal(record + 20));
    camera->fogPlane = rwReadLEReal(record + 24);
    const auto projection = static_cast<RwInt32>(rwReadLE32(record + 28));
    RwCameraSetProjection(camera, projection);
    return camera;
}

void* _rwCameraOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // Must come first, because globals() below uses the offset to find the free list slot.
    cameraModuleOffset = offset;
    // The block size is fixed here, so plugins that enlarge the camera have to be registered
    // before the engine opens this module.
    if (RwFreeListCreateAndPreallocate(static_cast<RwUInt32>(cameraRegistry.sizeOfStruct), 4, 16, 1,
                                       &globals()->cameraFreeList,
                                       rwMEMHINTDUR_ENGINE | rwID_CAMERAMODULE) == nullptr)
        return nullptr;
    return instance;
}

void* _rwCameraClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    RwFreeListDestroy(&globals()->cameraFreeList);
    return instance;
}
