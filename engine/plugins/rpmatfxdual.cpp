/*
 * Draws one mesh with two textures, the second combined with the base by the pair of blend factors
 * in the material's dual slot. The drawing routine first sets up the base on stage 0, then tries
 * to express the pair as texture-stage operations so that a single draw is enough. Where the
 * device or the pair rules that out, it draws the base and then the second texture again over it
 * through frame-buffer blending. The small helpers above it write stage states, and both ways end
 * by resetting the stages they changed, because those states outlive the draw.
 */
#include "engine/plugins/rpmatfxdual.h"

#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpmatfxd3d8.h"
#include "engine/world/rpmaterial.h"

namespace
{
// Either bit means the mesh has texture coordinates; with neither set, the base texture is ignored
// and the mesh starts from its diffuse colour.
constexpr RwUInt32 textured = 0x04 | 0x80;
// Without this bit there is one coordinate set, and both textures have to read set 0.
constexpr RwUInt32 twoSets = 0x80;

void setColour(RwUInt32 stage, RwUInt32 op, RwUInt32 arg1, RwUInt32 arg2)
{
    RwD3D8SetTextureStageState(stage, D3DTSS_COLOROP, op);
    RwD3D8SetTextureStageState(stage, D3DTSS_COLORARG1, arg1);
    RwD3D8SetTextureStageState(stage, D3DTSS_COLORARG2, arg2);
}
void setAlpha(RwUInt32 stage, RwUInt32 op, RwUInt32 arg1, RwUInt32 arg2)
{
    RwD3D8SetTextureStageState(stage, D3DTSS_ALPHAOP, op);
    RwD3D8SetTextureStageState(stage, D3DTSS_ALPHAARG1, arg1);
    RwD3D8SetTextureStageState(stage, D3DTSS_ALPHAARG2, arg2);
}
void disableAlpha(RwUInt32 stage)
{
    RwD3D8SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}
// Selecting the second argument, which is the running result, carries the alpha of the stage below
// through unchanged, so this stage's own texture alpha plays no part.
void selectCurrentAlpha(RwUInt32 stage)
{
    setAlpha(stage, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
}

bool hasAlpha(const RwTexture* t)
{
    return t != nullptr && RwD3D8TextureHasAlpha(t);
}
// A missing texture or one without a raster counts as not palettised.
bool isPal8(const RwTexture* t)
{
    return t != nullptr && t->raster != nullptr &&
           (RwRasterGetFormat(t->raster) & rwRASTERFORMATPAL8) != 0;
}

RwUInt32 getState(RwUInt32 state)
{
    RwUInt32 v = 0;
    RwD3D8GetRenderState(state, &v);
    return v;
}

// ValidateDevice judges the states set on the device at that moment, so pending ones are flushed
// first. A missing device, an error or a setup that needs more than one pass counts as failure.
bool validate()
{
    RwD3D8FlushRenderStates();
    IDirect3DDevice8* d = RwD3D8Device.device;
    DWORD passes = 0;
    return d != nullptr && d->ValidateDevice(&passes) == D3D_OK && passes == 1;
}

// Leaves the stage untouched for a null or identity matrix. A caller reusing a stage must
// therefore disable its transform flags first, or the former matrix stays in force.
void setTransform(RwUInt32 stage, const RwMatrix* matrix)
{
    D3DMATRIX m;
    if (!_rwMaterialEffectsUVTransform(matrix, &m)) return;
    RwD3D8SetTransform(D3DTS_TEXTURE0 + stage, &m);
    RwD3D8SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
}

bool pairIs(RwInt32 src, RwInt32 dst, RwInt32 s, RwInt32 d)
{
    return src == s && dst == d;
}

// Alpha of stages 1 and 2 for the multiply pairs over a base texture.
void multiplyAlpha(bool threeStages, bool baseAlpha, bool secondAlpha)
{
    // Keeps the second texture's alpha out of the result. With three stages it acts only if both
    // textures have alpha; with two, a second texture with alpha is overridden by the base's
    // alpha, or the stage's alpha is switched off when the base has none.
    if (threeStages)
    {
        if (baseAlpha && secondAlpha)
        {
            selectCurrentAlpha(1);
            selectCurrentAlpha(2);
        }
    }
    else if (secondAlpha)
    {
        if (baseAlpha)
            selectCurrentAlpha(1);
        else
            disableAlpha(1);
    }
}
} // namespace

void RwMaterialEffectsRenderDualTexture(const RwD3D8InstanceRecord* mesh, RwUInt32 flags,
                                        RwTexture* baseTexture, RwTexture* second)
{
    if (second == nullptr)
    {
        RwMaterialEffectsRenderBase(mesh, flags, baseTexture);
        return;
    }
    const RwMaterialEffects* fx = RwMaterialGetEffects(mesh->material);
    const RwMaterialEffectsSlot* dual = nullptr;
    const RwMaterialEffectsSlot* uv = nullptr;
    // The combined effect keeps its matrices in slot 0 and the dual data in slot 1; other effects
    // are looked up for dual data in slot 0. The kind is checked before a slot is read, and a slot
    // of another kind counts as absent.
    if (fx != nullptr && fx->type == rwMATFXEFFECTDUALUVTRANSFORM)
    {
        uv = fx->slots[0].kind == rwMATFXSLOTUVTRANSFORM ? &fx->slots[0] : nullptr;
        dual = fx->slots[1].kind == rwMATFXSLOTDUAL ? &fx->slots[1] : nullptr;
    }
    else if (fx != nullptr)
        dual = fx->slots[0].kind == rwMATFXSLOTDUAL ? &fx->slots[0] : nullptr;
    if (dual == nullptr)
    {
        RwMaterialEffectsRenderBase(mesh, flags, baseTexture);
        return;
    }
    // Without a transform slot both matrices are null, which setTransform takes as nothing to do.
    const RwMatrix* baseMatrix = uv != nullptr ? uv->uvTransform.baseTransform : nullptr;
    const RwMatrix* secondMatrix = uv != nullptr ? uv->uvTransform.dualTransform : nullptr;
    const RwInt32 src = dual->dual.srcBlend, dst = dual->dual.dstBlend;
    const RwMaterialEffectsDeviceState* device = _rwMaterialEffectsGetDeviceState();
    RwTexture* base = (flags & textured) ? baseTexture : nullptr;
    const bool oneSet = (flags & twoSets) == 0;

    // Step 2: the base on stage 0 with its matrix.
    RwD3D8SetTexture(base, 0);
    // With no base the stage passes on the diffuse colour alone.
    setColour(0, base != nullptr ? D3DTOP_MODULATE : D3DTOP_SELECTARG2, D3DTA_TEXTURE,
              D3DTA_DIFFUSE);
    setTransform(0, baseMatrix);
    _rwMaterialEffectsSetVertexAlpha(mesh);
    // A bound pixel shader would make the device ignore the stage operations set here.
    RwD3D8SetPixelShader(0);
    RwD3D8SetVertexShader(mesh->vertexShader);
    RwD3D8SetStreamSource(0, mesh->vertexBuffer, mesh->stride);

    const bool three = device->blendStages == 3;
    const bool baseAlpha = hasAlpha(base), secondAlpha = hasAlpha(second);
    bool onePass = false;
    bool secondOnStage0 = false;
    // Direct3D 8 has one current texture palette, so two different palettised textures cannot be
    // sampled in the same draw; the same texture used twice can. These meshes, and devices without
    // two textures, go to two passes.
    if (!((base != nullptr && isPal8(base) && isPal8(second) && base != second) ||
          !device->twoTextures))
    {
        // Both pairs come to source times destination: 9,1 scales the source by the destination,
        // 1,3 the destination by the source. A base of 0.5 under a second texel of 0.5 gives 0.25
        // either way, which is one MODULATE.
        if (pairIs(src, dst, 9, 1) || pairIs(src, dst, 1, 3))
        {
            onePass = true;
            if (base == nullptr)
            {
                secondOnStage0 = true;
                RwD3D8SetTexture(second, 0);
                setColour(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                disableAlpha(0);
            }
            else
            {
                RwD3D8SetTexture(second, 1);
                setColour(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
                if (three)
                {
                    // With a third stage the diffuse colour moves to the end: base, times second,
                    // times diffuse.
                    setColour(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                    setColour(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
                }
                multiplyAlpha(three, baseAlpha, secondAlpha);
            }
        }
        else if (pairIs(src, dst, 5, 6))
        {
            if (base == nullptr)
            {
                onePass = true;
                secondOnStage0 = true;
                // White stands in for the missing base, and stage 1 applies the diffuse colour. A
                // texel of 0.2 with alpha 0.5 gives 0.2 * 0.5 + 1 * 0.5 = 0.6, and a diffuse of
                // 0.5 makes it 0.3, the same as blending the lit texel over the plain diffuse
                // colour.
                RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, 0xffffffffu);
                RwD3D8SetTexture(second, 0);
                setColour(0, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR);
                disableAlpha(0);
                setColour(1, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
            }
            else if (device->blendStages >= 3)
            {
                // Three stages are needed because the diffuse colour must scale both textures
                // after they are blended; with two, the second would come out unlit. Otherwise
                // onePass stays false and the mesh is drawn twice.
                onePass = true;
                RwD3D8SetTexture(second, 1);
                setColour(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                setColour(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
                setColour(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
                if (baseAlpha)
                {
                    setAlpha(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                    // The alphas are blended by the second texture's alpha too: base 1 and second
                    // 0.5 give 0.5 * 0.5 + 1 * 0.5 = 0.75, before the diffuse alpha scales it.
                    setAlpha(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
                    setAlpha(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
                }
            }
        }
        else if (pairIs(src, dst, 9, 3) && device->modulate2x)
        {
            // This pair adds source times destination to itself, so 0.5 and 0.5 give 0.25 + 0.25 =
            // 0.5, which MODULATE2X yields in one stage. Without that operation no later case
            // matches and two passes follow.
            onePass = true;
            if (base == nullptr)
            {
                secondOnStage0 = true;
                RwD3D8SetTexture(second, 0);
                setColour(0, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                disableAlpha(0);
            }
            else
            {
                RwD3D8SetTexture(second, 1);
                setColour(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT);
                if (three)
                {
                    setColour(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                    setColour(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
                }
                multiplyAlpha(three, baseAlpha, secondAlpha);
                auto* state = _rwMaterialEffectsDeviceState();
                if (state->modulate2xValidationPending)
                {
                    // The check runs once, on the first mesh with a base to get here, and only now
                    // because the stages must already hold the setup being judged.
                    state->modulate2xValidationPending = 0;
                    if (!validate())
                    {
                        // Later meshes with this pair then go straight to two passes. For this one
                        // the stages are returned to the plain base setup, since the first of the
                        // two draws uses them as they stand.
                        state->modulate2x = 0;
                        setColour(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                        RwD3D8SetTexture(nullptr, 1);
                        RwD3D8SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
                        RwD3D8SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                        onePass = false;
                    }
                }
            }
        }
        else if (pairIs(src, dst, 2, 2))
        {
            if (base == nullptr)
            {
                onePass = true;
                secondOnStage0 = true;
                RwD3D8SetTexture(second, 0);
                setColour(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                disableAlpha(0);
                // Adds the untextured diffuse colour to the lit second texture, as two added
                // passes would.
                setColour(1, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_CURRENT);
            }
            else if (device->multiplyAdd)
            {
                onePass = true;
                RwD3D8SetTexture(second, 1);
                // MULTIPLYADD gives argument 0 plus argument 1 times argument 2: a lit base of
                // 0.3, a texel of 0.4 and a diffuse of 0.5 make 0.3 + 0.4 * 0.5 = 0.5. The second
                // texture is thus lit before it is added.
                RwD3D8SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
                RwD3D8SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
                RwD3D8SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                RwD3D8SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                if (secondAlpha)
                {
                    if (baseAlpha)
                        selectCurrentAlpha(1);
                    else
                        disableAlpha(1);
                }
            }
        }
        else if (pairIs(src, dst, 1, 5))
        {
            // The destination is scaled by the source's alpha and the source's colour drops out,
            // hence the replicated alpha as the colour argument.
            onePass = true;
            if (base == nullptr)
            {
                secondOnStage0 = true;
                RwD3D8SetTexture(second, 0);
                setColour(0, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE);
                disableAlpha(0);
            }
            else
            {
                RwD3D8SetTexture(second, 1);
                setColour(1, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_CURRENT);
                if (three)
                {
                    setColour(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                    setColour(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
                    // The second texture's alpha has already gone into the colour, so the base's
                    // alpha is carried on to the end.
                    if (baseAlpha)
                    {
                        selectCurrentAlpha(1);
                        selectCurrentAlpha(2);
                    }
                }
                else if (baseAlpha)
                    selectCurrentAlpha(1);
            }
        }
    }

    if (onePass)
    {
        if (secondOnStage0)
        {
            // The second texture on stage 0 reads its own coordinates and
            // matrix, as it does in the second of two passes.
            RwD3D8SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            // The flags were disabled just before because a null or identity matrix writes
            // nothing, and the base's matrix would otherwise move the second texture.
            setTransform(0, secondMatrix);
            if (!oneSet) RwD3D8SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
        }
        else
        {
            // Stage 1 normally reads set 1, which this mesh lacks; the index is put back after the
            // draw.
            if (oneSet) RwD3D8SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
            setTransform(1, secondMatrix);
        }
        _rwMaterialEffectsDraw(mesh, mesh->baseIndex);
        setColour(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        RwD3D8SetTexture(nullptr, 1);
        // Stage 1 may have combined without a texture of its own, which the
        // unbinding above does not see: it ends the cascade explicitly.
        RwD3D8SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        RwD3D8SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        RwD3D8SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        RwD3D8SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        if (secondOnStage0) RwD3D8SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        if (oneSet) RwD3D8SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    }
    else
    {
        // The base as bound, then the second texture blended in by the pair.
        _rwMaterialEffectsDraw(mesh, mesh->baseIndex);
        // Clears the base's matrix before the second texture takes over stage 0.
        RwD3D8SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        RwD3D8SetTexture(second, 0);
        setColour(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        setTransform(0, secondMatrix);
        RwD3D8SetVertexAlphaEnable(1);
        const bool multiply =
            pairIs(src, dst, 9, 1) || pairIs(src, dst, 1, 3) || pairIs(src, dst, 9, 3);
        const RwUInt32 alphaTest = getState(D3DRS_ALPHATESTENABLE);
        // The factors of these pairs use no alpha, so a texel must not be dropped for its alpha.
        if (multiply) RwD3D8SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        RwUInt32 srcBlend = 0, dstBlend = 0;
        RwD3D8GetEngineRenderState(rwRENDERSTATESRCBLEND, &srcBlend);
        RwD3D8GetEngineRenderState(rwRENDERSTATEDESTBLEND, &dstBlend);
        RwD3D8SetSrcBlend(static_cast<RwUInt32>(src));
        RwD3D8SetDestBlend(static_cast<RwUInt32>(dst));
        const RwUInt32 zwrite = getState(D3DRS_ZWRITEENABLE);
        // The first draw has already written whatever depth is wanted.
        RwD3D8SetRenderState(D3DRS_ZWRITEENABLE, 0);
        const RwUInt32 fog = getState(D3DRS_FOGENABLE);
        RwUInt32 fogColour = 0;
        if (fog)
        {
            fogColour = getState(D3DRS_FOGCOLOR);
            // The base is already fogged, so the second draw must not bring the fog in again.
            // Black adds nothing under an additive pair, and white under 9,1 or 1,3 multiplies by
            // one, leaving a fully fogged base as it was. The pair 5,6 keeps the real colour, as
            // it blends one fogged result over another.
            if (dst == 2)
                RwD3D8SetRenderState(D3DRS_FOGCOLOR, 0);
            else if (src == 9 || dst == 3)
                RwD3D8SetRenderState(D3DRS_FOGCOLOR, 0xffffffffu);
        }
        if (!oneSet) RwD3D8SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
        _rwMaterialEffectsDraw(mesh, mesh->baseIndex);
        RwD3D8SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
        if (fog) RwD3D8SetRenderState(D3DRS_FOGCOLOR, fogColour);
        RwD3D8SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        // The alpha test is put back rather than left off: a later draw with
        // the same alpha texture on stage 0 would otherwise go untested.
        if (multiply) RwD3D8SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
        RwD3D8SetVertexAlphaEnable(0);
        RwD3D8SetSrcBlend(srcBlend);
        RwD3D8SetDestBlend(dstBlend);
    }
    // Done after either path, since the next mesh may have no matrix and would then leave these
    // flags as it finds them.
    RwD3D8SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    RwD3D8SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}
