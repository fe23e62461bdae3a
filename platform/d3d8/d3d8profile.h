// Device profiles: what the software adapter reports (capabilities, display
// modes, the desktop mode, the formats it accepts, texture memory). The main
// profile is what the game runs on; the others push the engine's driver down
// its other branches in tests.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <string>
#include <vector>

namespace d3d8
{

struct DeviceProfile
{
    std::string name;
    D3DCAPS8 caps{};
    // The adapter's full-screen modes, in enumeration order (equal sizes at
    // several refresh rates are listed once per rate).
    std::vector<D3DDISPLAYMODE> modes;
    D3DDISPLAYMODE desktop{};
    // Formats accepted as textures (usage 0), as render-target textures and
    // as depth-stencil surfaces.
    std::vector<D3DFORMAT> textureFormats;
    std::vector<D3DFORMAT> renderTargetFormats;
    std::vector<D3DFORMAT> depthFormats;
    // Formats a back buffer or display may have.
    std::vector<D3DFORMAT> backBufferFormats;
    UINT textureMemory = 64u * 1024u * 1024u;
    UINT adapterCount = 1;
    // CreateDevice answers the call-recording wrapper of the device
    // (d3d8diag.h) instead of the device itself.
    bool recordCalls = false;
    // Strict mode from the start (d3d8diag.h).
    bool strict = false;
};

// The main profile: hardware transform and lighting, 3 blend stages and 3
// simultaneous textures, multiply-add and modulate-2x, linear filtering,
// 8 lights, textures of any size up to 2048, windowed rendering, D24S8 and
// D16 depth, no fog, no point sprites, no cube maps, no palettes, version 1.0
// pixel shaders; a 640x480 X8R8G8B8 desktop.
DeviceProfile mainProfile();

// Test profiles, each the main profile with one difference.
DeviceProfile noHardwareTnLProfile(); // software vertex processing
DeviceProfile pow2Profile();          // power-of-two textures only
DeviceProfile pow2ConditionalProfile();
DeviceProfile squareOnlyProfile();
DeviceProfile display16Profile(); // R5G6B5 desktop and modes, D16 and D15S1 depth
DeviceProfile paletteProfile();   // P8 textures with palette alpha
DeviceProfile shadersProfile();   // pixel shader version 1.0 (as the main profile)
DeviceProfile noShadersProfile(); // no pixel shaders: the fixed-function paths only
DeviceProfile noWindowedProfile();
DeviceProfile pointSpritesProfile(); // point sprites up to 64 pixels, point sizes in vertices

// The profile a profile name gives: "main", "nohwtl", "pow2", "pow2cond", "square",
// "display16", "palette", "shaders", "noshaders", "nowindowed", "pointsprites"; the main
// profile for anything else.
DeviceProfile profileByName(const std::string& name);

// The profile Direct3DCreate8 uses: the one set here, else the one named by
// the environment variable POMEL_D3D8_PROFILE, else the main profile.
void setDefaultProfile(const DeviceProfile& profile);
void clearDefaultProfile();
DeviceProfile defaultProfile();

// The Direct3D object of a given profile.
IDirect3D8* createDirect3D(const DeviceProfile& profile);

} // namespace d3d8
