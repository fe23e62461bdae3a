/*
 * Draws meshes with material effects on Direct3D 8. RwMaterialEffectsCreatePipelines builds a
 * pipeline for atomics and one for world sectors around a shared render callback, then records in
 * the device state what the hardware can do. The callback sets the lighting and clipping states,
 * walks the meshes and hands each one to a base, environment, bump or dual draw chosen by effect
 * type. Those draws prefer a pixel shader or a single multi-stage pass where the device has it and
 * fall back to blended passes. They share cached render states, so states changed for one pass
 * must not leak into the next mesh.
 */
#include "engine/plugins/rpmatfxd3d8.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpmatfxdual.h"
#include "engine/world/rpclump.h"
#include "engine/world/rplight.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworld.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Hint passed with the scratch allocation in RwMaterialEffectsBuildBumpVertices.
constexpr RwUInt32 flagHint = 0x10120;
// Tested as a whole against the geometry flags, so one or two coordinate sets both count as
// textured.
constexpr RwUInt32 textured = 0x04 | 0x80; // rwGEOMETRYTEXTURED | rwGEOMETRYTEXTURED2
// Set when the vertices carry their own light colours; the render callback then feeds them in as
// the emissive term.
constexpr RwUInt32 prelitFlag = 0x08;
// Forwarded to RwD3D8SetSurfaceProperties to say whether the material colour modulates the
// lighting.
constexpr RwUInt32 modulateFlag = 0x40;

// Pipelines, capability flags and shader handles in one place. It is reset both when the pipelines
// are created and when they are destroyed.
RwMaterialEffectsDeviceState device{};
RwUInt32 bumpBase = 0; // first vertex of the last bump vertices in the dynamic buffer

// Version 1.0 token streams of the six shaders.
constexpr DWORD R = 0, V = 1, C = 2, T = 3;
// Direct3D shader opcodes as plain numbers, so the shaders need no assembler at run time.
constexpr DWORD kMov = 1, kAdd = 2, kMad = 4, kMul = 5, kTex = 66;
constexpr DWORD kRgb = 0x7, kAlpha = 0x8, kAll = 0xf;
constexpr DWORD kAlphaReplicate = 0xff, kComplement = 6;

// Builds a destination token: bit 31 marks a parameter, the register type starts at bit 28, the
// write mask at bit 16 and the register number sits in the low bits. For example dst(T, 1) gives
// 0xb00f0001, and dst(R, 0, kRgb) gives 0x80070000, which leaves alpha untouched.
constexpr DWORD dst(DWORD type, DWORD n, DWORD mask = kAll)
{
    return 0x80000000u | type << 28 | n | mask << 16;
}
// Builds a source token. The swizzle holds two bits per component, so 0xe4 is the plain x, y, z, w
// order and 0xff repeats alpha; the modifier goes in from bit 24. src(T, 0, kAlphaReplicate,
// kComplement) gives 0xb6ff0000, that is 1 - t0.a in all four channels.
constexpr DWORD src(DWORD type, DWORD n, DWORD swizzle = 0xe4, DWORD modifier = 0)
{
    return 0x80000000u | type << 28 | n | swizzle << 16 | modifier << 24;
}
// The high word 0xffff marks a pixel shader and the low word is version 1.0.
constexpr DWORD version = 0xffff0100u;
// A token stream has no length field, so each shader array has to finish with this token.
constexpr DWORD end = 0x0000ffffu;

// Samples stage n into register tn. In version 1.0 these instructions have to stand before the
// arithmetic ones.
#define MATFX_TEX(n) kTex, dst(T, n)
// r0 = (t0 x (1 - t0.a) + t1 x t1.a) x v0: the emboss of the bump texture at
// the first and the shifted coordinates.
#define MATFX_EMBOSS(mask)                                                                         \
    kMul, dst(R, 0), src(T, 0), src(T, 0, kAlphaReplicate, kComplement), kMul, dst(R, 1),          \
        src(T, 1), src(T, 1, kAlphaReplicate), kAdd, dst(R, 0, mask), src(R, 0), src(R, 1), kMul,  \
        dst(R, 0, mask), src(R, 0), src(V, 0)

// The emboss alone, for a bump map with no environment term in the same draw.
const DWORD shaderBump[] = {version, MATFX_TEX(0), MATFX_TEX(1), MATFX_EMBOSS(kAll), end};
// r0 = t0 x v0, then r0.rgb += t1 x t1.a x c0. The last step writes colour only, so the result
// keeps the alpha of base times diffuse and the map cannot change how the surface blends.
const DWORD shaderEnvOverBase[] = {version,
                                   MATFX_TEX(0),
                                   MATFX_TEX(1),
                                   kMul,
                                   dst(R, 0),
                                   src(T, 0),
                                   src(V, 0),
                                   kMul,
                                   dst(R, 1),
                                   src(T, 1),
                                   src(T, 1, kAlphaReplicate),
                                   kMad,
                                   dst(R, 0, kRgb),
                                   src(R, 1),
                                   src(C, 0),
                                   src(R, 0),
                                   end};
// The same sum for a mesh without a base texture: the map moves to stage 0, the diffuse colour
// takes the place of the base, and alpha is copied from the diffuse colour.
const DWORD shaderEnvAlone[] = {version,
                                MATFX_TEX(0),
                                kMul,
                                dst(R, 1),
                                src(T, 0),
                                src(T, 0, kAlphaReplicate),
                                kMad,
                                dst(R, 0, kRgb),
                                src(R, 1),
                                src(C, 0),
                                src(V, 0),
                                kMov,
                                dst(R, 0, kAlpha),
                                src(V, 0),
                                end};
// The emboss uses stages 0 and 1, so the environment map sits on stage 2; its colour, weighed by
// its own alpha and by c0, is added to rgb only.
const DWORD shaderBumpEnv[] = {version,      MATFX_TEX(0),       MATFX_TEX(1),
                               MATFX_TEX(2), MATFX_EMBOSS(kAll), kMul,
                               dst(R, 1),    src(T, 2),          src(T, 2, kAlphaReplicate),
                               kMad,         dst(R, 0, kRgb),    src(R, 1),
                               src(C, 0),    src(R, 0),          end};
// With the frame-buffer alpha switch the result's alpha is the bump texture's
// at the first coordinates, and it weighs the environment term.
const DWORD shaderBumpEnvAlpha[] = {version,
                                    MATFX_TEX(0),
                                    MATFX_TEX(1),
                                    MATFX_TEX(2),
                                    MATFX_EMBOSS(kRgb),
                                    kMov,
                                    dst(R, 0, kAlpha),
                                    src(T, 0),
                                    kMul,
                                    dst(R, 1),
                                    src(T, 2),
                                    src(T, 2, kAlphaReplicate),
                                    kMul,
                                    dst(R, 1),
                                    src(R, 1),
                                    src(R, 0, kAlphaReplicate),
                                    kMad,
                                    dst(R, 0, kRgb),
                                    src(R, 1),
                                    src(C, 0),
                                    src(R, 0),
                                    end};
// Like the shader before it, but without the multiply by the map's own alpha; it is picked for
// environment maps that have none.
const DWORD shaderBumpEnvNoAlpha[] = {version,
                                      MATFX_TEX(0),
                                      MATFX_TEX(1),
                                      MATFX_TEX(2),
                                      MATFX_EMBOSS(kRgb),
                                      kMov,
                                      dst(R, 0, kAlpha),
                                      src(T, 0),
                                      kMul,
                                      dst(R, 1),
                                      src(T, 2),
                                      src(R, 0, kAlphaReplicate),
                                      kMad,
                                      dst(R, 0, kRgb),
                                      src(R, 1),
                                      src(C, 0),
                                      src(R, 0),
                                      end};
#undef MATFX_TEX
#undef MATFX_EMBOSS

// The order is a contract: the draws address device.pixelShaders by these fixed positions, such as
// 1 for the map over a base and 3 for bump with environment.
const DWORD* const shaderCode[6] = {shaderBump,    shaderEnvOverBase,  shaderEnvAlone,
                                    shaderBumpEnv, shaderBumpEnvAlpha, shaderBumpEnvNoAlpha};

// Makes a pipeline with the single node def and installs render as its callback. Answers null when
// a step of the construction fails.
RwPipeline* makePipeline(RwNodeDefinition* def, RwD3D8RenderCallback render)
{
    RwPipeline* pipeline = RwPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    pipeline->pluginId = rwID_MATERIALEFFECTSPLUGIN;
    if (RwPipelineLock(pipeline) == nullptr ||
        RwPipelineAddFragment(pipeline, nullptr, def, nullptr) == nullptr ||
        RwPipelineUnlock(pipeline) == nullptr)
    {
        // A half-built pipeline is destroyed here, so the caller has nothing to free after a null
        // answer.
        RwPipelineDestroy(pipeline);
        return nullptr;
    }
    // The callback belongs to the node inside this pipeline and not to the shared definition, so
    // the node has to be looked up by name first.
    if (RwPipelineNode* node = RwPipelineFindNamedNode(pipeline, def->name, nullptr, nullptr))
        RwD3D8NodeSetRenderCallback(node, render);
    return pipeline;
}

// Reads a device state through the engine's state calls. v starts at 0, so a read that stores
// nothing answers 0.
RwUInt32 getState(RwUInt32 state)
{
    RwUInt32 v = 0;
    RwD3D8GetRenderState(state, &v);
    return v;
}

// The counterpart for states kept under the engine's own numbering; the passes use it to save the
// blend modes they override.
RwUInt32 engineState(RwRenderState state)
{
    RwUInt32 v = 0;
    RwD3D8GetEngineRenderState(state, &v);
    return v;
}

// count tells the device how many transformed coordinates to use: two for a flat texture, three
// for a cube map.
void setTextureTransform(RwUInt32 stage, const D3DMATRIX& m, RwUInt32 count)
{
    RwD3D8SetTransform(D3DTS_TEXTURE0 + stage, &m);
    RwD3D8SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, count);
}

// Undoes setTextureTransform and any generated coordinates, so that the stage reads its own vertex
// coordinate set again. Without it the next mesh would be drawn with this one's texture matrix.
void resetStage(RwUInt32 stage, bool unbind)
{
    if (unbind) RwD3D8SetTexture(nullptr, stage);
    RwD3D8SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    RwD3D8SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
}

// Sets the colour operation only; callers that care about alpha set the alpha operation
// themselves.
void setOp(RwUInt32 stage, RwUInt32 op, RwUInt32 arg1, RwUInt32 arg2)
{
    RwD3D8SetTextureStageState(stage, D3DTSS_COLOROP, op);
    RwD3D8SetTextureStageState(stage, D3DTSS_COLORARG1, arg1);
    RwD3D8SetTextureStageState(stage, D3DTSS_COLORARG2, arg2);
}

// Direct3D 8 has a single current palette, so RwMaterialEffectsRenderEnvMap uses this to keep two
// different paletted textures out of one pass.
bool isPal8(const RwTexture* t)
{
    return t != nullptr && t->raster != nullptr &&
           (RwRasterGetFormat(t->raster) & rwRASTERFORMATPAL8) != 0;
}

bool hasAlpha(const RwTexture* t)
{
    return t != nullptr && RwD3D8TextureHasAlpha(t);
}

// Finds a slot by its kind tag rather than by position, since the same kind can sit in slot 0 or
// slot 1 depending on the effect type. The tag is also what makes it valid to read the matching
// member of the union. Answers null without a record or a matching slot.
RwMaterialEffectsSlot* slotOfKind(const RwMaterial* material, RwUInt32 kind)
{
    RwMaterialEffects* fx = RwMaterialGetEffects(material);
    if (fx == nullptr) return nullptr;
    for (RwMaterialEffectsSlot& s : fx->slots)
        if (s.kind == kind) return &s;
    return nullptr;
}

// The current camera's frame world matrix, or 0.
const RwMatrix* cameraMatrix()
{
    const RwCamera* camera = RwEngineInstancePtr->curCamera;
    RwFrame* frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    return frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
}

// The blended pass of an environment map over what is drawn: the same
// vertices again, the map added by its alpha and scaled by w.
void envPass(const RwD3D8InstanceRecord* mesh, RwTexture* env, RwFrame* frame, RwUInt32 w,
             RwUInt32 base)
{
    // Replaces the base texture on stage 0; the caller must already have bound the vertex buffer
    // that base refers to.
    RwMaterialEffectsSetEnvMapStage(env, 0, frame);
    RwD3D8SetVertexAlphaEnable(1);
    const RwUInt32 src = engineState(rwRENDERSTATESRCBLEND);
    const RwUInt32 dstBlend = engineState(rwRENDERSTATEDESTBLEND);
    // Frame buffer plus map colour times map alpha: the pass can brighten what is already drawn
    // but never darken it.
    RwD3D8SetSrcBlend(D3DBLEND_SRCALPHA);
    RwD3D8SetDestBlend(D3DBLEND_ONE);
    // Full strength needs no scaling, so the texture is passed straight through and the texture
    // factor is left alone.
    if (w == 0xffffffffu)
    {
        RwD3D8SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        RwD3D8SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    else
    {
        // The factor scales the colour only. Alpha stays the map's own, because the blend
        // multiplies by it afterwards and the coefficient would otherwise count twice.
        RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, w);
        setOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    }
    const RwUInt32 lighting = getState(D3DRS_LIGHTING);
    const RwUInt32 zwrite = getState(D3DRS_ZWRITEENABLE);
    const RwUInt32 fog = getState(D3DRS_FOGENABLE);
    RwUInt32 fogColour = 0;
    // The surface was lit and laid into the depth buffer by the pass before, so this one adds
    // unlit colour and writes no depth.
    RwD3D8SetRenderState(D3DRS_LIGHTING, 0);
    RwD3D8SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // Fog blends towards the fog colour. With the real colour an added pass would put the fog on
    // top a second time; with black the map just fades out with distance.
    if (fog)
    {
        fogColour = getState(D3DRS_FOGCOLOR);
        RwD3D8SetRenderState(D3DRS_FOGCOLOR, 0);
    }
    _rwMaterialEffectsDraw(mesh, base);
    if (fog) RwD3D8SetRenderState(D3DRS_FOGCOLOR, fogColour);
    RwD3D8SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
    RwD3D8SetRenderState(D3DRS_LIGHTING, lighting);
    if (w == 0xffffffffu)
    {
        setOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    else
    {
        RwD3D8SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    // Left off rather than restored: _rwMaterialEffectsSetVertexAlpha looks at the current setting
    // and turns it on again for a mesh that needs it.
    RwD3D8SetVertexAlphaEnable(0);
    RwD3D8SetSrcBlend(src);
    RwD3D8SetDestBlend(dstBlend);
    // Stage 0 returns to the first vertex coordinate set, while the map's texture itself stays
    // bound until the next draw replaces it.
    RwD3D8SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    RwD3D8SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
}

// Asks the driver whether the stage setup as it stands can be drawn in one pass. The cached states
// have to be flushed first, because ValidateDevice judges what the device holds and not what the
// cache holds.
bool validate()
{
    RwD3D8FlushRenderStates();
    IDirect3DDevice8* d = RwD3D8Device.device;
    DWORD passes = 0;
    return d != nullptr && d->ValidateDevice(&passes) == D3D_OK && passes == 1;
}

// A 4x4 as the product a x b.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // Direct3D multiplies row vectors from the left, so the product applies a first and then b.
    D3DMATRIX out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            out.m[i][j] = s;
        }
    return out;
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
// Answers the zero vector for a length that is zero, infinite or NaN. The bump shift computed from
// such a vector becomes zero instead of spreading NaN into the vertices.
RwV3d normalise(const RwV3d& v)
{
    const RwReal l2 = dot(v, v);
    if (!(l2 > 0.0f) || !std::isfinite(l2)) return {0, 0, 0};
    return scale(v, RwMathInvSqrt(l2));
}

// Carries the result of findLight out of the walk over a frame's objects; light stays null when
// the frame has none.
struct FirstLight
{
    RwLight* light;
};
// Callback for RwFrameForAllObjects that records the first object of type 3 as the light. Null
// tells the walk to stop there, the object itself asks for the next one.
RwFrameObject* findLight(RwFrameObject* object, void* data)
{
    if (object->object.type == 3)
    {
        static_cast<FirstLight*>(data)->light = reinterpret_cast<RwLight*>(object);
        return nullptr;
    }
    return object;
}

} // namespace

// Shared helpers -------------------------------------------------------------------------

RwMaterialEffectsDeviceState* _rwMaterialEffectsDeviceState()
{
    // The address stays the same for the life of the program, but creating or destroying the
    // pipelines replaces the contents, so handles copied from it must not be kept across either
    // call.
    return &device;
}

const RwMaterialEffectsDeviceState* _rwMaterialEffectsGetDeviceState()
{
    return &device;
}

// Turns a coefficient into 0 to 255 with rounding. 0.5 gives 127.5 and so 128, 2.0 is held at 255,
// and 0.001 gives 0, which RwMaterialEffectsRenderEnvMap takes as no map at all. The clamp comes
// before the cast because converting an out-of-range float to a byte is undefined.
RwUInt8 _rwMaterialEffectsCoefficientByte(RwReal coefficient)
{
    RwReal scaled = coefficient * 255.0f;
    if (!(scaled > 0.0f)) return 0; // NaN and negatives
    if (scaled > 255.0f) scaled = 255.0f;
    return static_cast<RwUInt8>(std::nearbyint(scaled));
}

// Converts an engine matrix for use on two-component texture coordinates. Answers 0 and leaves
// *out unwritten for a null or identity matrix, so the caller must check the answer before using
// it.
RwBool _rwMaterialEffectsUVTransform(const RwMatrix* matrix, D3DMATRIX* out)
{
    if (matrix == nullptr || (matrix->flags & rwMATRIXINTERNALIDENTITY) != 0) return 0;
    *out = D3DMATRIX{};
    out->_11 = matrix->right.x;
    out->_12 = matrix->right.y;
    out->_21 = matrix->up.x;
    out->_22 = matrix->up.y;
    // The translation goes in the third row, not the fourth, because Direct3D extends a coordinate
    // pair from the vertex to (u, v, 1). A pos of (0.25, 0) with identity axes thus turns u = 0.5
    // into 0.75.
    out->_31 = matrix->pos.x;
    out->_32 = matrix->pos.y;
    out->_33 = 1.0f;
    return 1;
}

// Turns blending on when either the vertices or the material are not opaque, and takes the diffuse
// colour from the vertices in that case. The state is set only when it differs from the current
// one.
void _rwMaterialEffectsSetVertexAlpha(const RwD3D8InstanceRecord* mesh)
{
    const bool alpha =
        mesh->vertexAlpha != 0 || (mesh->material != nullptr && mesh->material->color.alpha != 255);
    if (alpha != (RwD3D8GetVertexAlphaEnable() != 0)) RwD3D8SetVertexAlphaEnable(alpha ? 1 : 0);
    RwD3D8SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, alpha ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
}

// Draws the mesh from whatever vertex buffer is bound. base is the number of its first vertex
// there: mesh->baseIndex for the mesh's own buffer, bumpBase for the bump copy. Indices stay
// relative to the mesh, so the same index buffer serves both.
void _rwMaterialEffectsDraw(const RwD3D8InstanceRecord* mesh, RwUInt32 base)
{
    if (mesh->indexBuffer != nullptr)
    {
        RwD3D8SetIndices(mesh->indexBuffer, base);
        RwD3D8DrawIndexedPrimitive(mesh->primType, 0, mesh->numVertices, 0, mesh->numIndices);
    }
    else if (mesh->numVertices > 0)
        RwD3D8DrawPrimitive(mesh->primType, base, mesh->numVertices);
}

// Pipelines -------------------------------------------------------------------------------

RwBool RwMaterialEffectsCreatePipelines()
{
    // Starts from zeros. Pipelines and shaders of an earlier call have to be destroyed first, or
    // their handles are lost here.
    device = RwMaterialEffectsDeviceState{};
    device.atomicPipeline = makePipeline(RwD3D8GetAtomicNode(), RwMaterialEffectsRenderCallback);
    device.worldSectorPipeline =
        makePipeline(RwD3D8GetWorldSectorNode(), RwMaterialEffectsRenderCallback);
    const D3DCAPS8* caps = RwD3D8GetCaps();
    device.blendStages = caps->MaxTextureBlendStages;
    // With a single blend stage these flags stay 0, which steers the environment draw away from
    // its one-pass fixed-function paths.
    if (device.blendStages >= 2)
    {
        device.twoTextures = caps->MaxSimultaneousTextures >= 2;
        device.multiplyAdd = (caps->TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD) != 0;
        device.modulate2x = (caps->TextureOpCaps & D3DTEXOPCAPS_MODULATE2X) != 0;
        // The capability bits do not settle whether an add on the second stage works in one pass,
        // so the question is left pending until a real draw can ask the driver.
        device.addValidationPending = 1;
        device.modulate2xValidationPending = 1;
    }
    // The mask strips the 0xffff marker from the version, leaving for example 0x0101 for version
    // 1.1. A shader that cannot be created is stored as 0, the value the draws test before
    // choosing a shader path.
    if (RwD3D8Device.device != nullptr && (caps->PixelShaderVersion & 0xffff) >= 0x0100)
    {
        for (int i = 0; i < 6; ++i)
            if (!RwD3D8CreatePixelShader(shaderCode[i], &device.pixelShaders[i]))
                device.pixelShaders[i] = 0;
    }
    // Missing shaders are not an error, since the draws have fixed-function paths to fall back on.
    return 1;
}

// Releases what RwMaterialEffectsCreatePipelines made. Objects that still point at one of the
// pipelines must not be drawn afterwards.
RwBool RwMaterialEffectsDestroyPipelines()
{
    if (device.atomicPipeline != nullptr) RwPipelineDestroy(device.atomicPipeline);
    if (device.worldSectorPipeline != nullptr) RwPipelineDestroy(device.worldSectorPipeline);
    for (RwUInt32& shader : device.pixelShaders)
    {
        // Shader handles can be deleted only through a live device; without one they are just
        // forgotten.
        if (shader != 0 && RwD3D8Device.device != nullptr) RwD3D8DeletePixelShader(shader);
        shader = 0;
    }
    device = RwMaterialEffectsDeviceState{};
    return 1;
}

RwAtomic* RwAtomicSetMaterialEffectsPipeline(RwAtomic* atomic)
{
    if (atomic == nullptr) return nullptr;
    RwAtomicSetPipeline(atomic, device.atomicPipeline);
    return atomic;
}

RwWorldSector* RwWorldSectorSetMaterialEffectsPipeline(RwWorldSector* sector)
{
    if (sector == nullptr) return nullptr;
    // The sector stores the bare pointer, which is null if the pipelines have not been created
    // yet.
    sector->pipeline = device.worldSectorPipeline;
    return sector;
}

// Type 1 selects the atomic pipeline and type 2 the world-sector one; other values answer null.
RwPipeline* RwMaterialEffectsGetPipeline(RwInt32 type)
{
    return type == 1 ? device.atomicPipeline : type == 2 ? device.worldSectorPipeline : nullptr;
}

// Render callback --------------------------------------------------------------------------

void RwMaterialEffectsRenderCallback(RwResourceEntry* entry, void* object, RwUInt8 type,
                                     RwUInt32 flags)
{
    // Called once per instanced object: states common to its meshes are set first, then each mesh
    // is dispatched by the type of its material's effect.
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    const bool prelit = (flags & prelitFlag) != 0;
    // Prelit colours go in as the emissive term, so they add to the dynamic lights instead of
    // being scaled by them.
    RwD3D8SetRenderState(D3DRS_COLORVERTEX, prelit ? 1 : 0);
    RwD3D8SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);

    const RwCamera* camera = RwEngineInstancePtr->curCamera;
    // Stays 0 without a camera, which keeps clipping switched on. It is turned off only when the
    // bounds lie wholly inside the frustum, since triangles crossing the edge still need it.
    RwBool inside = 0;
    if (camera != nullptr)
    {
        if (type == rwD3D8OBJECTATOMIC)
            inside = RwD3D8CameraIsSphereFullyInsideFrustum(
                camera, RwAtomicGetWorldBoundingSphere(static_cast<RwAtomic*>(object)));
        else
            inside = RwD3D8CameraIsBBoxFullyInsideFrustum(
                camera, &static_cast<RwWorldSector*>(object)->tightBoundingBox);
    }
    RwD3D8SetRenderState(D3DRS_CLIPPING, inside ? 0 : 1);

    const RwUInt32 lighting = getState(D3DRS_LIGHTING);
    // With neither lights nor prelit colours the object can only be black, so effects are skipped
    // and the meshes are drawn with a constant opaque black from the texture factor.
    if (!lighting && !prelit)
    {
        RwD3D8SetTexture(nullptr, 0);
        RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, 0xff000000u);
        RwD3D8SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        RwD3D8SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        for (RwUInt32 i = 0; i < data->numMeshes; ++i)
            if (records[i].vertexBuffer != nullptr && records[i].material != nullptr)
                RwMaterialEffectsRenderPlain(&records[i]);
        // Diffuse is the second argument other draws expect; left on the texture factor, their
        // colour would come from the constant.
        RwD3D8SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        return;
    }

    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
    {
        const RwD3D8InstanceRecord* mesh = &records[i];
        RwMaterial* material = mesh->material;
        // The draws below dereference mesh->material without a test of their own, so this check
        // has to stay ahead of them.
        if (mesh->vertexBuffer == nullptr || material == nullptr) continue;
        if (lighting)
            RwD3D8SetSurfaceProperties(&material->color, &material->surfaceProperties,
                                       (flags & modulateFlag) != 0);
        RwTexture* base = material->texture;
        const RwMaterialEffects* fx = RwMaterialGetEffects(material);
        // A material without a record is treated as having no effect. The cases read fixed union
        // members, so they rely on the slots having been laid out to match the type.
        switch (fx != nullptr ? fx->type : rwMATFXEFFECTNULL)
        {
            case rwMATFXEFFECTBUMPMAP:
                RwMaterialEffectsRenderBumpMap(mesh, flags, base, fx->slots[0].bumpMap.bumpTexture,
                                               nullptr);
                break;
            case rwMATFXEFFECTENVMAP:
                RwMaterialEffectsRenderEnvMap(mesh, flags, 0, base, fx->slots[0].envMap.texture);
                break;
            // The bump map sits in slot 0 and the environment map in slot 1.
            case rwMATFXEFFECTBUMPENVMAP:
                RwMaterialEffectsRenderBumpMap(mesh, flags, base, fx->slots[0].bumpMap.bumpTexture,
                                               fx->slots[1].envMap.texture);
                break;
            case rwMATFXEFFECTDUAL:
                RwMaterialEffectsRenderDualTexture(mesh, flags, base, fx->slots[0].dual.texture);
                break;
            // Here slot 0 belongs to the coordinate matrices, so the second texture is found in
            // slot 1.
            case rwMATFXEFFECTDUALUVTRANSFORM:
                RwMaterialEffectsRenderDualTexture(mesh, flags, base, fx->slots[1].dual.texture);
                break;
            // Also takes the plain coordinate transform, which RwMaterialEffectsRenderBase applies
            // itself, and types above 6, which have no slots.
            default:
                RwMaterialEffectsRenderBase(mesh, flags, base);
                break;
        }
    }
}

// Base pass --------------------------------------------------------------------------------

void RwMaterialEffectsRenderBase(const RwD3D8InstanceRecord* mesh, RwUInt32 flags,
                                 RwTexture* baseTexture)
{
    // Geometry without coordinates is drawn untextured even if its material has a texture; the
    // stage then selects the diffuse colour alone.
    RwTexture* base = (flags & textured) ? baseTexture : nullptr;
    RwD3D8SetTexture(base, 0);
    // Stage 0 from a known setup, whatever an earlier pass left on the same raster.
    setOp(0, base != nullptr ? D3DTOP_MODULATE : D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    bool transformed = false;
    // Tests the type and not just the slot, because the dual type with matrices carries a
    // transform slot too.
    if (RwMaterialGetEffectType(mesh->material) == rwMATFXEFFECTUVTRANSFORM)
    {
        const RwMaterialEffectsSlot* uv = slotOfKind(mesh->material, rwMATFXSLOTUVTRANSFORM);
        D3DMATRIX m;
        if (uv != nullptr && _rwMaterialEffectsUVTransform(uv->uvTransform.baseTransform, &m))
        {
            setTextureTransform(0, m, D3DTTFF_COUNT2);
            transformed = true;
        }
    }
    _rwMaterialEffectsSetVertexAlpha(mesh);
    RwD3D8SetPixelShader(0);
    RwD3D8SetVertexShader(mesh->vertexShader);
    RwD3D8SetStreamSource(0, mesh->vertexBuffer, mesh->stride);
    _rwMaterialEffectsDraw(mesh, mesh->baseIndex);
    // Switching the flag off is enough: the matrix stays on the device but is ignored until a
    // later draw enables it.
    if (transformed) RwD3D8SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// Draws with the stage setup the render callback has prepared. It touches neither texture nor
// colour operation, which is what keeps the constant black in force.
void RwMaterialEffectsRenderPlain(const RwD3D8InstanceRecord* mesh)
{
    _rwMaterialEffectsSetVertexAlpha(mesh);
    RwD3D8SetPixelShader(0);
    RwD3D8SetVertexShader(mesh->vertexShader);
    RwD3D8SetStreamSource(0, mesh->vertexBuffer, mesh->stride);
    _rwMaterialEffectsDraw(mesh, mesh->baseIndex);
}

// Environment map --------------------------------------------------------------------------

void RwMaterialEffectsSetEnvMapStage(RwTexture* texture, RwUInt32 stage, RwFrame* frame)
{
    RwD3D8SetTexture(texture, stage);
    const RwMatrix* cam = cameraMatrix();
    // The raster extension must be attached before its cube-map mark can be read, hence the offset
    // test ahead of the call.
    if (texture != nullptr && texture->raster != nullptr && RwD3D8RasterExtOffset >= 0 &&
        RwD3D8RasterIsCubeMap(texture->raster))
    {
        // Cube maps are looked up by direction, so the reflection vector is turned from camera
        // space to world space using the camera's axes as rows. The x row is negated because the
        // engine's right vector runs against Direct3D's camera-space x. The frame argument plays
        // no part here.
        D3DMATRIX m{};
        if (cam != nullptr)
        {
            m._11 = -cam->right.x;
            m._12 = -cam->right.y;
            m._13 = -cam->right.z;
            m._21 = cam->up.x;
            m._22 = cam->up.y;
            m._23 = cam->up.z;
            m._31 = cam->at.x;
            m._32 = cam->at.y;
            m._33 = cam->at.z;
        }
        else
            m._11 = m._22 = m._33 = 1.0f;
        m._44 = 1.0f;
        RwD3D8SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX,
                                   D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        setTextureTransform(stage, m, D3DTTFF_COUNT3);
        return;
    }
    // Maps a normal's x and y from -1..1 to 0..1 with v pointing down. A normal facing straight
    // up, (0, 1, 0), lands at u = 0.5, v = 0, and one facing the viewer lands in the middle. The
    // offset is in the fourth row because generated coordinates have 1 as their fourth component.
    D3DMATRIX s{};
    s._11 = 0.5f;
    s._22 = -0.5f;
    s._33 = 1.0f;
    s._41 = 0.5f;
    s._42 = 0.5f;
    D3DMATRIX m = s;
    // With a frame the map turns with it; without one, or without a camera, it stays fixed to the
    // view.
    if (frame != nullptr && cam != nullptr)
    {
        RwMatrix inverse, product;
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(frame));
        RwMatrixMultiply(&product, &inverse, cam);
        D3DMATRIX r{};
        // Only the axes are taken over. Copying the position as well would make the map slide as
        // the frame or camera moves.
        r._11 = -product.right.x;
        r._12 = -product.right.y;
        r._13 = -product.right.z;
        r._21 = product.up.x;
        r._22 = product.up.y;
        r._23 = product.up.z;
        r._31 = product.at.x;
        r._32 = product.at.y;
        r._33 = product.at.z;
        r._44 = 1.0f;
        // Rotation first, then the change to texture range; the other order would rotate
        // coordinates already shifted to 0..1.
        m = multiply(r, s);
    }
    RwD3D8SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    setTextureTransform(stage, m, D3DTTFF_COUNT2);
}

// Adds an environment map to a mesh. With slot index 0 it draws the base as well; with 1 it
// follows a bump draw and adds only the map. The path depends on translucency, palettes, the map's
// alpha and the device.
void RwMaterialEffectsRenderEnvMap(const RwD3D8InstanceRecord* mesh, RwUInt32 flags,
                                   RwInt32 slotIndex, RwTexture* baseTexture, RwTexture* env)
{
    const RwMaterialEffects* fx = RwMaterialGetEffects(mesh->material);
    // A wrong index or a slot of another kind counts as no slot. The coefficient is then 0 and the
    // draw ends at the early return below.
    const RwMaterialEffectsSlot* slot = fx != nullptr && slotIndex >= 0 && slotIndex < 2 &&
                                                fx->slots[slotIndex].kind == rwMATFXSLOTENVMAP
                                            ? &fx->slots[slotIndex]
                                            : nullptr;
    const RwReal coefficient = slot != nullptr ? slot->envMap.coefficient : 0.0f;
    RwFrame* frame = slot != nullptr ? slot->envMap.frame : nullptr;
    const bool frameBufferAlpha = slot != nullptr && slot->envMap.frameBufferAlpha != 0;
    const RwUInt32 c = _rwMaterialEffectsCoefficientByte(coefficient);
    // Copies the byte into all four channels: a coefficient of 0.5 gives 128 and so 0x80808080.
    const RwUInt32 w = c * 0x01010101u;
    RwTexture* base = (flags & textured) ? baseTexture : nullptr;

    // Nothing to add. The base still has to be drawn for slot 0, but after a bump map the surface
    // is already there.
    if (c == 0 || env == nullptr)
    {
        if (slotIndex == 0) RwMaterialEffectsRenderBase(mesh, flags, baseTexture);
        return;
    }
    _rwMaterialEffectsSetVertexAlpha(mesh);
    if (slotIndex == 1)
    {
        // After a bump map: the same (bump) vertices again, as bound.
        envPass(mesh, env, frame, c == 255 ? 0xffffffffu : w, bumpBase);
        return;
    }

    enum class Path
    {
        twoPasses,
        stageOne,  // base on stage 0, the map added on stage 1
        stageZero, // no base: the map added on stage 0
        shader,
    };
    Path path = Path::twoPasses;
    // In a single pass the surface's alpha would also fade the added map. A separate pass keeps
    // the reflection at full strength, as on glass.
    const bool translucent =
        mesh->vertexAlpha != 0 || mesh->material->color.alpha != 255 || hasAlpha(base);
    // Tried in order. Two different palettes cannot be active together, and a translucent surface
    // without the frame-buffer switch needs its own pass. A map with alpha needs the shader to
    // weigh it. What remains can use the stages if the device has multiply-add, or at full
    // strength a plain add. An opaque mesh at 0.5 without multiply-add therefore takes two passes,
    // while at 1.0 it may try stageOne.
    if (base != nullptr && isPal8(base) && isPal8(env) && base != env)
        path = Path::twoPasses;
    else if (!frameBufferAlpha && translucent)
        path = Path::twoPasses;
    else if (hasAlpha(env))
        path = device.pixelShaders[1] != 0 ? Path::shader : Path::twoPasses;
    else if (device.multiplyAdd ||
             (c == 255 && (base == nullptr || device.addValidated || device.addValidationPending)))
        path = (base != nullptr || c != 255) ? Path::stageOne : Path::stageZero;

    RwD3D8SetVertexShader(mesh->vertexShader);
    RwD3D8SetStreamSource(0, mesh->vertexBuffer, mesh->stride);
    switch (path)
    {
        case Path::stageOne:
        {
            RwD3D8SetPixelShader(0);
            RwD3D8SetTexture(base, 0);
            RwMaterialEffectsSetEnvMapStage(env, 1, frame);
            if (c == 255)
            {
                setOp(1, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
                // Runs on the first full-strength draw on this path, once both textures and the
                // add are set up, since the driver can judge only a complete setup. The answer is
                // remembered and not asked for again.
                if (device.addValidationPending)
                {
                    device.addValidated = validate() ? 1 : 0;
                    device.addValidationPending = 0;
                }
                // Stage 1 has to be cleared before the base pass, or the map would be drawn there
                // too. Later meshes go straight to two passes, because the pending flag is now
                // off.
                if (!device.addValidated && !device.multiplyAdd)
                {
                    // The device cannot add in one pass: two passes from now on.
                    resetStage(1, true);
                    RwMaterialEffectsRenderBase(mesh, flags, baseTexture);
                    envPass(mesh, env, frame, 0xffffffffu, mesh->baseIndex);
                    return;
                }
                // The plain add was refused but multiply-add exists: with a white factor, current
                // + map x 1 gives the same sum.
                if (!device.addValidated)
                {
                    RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, 0xffffffffu);
                    RwD3D8SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
                    RwD3D8SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
                    RwD3D8SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
                }
            }
            else
            {
                // Multiply-add computes argument 0 + argument 1 x argument 2, so with 0x80808080
                // the result is the base plus about 0.502 of the map.
                RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, w);
                RwD3D8SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
                RwD3D8SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
                RwD3D8SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                RwD3D8SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            }
            _rwMaterialEffectsDraw(mesh, mesh->baseIndex);
            resetStage(1, true);
            return;
        }
        // No base and full strength: the map is added to the diffuse colour directly, which leaves
        // the second stage unused.
        case Path::stageZero:
            RwD3D8SetPixelShader(0);
            RwMaterialEffectsSetEnvMapStage(env, 0, frame);
            setOp(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            _rwMaterialEffectsDraw(mesh, mesh->baseIndex);
            resetStage(0, true);
            return;
        case Path::shader:
        {
            // The shaders take the coefficient itself, not the rounded byte, repeated in each
            // channel because they multiply whole registers by c0.
            const float c0[4] = {coefficient, coefficient, coefficient, coefficient};
            RwD3D8SetPixelShaderConstant(0, c0, 1);
            if (base != nullptr)
            {
                RwD3D8SetTexture(base, 0);
                RwMaterialEffectsSetEnvMapStage(env, 1, frame);
                RwD3D8SetPixelShader(device.pixelShaders[1]);
                _rwMaterialEffectsDraw(mesh, mesh->baseIndex);
                resetStage(1, true);
            }
            else
            {
                RwMaterialEffectsSetEnvMapStage(env, 0, frame);
                RwD3D8SetPixelShader(device.pixelShaders[2]);
                _rwMaterialEffectsDraw(mesh, mesh->baseIndex);
                resetStage(0, true);
            }
            // Back to the fixed-function stages; a bound pixel shader would override the stage
            // setup of later draws.
            RwD3D8SetPixelShader(0);
            return;
        }
        // Both passes use the same vertices and start index, so their depths match and the map
        // lands exactly on the base.
        case Path::twoPasses:
            RwMaterialEffectsRenderBase(mesh, flags, baseTexture);
            envPass(mesh, env, frame, c == 255 ? 0xffffffffu : w, mesh->baseIndex);
            return;
    }
}

// Bump map --------------------------------------------------------------------------------

void RwMaterialEffectsRenderBumpMap(const RwD3D8InstanceRecord* mesh, RwUInt32 flags,
                                    RwTexture* baseTexture, RwTexture* bumpTexture, RwTexture* env)
{
    RwTexture* base = (flags & textured) ? baseTexture : nullptr;
    RwTexture* bump = bumpTexture;
    // A base texture with alpha can serve as its own height map. Without one there is nothing to
    // emboss and the mesh gets a plain base draw.
    if (bump == nullptr)
    {
        if (base != nullptr && hasAlpha(base))
            bump = base;
        else
        {
            RwMaterialEffectsRenderBase(mesh, flags, baseTexture);
            return;
        }
    }
    IDirect3DVertexBuffer8* buffer = nullptr;
    void* vertices = nullptr;
    RwUInt32 first = 0;
    if (mesh->numVertices == 0 ||
        !RwD3D8DynamicVertexBufferLock(rwMATFXBUMPSTRIDE, mesh->numVertices, &buffer, &vertices,
                                       &first))
        return;
    // The buffer is unlocked before the answer is looked at, so a failed build does not leave it
    // locked.
    const RwBool built = RwMaterialEffectsBuildBumpVertices(mesh, vertices);
    RwD3D8DynamicVertexBufferUnlock(buffer);
    if (!built) return;
    // Remembered for the slot 1 environment pass, which draws these same vertices again.
    bumpBase = first;

    const RwMaterialEffects* fx = RwMaterialGetEffects(mesh->material);
    const RwMaterialEffectsSlot* envSlot =
        fx != nullptr && fx->slots[1].kind == rwMATFXSLOTENVMAP ? &fx->slots[1] : nullptr;

    RwD3D8SetTexture(bump, 0);
    RwD3D8SetVertexShader(rwMATFXBUMPFVF);
    RwD3D8SetStreamSource(0, buffer, rwMATFXBUMPSTRIDE);
    if (device.pixelShaders[0] == 0 && (env == nullptr || device.pixelShaders[3] == 0))
    {
        // Two-pass emboss: the texture darkened by its height, then the
        // height at the shifted coordinates added.
        RwD3D8SetPixelShader(0);
        RwD3D8SetVertexAlphaEnable(1);
        const RwUInt32 alphaTest = getState(D3DRS_ALPHATESTENABLE);
        // In the first pass a height of 0 means full brightness, so an alpha test would throw away
        // the very pixels that should be drawn unchanged.
        RwD3D8SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        setOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        RwD3D8SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        RwD3D8SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        const RwUInt32 src = engineState(rwRENDERSTATESRCBLEND);
        const RwUInt32 dstBlend = engineState(rwRENDERSTATEDESTBLEND);
        // Source colour times (1 - height), replacing what is there; the second pass then adds
        // colour times the shifted height. Equal heights of 0.5 give 0.5 + 0.5, the texture
        // unchanged, while 0.8 here and 0.6 at the shifted place give 0.2 + 0.6, a darker slope.
        RwD3D8SetSrcBlend(D3DBLEND_INVSRCALPHA);
        RwD3D8SetDestBlend(D3DBLEND_ZERO);
        _rwMaterialEffectsDraw(mesh, first);
        RwD3D8SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        RwD3D8SetSrcBlend(D3DBLEND_SRCALPHA);
        RwD3D8SetDestBlend(D3DBLEND_ONE);
        const RwUInt32 zwrite = getState(D3DRS_ZWRITEENABLE);
        RwD3D8SetRenderState(D3DRS_ZWRITEENABLE, 0);
        // The second coordinate set holds the position shifted towards or away from the light.
        RwD3D8SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
        _rwMaterialEffectsDraw(mesh, first);
        RwD3D8SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        RwD3D8SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
        // The alpha test the second pass needed is not left on for later draws.
        RwD3D8SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
        RwD3D8SetVertexAlphaEnable(0);
        RwD3D8SetSrcBlend(src);
        RwD3D8SetDestBlend(dstBlend);
    }
    else
    {
        RwD3D8SetVertexAlphaEnable(0);
        // The same texture goes on stages 0 and 1, read at the original and at the shifted
        // coordinates, so the shader can do both halves of the emboss at once.
        RwD3D8SetTexture(bump, 1);
        RwD3D8SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        RwD3D8SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        const RwUInt32 blend = getState(D3DRS_ALPHABLENDENABLE);
        const RwUInt32 alphaTest = getState(D3DRS_ALPHATESTENABLE);
        // The shader's colour is final. Its alpha comes from height values, so blending or alpha
        // testing by it would cut holes in the surface.
        RwD3D8SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        RwD3D8SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        const RwReal coefficient = envSlot != nullptr ? envSlot->envMap.coefficient : 0.0f;
        if (env == nullptr || device.pixelShaders[3] == 0 ||
            _rwMaterialEffectsCoefficientByte(coefficient) == 0)
        {
            RwD3D8SetPixelShader(device.pixelShaders[0]);
            _rwMaterialEffectsDraw(mesh, first);
        }
        else
        {
            RwMaterialEffectsSetEnvMapStage(env, 2, envSlot->envMap.frame);
            RwUInt32 shader = device.pixelShaders[3];
            // The frame-buffer switch selects the shaders that output the bump texture's alpha;
            // which of the two depends on whether the map has an alpha to weigh it by. If that
            // shader was not created, the plain bump and environment one is used.
            if (envSlot->envMap.frameBufferAlpha)
                shader = hasAlpha(env) ? device.pixelShaders[4] : device.pixelShaders[5];
            if (shader == 0) shader = device.pixelShaders[3];
            RwD3D8SetPixelShader(shader);
            const float c0[4] = {coefficient, coefficient, coefficient, coefficient};
            RwD3D8SetPixelShaderConstant(0, c0, 1);
            _rwMaterialEffectsDraw(mesh, first);
            resetStage(2, true);
        }
        RwD3D8SetPixelShader(0);
        RwD3D8SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
        RwD3D8SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
        resetStage(1, true);
    }
    // Without the combined shader the map has not been drawn yet, so it follows as a blended pass
    // over the bump vertices.
    if (env != nullptr && device.pixelShaders[3] == 0)
        RwMaterialEffectsRenderEnvMap(mesh, flags, 1, baseTexture, env);
}

// Copies the mesh's vertices into out with a second coordinate set shifted by the light's
// direction along the surface. Answers 0 when the format is unsuitable or a buffer cannot be read.
// out must have room for numVertices entries of rwMATFXBUMPSTRIDE bytes, laid out as position,
// normal, colour and two coordinate pairs.
RwBool RwMaterialEffectsBuildBumpVertices(const RwD3D8InstanceRecord* mesh, void* out)
{
    const RwUInt32 count = mesh->numVertices;
    const RwUInt32 fvf = mesh->vertexShader;
    const bool normals = (fvf & D3DFVF_NORMAL) != 0;
    const bool diffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    const bool uvs = ((fvf & D3DFVF_TEXCOUNT_MASK) >> 8) >= 1;
    const RwUInt32 normalOffset = 12;
    // Offsets follow the fixed order of a flexible vertex format. With normal and colour the
    // coordinates start at 28 and a vertex needs 36 bytes; with neither they start at 12 and it
    // needs 20.
    const RwUInt32 diffuseOffset = normals ? 24 : 12;
    const RwUInt32 uvOffset = diffuseOffset + (diffuse ? 4 : 0);
    const RwUInt32 needed = uvOffset + (uvs ? 8 : 0);
    // An odd value is a vertex shader handle rather than a format code, and a position other than
    // plain XYZ would move the offsets above.
    if ((fvf & 1) != 0 || (fvf & 0xe) != D3DFVF_XYZ || mesh->stride < needed ||
        mesh->vertexBuffer == nullptr || count == 0)
        return 0;
    // Worked out in 64 bits because Lock takes 32-bit sizes: a start vertex of 100,000,000 at 44
    // bytes is 4,400,000,000, which would wrap to a wrong but plausible offset.
    const std::uint64_t bytes = std::uint64_t(count) * mesh->stride;
    const std::uint64_t from = std::uint64_t(mesh->baseIndex) * mesh->stride;
    if (bytes > 0xffffffffu || from > 0xffffffffu) return 0;
    BYTE* in = nullptr;
    // Locks just this mesh's range, so index 0 below is its first vertex and not the first of the
    // shared buffer.
    if (mesh->vertexBuffer->Lock(static_cast<UINT>(from), static_cast<UINT>(bytes), &in,
                                 D3DLOCK_READONLY) != D3D_OK)
        return 0;

    struct Source
    {
        RwV3d p, n;
        RwUInt32 colour;
        RwReal u, v;
    };
    // Copies by memcpy since the fields are read from raw bytes. Missing parts get defaults: a
    // zero normal, white, and coordinates of 0.
    auto read = [&](RwUInt32 i)
    {
        const BYTE* b = in + std::size_t(i) * mesh->stride;
        Source s{};
        std::memcpy(&s.p, b, 12);
        if (normals) std::memcpy(&s.n, b + normalOffset, 12);
        s.colour = 0xffffffffu;
        if (diffuse) std::memcpy(&s.colour, b + diffuseOffset, 4);
        if (uvs)
        {
            std::memcpy(&s.u, b + uvOffset, 4);
            std::memcpy(&s.v, b + uvOffset + 4, 4);
        }
        return s;
    };
    auto write = [&](RwUInt32 i, const Source& s, RwReal du, RwReal dv)
    {
        BYTE* o = static_cast<BYTE*>(out) + std::size_t(i) * rwMATFXBUMPSTRIDE;
        const RwReal uv2[4] = {s.u, s.v, s.u - du, s.v - dv};
        std::memcpy(o, &s.p, 12);
        std::memcpy(o + 12, &s.n, 12);
        std::memcpy(o + 24, &s.colour, 4);
        std::memcpy(o + 28, uv2, 16);
    };
    // Every vertex first gets itself unshifted, so one no triangle reaches
    // is still defined.
    for (RwUInt32 i = 0; i < count; ++i)
        write(i, read(i), 0, 0);

    // The light, in the object's space.
    const RwMaterialEffectsSlot* slot = slotOfKind(mesh->material, rwMATFXSLOTBUMPMAP);
    // Falls back to the current camera's frame, so a bump map without a light of its own is lit
    // from the viewer.
    RwFrame* frame = slot != nullptr ? slot->bumpMap.frame : nullptr;
    if (frame == nullptr && RwEngineInstancePtr->curCamera != nullptr)
        frame = RwCameraGetFrame(RwEngineInstancePtr->curCamera);
    D3DMATRIX world;
    // Taken from the device, so the object's world transform has to be set before the bump
    // vertices are built.
    RwD3D8GetTransform(D3DTS_WORLD, &world);
    RwMatrix w{};
    w.right = {world._11, world._12, world._13};
    w.up = {world._21, world._22, world._23};
    w.at = {world._31, world._32, world._33};
    w.pos = {world._41, world._42, world._43};
    RwMatrix objectSpace;
    // Moving the light into object space once is cheaper than moving each vertex into world space.
    RwMatrixInvert(&objectSpace, &w);
    RwV3d light{0, 0, 0};
    if (frame != nullptr)
    {
        FirstLight first{nullptr};
        RwFrameForAllObjects(frame, findLight, &first);
        const RwMatrix* fm = RwFrameGetWorldMatrix(frame);
        const RwUInt8 type = first.light != nullptr ? RwLightGetType(first.light) : 0;
        // These lights have a direction, so the vector against the frame's at axis is used and
        // transformed without translation. Other types, and a frame with no light on it, use the
        // frame's position as a point.
        if (type == rwLIGHTDIRECTIONAL || type == rwLIGHTSPOT || type == rwLIGHTSPOTSOFT)
        {
            const RwV3d at = scale(fm->at, -1.0f);
            RwV3dTransformVector(&light, &at, &objectSpace);
        }
        else
            RwV3dTransformPoint(&light, &fm->pos, &objectSpace);
    }
    // Scales the shift to texels. With a width of 128 and a stored bumpiness of -1, f is -1/128,
    // so the shift is at most one texel in u.
    const RwReal f = slot != nullptr ? slot->bumpMap.invBumpWidth * slot->bumpMap.bumpiness : 0.0f;

    auto shift = [&](RwUInt32 i0, RwUInt32 i1, RwUInt32 i2)
    {
        const Source s0 = read(i0), s1 = read(i1), s2 = read(i2);
        const RwV3d d = normalise(sub(light, s0.p));
        // Combines two edges so that v cancels out, leaving the direction in the triangle along
        // which only u changes. With coordinates (0,0), (1,0) and (0,1) it is simply the first
        // edge. Degenerate coordinates give a zero vector and so no shift.
        const RwV3d t = normalise(
            sub(scale(sub(s1.p, s0.p), s2.v - s0.v), scale(sub(s2.p, s0.p), s1.v - s0.v)));
        // The second axis, square to the first and to the vertex normal; without normals it is
        // zero and v is not shifted.
        const RwV3d bt = cross(t, s0.n);
        write(i0, s0, f * dot(t, d), f * dot(bt, d));
    };
    // The other two corners of the triangle of position i, or false when
    // the triangle does not fit in n positions.
    const bool list = mesh->primType == D3DPT_TRIANGLELIST;
    const bool strip = mesh->primType == D3DPT_TRIANGLESTRIP;
    auto corners = [&](RwUInt32 i, RwUInt32 n, RwUInt32& p1, RwUInt32& p2)
    {
        if (list)
        {
            // Finds the start of the triangle and steps round it, keeping the winding. Position 4
            // has b = 3 and the partners 5 and 3. With n = 5 the last triangle is incomplete and
            // is refused.
            const RwUInt32 b = 3 * (i / 3);
            if (b + 2 >= n) return false;
            p1 = b + (i + 1) % 3;
            p2 = b + (i + 2) % 3;
            return true;
        }
        // Other primitive types are not worked out, so their vertices keep the unshifted
        // coordinates written at the start.
        if (!strip || n < 3) return false;
        if (i < 2)
        {
            p1 = i % 2 == 0 ? i + 1 : i + 2;
            p2 = i % 2 == 0 ? i + 2 : i + 1;
        }
        else
        {
            // Takes the two positions before this one, swapped on odd positions because the
            // winding of a strip alternates: position 2 uses 0 and 1, position 3 uses 2 and 1.
            p1 = i % 2 == 0 ? i - 2 : i - 1;
            p2 = i % 2 == 0 ? i - 1 : i - 2;
        }
        return true;
    };

    bool ok = true;
    if (mesh->indexBuffer == nullptr)
    {
        for (RwUInt32 i = 0; i < count; ++i)
        {
            RwUInt32 p1, p2;
            if (corners(i, count, p1, p2)) shift(i, p1, p2);
        }
    }
    else
    {
        const RwUInt32 n = mesh->numIndices;
        BYTE* indexBytes = nullptr;
        auto* done = static_cast<RwUInt8*>(RwMalloc(count, flagHint));
        // The scratch array comes first, so a failed allocation leaves no index buffer locked.
        // Indices are 16 bits, hence n * 2 bytes. A mesh with an index buffer but no indices fails
        // here and is not drawn.
        if (done == nullptr || n == 0 ||
            mesh->indexBuffer->Lock(0, n * 2, &indexBytes, D3DLOCK_READONLY) != D3D_OK)
            ok = false;
        else
        {
            std::memset(done, 0, count);
            auto index = [&](RwUInt32 k)
            {
                RwUInt16 v;
                std::memcpy(&v, indexBytes + 2 * std::size_t(k), 2);
                return static_cast<RwUInt32>(v);
            };
            for (RwUInt32 k = 0; k < n; ++k)
            {
                const RwUInt32 i0 = index(k);
                RwUInt32 p1, p2;
                // A shared vertex is shifted by the first usable triangle that reaches it and
                // keeps that result. Indices beyond the mesh's vertices are passed over, so
                // neither buffer is touched outside its range.
                if (i0 >= count || done[i0] || !corners(k, n, p1, p2)) continue;
                const RwUInt32 i1 = index(p1), i2 = index(p2);
                if (i1 >= count || i2 >= count) continue;
                shift(i0, i1, i2);
                // Marked only after a shift, so a vertex whose first triangle had a bad index can
                // still be served by a later one.
                done[i0] = 1;
            }
            mesh->indexBuffer->Unlock();
        }
        if (done != nullptr) RwFree(done);
    }
    // Reached on success and failure alike; from the lock onwards there is no earlier return, and
    // a new one would have to unlock too.
    mesh->vertexBuffer->Unlock();
    return ok ? 1 : 0;
}
