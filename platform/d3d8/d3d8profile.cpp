/*
 * Builds the device profiles as plain values and decides which one a new Direct3D object reports.
 * The main profile is filled in from scratch, and each variant takes a fresh copy of it and
 * changes a few fields, so an edit to the main profile reaches the variants wherever they do not
 * override it. A profile set by the program is kept in one process-wide slot and wins over the
 * environment variable, which wins over the main profile. Direct3DCreate8 makes that choice on
 * each call whose version matches, so a profile has to be set before the object is created.
 */
#include "platform/d3d8/d3d8profile.h"

#include <cstdlib>
#include <memory>

namespace d3d8
{

namespace
{
// Returns a reference to the slot itself, so callers set, clear and test the same pointer; null
// means no profile has been set. As a function-local static it is constructed on first use, which
// makes it usable even from another file's static initialiser.
std::unique_ptr<DeviceProfile>& chosenProfile()
{
    static std::unique_ptr<DeviceProfile> profile;
    return profile;
}

D3DCAPS8 mainCaps()
{
    // Value-initialised, so a capability not assigned below reads as zero, meaning unsupported.
    // Fog and cube maps are absent this way.
    D3DCAPS8 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.AdapterOrdinal = 0;
    c.Caps2 = D3DCAPS2_CANRENDERWINDOWED;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST;
    c.ZCmpCaps = 0xff;
    c.SrcBlendCaps = 0x7ff;
    c.DestBlendCaps = 0x7ff;
    c.AlphaCmpCaps = 0xff;
    // Neither the power-of-two nor the square-only flag is set, which is how textures of any size
    // are announced; those two flags are restrictions that variants add.
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_PROJECTED;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                          D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                           D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER;
    c.MaxTextureWidth = 2048;
    c.MaxTextureHeight = 2048;
    c.MaxTextureRepeat = 8192;
    // Equal to the largest side, so even a 2048x1 texture is within the ratio.
    c.MaxTextureAspectRatio = 2048;
    c.MaxAnisotropy = 1;
    c.MaxVertexW = 1.0e10f;
    c.GuardBandLeft = -8192.0f;
    c.GuardBandTop = -8192.0f;
    c.GuardBandRight = 8192.0f;
    c.GuardBandBottom = 8192.0f;
    c.FVFCaps = 8; // texture coordinate sets
    c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                      D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_ADD |
                      D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_MULTIPLYADD;
    c.MaxTextureBlendStages = 3;
    c.MaxSimultaneousTextures = 3;
    c.MaxActiveLights = 8;
    c.MaxPointSize = 0.0f;
    c.MaxPrimitiveCount = 0xfffff;
    c.MaxVertexIndex = 0xffff;
    c.MaxStreams = 1;
    c.MaxStreamStride = 256;
    c.VertexShaderVersion = 0;
    c.PixelShaderVersion = D3DPS_VERSION(1, 0);
    c.MaxPixelShaderValue = 1.0f;
    return c;
}
} // namespace

DeviceProfile mainProfile()
{
    // Fields not assigned here, such as texture memory and adapter count, keep the defaults of the
    // struct.
    DeviceProfile p;
    p.name = "main";
    p.caps = mainCaps();
    p.desktop = {640, 480, 60, D3DFMT_X8R8G8B8};
    p.modes = {
        {640, 480, 60, D3DFMT_X8R8G8B8}, {640, 480, 75, D3DFMT_X8R8G8B8},
        {800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8},
        {640, 480, 60, D3DFMT_R5G6B5},   {800, 600, 60, D3DFMT_R5G6B5},
    };
    p.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5,
                        D3DFMT_X1R5G5B5, D3DFMT_R5G6B5,   D3DFMT_L8,       D3DFMT_DXT1,
                        D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    p.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    p.depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    p.backBufferFormats = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                           D3DFMT_A1R5G5B5};
    return p;
}

DeviceProfile noHardwareTnLProfile()
{
    DeviceProfile p = mainProfile();
    p.name = "nohwtl";
    p.caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    return p;
}

DeviceProfile pow2Profile()
{
    DeviceProfile p = mainProfile();
    p.name = "pow2";
    p.caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    return p;
}

DeviceProfile pow2ConditionalProfile()
{
    DeviceProfile p = mainProfile();
    p.name = "pow2cond";
    // The conditional flag qualifies the power-of-two flag, so both are needed: alone, the latter
    // would forbid other sizes outright.
    p.caps.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    return p;
}

DeviceProfile squareOnlyProfile()
{
    DeviceProfile p = mainProfile();
    p.name = "square";
    p.caps.TextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
    return p;
}

DeviceProfile display16Profile()
{
    DeviceProfile p = mainProfile();
    p.name = "display16";
    p.desktop = {640, 480, 60, D3DFMT_R5G6B5};
    // These assignments replace the inherited lists, so no 32-bit mode, 32-bit render target or
    // D24S8 remains. The texture and back buffer formats stay those of the main profile.
    p.modes = {{640, 480, 60, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_R5G6B5}};
    p.depthFormats = {D3DFMT_D16, D3DFMT_D15S1};
    p.renderTargetFormats = {D3DFMT_R5G6B5};
    return p;
}

DeviceProfile paletteProfile()
{
    DeviceProfile p = mainProfile();
    p.name = "palette";
    p.caps.TextureCaps |= D3DPTEXTURECAPS_ALPHAPALETTE;
    p.textureFormats.push_back(D3DFMT_P8);
    return p;
}

DeviceProfile shadersProfile()
{
    DeviceProfile p = mainProfile();
    p.name = "shaders";
    p.caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
    return p;
}

DeviceProfile noShadersProfile()
{
    DeviceProfile p = mainProfile();
    p.name = "noshaders";
    p.caps.PixelShaderVersion = 0;
    return p;
}

DeviceProfile noWindowedProfile()
{
    DeviceProfile p = mainProfile();
    p.name = "nowindowed";
    p.caps.Caps2 &= ~D3DCAPS2_CANRENDERWINDOWED;
    return p;
}

DeviceProfile pointSpritesProfile()
{
    DeviceProfile p = mainProfile();
    p.name = "pointsprites";
    p.caps.MaxPointSize = 64.0f;
    // OR keeps the texture coordinate set count of 8 in the low bits; a plain assignment would
    // report zero sets.
    p.caps.FVFCaps |= D3DFVFCAPS_PSIZE;
    return p;
}

DeviceProfile profileByName(const std::string& name)
{
    // The comparison is exact and case-sensitive. "main" needs no branch because it falls through
    // to the end, and so does a misspelt name, without an error. A new profile needs a branch here
    // before the environment variable can select it.
    if (name == "nohwtl") return noHardwareTnLProfile();
    if (name == "pow2") return pow2Profile();
    if (name == "pow2cond") return pow2ConditionalProfile();
    if (name == "square") return squareOnlyProfile();
    if (name == "display16") return display16Profile();
    if (name == "palette") return paletteProfile();
    if (name == "shaders") return shadersProfile();
    if (name == "noshaders") return noShadersProfile();
    if (name == "nowindowed") return noWindowedProfile();
    if (name == "pointsprites") return pointSpritesProfile();
    return mainProfile();
}

void setDefaultProfile(const DeviceProfile& profile)
{
    // Stores a copy, so the caller's profile may change or go away afterwards; the previous one is
    // freed.
    chosenProfile() = std::make_unique<DeviceProfile>(profile);
}

void clearDefaultProfile()
{
    chosenProfile().reset();
}

DeviceProfile defaultProfile()
{
    if (chosenProfile()) return *chosenProfile();
    // The null test matters because a std::string cannot be built from a null pointer. The
    // variable is read again on each call that gets this far.
    if (const char* name = std::getenv("POMEL_D3D8_PROFILE")) return profileByName(name);
    return mainProfile();
}

} // namespace d3d8

IDirect3D8* Direct3DCreate8(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    // The profile is a temporary that lives until this call returns.
    return d3d8::createDirect3D(d3d8::defaultProfile());
}
