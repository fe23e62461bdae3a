/*
 * Draws batches of caller-supplied vertices through render pipelines. RwIm3DTransform opens a
 * batch by storing the vertex array in the module's globals and running the transform pipeline;
 * the render calls then draw from that batch, as often as wanted, until RwIm3DEnd clears it. A
 * non-null vertices pointer in the batch is what marks it open. RwIm3DModuleOpen builds the
 * default pipelines from nodes supplied by the device hooks, so the hooks have to be installed
 * before the module opens.
 */
#include "engine/core/rwim3d.h"

#include "engine/core/rwengine.h"

#include <cstring>

namespace
{
bool moduleOpen = false;
RwInt32 moduleOffset = 0;
RwInt32 openCount = 0;
const RwIm3DDeviceHooks* deviceHooks = nullptr;
bool indexBufferCreated = false; // the device was asked for its index buffer

constexpr RwUInt32 im3DPluginId = 1; // the creator tag of the immediate-mode pipelines

void recordError(RwIm3DErrorCode code)
{
    RwErrorRecord(rwCOREPLUGINID, code);
}

// The offset means something only while the module is open, so callers get null before opening and
// after closing and must test for it.
RwIm3DGlobals* globals()
{
    return moduleOpen ? rwEnginePluginData<RwIm3DGlobals>(moduleOffset) : nullptr;
}

// The render pipeline slot of an engine primitive type, or -1.
RwInt32 slotOf(RwInt32 primType)
{
    switch (primType)
    {
        case rwPRIMTYPELINELIST:
            return rwIM3DSLOTLINELIST;
        case rwPRIMTYPEPOLYLINE:
            return rwIM3DSLOTPOLYLINE;
        case rwPRIMTYPETRILIST:
            return rwIM3DSLOTTRILIST;
        case rwPRIMTYPETRISTRIP:
            return rwIM3DSLOTTRISTRIP;
        case rwPRIMTYPETRIFAN:
            return rwIM3DSLOTTRIFAN;
        case rwPRIMTYPEPOINTLIST:
            return rwIM3DSLOTPOINTLIST;
        default:
            return -1;
    }
}

// The types a draw can use: point lists have no default pipeline to draw with.
bool drawable(RwInt32 primType)
{
    // This is a range test, so it relies on the enum keeping the drawable types contiguous, from
    // line list to triangle fan.
    return primType >= rwPRIMTYPELINELIST && primType <= rwPRIMTYPETRIFAN;
}

// Returns a finished pipeline that the caller owns, or null. If locking, adding the node or
// unlocking fails, the half-built pipeline is destroyed here, so nothing is left for the caller to
// release. A null definition, as from an absent hook, also gives null and makes the module's
// opening fail.
RwPipeline* makeOneNodePipeline(RwNodeDefinition* def)
{
    if (def == nullptr) return nullptr;
    RwPipeline* pipeline = RwPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    pipeline->pluginId = im3DPluginId;
    if (RwPipelineLock(pipeline) == nullptr ||
        RwPipelineAddFragment(pipeline, nullptr, def, static_cast<RwNodeDefinition*>(nullptr)) ==
            nullptr ||
        RwPipelineUnlock(pipeline) == nullptr)
    {
        RwPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

// The five drawable types share one default render pipeline.
constexpr RwIm3DRenderSlot defaultSlots[] = {rwIM3DSLOTTRILIST, rwIM3DSLOTTRIFAN,
                                             rwIM3DSLOTTRISTRIP, rwIM3DSLOTLINELIST,
                                             rwIM3DSLOTPOLYLINE};

void closeRenderSide(RwIm3DGlobals* g)
{
    if (indexBufferCreated && deviceHooks != nullptr && deviceHooks->destroyIndexBuffer != nullptr)
        deviceHooks->destroyIndexBuffer();
    indexBufferCreated = false;
    // The slots hold copies of one pointer, so it is saved before they are cleared and destroyed
    // once; destroying per slot would free the same pipeline five times. Pipelines installed by
    // callers are dropped from the slots but not destroyed.
    RwPipeline* shared = g->defaultRenderPipelines[rwIM3DSLOTTRILIST];
    for (RwIm3DRenderSlot slot : defaultSlots)
    {
        g->currentRenderPipelines[slot] = nullptr;
        g->defaultRenderPipelines[slot] = nullptr;
    }
    RwPipelineDestroy(shared);
}

void closeTransformSide(RwIm3DGlobals* g)
{
    RwPipelineDestroy(g->defaultTransformPipeline);
    g->currentTransformPipeline = nullptr;
    g->defaultTransformPipeline = nullptr;
}

// The slot is used as an array index without a check for -1, so callers must have passed the type
// through drawable() first.
RwBool draw(RwIm3DGlobals* g)
{
    RwPipeline* pipeline = g->currentRenderPipelines[slotOf(g->batch.primType)];
    return RwPipelineExecute(pipeline, &g->batch, 0) != nullptr ? 1 : 0;
}
} // namespace

RwIm3DVertex* RwIm3DTransform(RwIm3DVertex* vertices, RwUInt32 numVertices, RwMatrix* ltm,
                              RwUInt32 flags)
{
    RwIm3DGlobals* g = globals();
    if (g == nullptr)
    {
        RwErrorRecord(rwERRNOTSTARTED);
        return nullptr;
    }
    // A batch of exactly rwIM3DMAXVERTICES is still accepted.
    if (numVertices > rwIM3DMAXVERTICES)
    {
        recordError(rwERRIM3DTOOMANYVERTS);
        return nullptr;
    }
    // A null array would leave the batch looking closed while the
    // transform answered as if it had failed.
    if (vertices == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    RwIm3DBatch& batch = g->batch;
    batch.numVertices = numVertices;
    // Only the pointer is kept, and the same goes for the matrix below. The array must stay alive
    // and in place until the batch is ended or replaced by another transform.
    batch.vertices = vertices;
    batch.stride = sizeof(RwIm3DVertex);
    batch.flags = flags | rwIM3D_VERTEXXYZ | rwIM3D_VERTEXRGBA;
    batch.matrix = ltm;
    // Every batch starts with an empty pipeline heap.
    if (RwPipelineExecute(g->currentTransformPipeline, &batch, 1) == nullptr) return nullptr;
    return vertices;
}

RwBool RwIm3DRenderPrimitive(RwInt32 primType)
{
    RwIm3DGlobals* g = globals();
    if (g == nullptr || g->batch.vertices == nullptr)
    {
        recordError(rwERRIM3DNOTACTIVE);
        return 0;
    }
    RwIm3DBatch& batch = g->batch;
    batch.renderPipeline = nullptr;
    batch.primType = static_cast<RwUInt32>(primType);
    batch.indices = nullptr;
    // With no index list the draw covers the whole batch, so the vertex count stands in for the
    // index count.
    batch.numIndices = batch.numVertices;
    if (!drawable(primType))
    {
        recordError(rwERRIM3DBADPRIMTYPE);
        return 0;
    }
    return draw(g);
}

RwBool RwIm3DRenderIndexedPrimitive(RwInt32 primType, RwImVertexIndex* indices, RwInt32 numIndices)
{
    RwIm3DGlobals* g = globals();
    if (g == nullptr || g->batch.vertices == nullptr)
    {
        recordError(rwERRIM3DNOTACTIVE);
        return 0;
    }
    // Tested before the cast to unsigned, where -1 would turn into 4294967295 indices.
    if (numIndices < 0)
    {
        recordError(rwERRIM3DBADINDEX);
        return 0;
    }
    RwIm3DBatch& batch = g->batch;
    RwUInt32 count = static_cast<RwUInt32>(numIndices);
    batch.renderPipeline = nullptr;
    batch.primType = static_cast<RwUInt32>(primType);
    batch.indices = indices;
    // Drops a trailing incomplete primitive: 7 indices of a triangle list become 6, and 5 of a
    // line list become 4. The bounds check below runs on the trimmed count, so a bad value among
    // the dropped indices doesn't fail the draw.
    if (primType == rwPRIMTYPELINELIST)
        count -= count % 2;
    else if (primType == rwPRIMTYPETRILIST)
        count -= count % 3;
    batch.numIndices = count;
    if (!drawable(primType))
    {
        recordError(rwERRIM3DBADPRIMTYPE);
        return 0;
    }
    // The device reads vertices[index] for every index it draws, both when it
    // expands small draws and when it draws from the caller's arrays.
    if (indices != nullptr)
        for (RwUInt32 i = 0; i < count; ++i)
            if (indices[i] >= batch.numVertices)
            {
                recordError(rwERRIM3DBADINDEX);
                return 0;
            }
    return draw(g);
}

RwBool RwIm3DEnd()
{
    RwIm3DGlobals* g = globals();
    if (g == nullptr || g->batch.vertices == nullptr) return 0;
    // Zeroing the vertices pointer closes the batch, so a second call returns 0 and later draws
    // report that none is active.
    std::memset(&g->batch, 0, sizeof(g->batch));
    return 1;
}

// Null restores the default. The caller keeps ownership of its own pipeline, since closing the
// module destroys only the default one, and must keep it alive while it is installed.
RwPipeline* RwIm3DSetTransformPipeline(RwPipeline* pipeline)
{
    RwIm3DGlobals* g = globals();
    if (g == nullptr) return nullptr;
    g->currentTransformPipeline = pipeline != nullptr ? pipeline : g->defaultTransformPipeline;
    return g->currentTransformPipeline;
}

RwPipeline* RwIm3DSetRenderPipeline(RwPipeline* pipeline, RwInt32 primType)
{
    RwIm3DGlobals* g = globals();
    // The type is checked before the module state, so a bad type is reported even when the module
    // is closed. Point lists pass here although the draw calls refuse them.
    const RwInt32 slot = slotOf(primType);
    if (slot < 0)
    {
        recordError(rwERRIM3DBADPRIMTYPE);
        return nullptr;
    }
    if (g == nullptr) return nullptr;
    g->currentRenderPipelines[slot] =
        pipeline != nullptr ? pipeline : g->defaultRenderPipelines[slot];
    return g->currentRenderPipelines[slot];
}

// Keeps the pointer, not a copy, so the table must outlive the module: closing reads it again to
// destroy the index buffer. Pipelines already built are not rebuilt when the hooks change.
void _rwIm3DSetDeviceHooks(const RwIm3DDeviceHooks* hooks)
{
    deviceHooks = hooks;
}

const RwIm3DDeviceHooks* _rwIm3DGetDeviceHooks()
{
    return deviceHooks;
}

RwIm3DGlobals* _rwIm3DGetGlobals()
{
    return globals();
}

void* RwIm3DModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    if (moduleOpen) return nullptr;
    moduleOffset = offset;
    ++openCount;
    auto* g = reinterpret_cast<RwIm3DGlobals*>(static_cast<char*>(instance) + offset);
    // Zeroed memory means no open batch and null pipelines, which the clean-up below relies on
    // when opening stops halfway.
    std::memset(g, 0, sizeof(*g));
    if (deviceHooks == nullptr)
    {
        // No device nodes: batches open and close, and every draw fails.
        moduleOpen = true;
        return instance;
    }

    bool ok = false;
    RwPipeline* transform = makeOneNodePipeline(
        deviceHooks->getInstanceNode != nullptr ? deviceHooks->getInstanceNode() : nullptr);
    if (transform != nullptr)
    {
        g->defaultTransformPipeline = transform;
        g->currentTransformPipeline = transform;
        RwPipeline* render = makeOneNodePipeline(
            deviceHooks->getSubmitNode != nullptr ? deviceHooks->getSubmitNode() : nullptr);
        if (render != nullptr)
        {
            for (RwIm3DRenderSlot slot : defaultSlots)
            {
                g->defaultRenderPipelines[slot] = render;
                g->currentRenderPipelines[slot] = render;
            }
            // Set before the creation call, so that closeRenderSide also calls destroyIndexBuffer
            // when creation itself fails.
            indexBufferCreated = true;
            ok = deviceHooks->createIndexBuffer == nullptr || deviceHooks->createIndexBuffer();
        }
    }
    if (!ok)
    {
        closeRenderSide(g);
        closeTransformSide(g);
        --openCount;
        return nullptr;
    }
    // Set last, so globals() keeps answering null until the pipelines are in place.
    moduleOpen = true;
    return instance;
}

void* RwIm3DModuleClose(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    if (!moduleOpen) return instance;
    auto* g = reinterpret_cast<RwIm3DGlobals*>(static_cast<char*>(instance) + offset);
    closeRenderSide(g);
    closeTransformSide(g);
    --openCount;
    moduleOpen = false;
    return instance;
}
