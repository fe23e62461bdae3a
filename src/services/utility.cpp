/*
 * Helpers for model paths, frame lookup, facing, clump copies, jump arcs and screen quads. The
 * frame searches and texture rebinding are callbacks for the engine's iterators, where a null
 * return stops the walk. The facing functions write a matrix directly and mark it changed, and
 * their frame versions also mark the frame dirty. A jump arc is started once, which fixes its
 * speeds and gravity, and then advanced with each time step, its state carrying over between
 * calls.
 */
#include "src/services/utility.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "platform/win32/windebug.h"
#include "src/services/collisionshape.h"
#include "src/services/vec3.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using vec3::cross;
using vec3::dot;

RwInt32 MakeModelImagePath(const char* modelName, char* out, std::size_t capacity)
{
    // Emptied before the checks so that a failure leaves an empty string; for this reason out must
    // not be the same buffer as modelName.
    if (out != nullptr && capacity > 0) out[0] = 0;
    if (modelName == nullptr || out == nullptr) return 0;
    const std::size_t n = std::strlen(modelName);
    // The result keeps n - 3 characters and its terminator.
    if (n < 4 || n - 2 > capacity) return 0;
    // The last four characters go whatever they are. For "a\b.dff" n is 7: three characters are
    // copied, the backslash lands at index 3 and the terminator at 4, which takes n - 2 = 5 bytes.
    std::memcpy(out, modelName, n - 4);
    out[n - 4] = '\\';
    out[n - 3] = 0;
    return 1;
}

RwFrame* FindFrameByName(RwFrame* frame, void* data)
{
    auto* search = static_cast<FrameSearch*>(data);
    // Clearing the result at each frame loses nothing, because a hit returns null and no further
    // frame is visited. The search goes depth first, a parent before its children.
    search->found = nullptr;
    if (FrameHasUserDataName(frame, search->name))
    {
        search->found = frame;
        return nullptr;
    }
    RwFrameForAllChildren(frame, FindFrameByName, data);
    return search->found != nullptr ? nullptr : frame;
}

RwFrame* FindFramesByName(RwFrame* frame, void* data)
{
    auto* search = static_cast<FrameMultiSearch*>(data);
    // The count is not reset here, so the caller starts it at 0. A matching frame's children are
    // searched too, and a full array ends the walk.
    if (search->frames == nullptr || search->count >= search->maximum) return nullptr;
    if (FrameHasUserDataName(frame, search->name))
    {
        search->frames[search->count++] = frame;
        if (search->count >= search->maximum) return nullptr;
    }
    RwFrameForAllChildren(frame, FindFramesByName, data);
    return search->count >= search->maximum ? nullptr : frame;
}

void SetMatrixDirection(RwMatrix* matrix, const RwV3d* direction)
{
    const RwV3d worldUp{0, 1, 0};
    const RwV3d worldZ{0, 0, 1};
    matrix->at = *direction;
    // The limit assumes a unit direction and lies about 8 degrees from vertical, where the product
    // with world up gets too short to give a usable right axis.
    if (std::fabs(dot(matrix->at, worldUp)) > 0.99f)
        matrix->right = cross(matrix->at, worldZ);
    else
        matrix->right = cross(worldUp, matrix->at);
    // For at = (0, 0.6, 0.8) right is (0.8, 0, 0) and up is (0, 0.64, -0.48): both have length
    // 0.8, so a caller that needs unit axes must orthonormalise afterwards.
    matrix->up = cross(matrix->at, matrix->right);
    RwMatrixMarkChanged(matrix);
}

void SetFrameDirection(RwFrame* frame, const RwV3d* direction)
{
    SetMatrixDirection(RwFrameGetMatrix(frame), direction);
    RwFrameMarkDirty(frame);
}

RwInt32 TurnMatrixToward(RwMatrix* matrix, const RwV3d* direction, RwReal stepAngle, RwInt32 snap)
{
    // Turning about this axis moves at toward the direction by the shorter way. Both the axis and
    // c describe the state before the step and are compared with the result below.
    RwV3d axis = cross(matrix->at, *direction);
    const RwReal c = dot(matrix->at, *direction);
    if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
    {
        // Already facing it, or no direction at all.
        if (c >= 0.0f) return 1;
        // Exactly behind: every axis is as short a way round as any other,
        // so turn about the matrix's own up (world up when it has none),
        // always the same way; the next step has an axis of its own.
        axis = matrix->up;
        if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) axis = {0.0f, 1.0f, 0.0f};
    }

    // The rotation is concatenated after the matrix and would swing the position around the
    // origin, so the position is taken out and put back.
    const RwV3d pos = matrix->pos;
    matrix->pos = {0, 0, 0};
    RwMatrixRotate(matrix, &axis, stepAngle, rwCOMBINEPOSTCONCAT);
    matrix->pos = pos;
    // Keep the turn free of roll.
    if (matrix->right.y != 0.0f)
    {
        matrix->right.y = 0;
        matrix->up = cross(matrix->at, matrix->right);
    }
    RwMatrixMarkChanged(matrix);
    // From 90 degrees or more away the step is reported as unfinished without the test for
    // passing.
    if (c <= 0.0f) return 0;
    // The product changes sign once the step has passed the direction: 5 degrees away with a step
    // of 10 ends 5 beyond and returns 1, while 30 degrees away leaves 20 and returns 0.
    if (dot(cross(matrix->at, *direction), axis) >= 0.0f) return 0;
    if (snap) SetMatrixDirection(matrix, direction);
    return 1;
}

RwInt32 TurnFrameToward(RwFrame* frame, const RwV3d* direction, RwReal stepAngle, RwInt32 snap)
{
    RwFrameMarkDirty(frame);
    return TurnMatrixToward(RwFrameGetMatrix(frame), direction, stepAngle, snap);
}

RwMaterial* RebindMaterialTexture(RwMaterial* material, void*)
{
    RwTexture* texture = RwMaterialGetTexture(material);
    if (texture == nullptr) return material;
    // The lookup by name adds a reference and the material takes its own, so the first must be
    // released. When nothing is found the material keeps its old texture.
    RwTexture* current = RwTextureRead(RwTextureGetName(texture), nullptr);
    if (current != nullptr)
    {
        RwMaterialSetTexture(material, current);
        RwTextureDestroy(current); // the lookup's own reference
    }
    return material;
}

RwAtomic* RebindAtomicTextures(RwAtomic* atomic, void*)
{
    if (RwGeometry* g = RwAtomicGetGeometry(atomic); g != nullptr)
        RwGeometryForAllMaterials(g, RebindMaterialTexture, nullptr);
    return atomic;
}

RwClump* DuplicateClump(RwClump* clump)
{
    if (clump == nullptr) return nullptr;
    // The source is rebound as well, so the call also changes the clump it copies.
    RwClumpForAllAtomics(clump, RebindAtomicTextures, nullptr);
    RwMemory memory{nullptr, 0};
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    if (out == nullptr) return nullptr;
    const bool written = RwClumpStreamWrite(clump, out) != nullptr;
    // Closing the write stream hands its buffer to this function, which has to free it on every
    // path from here on.
    RwStreamClose(out, &memory);
    if (!written)
    {
        if (memory.start != nullptr) RwFree(memory.start);
        return nullptr;
    }
    RwClump* copy = nullptr;
    RwStream* in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (in != nullptr)
    {
        if (RwStreamFindChunk(in, rwID_CLUMP, nullptr, nullptr)) copy = RwClumpStreamRead(in);
        RwStreamClose(in, &memory);
    }
    if (memory.start != nullptr) RwFree(memory.start);
    if (copy != nullptr) RwClumpForAllAtomics(copy, RebindAtomicTextures, nullptr);
    return copy;
}

void JumpArc::Start(RwReal vertical, RwReal horizontal)
{
    verticalSpeed = startVerticalSpeed = vertical;
    horizontalSpeed = startHorizontalSpeed = horizontal;
    gravity = DefaultGravity;
}

void JumpArc::StartToHeight(RwReal height, RwReal time, RwReal horizontal)
{
    // A time of 0 has no arc: the jump goes straight to its height.
    const RwReal vertical = time > 0.0f ? 2 * height / time : 0.0f;
    verticalSpeed = startVerticalSpeed = vertical;
    horizontalSpeed = startHorizontalSpeed = horizontal;
    // The speed reaches zero exactly at the given time. A height of 50 in 0.5 seconds gives speed
    // 200 and gravity -400, and 200 * 0.5 - 400 * 0.25 / 2 = 50.
    gravity = time > 0.0f ? -vertical / time : 0.0f;
}

void JumpArc::StartToPoint(const RwV3d* start, const RwV3d* end, RwReal time)
{
    if (!(time > 0.0f))
    {
        Start(0, 0);
        return;
    }
    const RwReal dx = end->x - start->x;
    const RwReal dz = end->z - start->z;
    const RwReal horizontal = std::sqrt(dx * dx + dz * dz) / time;
    // 150 is half of the default gravity's size and must change with it. A rise of 60 in 2 seconds
    // gives 30 + 300 = 330, and 330 * 2 - 150 * 4 = 60.
    const RwReal vertical = (end->y - start->y) / time + 150 * time;
    Start(vertical, horizontal);
}

const RwV3d* JumpArc::Advance(RwReal dt)
{
    // The distance uses the speed from before this step's gravity, which is exact for constant
    // gravity, so the arc does not depend on the frame rate. The result points at a member that
    // the next call overwrites.
    verticalDistance = dt * dt * gravity / 2 + dt * verticalSpeed;
    verticalSpeed += dt * gravity;
    horizontalDistance = dt * horizontalSpeed;
    verticalDisplacement = {upAxis.x * verticalDistance, upAxis.y * verticalDistance,
                            upAxis.z * verticalDistance};
    horizontalDisplacement = {direction.x * horizontalDistance, direction.y * horizontalDistance,
                              direction.z * horizontalDistance};
    displacement = {horizontalDisplacement.x + verticalDisplacement.x,
                    horizontalDisplacement.y + verticalDisplacement.y,
                    horizontalDisplacement.z + verticalDisplacement.z};
    return &displacement;
}

void JumpArc::Step(const RwV3d* dir, const RwV3d* up, RwReal dt, RwV3d* out)
{
    direction = *dir;
    upAxis = *up;
    *out = *Advance(dt);
}

void JumpArc::Restart()
{
    // Gravity stays as it was, so an arc started to a height repeats with its own.
    verticalSpeed = startVerticalSpeed;
    horizontalSpeed = startHorizontalSpeed;
}

void BuildScreenQuad(RwIm2DVertex* v, RwReal x, RwReal y, RwReal width, RwReal height,
                     RwReal recipZ, RwReal u0, RwReal v0, RwReal u1, RwReal v1, RwReal textureWidth,
                     RwReal textureHeight)
{
    const RwReal z =
        RwEngineInstancePtr != nullptr ? RwEngineInstancePtr->dOpenDevice.zBufferNear : 0.0f;
    // A size of 0 counts as 1, which passes the texture coordinates through undivided; otherwise
    // 64 on a 128 wide texture becomes 0.5.
    const RwReal tw = textureWidth != 0.0f ? textureWidth : 1.0f;
    const RwReal th = textureHeight != 0.0f ? textureHeight : 1.0f;
    const RwReal xs[4] = {x, x, x + width, x + width};
    const RwReal ys[4] = {y, y + height, y, y + height};
    const RwReal us[4] = {u0, u0, u1, u1};
    const RwReal vs[4] = {v0, v1, v0, v1};
    for (int i = 0; i < 4; ++i)
        v[i] = {xs[i], ys[i], z, recipZ, 0xFFFFFFFFu, us[i] / tw, vs[i] / th};
}

RwInt32 CheckFloat(const char* file, RwInt32 line, RwReal value)
{
    if (std::isfinite(value)) return 1;
    // Through the game's debug output, so that whoever watches the game's
    // lines (a test, the soak) sees a value going bad every frame.
    DebugPrintf("=== $$$$ === $$$ === $$$ file = %s line = %d\n", file != nullptr ? file : "",
                static_cast<int>(line));
    return 0;
}
