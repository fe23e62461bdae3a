/*
 * Keeps Direct3D 8 state in two layers: a deferred cache of render states and texture-stage
 * states, and above it a mirror of the engine's own values. Setters check a request against the
 * mirror and queue what changed; RwD3D8FlushRenderStates then sends the queued values that differ
 * from those last sent, so it has to run before a draw that relies on them. Texture and palette
 * binds skip the queue and go to the device at once. RwD3D8InitRenderStates fills both layers and
 * comes first, while RwD3D8RestoreRenderStates replays the mirror with no textures bound. Blending
 * is shared: vertex alpha or an alpha raster on stage 0 turns it on.
 */
#include "engine/d3d8/rwd3d8renderstate.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8device.h"

#include <bit>
#include <cstring>

namespace
{
// Marks a value the device is not known to hold. It is also a legal state value, so a request for
// all ones on an entry still marked this way compares as equal and is not queued.
constexpr RwUInt32 unknown = 0xFFFFFFFFu;
constexpr RwUInt32 stageEntries = rwD3D8STAGES * rwD3D8STAGESTATES;

// One cache entry: the value last asked for, and whether its index already sits in the queue.
struct Pending
{
    RwUInt32 value;
    // Keeps an index from entering the queue twice. The queue arrays are as long as the caches, so
    // they cannot overflow while this holds.
    RwUInt32 queued;
};

// Render-state cache, by D3DRENDERSTATETYPE.
RwUInt32 applied[rwD3D8RENDERSTATES];
Pending pending[rwD3D8RENDERSTATES];
// Indices of the states changed since the last flush, in the order of their first change.
RwUInt32 queue[rwD3D8RENDERSTATES];
RwUInt32 queueCount = 0;

// Texture-stage cache, by stage x 32 + stage state.
RwUInt32 stageApplied[stageEntries];
Pending stagePending[stageEntries];
RwUInt32 stageQueue[stageEntries];
RwUInt32 stageQueueCount = 0;

// Sampler settings of one stage in engine numbers. They outlive a restore, except the raster and
// the anisotropy, which go back to null and 1.
struct StageRecord
{
    // Not owned. It is compared by address to skip a repeated bind, and it is recorded even when
    // the raster has no Direct3D texture.
    RwRaster* raster;
    RwUInt32 filter;
    RwUInt32 addressU;
    RwUInt32 addressV;
    RwUInt32 borderColor;
    RwInt8 maxAnisotropy;
};

// The engine values last set through the engine interface.
struct Mirror
{
    // Depth writing and testing share D3DRS_ZENABLE, which has to be on when either of these is 1.
    RwUInt32 zWrite;
    RwUInt32 zTest;
    RwUInt32 stencilEnable;
    RwUInt32 stencilFail;
    RwUInt32 stencilZFail;
    RwUInt32 stencilPass;
    RwUInt32 stencilFunction;
    RwUInt32 stencilRef;
    RwUInt32 stencilMask;
    RwUInt32 stencilWriteMask;
    // With stage0HasAlpha this decides blending: D3DRS_ALPHABLENDENABLE is 1 when either flag is
    // 1, and turning one off must leave blending on while the other still needs it.
    RwUInt32 vertexAlpha;
    RwUInt32 stage0HasAlpha;
    RwUInt32 cull;
    RwUInt32 fogEnable;
    RwUInt32 fogType;
    RwReal fogDensity;
    RwUInt32 fogColor;
    RwUInt32 shade;
    StageRecord stages[rwD3D8STAGES];
    RwUInt32 srcBlend;
    RwUInt32 destBlend;
    RwUInt32 alphaFunction;
    // Whether the alpha test should run while blending is on, not whether it is running now. It is
    // 0 only when the compare function is D3DCMP_ALWAYS.
    RwUInt32 alphaTestEnable;
};
// Answers the engine's state queries and is the source for a restore. The alpha reference is the
// one readable value without a field here; it lives only in the render-state cache.
Mirror mirror = {};

// Translation tables: index = engine value; 0 is never valid.
constexpr RwUInt32 shadeTable[] = {0, D3DSHADE_FLAT, D3DSHADE_GOURAUD};
constexpr RwUInt32 fogTable[] = {0, D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2};
// Splits one engine filter number into the Direct3D filters. Minifying and magnifying share a
// value: entry 5 is point sampling within a level and linear blending between mip levels.
struct FilterEntry
{
    RwUInt32 minMag;
    RwUInt32 mip;
};
constexpr FilterEntry filterTable[] = {
    {0, 0},
    {D3DTEXF_POINT, D3DTEXF_NONE},
    {D3DTEXF_LINEAR, D3DTEXF_NONE},
    {D3DTEXF_POINT, D3DTEXF_POINT},
    {D3DTEXF_LINEAR, D3DTEXF_POINT},
    {D3DTEXF_POINT, D3DTEXF_LINEAR},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR},
};
// Address modes, blend modes, cull modes, stencil operations and compare
// functions have the same numbers on both sides; these are their ranges.
constexpr RwUInt32 addressModes = 4;
constexpr RwUInt32 blendModes = 11;
constexpr RwUInt32 cullModes = 3;
constexpr RwUInt32 stencilOperations = 8;
constexpr RwUInt32 compareFunctions = 8;

// Engine numbers start at 1, so 0 fails for every range.
bool inRange(RwUInt32 value, RwUInt32 last)
{
    return value >= 1 && value <= last;
}

const D3DCAPS8& caps()
{
    return RwD3D8Device.caps;
}

// Either kind of fog will do here; setFogModes picks which one is used.
bool hasFog()
{
    return (caps().RasterCaps & (D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE)) != 0;
}

// Table fog is chosen only when the device also offers W-based fog. With just one of the two bits
// the code falls back to vertex fog.
bool tableFog()
{
    const RwUInt32 both = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
    return (caps().RasterCaps & both) == both;
}

// Gives an index into filterTable: 2 (linear, no mip levels) if the device can minify linearly,
// else 1 (point, no mip levels).
RwUInt32 defaultFilter()
{
    return (caps().TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) != 0 ? 2 : 1;
}

void set(RwUInt32 state, RwUInt32 value)
{
    RwD3D8SetRenderState(state, value);
}

void setStage(RwUInt32 stage, RwUInt32 type, RwUInt32 value)
{
    RwD3D8SetTextureStageState(stage, type, value);
}

// Reads the value last asked for, including one that is still queued and has not reached the
// device.
RwUInt32 pendingValue(RwUInt32 state)
{
    return pending[state].value;
}

// Every cached value unknown except the states whose device default the
// cache is preset to; nothing queued.
void clearCaches()
{
    for (RwUInt32 s = 0; s < rwD3D8RENDERSTATES; ++s)
        applied[s] = unknown;
    // The device's own defaults, so that setting them costs nothing; the
    // stencil masks default to all ones, like the unknown marker.
    applied[D3DRS_FOGCOLOR] = 0;
    // Presetting also keeps the marker from hiding a real request: lightingDefaults asks for an
    // ambient of 0xFFFFFFFF, which differs from 0 and is queued, but would equal the marker and be
    // dropped. White fog (0xFFFFFFFF) depends on the fog colour preset in the same way.
    applied[D3DRS_AMBIENT] = 0;
    applied[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    applied[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    // Pending starts equal to applied, so the presets are not queued themselves.
    for (RwUInt32 s = 0; s < rwD3D8RENDERSTATES; ++s)
        pending[s] = {applied[s], 0};
    for (RwUInt32 i = 0; i < stageEntries; ++i)
    {
        stageApplied[i] = unknown;
        stagePending[i] = {unknown, 0};
    }
    // Dropping the queues is consistent because the loops above have cleared each queued flag.
    queueCount = 0;
    stageQueueCount = 0;
}

// Programs one fog unit and switches the other off, so fog is not set up in both. A type outside 1
// to 3 turns both modes off.
void setFogModes(RwUInt32 fogType)
{
    const RwUInt32 mode = inRange(fogType, 3) ? fogTable[fogType] : D3DFOG_NONE;
    if (tableFog())
    {
        set(D3DRS_FOGTABLEMODE, mode);
        set(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    }
    else
    {
        set(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        set(D3DRS_FOGVERTEXMODE, mode);
    }
}

// Indexes the table without a check, so callers must pass 1 to 6.
void setFilter(RwUInt32 stage, RwUInt32 filter)
{
    const FilterEntry& f = filterTable[filter];
    setStage(stage, D3DTSS_MINFILTER, f.minMag);
    setStage(stage, D3DTSS_MAGFILTER, f.minMag);
    setStage(stage, D3DTSS_MIPFILTER, f.mip);
}

// The Direct3D texture of a raster, or null when the raster is absent.
IDirect3DBaseTexture8* rasterTexture(RwRaster* raster)
{
    // A negative offset means there is no extension data on the raster to read.
    if (raster == nullptr || RwD3D8RasterExtOffset < 0) return nullptr;
    return static_cast<IDirect3DTexture8*>(RwD3D8RasterGetExtension(raster)->resource);
}

bool rasterHasAlpha(RwRaster* raster)
{
    // The null test comes first because it also proves that the raster and its extension can be
    // read.
    return rasterTexture(raster) != nullptr && RwD3D8RasterGetExtension(raster)->hasAlpha != 0;
}

// Stage 0 at start and after a restore.
void stageZeroDefaults()
{
    // With no texture bound, the colour is the vertex diffuse alone.
    setStage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    setStage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Reads the mirror, so vertexAlpha must hold its final value before this call.
    setStage(0, D3DTSS_ALPHAOP, mirror.vertexAlpha ? D3DTOP_SELECTARG2 : D3DTOP_DISABLE);
    setStage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

void lightingDefaults()
{
    set(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    set(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    set(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    set(D3DRS_DITHERENABLE, (caps().RasterCaps & D3DPRASTERCAPS_DITHER) != 0 ? 1 : 0);
    set(D3DRS_SPECULARENABLE, 0);
    set(D3DRS_LOCALVIEWER, 0);
    set(D3DRS_AMBIENT, 0xFFFFFFFFu);
    set(D3DRS_NORMALIZENORMALS, 0);
}

// Direct3D stops depth writes as well when D3DRS_ZENABLE is 0. Turning the test off while writes
// are on therefore uses D3DCMP_ALWAYS and leaves the buffer enabled; only with writes off does
// ZENABLE follow the test.
void setZTest(RwUInt32 on)
{
    set(D3DRS_ZFUNC, on ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
    if (!mirror.zWrite) set(D3DRS_ZENABLE, on);
}

} // namespace

// Deferred cache -------------------------------------------------------------------

RwBool RwD3D8SetRenderState(RwUInt32 state, RwUInt32 value)
{
    if (state >= rwD3D8RENDERSTATES) return 0;
    Pending& p = pending[state];
    // Compares with the last request, not with the device. If a state goes from 1 to 2 and back to
    // 1 before a flush, its entry stays queued and the flush finds nothing to send.
    if (p.value == value) return 1;
    p.value = value;
    // A state already queued just gets its new value, so the flush sees only the latest one.
    if (!p.queued)
    {
        p.queued = 1;
        queue[queueCount++] = state;
    }
    return 1;
}

// Gives the last requested value, which may still be waiting for a flush. A state not set since
// the caches were cleared reads as 0xFFFFFFFF unless it was preset.
RwBool RwD3D8GetRenderState(RwUInt32 state, void* value)
{
    if (state >= rwD3D8RENDERSTATES || value == nullptr) return 0;
    *static_cast<RwUInt32*>(value) = pending[state].value;
    return 1;
}

RwBool RwD3D8SetTextureStageState(RwUInt32 stage, RwUInt32 type, RwUInt32 value)
{
    if (stage >= rwD3D8STAGES || type >= rwD3D8STAGESTATES) return 0;
    // Packs both numbers into one index: stage 1 with D3DTSS_ADDRESSU (13) gives 1 x 32 + 13 = 45,
    // and the flush gets them back as 45 / 32 = 1 and 45 % 32 = 13.
    const RwUInt32 index = stage * rwD3D8STAGESTATES + type;
    Pending& p = stagePending[index];
    if (p.value == value) return 1;
    p.value = value;
    if (!p.queued)
    {
        p.queued = 1;
        stageQueue[stageQueueCount++] = index;
    }
    return 1;
}

RwBool RwD3D8GetTextureStageState(RwUInt32 stage, RwUInt32 type, void* value)
{
    if (stage >= rwD3D8STAGES || type >= rwD3D8STAGESTATES || value == nullptr) return 0;
    *static_cast<RwUInt32*>(value) = stagePending[stage * rwD3D8STAGESTATES + type].value;
    return 1;
}

// Drains both queues, render states first. A second call with no changes in between does nothing.
void RwD3D8FlushRenderStates()
{
    IDirect3DDevice8* device = RwD3D8Device.device;
    for (RwUInt32 i = 0; i < queueCount; ++i)
    {
        const RwUInt32 s = queue[i];
        // Cleared even when the value turns out unchanged; otherwise a later request for this
        // state would not be queued again.
        pending[s].queued = 0;
        if (pending[s].value != applied[s])
        {
            applied[s] = pending[s].value;
            // Without a device the value is still recorded as applied and the queue still empties.
            if (device != nullptr)
                device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), applied[s]);
        }
    }
    queueCount = 0;
    for (RwUInt32 i = 0; i < stageQueueCount; ++i)
    {
        const RwUInt32 e = stageQueue[i];
        stagePending[e].queued = 0;
        if (stagePending[e].value != stageApplied[e])
        {
            stageApplied[e] = stagePending[e].value;
            if (device != nullptr)
                device->SetTextureStageState(
                    e / rwD3D8STAGESTATES,
                    static_cast<D3DTEXTURESTAGESTATETYPE>(e % rwD3D8STAGESTATES), stageApplied[e]);
        }
    }
    stageQueueCount = 0;
}

// Start and restore ------------------------------------------------------------------

void RwD3D8InitRenderStates()
{
    // Before this runs the static arrays hold zeros, so a request for 0 would look already set and
    // be skipped.
    clearCaches();
    mirror = Mirror{};
    mirror.fogEnable = 0;
    mirror.fogType = 1;
    // The same as the Direct3D default for D3DRS_FOGDENSITY, so no state is queued for it here.
    mirror.fogDensity = 1.0f;
    mirror.fogColor = 0;

    set(D3DRS_FOGENABLE, 0);
    setFogModes(1);
    set(D3DRS_FOGCOLOR, 0);
    set(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    set(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    set(D3DRS_ZWRITEENABLE, 1);
    set(D3DRS_ZENABLE, 1);
    set(D3DRS_STENCILENABLE, 0);
    set(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    set(D3DRS_STENCILREF, 0);
    set(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    set(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    // From here on the mirror must match the states queued above. The plain numbers equal the
    // Direct3D ones: 2 is D3DSHADE_GOURAUD, stencil operation 1 is D3DSTENCILOP_KEEP and compare
    // function 8 is D3DCMP_ALWAYS.
    mirror.shade = 2;
    mirror.zWrite = 1;
    mirror.zTest = 1;
    mirror.stencilEnable = 0;
    mirror.stencilFail = 1;
    mirror.stencilZFail = 1;
    mirror.stencilPass = 1;
    mirror.stencilFunction = 8;
    mirror.stencilRef = 0;
    mirror.stencilMask = 0xFFFFFFFFu;
    mirror.stencilWriteMask = 0xFFFFFFFFu;

    const RwUInt32 filter = defaultFilter();
    for (RwUInt32 stage = 0; stage < rwD3D8STAGES; ++stage)
    {
        // Textures are not part of the deferred cache. The bind is cleared directly so that it
        // agrees with the null raster recorded below.
        if (RwD3D8Device.device != nullptr) RwD3D8Device.device->SetTexture(stage, nullptr);
        StageRecord& r = mirror.stages[stage];
        r.raster = nullptr;
        setStage(stage, D3DTSS_MINFILTER, filterTable[filter].minMag);
        setStage(stage, D3DTSS_MAGFILTER, filterTable[filter].minMag);
        // Agrees with the table, since both possible default filters, 1 and 2, have no mip filter.
        setStage(stage, D3DTSS_MIPFILTER, D3DTEXF_NONE);
        r.filter = filter;
        setStage(stage, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        setStage(stage, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        setStage(stage, D3DTSS_BORDERCOLOR, 0xFF000000u);
        setStage(stage, D3DTSS_MAXANISOTROPY, 1);
        r.addressU = 1;
        r.addressV = 1;
        r.borderColor = 0xFF000000u;
        r.maxAnisotropy = 1;
        // A disabled colour operation ends the texture cascade, so only stage 0 is active until
        // another raster is bound.
        if (stage > 0)
        {
            setStage(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            setStage(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }

    set(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    set(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    set(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    set(D3DRS_ALPHAREF, 0);
    set(D3DRS_ALPHABLENDENABLE, 0);
    set(D3DRS_ALPHATESTENABLE, 0);
    // 5 is D3DBLEND_SRCALPHA and 6 is D3DBLEND_INVSRCALPHA; in the next line but one, 5 is
    // D3DCMP_GREATER.
    mirror.srcBlend = 5;
    mirror.destBlend = 6;
    mirror.alphaFunction = 5;
    // Set to 1 although the device state was just queued as 0: the function is not D3DCMP_ALWAYS,
    // so the test starts as soon as something turns blending on.
    mirror.alphaTestEnable = 1;
    mirror.vertexAlpha = 0;
    mirror.stage0HasAlpha = 0;
    set(D3DRS_LIGHTING, 0);
    set(D3DRS_CULLMODE, D3DCULL_CW);
    mirror.cull = 2;

    // Has to follow the reset of vertexAlpha, which selects the alpha operation.
    stageZeroDefaults();
    lightingDefaults();
    RwD3D8FlushRenderStates();
}

void RwD3D8RestoreRenderStates()
{
    // These three have no field in the mirror, so they are read out before clearCaches overwrites
    // them. One that was never set comes back as the unknown marker, equals the cleared entry and
    // is not queued.
    const RwUInt32 fogStart = pendingValue(D3DRS_FOGSTART);
    const RwUInt32 fogEnd = pendingValue(D3DRS_FOGEND);
    const RwUInt32 alphaRef = pendingValue(D3DRS_ALPHAREF);
    // Forgets what the device held, so that the values below are sent again. The presets assume a
    // device at its own defaults, as after a reset.
    clearCaches();

    set(D3DRS_FOGDENSITY, std::bit_cast<RwUInt32>(mirror.fogDensity));
    set(D3DRS_FOGENABLE, mirror.fogEnable);
    setFogModes(mirror.fogType);
    set(D3DRS_FOGSTART, fogStart);
    set(D3DRS_FOGEND, fogEnd);
    set(D3DRS_FOGCOLOR, mirror.fogColor);
    set(D3DRS_SHADEMODE, mirror.shade);
    set(D3DRS_ZWRITEENABLE, mirror.zWrite);
    // Rebuilds the shared depth states from the two flags. With the test off, ZENABLE follows
    // zWrite, so writes go on without a comparison.
    if (mirror.zTest)
    {
        set(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        set(D3DRS_ZENABLE, 1);
    }
    else
    {
        set(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        set(D3DRS_ZENABLE, mirror.zWrite);
    }
    set(D3DRS_STENCILENABLE, mirror.stencilEnable);
    set(D3DRS_STENCILFAIL, mirror.stencilFail);
    set(D3DRS_STENCILZFAIL, mirror.stencilZFail);
    set(D3DRS_STENCILPASS, mirror.stencilPass);
    set(D3DRS_STENCILFUNC, mirror.stencilFunction);
    set(D3DRS_STENCILREF, mirror.stencilRef);
    set(D3DRS_STENCILMASK, mirror.stencilMask);
    set(D3DRS_STENCILWRITEMASK, mirror.stencilWriteMask);

    for (RwUInt32 stage = 0; stage < rwD3D8STAGES; ++stage)
    {
        if (RwD3D8Device.device != nullptr) RwD3D8Device.device->SetTexture(stage, nullptr);
        StageRecord& r = mirror.stages[stage];
        // Bindings are not replayed. With null recorded here, the next bind of the same raster is
        // seen as a change and reaches the device.
        r.raster = nullptr;
        // The stored filter passed a range check when it was set, or came from defaultFilter, so
        // it is a valid table index.
        setFilter(stage, r.filter);
        setStage(stage, D3DTSS_ADDRESSU, r.addressU);
        setStage(stage, D3DTSS_ADDRESSV, r.addressV);
        setStage(stage, D3DTSS_BORDERCOLOR, r.borderColor);
        r.maxAnisotropy = 1;
        setStage(stage, D3DTSS_MAXANISOTROPY, 1);
        if (stage > 0)
        {
            setStage(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            setStage(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }

    set(D3DRS_SRCBLEND, mirror.srcBlend);
    set(D3DRS_DESTBLEND, mirror.destBlend);
    set(D3DRS_ALPHAFUNC, mirror.alphaFunction);
    set(D3DRS_ALPHAREF, alphaRef);
    // No texture is bound at this point, so vertex alpha alone decides blending and the alpha
    // test.
    if (mirror.vertexAlpha)
    {
        set(D3DRS_ALPHABLENDENABLE, 1);
        set(D3DRS_ALPHATESTENABLE, mirror.alphaTestEnable);
    }
    else
    {
        set(D3DRS_ALPHABLENDENABLE, 0);
        set(D3DRS_ALPHATESTENABLE, 0);
    }
    // Matches the empty stage 0; binding an alpha raster later turns blending on again.
    mirror.stage0HasAlpha = 0;
    set(D3DRS_LIGHTING, 0);
    set(D3DRS_CULLMODE, mirror.cull);

    stageZeroDefaults();
    lightingDefaults();
    RwD3D8FlushRenderStates();
}

// Texture binding ----------------------------------------------------------------------

RwBool RwD3D8SetStageRaster(RwRaster* raster, RwUInt32 stage)
{
    if (stage >= rwD3D8STAGES) return 0;
    // Null both for no raster and for a raster without a Direct3D texture; the stage is set up as
    // untextured in either case.
    IDirect3DBaseTexture8* texture = rasterTexture(raster);
    const bool hasAlpha = rasterHasAlpha(raster);
    if (stage == 0)
    {
        // Acts only when the alpha of stage 0 changes. If vertex alpha is on, blending is on
        // already and only the flag needs updating.
        if (hasAlpha && !mirror.stage0HasAlpha)
        {
            mirror.stage0HasAlpha = 1;
            if (!mirror.vertexAlpha)
            {
                set(D3DRS_ALPHABLENDENABLE, 1);
                set(D3DRS_ALPHATESTENABLE, mirror.alphaTestEnable);
            }
        }
        else if (!hasAlpha && mirror.stage0HasAlpha)
        {
            mirror.stage0HasAlpha = 0;
            // Blending must stay on if vertex alpha still needs it.
            if (!mirror.vertexAlpha)
            {
                set(D3DRS_ALPHABLENDENABLE, 0);
                set(D3DRS_ALPHATESTENABLE, 0);
            }
        }
    }

    StageRecord& record = mirror.stages[stage];
    // Reached after the alpha update above, so that runs even for a raster that is already bound.
    // The texture call and the stage operations are skipped.
    if (raster == record.raster) return 1;

    IDirect3DDevice8* device = RwD3D8Device.device;
    if (texture == nullptr)
    {
        if (device != nullptr) device->SetTexture(stage, nullptr);
        if (stage > 0)
        {
            setStage(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            setStage(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
        else
        {
            // Without a texture, stage 0 passes the diffuse colour on, and its alpha too when
            // vertex alpha is on.
            setStage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            setStage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            if (!mirror.vertexAlpha)
                setStage(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            else
            {
                setStage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                setStage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            }
        }
    }
    else
    {
        if (device != nullptr)
        {
            device->SetTexture(stage, texture);
            // Direct3D 8 has one current palette for the device, so binding a paletted raster also
            // selects its palette.
            if (const RwD3D8RasterPalette* palette = RwD3D8RasterGetExtension(raster)->palette)
                device->SetCurrentTexturePalette(palette->paletteNumber);
        }
        if (stage == 0)
        {
            // Colour is texture times diffuse. Alpha depends on both flags: texture only, the
            // product of texture and diffuse, diffuse only, or disabled when neither has alpha.
            setStage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            setStage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            setStage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            if (mirror.stage0HasAlpha)
            {
                if (!mirror.vertexAlpha)
                {
                    setStage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                    setStage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                }
                else
                {
                    setStage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                    setStage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                    setStage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                }
            }
            else if (!mirror.vertexAlpha)
                setStage(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            else
            {
                setStage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                setStage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            }
        }
        else
        {
            // Later stages multiply their texture into the result of the stage before.
            setStage(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
            setStage(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            setStage(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
            // Uses the alpha flags as they stand now, so bind stage 0 and set vertex alpha before
            // binding a later stage. If stage 0 has no alpha, this raster's own alpha is not used,
            // and the incoming alpha is passed on or disabled.
            if (!mirror.stage0HasAlpha)
            {
                if (!mirror.vertexAlpha)
                    setStage(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                else
                {
                    setStage(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                    setStage(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
                }
            }
            else if (hasAlpha)
            {
                setStage(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                setStage(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                setStage(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            }
            else
            {
                setStage(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                setStage(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            }
        }
    }
    record.raster = raster;
    return 1;
}

RwBool RwD3D8SetTexture(RwTexture* texture, RwUInt32 stage)
{
    if (stage >= rwD3D8STAGES) return 0;
    // Unbinds only; the stage keeps its addressing and filter for the next texture.
    if (texture == nullptr) return RwD3D8SetStageRaster(nullptr, stage);
    // The result can be ignored because the stage was checked above and that is the one reason for
    // failure.
    RwD3D8SetStageRaster(texture->raster, stage);
    StageRecord& r = mirror.stages[stage];
    const RwUInt32 u = static_cast<RwUInt32>(RwTextureGetAddressingU(texture));
    const RwUInt32 v = static_cast<RwUInt32>(RwTextureGetAddressingV(texture));
    const RwUInt32 filter = static_cast<RwUInt32>(RwTextureGetFilterMode(texture));
    // Values outside the tables leave the stage as it is.
    if (u != r.addressU && inRange(u, addressModes))
    {
        setStage(stage, D3DTSS_ADDRESSU, u);
        r.addressU = u;
    }
    if (v != r.addressV && inRange(v, addressModes))
    {
        setStage(stage, D3DTSS_ADDRESSV, v);
        r.addressV = v;
    }
    if (filter != r.filter && inRange(filter, 6))
    {
        setFilter(stage, filter);
        r.filter = filter;
    }
    return 1;
}

// Null means an empty stage as well as a stage number out of range.
RwRaster* RwD3D8GetStageRaster(RwUInt32 stage)
{
    return stage < rwD3D8STAGES ? mirror.stages[stage].raster : nullptr;
}

RwBool RwD3D8SetVertexAlphaEnable(RwBool enable)
{
    const RwUInt32 e = enable ? 1 : 0;
    // Relies on the mirror to avoid repeated work, so blending states set straight through
    // RwD3D8SetRenderState are not noticed here.
    if (e == mirror.vertexAlpha) return 1;
    if (!e)
    {
        // The raster on stage 0 still needs blending, so only the diffuse factor is dropped from
        // the alpha.
        if (mirror.stage0HasAlpha)
        {
            setStage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            setStage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        }
        else
        {
            set(D3DRS_ALPHABLENDENABLE, 0);
            set(D3DRS_ALPHATESTENABLE, 0);
            setStage(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }
    else if (mirror.stage0HasAlpha)
    {
        // Blending is already on for the raster; alpha becomes texture times diffuse.
        setStage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        setStage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        setStage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    else
    {
        set(D3DRS_ALPHABLENDENABLE, 1);
        set(D3DRS_ALPHATESTENABLE, mirror.alphaTestEnable);
        // Only the vertices carry alpha, so stage 0 takes it from the diffuse colour.
        setStage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        setStage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    mirror.vertexAlpha = e;
    return 1;
}

RwBool RwD3D8GetVertexAlphaEnable()
{
    return static_cast<RwBool>(mirror.vertexAlpha);
}

RwBool RwD3D8SetSrcBlend(RwUInt32 blend)
{
    // Accepts 1 to 11, up to D3DBLEND_SRCALPHASAT. A refused value leaves both the mirror and the
    // queue unchanged.
    if (!inRange(blend, blendModes)) return 0;
    if (blend != mirror.srcBlend)
    {
        set(D3DRS_SRCBLEND, blend);
        mirror.srcBlend = blend;
    }
    return 1;
}

RwBool RwD3D8SetDestBlend(RwUInt32 blend)
{
    if (!inRange(blend, blendModes)) return 0;
    if (blend != mirror.destBlend)
    {
        set(D3DRS_DESTBLEND, blend);
        mirror.destBlend = blend;
    }
    return 1;
}

// Engine interface ------------------------------------------------------------------------

namespace
{
// Sets a mirrored value whose engine and Direct3D numbers agree, after
// checking its range (0 accepts anything).
RwBool setMirrored(RwUInt32& field, RwUInt32 value, RwUInt32 state, RwUInt32 last)
{
    // The range is checked before the comparison, so a bad value is reported as a failure and
    // never stored.
    if (last != 0 && !inRange(value, last)) return 0;
    if (value == field) return 1;
    set(state, value);
    field = value;
    return 1;
}
} // namespace

// Takes one engine state and returns 0 for an unknown state or a refused value. Asking for a value
// that is already set succeeds without queueing anything.
RwBool RwD3D8SetEngineRenderState(RwInt32 state, void* value)
{
    // Most states carry their number in the pointer argument itself. The exceptions are the
    // raster, which is a real pointer, and the fog density, which is read through one.
    const auto v = static_cast<RwUInt32>(reinterpret_cast<std::uintptr_t>(value));
    StageRecord& stage0 = mirror.stages[0];
    switch (state)
    {
        case rwRENDERSTATETEXTURERASTER:
            return RwD3D8SetStageRaster(static_cast<RwRaster*>(value), 0);
        // Sets both directions at once. Each is compared separately, so only the one that differs
        // is queued.
        case rwRENDERSTATETEXTUREADDRESS:
            if (!inRange(v, addressModes)) return 0;
            if (v != stage0.addressU)
            {
                setStage(0, D3DTSS_ADDRESSU, v);
                stage0.addressU = v;
            }
            if (v != stage0.addressV)
            {
                setStage(0, D3DTSS_ADDRESSV, v);
                stage0.addressV = v;
            }
            return 1;
        case rwRENDERSTATETEXTUREADDRESSU:
            if (!inRange(v, addressModes)) return 0;
            if (v != stage0.addressU)
            {
                setStage(0, D3DTSS_ADDRESSU, v);
                stage0.addressU = v;
            }
            return 1;
        case rwRENDERSTATETEXTUREADDRESSV:
            if (!inRange(v, addressModes)) return 0;
            if (v != stage0.addressV)
            {
                setStage(0, D3DTSS_ADDRESSV, v);
                stage0.addressV = v;
            }
            return 1;
        // Nothing is stored or sent: asking for perspective correction succeeds, asking to turn it
        // off returns 0.
        case rwRENDERSTATETEXTUREPERSPECTIVE:
            return v != 0 ? 1 : 0;
        case rwRENDERSTATEZTESTENABLE:
        {
            const RwUInt32 on = v ? 1 : 0;
            if (on == mirror.zTest) return 1;
            mirror.zTest = on;
            setZTest(on);
            return 1;
        }
        case rwRENDERSTATESHADEMODE:
            if (!inRange(v, 2)) return 0;
            if (v != mirror.shade)
            {
                set(D3DRS_SHADEMODE, shadeTable[v]);
                mirror.shade = v;
            }
            return 1;
        case rwRENDERSTATEZWRITEENABLE:
        {
            const RwUInt32 on = v ? 1 : 0;
            if (on == mirror.zWrite) return 1;
            mirror.zWrite = on;
            set(D3DRS_ZWRITEENABLE, on);
            // While the test is on, ZENABLE is 1 anyway. With it off, the depth buffer is needed
            // only for writing, so ZENABLE follows this flag.
            if (!mirror.zTest) set(D3DRS_ZENABLE, on);
            return 1;
        }
        case rwRENDERSTATETEXTUREFILTER:
            if (!inRange(v, 6)) return 0;
            if (v != stage0.filter)
            {
                setFilter(0, v);
                stage0.filter = v;
            }
            return 1;
        case rwRENDERSTATESRCBLEND:
            return RwD3D8SetSrcBlend(v);
        case rwRENDERSTATEDESTBLEND:
            return RwD3D8SetDestBlend(v);
        case rwRENDERSTATEVERTEXALPHAENABLE:
            return RwD3D8SetVertexAlphaEnable(v ? 1 : 0);
        case rwRENDERSTATEBORDERCOLOR:
            if (v != stage0.borderColor)
            {
                setStage(0, D3DTSS_BORDERCOLOR, v);
                stage0.borderColor = v;
            }
            return 1;
        case rwRENDERSTATEFOGENABLE:
        {
            const RwUInt32 on = v ? 1 : 0;
            if (on == mirror.fogEnable) return 1;
            // A device without fog keeps it off and still accepts the request.
            if (on && !hasFog()) return 1;
            set(D3DRS_FOGENABLE, on);
            // Not reached when the device lacks fog, so a later query still reads 0 there.
            mirror.fogEnable = on;
            return 1;
        }
        case rwRENDERSTATEFOGCOLOR:
            return setMirrored(mirror.fogColor, v, D3DRS_FOGCOLOR, 0);
        // There is no early return for an unchanged type: asking for linear fog again picks up the
        // camera's current distances.
        case rwRENDERSTATEFOGTYPE:
        {
            if (!inRange(v, 3)) return 0;
            const RwCamera* camera =
                RwEngineInstancePtr != nullptr ? RwEngineInstancePtr->curCamera : nullptr;
            // Linear fog takes its distances from the camera being updated.
            if (v == 1 && camera == nullptr) return 0;
            setFogModes(v);
            mirror.fogType = v;
            // The distances are copied now, so a later change to the camera needs another request.
            // Direct3D takes them as float bits in an integer; 1.0f travels as 0x3F800000.
            if (v == 1)
            {
                set(D3DRS_FOGSTART, std::bit_cast<RwUInt32>(camera->fogPlane));
                set(D3DRS_FOGEND, std::bit_cast<RwUInt32>(camera->farPlane));
            }
            return 1;
        }
        case rwRENDERSTATEFOGDENSITY:
        {
            // The density comes by address, not by value, so null cannot be read as 0.
            if (value == nullptr) return 0;
            const RwReal density = *static_cast<const RwReal*>(value);
            // Compares bits rather than floats, so a stored NaN equals itself and is not queued
            // again.
            if (std::bit_cast<RwUInt32>(density) != std::bit_cast<RwUInt32>(mirror.fogDensity))
            {
                set(D3DRS_FOGDENSITY, std::bit_cast<RwUInt32>(density));
                mirror.fogDensity = density;
            }
            return 1;
        }
        case rwRENDERSTATECULLMODE:
            return setMirrored(mirror.cull, v, D3DRS_CULLMODE, cullModes);
        case rwRENDERSTATESTENCILENABLE:
            return setMirrored(mirror.stencilEnable, v ? 1 : 0, D3DRS_STENCILENABLE, 0);
        case rwRENDERSTATESTENCILFAIL:
            return setMirrored(mirror.stencilFail, v, D3DRS_STENCILFAIL, stencilOperations);
        case rwRENDERSTATESTENCILZFAIL:
            return setMirrored(mirror.stencilZFail, v, D3DRS_STENCILZFAIL, stencilOperations);
        case rwRENDERSTATESTENCILPASS:
            return setMirrored(mirror.stencilPass, v, D3DRS_STENCILPASS, stencilOperations);
        case rwRENDERSTATESTENCILFUNCTION:
            return setMirrored(mirror.stencilFunction, v, D3DRS_STENCILFUNC, compareFunctions);
        case rwRENDERSTATESTENCILFUNCTIONREF:
            return setMirrored(mirror.stencilRef, v, D3DRS_STENCILREF, 0);
        case rwRENDERSTATESTENCILFUNCTIONMASK:
            return setMirrored(mirror.stencilMask, v, D3DRS_STENCILMASK, 0);
        case rwRENDERSTATESTENCILFUNCTIONWRITEMASK:
            return setMirrored(mirror.stencilWriteMask, v, D3DRS_STENCILWRITEMASK, 0);
        case rwRENDERSTATEALPHATESTFUNCTION:
            if (!inRange(v, compareFunctions)) return 0;
            if (v == mirror.alphaFunction) return 1;
            set(D3DRS_ALPHAFUNC, v);
            mirror.alphaFunction = v;
            // D3DCMP_ALWAYS lets every pixel through, so the test can stay off for it.
            mirror.alphaTestEnable = v != D3DCMP_ALWAYS ? 1 : 0;
            // The requested blend state tells whether alpha is in use at the moment. If it is not,
            // the new flag waits in the mirror until blending is turned on.
            if (pendingValue(D3DRS_ALPHABLENDENABLE) == 1)
                set(D3DRS_ALPHATESTENABLE, mirror.alphaTestEnable);
            return 1;
        case rwRENDERSTATEALPHATESTFUNCTIONREF:
            // Goes straight to the deferred cache with no mirror field, which is why a restore has
            // to save it first.
            return RwD3D8SetRenderState(D3DRS_ALPHAREF, v);
        default:
            // 18, 19 and anything outside 1 to 30.
            return 0;
    }
}

// Answers from the mirror, so it reports engine values even before a flush. Null storage and
// unknown states give 0.
RwBool RwD3D8GetEngineRenderState(RwInt32 state, void* value)
{
    if (value == nullptr) return 0;
    auto* out = static_cast<RwUInt32*>(value);
    const StageRecord& stage0 = mirror.stages[0];
    switch (state)
    {
        // Writes a whole pointer, so the caller's storage must have room for an RwRaster*, not
        // just 32 bits.
        case rwRENDERSTATETEXTURERASTER:
            *static_cast<RwRaster**>(value) = stage0.raster;
            return 1;
        case rwRENDERSTATETEXTUREADDRESS:
            // One number cannot describe two modes: with U = 1 and V = 3 the query stores 0 and
            // fails. The separate U and V queries still work.
            if (stage0.addressU != stage0.addressV)
            {
                *out = 0;
                return 0;
            }
            *out = stage0.addressU;
            return 1;
        case rwRENDERSTATETEXTUREADDRESSU:
            *out = stage0.addressU;
            return 1;
        case rwRENDERSTATETEXTUREADDRESSV:
            *out = stage0.addressV;
            return 1;
        case rwRENDERSTATEZTESTENABLE:
            *out = mirror.zTest;
            return 1;
        case rwRENDERSTATESHADEMODE:
            *out = mirror.shade;
            return 1;
        case rwRENDERSTATEZWRITEENABLE:
            *out = mirror.zWrite;
            return 1;
        case rwRENDERSTATETEXTUREFILTER:
            *out = stage0.filter;
            return 1;
        case rwRENDERSTATESRCBLEND:
            *out = mirror.srcBlend;
            return 1;
        case rwRENDERSTATEDESTBLEND:
            *out = mirror.destBlend;
            return 1;
        case rwRENDERSTATEVERTEXALPHAENABLE:
            *out = mirror.vertexAlpha;
            return 1;
        case rwRENDERSTATEBORDERCOLOR:
            *out = stage0.borderColor;
            return 1;
        case rwRENDERSTATEFOGENABLE:
            *out = mirror.fogEnable;
            return 1;
        case rwRENDERSTATEFOGCOLOR:
            *out = mirror.fogColor;
            return 1;
        case rwRENDERSTATEFOGTYPE:
            *out = mirror.fogType;
            return 1;
        // Stores the float's bits, so the caller can pass the address of an RwReal and read the
        // density from it.
        case rwRENDERSTATEFOGDENSITY:
            *out = std::bit_cast<RwUInt32>(mirror.fogDensity);
            return 1;
        case rwRENDERSTATECULLMODE:
            *out = mirror.cull;
            return 1;
        case rwRENDERSTATESTENCILENABLE:
            *out = mirror.stencilEnable;
            return 1;
        case rwRENDERSTATESTENCILFAIL:
            *out = mirror.stencilFail;
            return 1;
        case rwRENDERSTATESTENCILZFAIL:
            *out = mirror.stencilZFail;
            return 1;
        case rwRENDERSTATESTENCILPASS:
            *out = mirror.stencilPass;
            return 1;
        case rwRENDERSTATESTENCILFUNCTION:
            *out = mirror.stencilFunction;
            return 1;
        case rwRENDERSTATESTENCILFUNCTIONREF:
            *out = mirror.stencilRef;
            return 1;
        case rwRENDERSTATESTENCILFUNCTIONMASK:
            *out = mirror.stencilMask;
            return 1;
        case rwRENDERSTATESTENCILFUNCTIONWRITEMASK:
            *out = mirror.stencilWriteMask;
            return 1;
        case rwRENDERSTATEALPHATESTFUNCTION:
            *out = mirror.alphaFunction;
            return 1;
        // Read from the deferred cache, the only place that holds it.
        case rwRENDERSTATEALPHATESTFUNCTIONREF:
            *out = pendingValue(D3DRS_ALPHAREF);
            return 1;
        default:
            // 5, 18, 19 and anything outside 1 to 30.
            return 0;
    }
}
