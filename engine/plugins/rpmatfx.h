// Material effects (engine plugin 0x120): up to two effects per material (a
// bump map, an environment map, both, a second texture blended in, matrices
// on the texture coordinates), a flag on atomics and world sectors that draw
// through the effects pipelines, and the stream form of all three.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwtypes.h"

struct RwAtomic;
struct RwMaterial;
struct RwWorldSector;

constexpr RwUInt32 rwID_MATERIALEFFECTSPLUGIN = 0x120;

enum RwMaterialEffectType : RwUInt32
{
    rwMATFXEFFECTNULL = 0,
    rwMATFXEFFECTBUMPMAP = 1,
    rwMATFXEFFECTENVMAP = 2,
    rwMATFXEFFECTBUMPENVMAP = 3,
    rwMATFXEFFECTDUAL = 4,
    rwMATFXEFFECTUVTRANSFORM = 5,
    rwMATFXEFFECTDUALUVTRANSFORM = 6,
};

// Kinds of effect slots.
enum RwMaterialEffectsSlotKind : RwUInt32
{
    rwMATFXSLOTNULL = 0,
    rwMATFXSLOTBUMPMAP = 1,
    rwMATFXSLOTENVMAP = 2,
    rwMATFXSLOTDUAL = 4,
    rwMATFXSLOTUVTRANSFORM = 5,
};

struct RwMaterialEffectsBumpMap
{
    RwFrame* frame;           // whose light lights the bump map; 0: the camera's
    RwTexture* bumpTexture;   // base colour with the height in alpha
    RwTexture* heightTexture; // what the bump texture was built from
    RwReal bumpiness;         // kept negated
    RwReal invBumpWidth;      // 1 / the bump texture's raster width
};

struct RwMaterialEffectsEnvMap
{
    RwFrame* frame; // orients the map; 0: the camera's view
    RwTexture* texture;
    RwReal coefficient;
    RwInt32 frameBufferAlpha;
};

struct RwMaterialEffectsDual
{
    RwTexture* texture;
    RwInt32 srcBlend; // engine blend modes, numbered as the device's blend factors
    RwInt32 dstBlend;
};

struct RwMaterialEffectsUVTransform
{
    RwMatrix* baseTransform; // of the base coordinates; pointed to only
    RwMatrix* dualTransform; // of the second texture's coordinates
};

struct RwMaterialEffectsSlot
{
    union
    {
        RwMaterialEffectsBumpMap bumpMap;
        RwMaterialEffectsEnvMap envMap;
        RwMaterialEffectsDual dual;
        RwMaterialEffectsUVTransform uvTransform;
    };
    RwUInt32 kind; // RwMaterialEffectsSlotKind
};

struct RwMaterialEffects
{
    RwMaterialEffectsSlot slots[2];
    RwUInt32 type; // RwMaterialEffectType; above 6 is kept with no slot
};

// Plugin -------------------------------------------------------------------------------

// Attaches the engine plugin and the material, atomic and world-sector
// extensions with their streams; between RwWorldPluginRegister and
// RwEngineOpen.
RwBool RwMaterialEffectsPluginRegister();
void* RwMaterialEffectsOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwMaterialEffectsClose(void* instance, RwInt32 offset, RwInt32 size);
// Entries per block and blocks made in advance of the record free list; for the
// next open.
void RwMaterialEffectsSetFreeListParams(RwInt32 entriesPerBlock, RwInt32 preallocateBlocks);

// The material's record, or 0.
RwMaterialEffects* RwMaterialGetEffects(const RwMaterial* material);

// Effect type ----------------------------------------------------------------------------

RwMaterial* RwMaterialSetEffectType(RwMaterial* material, RwUInt32 type);
RwUInt32 RwMaterialGetEffectType(const RwMaterial* material);
// 1 for the bump-map types (1 and 3).
RwBool RwMaterialEffectsNeedsBumpMap(const RwMaterial* material);
// Accepts every slot; called after a dual slot's texture or blend modes change.
RwBool RwMaterialEffectsValidateSlot(RwMaterialEffectsSlot* slot, RwInt32 field);

// Slot accessors. A setter on a material without a slot of its kind does
// nothing; a getter answers 0.
RwMaterial* RwMaterialSetBumpMapTexture(RwMaterial* material, RwTexture* heightTexture);
RwMaterial* RwMaterialSetBumpMapFrame(RwMaterial* material, RwFrame* frame);
RwMaterial* RwMaterialSetBumpMapBumpiness(RwMaterial* material, RwReal bumpiness);
RwTexture* RwMaterialGetBumpMapTexture(const RwMaterial* material);
RwTexture* RwMaterialGetBumpMapHeightTexture(const RwMaterial* material);
RwFrame* RwMaterialGetBumpMapFrame(const RwMaterial* material);
RwReal RwMaterialGetBumpMapBumpiness(const RwMaterial* material);
RwMaterial* RwMaterialSetBumpMap(RwMaterial* material, RwTexture* heightTexture, RwFrame* frame,
                                 RwReal bumpiness);

RwMaterial* RwMaterialSetEnvMapTexture(RwMaterial* material, RwTexture* texture);
RwMaterial* RwMaterialSetEnvMapFrame(RwMaterial* material, RwFrame* frame);
RwMaterial* RwMaterialSetEnvMapCoefficient(RwMaterial* material, RwReal coefficient);
RwMaterial* RwMaterialSetEnvMapFrameBufferAlpha(RwMaterial* material, RwBool frameBufferAlpha);
RwTexture* RwMaterialGetEnvMapTexture(const RwMaterial* material);
RwFrame* RwMaterialGetEnvMapFrame(const RwMaterial* material);
RwReal RwMaterialGetEnvMapCoefficient(const RwMaterial* material);
RwBool RwMaterialGetEnvMapFrameBufferAlpha(const RwMaterial* material);
RwMaterial* RwMaterialSetEnvMap(RwMaterial* material, RwTexture* texture, RwFrame* frame,
                                RwBool frameBufferAlpha, RwReal coefficient);

RwMaterial* RwMaterialSetDualTextureTexture(RwMaterial* material, RwTexture* texture);
RwTexture* RwMaterialGetDualTextureTexture(const RwMaterial* material);
RwMaterial* RwMaterialSetDualTextureBlendModes(RwMaterial* material, RwInt32 srcBlend,
                                               RwInt32 dstBlend);
const RwMaterial* RwMaterialGetDualTextureBlendModes(const RwMaterial* material, RwInt32* srcBlend,
                                                     RwInt32* dstBlend);
RwMaterial* RwMaterialSetDualTexture(RwMaterial* material, RwTexture* texture, RwInt32 srcBlend,
                                     RwInt32 dstBlend);

RwMaterial* RwMaterialSetUVTransformMatrices(RwMaterial* material, RwMatrix* baseTransform,
                                             RwMatrix* dualTransform);
const RwMaterial* RwMaterialGetUVTransformMatrices(const RwMaterial* material,
                                                   RwMatrix** baseTransform,
                                                   RwMatrix** dualTransform);

// Bump textures: the base texture's colour with the height texture's largest
// channel as alpha, named by interleaving the two names.
void RwMaterialEffectsBumpTextureName(const RwChar* baseName, const RwChar* heightName,
                                      RwChar out[rwTEXTUREBASENAMELENGTH]);
RwTexture* RwMaterialEffectsCheckBumpTextures(RwTexture* baseTexture, RwTexture* heightTexture);
RwTexture* RwMaterialEffectsCreateBumpTexture(RwTexture* baseTexture, RwTexture* heightTexture);

// Atomics and world sectors ----------------------------------------------------------------

RwAtomic* RwAtomicEnableMaterialEffects(RwAtomic* atomic);
RwBool RwAtomicGetMaterialEffectsEnabled(const RwAtomic* atomic);
RwWorldSector* RwWorldSectorEnableMaterialEffects(RwWorldSector* sector);
RwBool RwWorldSectorGetMaterialEffectsEnabled(const RwWorldSector* sector);

// Streams ---------------------------------------------------------------------------------

// The material extension: its size, writer and reader.
RwInt32 RwMaterialEffectsStreamGetSize(const void* material, RwInt32 offset, RwInt32 size);
RwStream* RwMaterialEffectsStreamWrite(RwStream* stream, RwInt32 length, const void* material,
                                       RwInt32 offset, RwInt32 size);
RwStream* RwMaterialEffectsStreamRead(RwStream* stream, RwInt32 length, void* material,
                                      RwInt32 offset, RwInt32 size);
// A has-texture word and, when it is 1, the texture chunk. The reader answers
// 0 for a broken stream; *texture is 0 when the texture is absent or could not
// be had.
RwStream* RwMaterialEffectsStreamWriteTexture(RwStream* stream, const RwTexture* texture);
RwStream* RwMaterialEffectsStreamReadTexture(RwStream* stream, RwTexture** texture);
RwUInt32 RwMaterialEffectsStreamTextureSize(const RwTexture* texture);

// Copies the effects of a material (the material extension's copy).
void* RwMaterialEffectsCopy(void* dstMaterial, const void* srcMaterial, RwInt32 offset,
                            RwInt32 size);
