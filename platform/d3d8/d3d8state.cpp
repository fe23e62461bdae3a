/*
 * Holds the default value of each render and stage state and tells which state numbers are
 * accepted. One table serves two ends: knownRenderState searches it and setDefaultRenderStates
 * copies it into a DrawState, so a state added there becomes both known and initialised. Values
 * are kept as raw DWORDs indexed by state number; float states are stored as their bit pattern and
 * turned back by renderStateFloat.
 */
#include "platform/d3d8/d3d8state.h"

#include <bit>

namespace d3d8
{

namespace
{
// Keeps the bits rather than converting the number: 1.0f becomes 0x3f800000, not 1.
DWORD floatBits(float f)
{
    return std::bit_cast<DWORD>(f);
}

// One table row. The state is also used as an index into DrawState::renderState, so it has to stay
// below kRenderStateCount.
struct StateDefault
{
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// Every render state the device knows with its default; ZENABLE is filled
// from the presentation parameters.
const StateDefault kRenderDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_LINEPATTERN, 0},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_ZVISIBLE, 0},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, floatBits(0.0f)},
    {D3DRS_FOGEND, floatBits(1.0f)},
    {D3DRS_FOGDENSITY, floatBits(1.0f)},
    {D3DRS_EDGEANTIALIAS, FALSE},
    {D3DRS_ZBIAS, 0},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xffffffffu},
    {D3DRS_STENCILWRITEMASK, 0xffffffffu},
    {D3DRS_TEXTUREFACTOR, 0xffffffffu},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0},
    {D3DRS_WRAP2, 0},
    {D3DRS_WRAP3, 0},
    {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, 0},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_SOFTWAREVERTEXPROCESSING, FALSE},
    {D3DRS_POINTSIZE, floatBits(1.0f)},
    {D3DRS_POINTSIZE_MIN, floatBits(1.0f)},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, floatBits(1.0f)},
    {D3DRS_POINTSCALE_B, floatBits(0.0f)},
    {D3DRS_POINTSCALE_C, floatBits(0.0f)},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xffffffffu},
    {D3DRS_PATCHEDGESTYLE, 0},
    {D3DRS_PATCHSEGMENTS, floatBits(1.0f)},
    {D3DRS_DEBUGMONITORTOKEN, 0},
    {D3DRS_POINTSIZE_MAX, floatBits(64.0f)},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0x0f},
    {D3DRS_TWEENFACTOR, floatBits(0.0f)},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONORDER, 3}, // cubic
    {D3DRS_NORMALORDER, 1},   // linear
};
} // namespace

// The inverse of floatBits, meaningful just for states that were stored as float bits. The index
// is not checked here, so the caller must pass a state below kRenderStateCount.
float DrawState::renderStateFloat(D3DRENDERSTATETYPE state) const
{
    return std::bit_cast<float>(renderState[state]);
}

// Searches the table instead of comparing with kRenderStateCount, because the numbering has gaps:
// a number can have a slot in the array and still be unknown.
bool knownRenderState(DWORD state)
{
    for (const StateDefault& d : kRenderDefaults)
        if (d.state == state) return true;
    return false;
}

bool knownStageState(DWORD type)
{
    // Stage states run from 1 to 28 with a hole at 12, between TEXCOORDINDEX (11) and ADDRESSU
    // (13). An accepted number is therefore a valid index into a stage's kStageStateCount (29)
    // entries.
    return type >= D3DTSS_COLOROP && type <= D3DTSS_RESULTARG && type != 12;
}

void setDefaultRenderStates(DrawState& state, bool autoDepthStencil)
{
    // Slots whose number has no row in the table would otherwise keep their earlier value when a
    // used state is reset.
    state.renderState.fill(0);
    for (const StateDefault& d : kRenderDefaults)
        state.renderState[d.state] = d.value;
    // Has to follow the loop, which writes the table's own D3DZB_FALSE for this state.
    state.renderState[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
}

void setDefaultStageStates(DrawState& state)
{
    // Stage 0 combines the texture with the incoming colour and the later stages start disabled,
    // so the cascade ends after one stage until the application enables more.
    for (DWORD stage = 0; stage < kStageCount; ++stage)
    {
        auto& s = state.stageState[stage];
        // Covers the states not assigned below; for those that hold floats, zero bits read as
        // 0.0f.
        s.fill(0);
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        // Unlike the colour, stage 0's alpha is taken from the texture alone; the second argument
        // is set but not used by SELECTARG1.
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage n reads the vertex's set n. The high bits stay 0, which means pass-through without
        // generated coordinates.
        s[D3DTSS_TEXCOORDINDEX] = stage;
        s[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DTSS_BORDERCOLOR] = 0;
        s[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MAXANISOTROPY] = 1;
        s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
}

} // namespace d3d8
