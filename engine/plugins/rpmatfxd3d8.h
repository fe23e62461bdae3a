// The material-effects pipelines on the Direct3D 8 driver: an atomic and a
// world-sector pipeline whose all-in-one node draws each mesh by its
// material's effect, in one pass with several texture stages or a pixel
// shader where the device can, in two blended passes where it cannot.
#pragma once

#include "engine/core/rwpipeline.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwtypes.h"
#include "engine/world/rpd3d8pipes.h"

struct RwAtomic;
struct RwFrame;
struct RwMatrix;
struct RwWorldSector;

// What the plugin learned of the device when the engine opened, and the
// validations still to run.
struct RwMaterialEffectsDeviceState
{
    RwPipeline* atomicPipeline;
    RwPipeline* worldSectorPipeline;
    RwUInt32 blendStages;
    RwBool twoTextures; // at least two simultaneous textures
    RwBool multiplyAdd;
    RwBool modulate2x;
    RwBool addValidated;
    RwBool addValidationPending;
    RwBool modulate2xValidationPending;
    // Version 1.0 pixel shaders, 0 when the device has none: 0 bump map, 1
    // environment map over a base texture, 2 environment map alone, 3 bump and
    // environment map, 4 and 5 the same with the frame-buffer alpha switch for
    // environment textures with and without alpha.
    RwUInt32 pixelShaders[6];
};
const RwMaterialEffectsDeviceState* _rwMaterialEffectsGetDeviceState();

RwBool RwMaterialEffectsCreatePipelines();
RwBool RwMaterialEffectsDestroyPipelines();
RwAtomic* RwAtomicSetMaterialEffectsPipeline(RwAtomic* atomic);
RwWorldSector* RwWorldSectorSetMaterialEffectsPipeline(RwWorldSector* sector);
// 1 atomic, 2 world sector; 0 otherwise.
RwPipeline* RwMaterialEffectsGetPipeline(RwInt32 type);

// The node render callback, also used by the skinned pipeline for atomics.
void RwMaterialEffectsRenderCallback(RwResourceEntry* entry, void* object, RwUInt8 type,
                                     RwUInt32 flags);

// Per-mesh routines.
void RwMaterialEffectsRenderBase(const RwD3D8InstanceRecord* mesh, RwUInt32 flags,
                                 RwTexture* baseTexture);
void RwMaterialEffectsRenderPlain(const RwD3D8InstanceRecord* mesh);
void RwMaterialEffectsRenderEnvMap(const RwD3D8InstanceRecord* mesh, RwUInt32 flags,
                                   RwInt32 slotIndex, RwTexture* baseTexture,
                                   RwTexture* envTexture);
void RwMaterialEffectsRenderBumpMap(const RwD3D8InstanceRecord* mesh, RwUInt32 flags,
                                    RwTexture* baseTexture, RwTexture* bumpTexture,
                                    RwTexture* envTexture);
void RwMaterialEffectsSetEnvMapStage(RwTexture* texture, RwUInt32 stage, RwFrame* frame);
// Fills mesh->numVertices vertices of 44 bytes (position, normal, colour, two
// coordinate sets) for the emboss passes; 0 when the mesh's buffers cannot be
// read.
RwBool RwMaterialEffectsBuildBumpVertices(const RwD3D8InstanceRecord* mesh, void* vertices);

// Helpers shared with the dual-texture routine.
constexpr RwUInt32 rwMATFXBUMPFVF = 0x252;
constexpr RwUInt32 rwMATFXBUMPSTRIDE = 44;
// The coefficient as a byte: 0..1 taken to 0..255, nearest with halves to
// even; values outside 0..1 are clamped first.
RwUInt8 _rwMaterialEffectsCoefficientByte(RwReal coefficient);
// A texture-coordinate matrix as a device texture transform; 0 for a null
// matrix or one flagged identity.
RwBool _rwMaterialEffectsUVTransform(const RwMatrix* matrix, D3DMATRIX* out);
// Vertex alpha and the diffuse material source of a mesh, as the base pass.
void _rwMaterialEffectsSetVertexAlpha(const RwD3D8InstanceRecord* mesh);
// Binds the mesh's vertex shader, stream and indices (based at `base`) and draws it.
void _rwMaterialEffectsDraw(const RwD3D8InstanceRecord* mesh, RwUInt32 base);
RwMaterialEffectsDeviceState* _rwMaterialEffectsDeviceState();
