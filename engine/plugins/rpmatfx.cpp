/*
 * Attaches an optional effects record to materials and an enable flag to atomics and world
 * sectors, using storage the engine reserves at plugin offsets, and handles their creation,
 * copying, streaming and release. A record holds a type and two slots. Setting the type decides
 * the slot kinds, and the accessors then find a slot by kind, so a setter called before a matching
 * type is set changes nothing. Registration must come first: it fills the offsets and installs the
 * open callback that creates the free list records come from. Slots hold counted texture
 * references, while frames and matrices are plain pointers the record does not own.
 */
#include "engine/plugins/rpmatfx.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwquantize.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "engine/plugins/rpmatfxd3d8.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworld.h"

#include <cstring>

namespace
{
constexpr RwUInt32 recordHint = 0x40120;

// Shared by all the functions here. An offset of -1 means that plugin is not registered, and the
// public functions test for a negative offset before they touch an object's plugin storage.
struct PluginState
{
    RwInt32 materialOffset = -1;
    RwInt32 atomicOffset = -1;
    RwInt32 sectorOffset = -1;
    // Exists only between the first successful open and the last close; makeRecord fails while it
    // is null.
    RwFreeList* freeList = nullptr;
    // The two sizes are read when the free list is created, so a later change has no effect on a
    // list that already exists.
    RwInt32 entriesPerBlock = 128;
    RwInt32 preallocateBlocks = 1;
    // Counts successful opens, so that nested opens share one free list and one set of pipelines.
    RwInt32 openCount = 0;
};
PluginState state;

// Returns a reference to the pointer stored inside the material, not a copy of it, so callers can
// attach or detach a record by assigning to the result. The offset must be a valid one; nothing is
// checked here.
RwMaterialEffects*& recordOf(void* material, RwInt32 offset)
{
    return *reinterpret_cast<RwMaterialEffects**>(static_cast<char*>(material) + offset);
}
// The checked form for lookups: an unregistered plugin, a null material and a material without a
// record all give null, which lets the getters fall back to their defaults.
RwMaterialEffects* recordOf(const RwMaterial* material)
{
    if (state.materialOffset < 0 || material == nullptr) return nullptr;
    return recordOf(const_cast<RwMaterial*>(material), state.materialOffset);
}
RwInt32& flagOf(void* object, RwInt32 offset)
{
    return *reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset);
}

// Finds a slot by kind rather than by position, because the same kind can sit in either place: the
// environment map is slot 0 for the plain environment effect but slot 1 when combined with a bump
// map. Null means the current effect type has no such slot, or there is no record at all.
RwMaterialEffectsSlot* slotOf(const RwMaterial* material, RwUInt32 kind)
{
    RwMaterialEffects* fx = recordOf(material);
    if (fx == nullptr) return nullptr;
    for (RwMaterialEffectsSlot& s : fx->slots)
        if (s.kind == kind) return &s;
    return nullptr;
}

// Drops the slot's reference and nulls the word, so a second release of the same word does
// nothing.
void releaseTexture(RwTexture*& texture)
{
    if (texture != nullptr) RwTextureDestroy(texture);
    texture = nullptr;
}

// Gives a slot's textures back and clears the whole record.
void releaseRecord(RwMaterialEffects* fx)
{
    // The kind says which member of the slot is in use, so it must be read before the record is
    // cleared. Frames and matrices need no release because the slot only borrows them.
    for (RwMaterialEffectsSlot& s : fx->slots)
    {
        switch (s.kind)
        {
            case rwMATFXSLOTBUMPMAP:
                releaseTexture(s.bumpMap.bumpTexture);
                releaseTexture(s.bumpMap.heightTexture);
                break;
            case rwMATFXSLOTENVMAP:
                releaseTexture(s.envMap.texture);
                break;
            case rwMATFXSLOTDUAL:
                releaseTexture(s.dual.texture);
                break;
            default:
                break;
        }
    }
    // Wipes the type and the slot kinds as well as the data. The memory itself stays attached to
    // the material, ready for another effect type.
    std::memset(fx, 0, sizeof *fx);
}

// Returns the material's existing record or attaches a new, zeroed one. The caller must already
// have checked the material and the offset. Returns null when the plugin is not open or the
// allocation fails.
RwMaterialEffects* makeRecord(RwMaterial* material)
{
    // Bound by reference, so the allocation below lands directly in the material.
    RwMaterialEffects*& fx = recordOf(material, state.materialOffset);
    if (fx != nullptr) return fx;
    if (state.freeList == nullptr) return nullptr;
    fx = static_cast<RwMaterialEffects*>(RwFreeListAlloc(state.freeList, recordHint));
    // Free list entries are not assumed to be zero. Without this, releaseRecord or a setter could
    // take leftover bytes for texture pointers and destroy them.
    if (fx != nullptr) std::memset(fx, 0, sizeof *fx);
    return fx;
}

// Replaces a texture word, taking the new reference before dropping the old.
void replaceTexture(RwTexture*& word, RwTexture* texture)
{
    // The order matters when both are the same texture: with a count of 1, dropping first would
    // destroy it before it could be referenced again. This way the count goes 1, 2, 1.
    if (texture != nullptr) RwTextureAddRef(texture);
    if (word != nullptr) RwTextureDestroy(word);
    word = texture;
}

// The size of one texel step in texture coordinates: a width of 128 gives 1/128 = 0.0078125. A
// missing texture or raster, or a width that is not positive, gives 0 instead of a division by
// zero.
RwReal inverseWidth(const RwTexture* texture)
{
    if (texture == nullptr || texture->raster == nullptr || texture->raster->width <= 0)
        return 0.0f;
    return 1.0f / static_cast<RwReal>(texture->raster->width);
}

// The offset test comes first so that the raster extension is not consulted before it has been
// registered; in that state a raster counts as uncompressed.
bool rasterCompressed(const RwRaster* raster)
{
    return RwD3D8RasterExtOffset >= 0 && RwD3D8RasterIsCompressed(raster);
}

// The slot layout of each effect type.
void slotKinds(RwUInt32 type, RwUInt32& first, RwUInt32& second)
{
    // Types with one slot, and types not listed below, leave the rest as null slots. The order
    // chosen here is also the order in which the slots are written to a stream.
    first = second = rwMATFXSLOTNULL;
    switch (type)
    {
        case rwMATFXEFFECTBUMPMAP:
            first = rwMATFXSLOTBUMPMAP;
            break;
        case rwMATFXEFFECTENVMAP:
            first = rwMATFXSLOTENVMAP;
            break;
        case rwMATFXEFFECTBUMPENVMAP:
            first = rwMATFXSLOTBUMPMAP;
            second = rwMATFXSLOTENVMAP;
            break;
        case rwMATFXEFFECTDUAL:
            first = rwMATFXSLOTDUAL;
            break;
        case rwMATFXEFFECTUVTRANSFORM:
            first = rwMATFXSLOTUVTRANSFORM;
            break;
        case rwMATFXEFFECTDUALUVTRANSFORM:
            first = rwMATFXSLOTUVTRANSFORM;
            second = rwMATFXSLOTDUAL;
            break;
        default:
            break;
    }
}

// Plugin callbacks -------------------------------------------------------------------------

void* materialConstruct(void* material, RwInt32 offset, RwInt32)
{
    // New plugin storage has no defined content. The null marks the material as having no record
    // until an effect type is set, copied or read.
    recordOf(material, offset) = nullptr;
    return material;
}

// Gives back the textures first and then the record, since the texture pointers live inside it.
// Materials with records should be destroyed before the last close, because their records belong
// to the free list that the close destroys.
void* materialDestruct(void* material, RwInt32 offset, RwInt32)
{
    RwMaterialEffects*& fx = recordOf(material, offset);
    if (fx != nullptr)
    {
        releaseRecord(fx);
        if (state.freeList != nullptr) RwFreeListFree(state.freeList, fx);
        fx = nullptr;
    }
    return material;
}

// Registered as both constructor and destructor for atomics and sectors: the flag owns nothing, so
// resetting it is all that either needs.
void* flagConstruct(void* object, RwInt32 offset, RwInt32)
{
    flagOf(object, offset) = 0;
    return object;
}

// Can raise the destination's flag but never lowers it: copying from an object without effects
// leaves an enabled destination enabled.
void* flagCopy(void* dst, const void* src, RwInt32 offset, RwInt32)
{
    if (flagOf(const_cast<void*>(src), offset) != 0) flagOf(dst, offset) = 1;
    return dst;
}

// A size of 0 reports that there is nothing to store for an object without effects; otherwise the
// data is the single 4-byte flag written by flagWrite.
RwInt32 flagSize(const void* object, RwInt32 offset, RwInt32)
{
    return flagOf(const_cast<void*>(object), offset) != 0 ? 4 : 0;
}

RwStream* flagWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32)
{
    // Normalises any nonzero flag to 1 in the stream.
    const RwInt32 flag = flagOf(const_cast<void*>(object), offset) != 0 ? 1 : 0;
    return RwStreamWriteInt32(stream, &flag, 4);
}

// One reader for both object types; the template argument supplies the matching enable function.
// The flag is not stored directly, because enabling must also install the effects pipeline, and
// the enable function raises the flag once that has worked.
template <typename Object, Object* (*enable)(Object*)>
RwStream* flagRead(RwStream* stream, RwInt32, void* object, RwInt32 offset, RwInt32)
{
    RwInt32 flag = 0;
    if (RwStreamReadInt32(stream, &flag, 4) == nullptr) return nullptr;
    // An object that is already enabled skips the call, and a stored 0 leaves it as it is. A
    // pipeline failure is reported as a failed read.
    if (flag != 0 && flagOf(object, offset) == 0 && enable(static_cast<Object*>(object)) == nullptr)
        return nullptr;
    return stream;
}

RwAtomic* enableAtomicOnRead(RwAtomic* atomic)
{
    return RwAtomicEnableMaterialEffects(atomic);
}
RwWorldSector* enableSectorOnRead(RwWorldSector* sector)
{
    return RwWorldSectorEnableMaterialEffects(sector);
}

// Stream helpers -------------------------------------------------------------------------

bool readWord(RwStream* stream, RwUInt32& value)
{
    // Goes through a byte buffer so the stream is little-endian whatever the host's byte order. On
    // a short read the output keeps its earlier value.
    RwUInt8 b[4];
    if (RwStreamRead(stream, b, 4) != 4) return false;
    value = rwReadLE32(b);
    return true;
}
bool readReal(RwStream* stream, RwReal& value)
{
    RwUInt8 b[4];
    if (RwStreamRead(stream, b, 4) != 4) return false;
    value = rwReadLEReal(b);
    return true;
}
bool writeWord(RwStream* stream, RwUInt32 value)
{
    RwUInt8 b[4];
    rwWriteLE32(b, value);
    return RwStreamWrite(stream, b, 4) != nullptr;
}
bool writeReal(RwStream* stream, RwReal value)
{
    RwUInt8 b[4];
    rwWriteLEReal(b, value);
    return RwStreamWrite(stream, b, 4) != nullptr;
}

// Must agree byte for byte with writeSlot, or the length announced for the plugin data will not
// match what is written. A bump slot without textures takes 4 for the kind, 4 for the bumpiness
// and 4 for each absent texture, 16 in all.
RwUInt32 slotStreamSize(const RwMaterialEffectsSlot& s)
{
    switch (s.kind)
    {
        case rwMATFXSLOTBUMPMAP:
            return 4 + 4 + RwMaterialEffectsStreamTextureSize(s.bumpMap.bumpTexture) +
                   RwMaterialEffectsStreamTextureSize(s.bumpMap.heightTexture);
        case rwMATFXSLOTENVMAP:
            return 4 + 8 + RwMaterialEffectsStreamTextureSize(s.envMap.texture);
        case rwMATFXSLOTDUAL:
            return 4 + 8 + RwMaterialEffectsStreamTextureSize(s.dual.texture);
        default:
            // Empty slots and texture-coordinate transforms store just their kind; the matrix
            // pointers are not streamed.
            return 4;
    }
}

// Writes the kind first so that readSlot can choose a layout before it reads further. Frames are
// left out, so they must be set again after loading.
bool writeSlot(RwStream* stream, const RwMaterialEffectsSlot& s)
{
    if (!writeWord(stream, s.kind)) return false;
    switch (s.kind)
    {
        case rwMATFXSLOTBUMPMAP:
            // Memory holds the negated bumpiness. Negating again puts the caller's value in the
            // stream, and readSlot flips it back.
            return writeReal(stream, -s.bumpMap.bumpiness) &&
                   RwMaterialEffectsStreamWriteTexture(stream, s.bumpMap.bumpTexture) &&
                   RwMaterialEffectsStreamWriteTexture(stream, s.bumpMap.heightTexture);
        case rwMATFXSLOTENVMAP:
            return writeReal(stream, s.envMap.coefficient) &&
                   writeWord(stream, static_cast<RwUInt32>(s.envMap.frameBufferAlpha)) &&
                   RwMaterialEffectsStreamWriteTexture(stream, s.envMap.texture);
        case rwMATFXSLOTDUAL:
            return writeWord(stream, static_cast<RwUInt32>(s.dual.srcBlend)) &&
                   writeWord(stream, static_cast<RwUInt32>(s.dual.dstBlend)) &&
                   RwMaterialEffectsStreamWriteTexture(stream, s.dual.texture);
        default:
            return true;
    }
}

// Reads one slot record into the material's slot of the record's kind; a kind
// the material has no slot for is read and dropped.
bool readSlot(RwStream* stream, RwMaterial* material)
{
    RwUInt32 kind = 0;
    if (!readWord(stream, kind)) return false;
    // May be null, but the data is still read in full below so that the stream stands at the next
    // slot record afterwards.
    RwMaterialEffectsSlot* slot = slotOf(material, kind);
    switch (kind)
    {
        case rwMATFXSLOTBUMPMAP:
        {
            RwReal bumpiness = 0;
            RwTexture* bump = nullptr;
            RwTexture* height = nullptr;
            if (!readReal(stream, bumpiness) ||
                RwMaterialEffectsStreamReadTexture(stream, &bump) == nullptr)
                return false;
            if (RwMaterialEffectsStreamReadTexture(stream, &height) == nullptr)
            {
                // The first texture was read successfully and belongs to this function until it is
                // handed to a slot, so it has to be dropped on this path.
                if (bump != nullptr) RwTextureDestroy(bump);
                return false;
            }
            if (slot == nullptr)
            {
                if (bump != nullptr) RwTextureDestroy(bump);
                if (height != nullptr) RwTextureDestroy(height);
                return true;
            }
            RwMaterialEffectsBumpMap& b = slot->bumpMap;
            // A stored bump texture is used as it is, with no need to build one from the base
            // texture. Both references from the reader move into the slot, so no extra reference
            // is taken.
            if (bump != nullptr)
            {
                releaseTexture(b.bumpTexture);
                releaseTexture(b.heightTexture);
                b.bumpTexture = bump;
                b.heightTexture = height;
                b.invBumpWidth = inverseWidth(bump);
            }
            else if (height != nullptr)
            {
                // With just a height texture in the stream, the bump texture is found or built
                // from it and the material's base texture. The setter takes its own reference to
                // the height texture, so the one obtained by reading is dropped whether or not the
                // call works.
                const bool made = RwMaterialSetBumpMapTexture(material, height) != nullptr;
                RwTextureDestroy(height);
                if (!made) return false;
            }
            else
            {
                // Neither texture was stored, so whatever the slot held is given up too.
                releaseTexture(b.bumpTexture);
                releaseTexture(b.heightTexture);
            }
            b.bumpiness = -bumpiness;
            return true;
        }
        case rwMATFXSLOTENVMAP:
        {
            RwReal coefficient = 0;
            RwUInt32 frameBufferAlpha = 0;
            RwTexture* texture = nullptr;
            if (!readReal(stream, coefficient) || !readWord(stream, frameBufferAlpha) ||
                RwMaterialEffectsStreamReadTexture(stream, &texture) == nullptr)
                return false;
            if (slot == nullptr)
            {
                if (texture != nullptr) RwTextureDestroy(texture);
                return true;
            }
            // The reader's reference moves straight into the slot; replaceTexture would add a
            // second one that nobody drops.
            if (slot->envMap.texture != nullptr) RwTextureDestroy(slot->envMap.texture);
            slot->envMap.texture = texture;
            slot->envMap.coefficient = coefficient;
            slot->envMap.frameBufferAlpha = static_cast<RwInt32>(frameBufferAlpha);
            return true;
        }
        case rwMATFXSLOTDUAL:
        {
            RwUInt32 src = 0, dst = 0;
            RwTexture* texture = nullptr;
            if (!readWord(stream, src) || !readWord(stream, dst) ||
                RwMaterialEffectsStreamReadTexture(stream, &texture) == nullptr)
                return false;
            if (slot == nullptr)
            {
                if (texture != nullptr) RwTextureDestroy(texture);
                return true;
            }
            if (slot->dual.texture != nullptr) RwTextureDestroy(slot->dual.texture);
            slot->dual.texture = texture;
            RwMaterialSetDualTextureBlendModes(material, static_cast<RwInt32>(src),
                                               static_cast<RwInt32>(dst));
            return true;
        }
        default:
            // For the remaining kinds nothing follows the kind word, which matches what writeSlot
            // produces.
            return true;
    }
}

} // namespace

// Plugin -------------------------------------------------------------------------------

RwBool RwMaterialEffectsPluginRegister()
{
    // Back to the unregistered state, so a registration that fails part of the way leaves the
    // later offsets negative and the functions that depend on them return early.
    state.materialOffset = state.atomicOffset = state.sectorOffset = -1;
    state.openCount = 0;
    // The size of 0 asks for no storage in the engine instance; this entry is there for its open
    // and close callbacks. A negative result is the failure sign for each of these calls.
    if (RwEngineAddPlugin(0, rwID_MATERIALEFFECTSPLUGIN, RwMaterialEffectsOpen,
                          RwMaterialEffectsClose) < 0)
        return 0;
    // The material stores just a pointer, so materials without effects cost one pointer each and
    // no record.
    state.materialOffset =
        RwMaterialAddPlugin(sizeof(RwMaterialEffects*), rwID_MATERIALEFFECTSPLUGIN,
                            materialConstruct, materialDestruct, RwMaterialEffectsCopy);
    if (state.materialOffset < 0 ||
        RwMaterialAddPluginStream(rwID_MATERIALEFFECTSPLUGIN, RwMaterialEffectsStreamRead,
                                  RwMaterialEffectsStreamWrite, RwMaterialEffectsStreamGetSize) < 0)
        return 0;
    // The second flagConstruct stands in the destructor's place.
    state.atomicOffset = RwAtomicAddPlugin(sizeof(RwInt32), rwID_MATERIALEFFECTSPLUGIN,
                                           flagConstruct, flagConstruct, flagCopy);
    if (state.atomicOffset < 0 ||
        RwAtomicAddPluginStream(rwID_MATERIALEFFECTSPLUGIN, flagRead<RwAtomic, enableAtomicOnRead>,
                                flagWrite, flagSize) < 0)
        return 0;
    state.sectorOffset = RwWorldSectorAddPlugin(sizeof(RwInt32), rwID_MATERIALEFFECTSPLUGIN,
                                                flagConstruct, flagConstruct, flagCopy);
    if (state.sectorOffset < 0 ||
        RwWorldSectorAddPluginStream(rwID_MATERIALEFFECTSPLUGIN,
                                     flagRead<RwWorldSector, enableSectorOnRead>, flagWrite,
                                     flagSize) < 0)
        return 0;
    return 1;
}

// The first open creates the free list and then the pipelines; later ones just raise the count.
// Returning null reports failure, and the count is then left unchanged so that a later open tries
// again from the start.
void* RwMaterialEffectsOpen(void* instance, RwInt32, RwInt32)
{
    if (state.openCount == 0)
    {
        // A negative count becomes 0, meaning no blocks up front, while a block size of 0 or less
        // falls back to 128 entries. With the defaults, one block of 128 records is allocated
        // here.
        const RwUInt32 blocks =
            state.preallocateBlocks > 0 ? static_cast<RwUInt32>(state.preallocateBlocks) : 0;
        const RwUInt32 perBlock =
            state.entriesPerBlock > 0 ? static_cast<RwUInt32>(state.entriesPerBlock) : 128;
        state.freeList = RwFreeListCreateAndPreallocate(sizeof(RwMaterialEffects), perBlock, 4,
                                                        blocks, nullptr, recordHint);
        if (state.freeList == nullptr) return nullptr;
        if (!RwMaterialEffectsCreatePipelines())
        {
            // Undoes the first step, so that a failed open leaves no list behind and makeRecord
            // keeps refusing.
            RwFreeListDestroy(state.freeList);
            state.freeList = nullptr;
            return nullptr;
        }
    }
    ++state.openCount;
    return instance;
}

void* RwMaterialEffectsClose(void* instance, RwInt32, RwInt32)
{
    // The test for a positive count keeps an unmatched close from driving it below zero. Teardown
    // runs only on the step from 1 to 0.
    if (state.openCount > 0 && --state.openCount == 0)
    {
        RwMaterialEffectsDestroyPipelines();
        if (state.freeList != nullptr) RwFreeListDestroy(state.freeList);
        state.freeList = nullptr;
    }
    return instance;
}

// Call before the first open. The values are stored unchecked here and corrected when they are
// used.
void RwMaterialEffectsSetFreeListParams(RwInt32 entriesPerBlock, RwInt32 preallocateBlocks)
{
    state.entriesPerBlock = entriesPerBlock;
    state.preallocateBlocks = preallocateBlocks;
}

RwMaterialEffects* RwMaterialGetEffects(const RwMaterial* material)
{
    return recordOf(material);
}

// Effect type --------------------------------------------------------------------------------

RwMaterial* RwMaterialSetEffectType(RwMaterial* material, RwUInt32 type)
{
    // Creates the record if needed and shapes its two slots for the type. Changing from one effect
    // to another discards everything, even a slot that both types share: going from bump plus
    // environment map to environment map alone loses the environment texture. Setting the same
    // type again keeps the contents, and setting the null type empties the record but leaves it
    // attached.
    if (material == nullptr || state.materialOffset < 0) return nullptr;
    RwMaterialEffects* fx = makeRecord(material);
    if (fx == nullptr) return nullptr;
    // A fresh record has no effect yet, so there is nothing to release for it.
    if (type == rwMATFXEFFECTNULL || (fx->type != rwMATFXEFFECTNULL && fx->type != type))
        releaseRecord(fx);
    fx->type = type;
    RwUInt32 kinds[2];
    slotKinds(type, kinds[0], kinds[1]);
    for (int i = 0; i < 2; ++i)
    {
        RwMaterialEffectsSlot& s = fx->slots[i];
        if (s.kind == kinds[i]) continue; // the same type again keeps its slots
        // Clears the slot before its kind is set, so that the texture, frame and matrix pointers
        // start as null for the new layout.
        std::memset(&s, 0, sizeof s);
        s.kind = kinds[i];
        if (s.kind == rwMATFXSLOTDUAL)
        {
            // Gives ordinary alpha blending until the caller sets other modes.
            s.dual.srcBlend = 5; // source alpha
            s.dual.dstBlend = 6; // inverse source alpha
        }
    }
    return material;
}

// No record and an explicit null effect look the same to the caller.
RwUInt32 RwMaterialGetEffectType(const RwMaterial* material)
{
    const RwMaterialEffects* fx = recordOf(material);
    return fx != nullptr ? fx->type : rwMATFXEFFECTNULL;
}

RwBool RwMaterialEffectsNeedsBumpMap(const RwMaterial* material)
{
    const RwUInt32 type = RwMaterialGetEffectType(material);
    return type == rwMATFXEFFECTBUMPMAP || type == rwMATFXEFFECTBUMPENVMAP ? 1 : 0;
}

RwBool RwMaterialEffectsValidateSlot(RwMaterialEffectsSlot*, RwInt32)
{
    return 1;
}

// Bump map -----------------------------------------------------------------------------------

void RwMaterialEffectsBumpTextureName(const RwChar* baseName, const RwChar* heightName,
                                      RwChar out[rwTEXTUREBASENAMELENGTH])
{
    // Both names are at most 31 characters, so the name stops at 31.
    std::size_t n = 0, i = 0;
    // Takes one character from each name in turn, then the rest of the longer one: "abc" and "XY"
    // give "aXbYc". Names that differ only beyond the cut produce the same result.
    const std::size_t lb = strnlen(baseName, rwTEXTUREBASENAMELENGTH - 1);
    const std::size_t lh = strnlen(heightName, rwTEXTUREBASENAMELENGTH - 1);
    // Testing for 30 before each round leaves room for a pair and the terminator. Two long names
    // stop after fifteen characters each.
    while ((i < lb || i < lh) && n < 30)
    {
        if (i < lb) out[n++] = baseName[i];
        if (i < lh) out[n++] = heightName[i];
        ++i;
    }
    out[n] = '\0';
}

// Builds a new texture whose colour comes from the base texture and whose alpha holds the height,
// taken from the height texture's colour. Without a base the colour is plain white. The inputs are
// only read, and the caller owns the result. Missing, compressed or empty rasters and any failed
// step give null.
RwTexture* RwMaterialEffectsCreateBumpTexture(RwTexture* base, RwTexture* height)
{
    if (height == nullptr || height->raster == nullptr) return nullptr;
    RwRaster* hr = height->raster;
    RwRaster* br = base != nullptr ? base->raster : nullptr;
    if (rasterCompressed(hr) || (br != nullptr && rasterCompressed(br))) return nullptr;
    if (hr->width <= 0 || hr->height <= 0 || (br != nullptr && (br->width <= 0 || br->height <= 0)))
        return nullptr;

    auto makeImage = [](RwInt32 w, RwInt32 h) -> RwImage*
    {
        // Depth 32 gives each pixel its own alpha byte, which the height needs. A half-made image
        // is destroyed, so callers get either a usable image or null.
        RwImage* image = RwImageCreate(w, h, 32);
        if (image != nullptr && RwImageAllocatePixels(image) == nullptr)
        {
            RwImageDestroy(image);
            return nullptr;
        }
        return image;
    };
    RwImage* heightImage = makeImage(hr->width, hr->height);
    if (heightImage == nullptr) return nullptr;
    // These are declared ahead of the first goto, since C++ does not allow a jump into the scope
    // of an initialised variable. The null values also tell the cleanup what was never made.
    RwImage* baseImage = nullptr;
    RwTexture* result = nullptr;
    RwRaster* raster = nullptr;
    const RwTexture* source = base != nullptr ? base : height; // filter and addressing
    // Can differ from the texture source above: a base texture without a raster still supplies the
    // filter and addressing, but the format then comes from the height raster.
    const RwRaster* formatSource = br != nullptr ? br : hr;
    RwInt32 w = 0, h = 0, d = 0, format = 0;
    if (RwImageSetFromRaster(heightImage, hr) == nullptr) goto done;
    if (br != nullptr)
    {
        baseImage = makeImage(br->width, br->height);
        if (baseImage == nullptr || RwImageSetFromRaster(baseImage, br) == nullptr) goto done;
    }
    else
    {
        baseImage = makeImage(hr->width, hr->height);
        if (baseImage == nullptr) goto done;
        // Fills row by row because the stride may be wider than the pixels: a width of 64 sets 256
        // bytes in each row and leaves any padding alone.
        for (RwInt32 y = 0; y < baseImage->height; ++y)
            std::memset(baseImage->cpPixels + static_cast<std::size_t>(y) * baseImage->stride, 0xff,
                        static_cast<std::size_t>(baseImage->width) * 4);
    }
    // The mask must match the base pixel for pixel, so the height image is scaled to the base's
    // size. The colour image is not resampled.
    if (heightImage->width != baseImage->width || heightImage->height != baseImage->height)
    {
        RwImage* resampled = makeImage(baseImage->width, baseImage->height);
        if (resampled == nullptr || RwImageResample(resampled, heightImage) == nullptr)
        {
            if (resampled != nullptr) RwImageDestroy(resampled);
            goto done;
        }
        // The scaled copy takes over the variable, so the cleanup at the end frees whichever
        // height image is current.
        RwImageDestroy(heightImage);
        heightImage = resampled;
    }
    // Turns the height image's colour into alpha first, because the next call uses it as the mask
    // for the base image.
    RwImageSetAlphaFromColor(heightImage);
    if (RwImageSetAlphaFromMask(baseImage, heightImage) == nullptr) goto done;
    if (RwImageFindRasterFormat(baseImage, rwRASTERTYPETEXTURE, &w, &h, &d, &format) == nullptr)
        goto done;
    // The image carries no mipmap information, so it is taken from the source raster. The
    // automatic flag is added because only the top level is filled in here.
    if (RwRasterGetFormat(formatSource) & rwRASTERFORMATMIPMAP)
        format |= rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
    raster = RwRasterCreate(w, h, d, rwRASTERTYPETEXTURE | format);
    if (raster == nullptr) goto done;
    if (RwRasterSetFromImage(raster, baseImage) == nullptr)
    {
        // No texture owns the raster yet, so it has to be destroyed by hand. Once RwTextureCreate
        // succeeds, the texture owns it.
        RwRasterDestroy(raster);
        goto done;
    }
    result = RwTextureCreate(raster);
    if (result == nullptr)
    {
        RwRasterDestroy(raster);
        goto done;
    }
    {
        RwTextureSetFilterMode(result, RwTextureGetFilterMode(source));
        const RwInt32 u = RwTextureGetAddressingU(source), v = RwTextureGetAddressingV(source);
        // Replaces bits 8 to 15, which hold one 4-bit addressing mode for each direction, and
        // leaves the other bits alone. When both directions use mode 1 this gives 0x11, shifted to
        // 0x1100. If the directions differ, both fields become 0.
        result->filterAddressing = (result->filterAddressing & ~0xff00u) |
                                   static_cast<RwUInt32>(u == v ? v | v << 4 : 0) << 8;
        RwChar name[rwTEXTUREBASENAMELENGTH];
        // Must be the same name that RwMaterialSetBumpMapTexture searches for, or later materials
        // would not find this texture.
        RwMaterialEffectsBumpTextureName(base != nullptr ? base->name : height->name, height->name,
                                         name);
        RwTextureSetName(result, name);
    }
done:
    // Success and failure both come through here. The images are temporary in either case, and
    // result is still null unless the texture was made.
    if (baseImage != nullptr) RwImageDestroy(baseImage);
    RwImageDestroy(heightImage);
    return result;
}

RwTexture* RwMaterialEffectsCheckBumpTextures(RwTexture* base, RwTexture* height)
{
    return RwMaterialEffectsCreateBumpTexture(base, height);
}

// Sets the height texture and finds or builds the bump texture that combines it with the
// material's base texture. Set the base texture first, since its name and pixels are used here.
// Without a bump slot the material comes back unchanged; null is returned only when the bump
// texture cannot be built.
RwMaterial* RwMaterialSetBumpMapTexture(RwMaterial* material, RwTexture* height)
{
    RwMaterialEffectsSlot* slot = slotOf(material, rwMATFXSLOTBUMPMAP);
    if (slot == nullptr) return material;
    RwMaterialEffectsBumpMap& b = slot->bumpMap;
    // The old references go before the new one is taken, so the caller must hold its own reference
    // when passing the height texture already in the slot.
    releaseTexture(b.heightTexture);
    releaseTexture(b.bumpTexture);
    b.invBumpWidth = 0.0f;
    RwTexture* base = material->texture;
    if (height == nullptr)
    {
        // No bump texture is kept in this case, so the step is taken from the base texture: a base
        // 256 wide gives 1/256.
        b.invBumpWidth = inverseWidth(base);
        return material;
    }
    b.heightTexture = RwTextureAddRef(height);
    // With no usable pixels on either side, the slot keeps the height texture alone, with no bump
    // texture and an inverse width of 0. This still counts as success. A material without a base
    // texture is allowed and goes on.
    if (height->raster == nullptr || height->raster->width == 0 ||
        (base != nullptr && (base->raster == nullptr || base->raster->width == 0)))
        return material;

    RwChar name[rwTEXTUREBASENAMELENGTH];
    RwMaterialEffectsBumpTextureName(base != nullptr ? base->name : height->name, height->name,
                                     name);
    RwTexDictionary* dict = RwTexDictionaryGetCurrent();
    // The combined name serves as the key, so materials with the same pair of textures share one
    // bump texture instead of each building its own. Without a current dictionary a new one is
    // built each time.
    RwTexture* bump = dict != nullptr ? RwTexDictionaryFindTexture(dict, name) : nullptr;
    if (bump != nullptr)
        RwTextureAddRef(bump);
    else
    {
        bump = RwMaterialEffectsCheckBumpTextures(base, height);
        if (bump == nullptr) return nullptr;
        if (dict != nullptr) RwTexDictionaryAddTexture(dict, bump);
    }
    b.bumpTexture = bump;
    b.invBumpWidth = inverseWidth(bump);
    return material;
}

// Keeps the pointer without owning it, so the frame must outlive its use by the material.
RwMaterial* RwMaterialSetBumpMapFrame(RwMaterial* material, RwFrame* frame)
{
    if (RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTBUMPMAP)) s->bumpMap.frame = frame;
    return material;
}

// Stores the value negated: 0.5 is kept as -0.5. The getter and the stream writer negate it again,
// so callers see the value they set, while code reading the slot directly sees the opposite sign.
RwMaterial* RwMaterialSetBumpMapBumpiness(RwMaterial* material, RwReal bumpiness)
{
    if (RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTBUMPMAP))
        s->bumpMap.bumpiness = -bumpiness;
    return material;
}

RwTexture* RwMaterialGetBumpMapTexture(const RwMaterial* material)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTBUMPMAP);
    return s != nullptr ? s->bumpMap.bumpTexture : nullptr;
}

RwTexture* RwMaterialGetBumpMapHeightTexture(const RwMaterial* material)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTBUMPMAP);
    return s != nullptr ? s->bumpMap.heightTexture : nullptr;
}

RwFrame* RwMaterialGetBumpMapFrame(const RwMaterial* material)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTBUMPMAP);
    return s != nullptr ? s->bumpMap.frame : nullptr;
}

RwReal RwMaterialGetBumpMapBumpiness(const RwMaterial* material)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTBUMPMAP);
    return s != nullptr ? -s->bumpMap.bumpiness : 0.0f;
}

// The texture goes first because it is the only step that can fail here. On failure the frame and
// bumpiness keep their old values.
RwMaterial* RwMaterialSetBumpMap(RwMaterial* material, RwTexture* heightTexture, RwFrame* frame,
                                 RwReal bumpiness)
{
    if (RwMaterialSetBumpMapTexture(material, heightTexture) == nullptr) return nullptr;
    RwMaterialSetBumpMapFrame(material, frame);
    return RwMaterialSetBumpMapBumpiness(material, bumpiness);
}

// Environment map ----------------------------------------------------------------------------

RwMaterial* RwMaterialSetEnvMapTexture(RwMaterial* material, RwTexture* texture)
{
    // A null texture is allowed and just drops the current one. The material is returned even when
    // it has no environment slot, so the result does not show whether anything was stored.
    if (RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTENVMAP))
        replaceTexture(s->envMap.texture, texture);
    return material;
}

RwMaterial* RwMaterialSetEnvMapFrame(RwMaterial* material, RwFrame* frame)
{
    if (RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTENVMAP)) s->envMap.frame = frame;
    return material;
}

RwMaterial* RwMaterialSetEnvMapCoefficient(RwMaterial* material, RwReal coefficient)
{
    if (RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTENVMAP))
        s->envMap.coefficient = coefficient;
    return material;
}

RwMaterial* RwMaterialSetEnvMapFrameBufferAlpha(RwMaterial* material, RwBool frameBufferAlpha)
{
    if (RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTENVMAP))
        s->envMap.frameBufferAlpha = frameBufferAlpha;
    return material;
}

RwTexture* RwMaterialGetEnvMapTexture(const RwMaterial* material)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTENVMAP);
    return s != nullptr ? s->envMap.texture : nullptr;
}

RwFrame* RwMaterialGetEnvMapFrame(const RwMaterial* material)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTENVMAP);
    return s != nullptr ? s->envMap.frame : nullptr;
}

RwReal RwMaterialGetEnvMapCoefficient(const RwMaterial* material)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTENVMAP);
    return s != nullptr ? s->envMap.coefficient : 0.0f;
}

RwBool RwMaterialGetEnvMapFrameBufferAlpha(const RwMaterial* material)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTENVMAP);
    return s != nullptr ? s->envMap.frameBufferAlpha : 0;
}

// Set the effect type beforehand: each of the four steps looks up the slot for itself and skips
// quietly if it is not there.
RwMaterial* RwMaterialSetEnvMap(RwMaterial* material, RwTexture* texture, RwFrame* frame,
                                RwBool frameBufferAlpha, RwReal coefficient)
{
    RwMaterialSetEnvMapTexture(material, texture);
    RwMaterialSetEnvMapFrame(material, frame);
    RwMaterialSetEnvMapFrameBufferAlpha(material, frameBufferAlpha);
    return RwMaterialSetEnvMapCoefficient(material, coefficient);
}

// Dual texture -------------------------------------------------------------------------------

RwMaterial* RwMaterialSetDualTextureTexture(RwMaterial* material, RwTexture* texture)
{
    if (RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTDUAL))
    {
        replaceTexture(s->dual.texture, texture);
        RwMaterialEffectsValidateSlot(s, 0);
    }
    return material;
}

RwTexture* RwMaterialGetDualTextureTexture(const RwMaterial* material)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTDUAL);
    return s != nullptr ? s->dual.texture : nullptr;
}

RwMaterial* RwMaterialSetDualTextureBlendModes(RwMaterial* material, RwInt32 srcBlend,
                                               RwInt32 dstBlend)
{
    // Both modes are stored as given, replacing the defaults chosen when the slot was made.
    if (RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTDUAL))
    {
        s->dual.srcBlend = srcBlend;
        s->dual.dstBlend = dstBlend;
        RwMaterialEffectsValidateSlot(s, 1);
    }
    return material;
}

// Either output pointer may be null if that mode is not wanted. Without a dual slot the outputs
// are set to 0 rather than left untouched.
const RwMaterial* RwMaterialGetDualTextureBlendModes(const RwMaterial* material, RwInt32* srcBlend,
                                                     RwInt32* dstBlend)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTDUAL);
    if (srcBlend != nullptr) *srcBlend = s != nullptr ? s->dual.srcBlend : 0;
    if (dstBlend != nullptr) *dstBlend = s != nullptr ? s->dual.dstBlend : 0;
    return material;
}

RwMaterial* RwMaterialSetDualTexture(RwMaterial* material, RwTexture* texture, RwInt32 srcBlend,
                                     RwInt32 dstBlend)
{
    RwMaterialSetDualTextureTexture(material, texture);
    return RwMaterialSetDualTextureBlendModes(material, srcBlend, dstBlend);
}

// Texture-coordinate transforms ----------------------------------------------------------------

RwMaterial* RwMaterialSetUVTransformMatrices(RwMaterial* material, RwMatrix* baseTransform,
                                             RwMatrix* dualTransform)
{
    // The matrices are kept by pointer, not copied. They must stay alive while the material uses
    // them, and later changes to them are seen through the slot. Either may be null.
    if (RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTUVTRANSFORM))
    {
        s->uvTransform.baseTransform = baseTransform;
        s->uvTransform.dualTransform = dualTransform;
    }
    return material;
}

const RwMaterial* RwMaterialGetUVTransformMatrices(const RwMaterial* material,
                                                   RwMatrix** baseTransform,
                                                   RwMatrix** dualTransform)
{
    const RwMaterialEffectsSlot* s = slotOf(material, rwMATFXSLOTUVTRANSFORM);
    if (baseTransform != nullptr)
        *baseTransform = s != nullptr ? s->uvTransform.baseTransform : nullptr;
    if (dualTransform != nullptr)
        *dualTransform = s != nullptr ? s->uvTransform.dualTransform : nullptr;
    return material;
}

// Atomics and world sectors ------------------------------------------------------------------

RwAtomic* RwAtomicEnableMaterialEffects(RwAtomic* atomic)
{
    // Installs the effects pipeline the first time and does nothing on later calls. Null means a
    // null atomic, an unregistered plugin or a failed pipeline.
    if (atomic == nullptr || state.atomicOffset < 0) return nullptr;
    RwInt32& flag = flagOf(atomic, state.atomicOffset);
    if (flag == 0)
    {
        // The flag is raised only after the pipeline is in place, so a failed attempt can be
        // repeated and the flag never claims more than was done.
        if (RwAtomicSetMaterialEffectsPipeline(atomic) == nullptr) return nullptr;
        flag = 1;
    }
    return atomic;
}

RwBool RwAtomicGetMaterialEffectsEnabled(const RwAtomic* atomic)
{
    if (atomic == nullptr || state.atomicOffset < 0) return 0;
    return flagOf(const_cast<RwAtomic*>(atomic), state.atomicOffset) != 0 ? 1 : 0;
}

// Works like the atomic version but on the sector's own offset, which is separate because each
// object type has its own plugin storage.
RwWorldSector* RwWorldSectorEnableMaterialEffects(RwWorldSector* sector)
{
    if (sector == nullptr || state.sectorOffset < 0) return nullptr;
    RwInt32& flag = flagOf(sector, state.sectorOffset);
    if (flag == 0)
    {
        if (RwWorldSectorSetMaterialEffectsPipeline(sector) == nullptr) return nullptr;
        flag = 1;
    }
    return sector;
}

RwBool RwWorldSectorGetMaterialEffectsEnabled(const RwWorldSector* sector)
{
    if (sector == nullptr || state.sectorOffset < 0) return 0;
    return flagOf(const_cast<RwWorldSector*>(sector), state.sectorOffset) != 0 ? 1 : 0;
}

// Streams ----------------------------------------------------------------------------------

RwUInt32 RwMaterialEffectsStreamTextureSize(const RwTexture* texture)
{
    // The 16 is the 4-byte presence word plus the 12-byte chunk header, neither of which the
    // texture's own size includes. A texture of 100 bytes takes 116; an absent one takes just the
    // word, 4.
    return texture != nullptr ? 16 + RwTextureStreamGetSize(texture) : 4;
}

RwStream* RwMaterialEffectsStreamWriteTexture(RwStream* stream, const RwTexture* texture)
{
    // The presence word lets the reader tell an absent texture from one that follows as a chunk.
    if (!writeWord(stream, texture != nullptr ? 1 : 0)) return nullptr;
    if (texture != nullptr && RwTextureStreamWrite(texture, stream) == nullptr) return nullptr;
    return stream;
}

// Reads what the matching writer stored. Success is shown by the returned stream and not by the
// texture, which may be null on success. A texture that is returned carries a reference the caller
// must drop or hand on.
RwStream* RwMaterialEffectsStreamReadTexture(RwStream* stream, RwTexture** texture)
{
    *texture = nullptr;
    RwUInt32 has = 0;
    if (!readWord(stream, has)) return nullptr;
    if (has == 0) return stream;
    // The chunk must stand here: a search would run past the slot into the
    // rest of the extension.
    RwChunkHeaderInfo header{};
    if (RwStreamReadChunkHeaderInfo(stream, &header) == nullptr || header.type != rwID_TEXTURE)
        return nullptr;
    // Taken after the header, so that start plus the header's length marks the end of the chunk.
    const RwUInt64 start = _rwStreamTell(stream);
    // Keeps the texture reader within its own chunk. The earlier limit has to be restored whether
    // or not the read works, or the reads that follow would be cut short.
    const RwUInt64 saved = _rwStreamLimitPush(stream, header.length);
    RwTexture* read = RwTextureStreamRead(stream);
    _rwStreamLimitPop(stream, saved);
    // Brings the stream to the end of the chunk even if the texture reader stopped early, so the
    // next field is read from the right place. If that fails, the texture is dropped because the
    // caller will not receive it.
    if (!_rwStreamFinishChunk(stream, start, header.length))
    {
        if (read != nullptr) RwTextureDestroy(read);
        return nullptr;
    }
    if (read == nullptr)
    {
        // A texture that is not to be had leaves the slot without one; any
        // other failure stays pending and fails the read.
        RwError error{};
        RwErrorGet(&error);
        const bool none =
            error.errorCode == static_cast<RwInt32>(rwERRNOERROR) ||
            (error.pluginID == rwCOREPLUGINID && error.errorCode == rwERRTEXTURENOTFOUND);
        if (!none)
        {
            // Fetching the error takes it off the pending state, so it is put back for the caller
            // to find.
            RwErrorSet(&error);
            return nullptr;
        }
    }
    *texture = read;
    return stream;
}

// The 4 is for the effect type. An environment map without a texture gives 4 + 16 + 4 = 24, the
// last 4 being the kind of the empty second slot. Without an effect the size is 0 and the writer
// stores nothing.
RwInt32 RwMaterialEffectsStreamGetSize(const void* material, RwInt32 offset, RwInt32)
{
    const RwMaterialEffects* fx = recordOf(const_cast<void*>(material), offset);
    if (fx == nullptr || fx->type == rwMATFXEFFECTNULL) return 0;
    return static_cast<RwInt32>(4 + slotStreamSize(fx->slots[0]) + slotStreamSize(fx->slots[1]));
}

RwStream* RwMaterialEffectsStreamWrite(RwStream* stream, RwInt32, const void* material,
                                       RwInt32 offset, RwInt32)
{
    const RwMaterialEffects* fx = recordOf(const_cast<void*>(material), offset);
    if (fx == nullptr || fx->type == rwMATFXEFFECTNULL) return stream;
    // Both slots are always written, even when empty, because the reader expects exactly two slot
    // records after the type.
    if (!writeWord(stream, fx->type) || !writeSlot(stream, fx->slots[0]) ||
        !writeSlot(stream, fx->slots[1]))
        return nullptr;
    return stream;
}

RwStream* RwMaterialEffectsStreamRead(RwStream* stream, RwInt32, void* object, RwInt32, RwInt32)
{
    auto* material = static_cast<RwMaterial*>(object);
    if (makeRecord(material) == nullptr) return nullptr;
    RwUInt32 type = 0;
    // The type has to be set before the slots are read, since that is what creates the slots
    // readSlot looks up by kind. If the material already has a different effect, its textures are
    // released at this point.
    if (!readWord(stream, type) || RwMaterialSetEffectType(material, type) == nullptr)
        return nullptr;
    if (!readSlot(stream, material) || !readSlot(stream, material)) return nullptr;
    return stream;
}

// Gives the destination the same effect with shared textures, each with an added reference. A
// source without a record leaves the destination as it was. The frame and matrix pointers are
// copied too, so both materials refer to the same objects.
void* RwMaterialEffectsCopy(void* dstObject, const void* srcObject, RwInt32 offset, RwInt32)
{
    auto* dst = static_cast<RwMaterial*>(dstObject);
    const RwMaterialEffects* src = recordOf(const_cast<void*>(srcObject), offset);
    if (src == nullptr) return dstObject;
    if (RwMaterialSetEffectType(dst, src->type) == nullptr) return nullptr;
    // Not null here, because setting the type has just made sure that a record exists.
    RwMaterialEffects* fx = recordOf(dst, offset);
    for (RwMaterialEffectsSlot& d : fx->slots)
    {
        const RwMaterialEffectsSlot* s = nullptr;
        for (const RwMaterialEffectsSlot& c : src->slots)
            if (c.kind == d.kind)
            {
                s = &c;
                break;
            }
        if (s == nullptr) continue;
        switch (d.kind)
        {
            case rwMATFXSLOTBUMPMAP:
                d.bumpMap.frame = s->bumpMap.frame;
                // Copied directly, since the stored value is already negated and the setter would
                // flip its sign.
                d.bumpMap.bumpiness = s->bumpMap.bumpiness;
                d.bumpMap.invBumpWidth = s->bumpMap.invBumpWidth;
                // The finished bump texture is shared as it is. Going through
                // RwMaterialSetBumpMapTexture would look it up or build it again from the
                // destination's base texture.
                replaceTexture(d.bumpMap.bumpTexture, s->bumpMap.bumpTexture);
                replaceTexture(d.bumpMap.heightTexture, s->bumpMap.heightTexture);
                break;
            case rwMATFXSLOTENVMAP:
                replaceTexture(d.envMap.texture, s->envMap.texture);
                d.envMap.frame = s->envMap.frame;
                d.envMap.coefficient = s->envMap.coefficient;
                d.envMap.frameBufferAlpha = s->envMap.frameBufferAlpha;
                break;
            case rwMATFXSLOTDUAL:
                replaceTexture(d.dual.texture, s->dual.texture);
                d.dual.srcBlend = s->dual.srcBlend;
                d.dual.dstBlend = s->dual.dstBlend;
                break;
            case rwMATFXSLOTUVTRANSFORM:
                d.uvTransform = s->uvTransform;
                break;
            default:
                break;
        }
    }
    return dstObject;
}
