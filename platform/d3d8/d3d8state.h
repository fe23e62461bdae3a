// The drawing state of the software device: everything a draw reads. The
// device's setters write it; the rasteriser reads it (and never writes it).
// docs/platform-d3d8.md describes each field.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <array>
#include <vector>

namespace d3d8
{

class Surface;
class Texture;
class VertexBuffer;
class IndexBuffer;

// Render states are indexed by their D3DRS_ value, stage states by their
// D3DTSS_ value, transforms by their D3DTS_ value.
constexpr DWORD kRenderStateCount = 174;
constexpr DWORD kStageCount = 8;
constexpr DWORD kStageStateCount = 29;
constexpr DWORD kTransformCount = 512;
constexpr DWORD kPixelShaderConstantCount = 8;
constexpr DWORD kMaxLights = 4096;

struct LightSlot
{
    D3DLIGHT8 light{};
    bool enabled = false;
};

using Palette = std::array<PALETTEENTRY, 256>;

struct DrawState
{
    std::array<DWORD, kRenderStateCount> renderState{};
    std::array<std::array<DWORD, kStageStateCount>, kStageCount> stageState{};
    std::array<D3DMATRIX, kTransformCount> transform{};
    D3DMATERIAL8 material{};
    // Indexed by light number; a number never set holds the default light.
    std::vector<LightSlot> lights;
    D3DVIEWPORT8 viewport{};

    // The vertex format code of SetVertexShader (no vertex shaders exist).
    DWORD fvf = 0;
    // The pixel shader handle (0: the fixed-function stages), its tokens
    // (pixelShaders[handle - 1]; empty when deleted) and constants c0-c7.
    DWORD pixelShader = 0;
    std::vector<std::vector<DWORD>> pixelShaders;
    std::array<std::array<float, 4>, kPixelShaderConstantCount> pixelShaderConstant{};

    // Bindings; the device holds a reference to each.
    VertexBuffer* stream = nullptr;
    UINT streamStride = 0;
    IndexBuffer* indices = nullptr;
    UINT baseVertexIndex = 0;
    std::array<Texture*, kStageCount> texture{};
    Surface* renderTarget = nullptr;
    Surface* depthStencil = nullptr; // null: no depth test or write

    // Palettes of SetPaletteEntries and the current one for P8 textures.
    std::vector<Palette> palettes;
    UINT currentPalette = 0;

    bool inScene = false;

    float renderStateFloat(D3DRENDERSTATETYPE state) const;
};

// Whether a render state or stage state number is one the device knows.
bool knownRenderState(DWORD state);
bool knownStageState(DWORD type);

// The interface's defaults, for a device whose auto depth-stencil is on or off.
void setDefaultRenderStates(DrawState& state, bool autoDepthStencil);
void setDefaultStageStates(DrawState& state);

} // namespace d3d8
