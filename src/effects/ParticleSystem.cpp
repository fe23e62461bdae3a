/*
 * Reads particle effects from keyed text files into system records and plays them on emitter
 * slots. ReadCpsText fills a record, CopyFrom makes another record that shares its value blocks by
 * a count, and Attach writes the values into a slot's emitter. After that Update and Render work
 * through the slot until Detach returns it. Detach must come before Release or the destructor,
 * which only forget the slot. SaveCps writes a record back as text, using the live emitter's
 * values where there is one.
 */
#include "src/effects/ParticleSystem.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtstdemitter.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/effects/PrtMan.h"
#include "src/effects/SpecEffMan.h"
#include "src/effects/effecttext.h"
#include "src/framework/framework.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// One value for the whole program: the last file read that has a "*Render Emitter" value sets it,
// and SaveCps writes it into every file.
RwInt32 g_renderEmitter = 0;

// The caller owns the copy and frees it with delete[]. The terminator is added here because a
// string_view need not have one.
char* copyText(std::string_view text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Render states are passed as pointers; going through intptr_t widens the number to pointer size
// first.
void* renderStateValue(RwInt32 value)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
}

// Texture names longer than this are no texture names of these files.
constexpr std::size_t kMaxTextureName = 127;
} // namespace

// --- Emitter slots --------------------------------------------------------------

bool BuildEmitterSlot(PrtEmitterSlot& slot)
{
    // Overwrites the slot without freeing anything, so it must not own engine objects yet. Each
    // step below runs only if the one before it succeeded; a failure leaves null pointers that the
    // test after the property lookups catches.
    slot = PrtEmitterSlot{};
    slot.emitterClass = RwEmitterClassCreateStandard(kEffectEmitterClassFlags);
    slot.particleClass = RwParticleClassCreateStandard(kEffectParticleClassFlags);
    if (slot.emitterClass != nullptr && slot.particleClass != nullptr)
        slot.atomic = RwAtomicCreateWithEmitter(slot.emitterClass, nullptr);
    if (slot.atomic != nullptr) slot.emitter = RwAtomicGetEmitter(slot.atomic);
    // Only the emitter pointer is given up here. The atomic stays in the slot, so
    // DestroyEmitterSlot still frees it.
    if (slot.emitter != nullptr && RwEmitterSetParticleClass(slot.emitter, slot.particleClass,
                                                             kEffectParticlesPerBatch) == nullptr)
        slot.emitter = nullptr;
    if (slot.emitter != nullptr)
    {
        // Attach later writes a system's values straight through these four pointers.
        slot.standard =
            static_cast<RwStdEmitter*>(RwEmitterGetProperty(slot.emitter, rwEMITTERPROPSTANDARD));
        slot.colour = static_cast<RwEmitterColorRange*>(
            RwEmitterGetProperty(slot.emitter, rwEMITTERPROPCOLOR));
        slot.size =
            static_cast<RwEmitterSizeRange*>(RwEmitterGetProperty(slot.emitter, rwEMITTERPROPSIZE));
        slot.batch = static_cast<RwEmitterBatchLink*>(
            RwEmitterGetProperty(slot.emitter, rwEMITTERPROPBATCHLINK));
    }
    // All four are needed, since Attach, IsAlive and Render use them without testing each one.
    // Whatever was created so far is destroyed again.
    if (slot.standard == nullptr || slot.colour == nullptr || slot.size == nullptr ||
        slot.batch == nullptr)
    {
        DestroyEmitterSlot(slot);
        return false;
    }
    RwStdEmitter& s = *slot.standard;
    // Starting values. Attach replaces most of them, but maxParticles, size, color, spin and
    // texCoords are not touched by it and stay as set here for each system that uses the slot.
    s.maxParticles = 100;
    s.box = RwV3d{0, 0, 0};
    s.size = RwV2d{1.0f, 1.0f};
    s.perEmission = 20;
    s.perEmissionVariation = 0;
    s.interval = 0.0f;
    s.intervalVariation = 0.0f;
    s.lifetime = 1.0f;
    s.lifetimeVariation = 0.0f;
    s.speed = 1.0f;
    s.speedVariation = 0.0f;
    s.direction = RwV3d{0, 1, 0};
    s.directionVariation = RwV3d{0, 0, 0};
    s.force = RwV3d{0, 0, 0};
    s.color = RwColorRGBA{255, 255, 255, 128};
    s.spin = 0.0f;
    s.texCoords[0] = 0.0f;
    s.texCoords[1] = 0.0f;
    s.texCoords[2] = 1.0f;
    s.texCoords[3] = 1.0f;
    s.texture = nullptr;
    s.clock = 0.0f;
    s.lastEmission = 0.0f;
    s.nextEmission = 0.0f;
    *slot.colour =
        RwEmitterColorRange{{255, 255, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}};
    *slot.size = RwEmitterSizeRange{{0, 0}, {0, 0}, {1, 1}, {0, 0}};
    // Each slot has a frame of its own, which Attach and SetMatrix use to place the emitter.
    slot.frame = RwFrameCreate();
    if (slot.frame == nullptr)
    {
        DestroyEmitterSlot(slot);
        return false;
    }
    RwAtomicSetFrame(slot.atomic, slot.frame);
    slot.inUse = 0;
    return true;
}

void DestroyEmitterSlot(PrtEmitterSlot& slot)
{
    // Each part is tested, so a half-built slot can be passed. The frame is unlinked before either
    // object goes, and the atomic goes before the classes its emitter was made from.
    if (slot.atomic != nullptr)
    {
        RwAtomicSetFrame(slot.atomic, nullptr);
        RwAtomicDestroy(slot.atomic);
    }
    if (slot.frame != nullptr) RwFrameDestroy(slot.frame);
    if (slot.emitterClass != nullptr) RwEmitterClassDestroy(slot.emitterClass);
    if (slot.particleClass != nullptr) RwParticleClassDestroy(slot.particleClass);
    // Clearing the pointers makes a second call do nothing.
    slot = PrtEmitterSlot{};
}

// --- The system record ------------------------------------------------------------

ParticleSystem::~ParticleSystem()
{
    Release();
}

void ParticleSystem::SetDefaults()
{
    // Gives up the old texture, names and share of the blocks; the pointers are overwritten below.
    Release();
    editorFlag = 1;
    autoRotate = 0;
    // Exactly -1 means no time limit; IsAlive compares with it.
    emitterLife = -1.0f;
    alive = 1;
    particleRotate = 0;
    alphaBlending = 1;
    rotateRadians = 0.0f;
    rotateDegrees = 0;
    std::memset(editorValues, 0, sizeof(editorValues));
    // Blend numbers are held one lower than the batch takes them: Render adds 1, so 4 and 5 become
    // 5 and 6.
    sourceBlend = 4;
    destinationBlend = 5;
    renderStatesSet = 0;
    editorValue = 0;
    particleLife = particleLifeVariation = 0.0f;
    perEmission = perEmissionVariation = 0;
    interval = intervalVariation = 0.0f;
    speed = speedVariation = 0.0f;
    gravity = emitterSize = direction = directionVariation = RwV3d{0, 0, 0};
    // A file without the emitter's axes places it at the origin unturned,
    // not on a matrix of zeros.
    _rwMatrixSetIdentity(&emitterMatrix);
    // Counts the records that share the four blocks below. A non-null count also tells ReadCpsText
    // and LoadCps that the record has been set up.
    sharedCount = new RwUInt16(1);
    autoRotateVector = new RwReal[3]{};
    savedEmission = new RwInt32[2]{};
    // Laid out like RwEmitterColorRange, as Attach copies it byte for byte: start colour in 0 to
    // 3, end colour in 8 to 11.
    colourBlock = new RwReal[16]{};
    // Laid out like RwEmitterSizeRange: start size in 0 and 1, its bias in 2 and 3, end size in 4
    // and 5, its bias in 6 and 7.
    sizeBlock = new RwReal[8]{};
}

// A field-by-field copy: the record is copied whole and the owned parts are
// then made the copy's own.
void ParticleSystem::CopyFrom(const ParticleSystem& templ)
{
    // Copying onto itself would release the very values to be copied.
    if (&templ == this) return;
    Release();
    // The blocks are shared, not copied: a change to a colour or size in one record shows in all
    // that share it. The count is raised further down.
    sharedCount = templ.sharedCount;
    autoRotateVector = templ.autoRotateVector;
    savedEmission = templ.savedEmission;
    colourBlock = templ.colourBlock;
    sizeBlock = templ.sizeBlock;
    editorFlag = templ.editorFlag;
    autoRotate = templ.autoRotate;
    emitterLife = templ.emitterLife;
    particleRotate = templ.particleRotate;
    alphaBlending = templ.alphaBlending;
    rotateRadians = templ.rotateRadians;
    rotateDegrees = templ.rotateDegrees;
    std::memcpy(editorValues, templ.editorValues, sizeof(editorValues));
    sourceBlend = templ.sourceBlend;
    destinationBlend = templ.destinationBlend;
    renderStatesSet = templ.renderStatesSet;
    editorValue = templ.editorValue;
    texture = templ.texture;
    particleLife = templ.particleLife;
    particleLifeVariation = templ.particleLifeVariation;
    perEmission = templ.perEmission;
    perEmissionVariation = templ.perEmissionVariation;
    interval = templ.interval;
    intervalVariation = templ.intervalVariation;
    speed = templ.speed;
    speedVariation = templ.speedVariation;
    gravity = templ.gravity;
    emitterSize = templ.emitterSize;
    direction = templ.direction;
    directionVariation = templ.directionVariation;
    emitterMatrix = templ.emitterMatrix;
    // Names are not counted, so each record needs its own copy for Release to delete.
    fileName = templ.fileName != nullptr ? copyText(templ.fileName) : nullptr;
    textureName = templ.textureName != nullptr ? copyText(templ.textureName) : nullptr;
    // The copy starts without a slot, even when the source is playing.
    alive = 1;
    slot = nullptr;
    // A template with two copies stands at 3; the blocks go with the last of them, in whatever
    // order they are released.
    if (sharedCount != nullptr) ++*sharedCount;
    // Release drops one texture reference per record, so the copy takes one of its own.
    if (texture != nullptr) RwTextureAddRef(texture);
    if (savedEmission != nullptr)
    {
        // This block is shared as well, so the counts written here are seen by the template and
        // its other copies.
        savedEmission[0] = perEmission;
        savedEmission[1] = perEmissionVariation;
    }
}

// An attached slot is only forgotten here, not returned to the manager; Detach does that.
void ParticleSystem::Release()
{
    if (texture != nullptr) RwTextureDestroy(texture);
    texture = nullptr;
    delete[] fileName;
    fileName = nullptr;
    delete[] textureName;
    textureName = nullptr;
    // The last owner frees the blocks. A record never set up has a null count and also takes the
    // else branch, where deleting null does nothing.
    if (sharedCount != nullptr && *sharedCount > 1)
        --*sharedCount;
    else
    {
        delete sharedCount;
        delete[] autoRotateVector;
        delete[] savedEmission;
        delete[] colourBlock;
        delete[] sizeBlock;
    }
    // Cleared in both cases, so that a second Release cannot lower the count again.
    sharedCount = nullptr;
    autoRotateVector = nullptr;
    savedEmission = nullptr;
    colourBlock = nullptr;
    sizeBlock = nullptr;
    slot = nullptr;
}

// --- Driving an emitter -------------------------------------------------------------

void ParticleSystem::Attach(PrtEmitterSlot* newSlot)
{
    if (newSlot == nullptr || newSlot->standard == nullptr) return;
    slot = newSlot;
    // Copies the block over the slot's range, so later changes to the record's block do not reach
    // a running emitter.
    if (colourBlock != nullptr) std::memcpy(slot->colour, colourBlock, sizeof(RwEmitterColorRange));
    if (sizeBlock != nullptr) std::memcpy(slot->size, sizeBlock, sizeof(RwEmitterSizeRange));
    RwStdEmitter& s = *slot->standard;
    s.texture = texture;
    s.lifetime = particleLife;
    s.lifetimeVariation = particleLifeVariation;
    s.perEmission = perEmission;
    s.perEmissionVariation = perEmissionVariation;
    // Only the emitter gets the raised interval; the record keeps the file's value.
    s.interval = interval < kEffectMinInterval ? kEffectMinInterval : interval;
    s.intervalVariation = intervalVariation;
    s.speed = speed;
    s.speedVariation = speedVariation;
    s.force = gravity;
    s.box = emitterSize;
    s.direction = direction;
    s.directionVariation = directionVariation;
    // The slot may have run another system. IsAlive measures the emitter's life on this clock, so
    // an old reading would end a timed system early.
    s.clock = 0.0f;
    s.lastEmission = 0.0f;
    s.nextEmission = 0.0f;
    s.reserved = 0;
    // IsAlive clears this flag when an emitter ends, so a reused slot needs it set again.
    slot->emitter->flags |= rwEMITTERFLAGEMIT;
    // Replacing drops the placement left by the slot's previous system.
    RwFrameTransform(slot->frame, &emitterMatrix, rwCOMBINEREPLACE);
    // The particles are drawn through the batch's atomic, so its first material needs the texture
    // too when that atomic already exists.
    if (slot->batch->atomic != nullptr)
    {
        RwGeometry* geometry = RwAtomicGetGeometry(slot->batch->atomic);
        if (geometry != nullptr && geometry->matList.numMaterials > 0)
            RwMaterialSetTexture(RwMaterialListGetMaterial(&geometry->matList, 0), texture);
    }
}

void ParticleSystem::Detach()
{
    if (slot != nullptr)
    {
        // Puts back the counts that StopEmitting or IsAlive may have set to 0.
        RwStdEmitter& s = *slot->standard;
        s.clock = 0.0f;
        s.nextEmission = 0.0f;
        if (savedEmission != nullptr)
        {
            s.perEmission = savedEmission[0];
            s.perEmissionVariation = savedEmission[1];
        }
    }
    alive = 1;
    // The next slot has a batch of its own, so Render must pass the blending again.
    renderStatesSet = 0;
    if (slot != nullptr)
    {
        // The manager takes the slot back when there is one; otherwise clearing the mark is all
        // that frees it.
        if (PrtMan* manager = GetPrtMan())
            manager->ReleaseSlot(slot);
        else
            slot->inUse = 0;
    }
    // From here on IsAlive answers 0 and Render returns at once.
    slot = nullptr;
}

// More than a query: it also shuts the emitter off when its time is up. The system then counts as
// alive until its last particle is gone, so existing particles fade out normally.
RwInt32 ParticleSystem::IsAlive()
{
    if (slot == nullptr) return 0;
    alive = 1;
    RwStdEmitter& s = *slot->standard;
    auto switchOff = [&]
    {
        // Clearing the flag and zeroing both counts stops new particles; those in flight are not
        // touched.
        slot->emitter->flags &= ~static_cast<RwUInt32>(rwEMITTERFLAGEMIT);
        s.perEmission = 0;
        s.perEmissionVariation = 0;
    };
    // Any value but -1 is a limit in seconds of the emitter's clock. With a life of 2.0 and the
    // clock at 2.1, emission stops; 15 particles left still answer 1, none answers 0. A life of 0
    // ends emission on the first call.
    if (emitterLife != -1.0f)
    {
        // Before the limit the answer is 1 even with nothing on screen, so a timed system halted
        // by StopEmitting still lasts until its time is up.
        if (s.clock < emitterLife) return 1;
        switchOff();
        if (slot->emitter->numParticles <= 0)
        {
            alive = 0;
            return 0;
        }
        return 1;
    }
    // A system without a limit ends only this way: StopEmitting, or the file itself, set both
    // counts to 0.
    if (s.perEmission == 0 && s.perEmissionVariation == 0)
    {
        switchOff();
        if (slot->emitter->numParticles <= 0) alive = 0;
    }
    return alive;
}

RwInt32 ParticleSystem::Update(RwReal frameTime)
{
    // Tested before the step, so the loss of the last particle is noticed on the following call. A
    // result of 0 means ended or without a slot.
    if (!IsAlive()) return 0;
    RwReal step = frameTime;
    RwAtomicUpdateEmitters(slot->atomic, &step);
    return 1;
}

void ParticleSystem::Render()
{
    if (slot == nullptr) return;
    // Done once per attachment and again after SetBlend changes a value. While the batch has no
    // atomic the mark stays 0, so it is tried again at each draw.
    if (renderStatesSet == 0)
    {
        RwD3D8SetEngineRenderState(20, renderStateValue(1));
        RwD3D8SetEngineRenderState(10, renderStateValue(5));
        RwD3D8SetEngineRenderState(11, renderStateValue(6));
        if (slot->batch->atomic != nullptr)
        {
            slot->batch->vertexAlpha = 1;
            slot->batch->srcBlend = static_cast<RwUInt32>(sourceBlend + 1);
            slot->batch->destBlend = static_cast<RwUInt32>(destinationBlend + 1);
            // The batch that already exists gets the same values as the link, so that the two
            // agree.
            if (RwParticleBatchProperties* p = RwParticleBatchGetProperties(slot->batch->atomic))
            {
                p->vertexAlpha = 1;
                p->srcBlend = slot->batch->srcBlend;
                p->destBlend = slot->batch->destBlend;
            }
            renderStatesSet = 1;
        }
    }
    // State 8 is 0 only around the draw. Afterwards states 8 and 20 are set to fixed values, not
    // to what they were before the call.
    RwD3D8SetEngineRenderState(8, renderStateValue(0));
    if (alive) RwAtomicRender(slot->atomic);
    RwD3D8SetEngineRenderState(8, renderStateValue(1));
    RwD3D8SetEngineRenderState(20, renderStateValue(2));
}

void ParticleSystem::SetMatrix(const RwMatrix* matrix)
{
    if (slot == nullptr || matrix == nullptr) return;
    RwMatrix* local = RwFrameGetMatrix(slot->frame);
    // Replaces the whole placement, including the one Attach took from the file.
    RwMatrixCopy(local, matrix);
    RwMatrixMarkChanged(local);
    // Without this the engine would go on using the old world matrix of the frame.
    RwFrameMarkDirty(slot->frame);
}

void ParticleSystem::StopEmitting()
{
    if (slot == nullptr) return;
    // Only the slot's counts change. The record keeps its own, from which SetEmitterLife and
    // Detach restore them.
    slot->standard->perEmission = 0;
    slot->standard->perEmissionVariation = 0;
}

RwFrame* ParticleSystem::GetFrame() const
{
    return slot != nullptr ? slot->frame : nullptr;
}

void ParticleSystem::SetEmitterLife(RwReal life)
{
    emitterLife = life;
    if (slot == nullptr) return;
    // The new life counts from now, not from when the system was attached.
    slot->standard->clock = 0.0f;
    slot->standard->nextEmission = 0.0f;
    // A life of 0 asks for an immediate end, so the counts are left as they are; any other value
    // brings back the file's counts.
    if (life != 0.0f && savedEmission != nullptr)
    {
        slot->standard->perEmission = savedEmission[0];
        slot->standard->perEmissionVariation = savedEmission[1];
    }
}

void ParticleSystem::SetBlend(RwInt32 source, RwInt32 destination)
{
    // Compared before the new values are stored. Setting the same blending again keeps the mark
    // and costs Render nothing.
    if (source != sourceBlend || destination != destinationBlend) renderStatesSet = 0;
    sourceBlend = source;
    destinationBlend = destination;
}

void ParticleSystem::EmptyParticles()
{
    if (slot == nullptr) return;
    RwEmitterFreeBlocks(slot->emitter);
}

// --- The file ------------------------------------------------------------------------

namespace
{
using effecttext::NextValue;
using effecttext::ReadInt;
using effecttext::ReadReal;

// Up to n reals of a value list; the ones missing keep their value.
void readReals(std::string_view rest, RwReal* out, int n)
{
    std::string_view value;
    for (int i = 0; i < n && NextValue(rest, ",\t", value); ++i)
        out[i] = ReadReal(value);
}

void readVector(std::string_view rest, RwV3d& v)
{
    // Starts from the present values, so a list of two numbers such as "0,-9.8" changes x and y
    // and leaves z.
    RwReal r[3] = {v.x, v.y, v.z};
    readReals(rest, r, 3);
    v = RwV3d{r[0], r[1], r[2]};
}

// A row of the emitter matrix; the matrix is then no longer known to be
// identity or orthonormal.
void readAxis(std::string_view rest, RwMatrix& m, RwV3d& row)
{
    readVector(rest, row);
    m.flags = 0;
}

bool firstValue(std::string_view rest, std::string_view& value)
{
    return NextValue(rest, "\t", value);
}

void readTexture(ParticleSystem* s, std::string_view value, bool loadTexture)
{
    // Refused before anything is changed, so the earlier name and texture stay.
    if (value.size() > kMaxTextureName)
    {
        DebugPrintf("Particle texture name too long, not read\n");
        return;
    }
    // RwTextureRead takes a name without extension: "spark.tga" becomes "spark". Only the last dot
    // counts, so "a.b.tga" becomes "a.b".
    const std::size_t dot = value.find_last_of('.');
    if (dot != std::string_view::npos) value = value.substr(0, dot);
    delete[] s->textureName;
    s->textureName = copyText(value);
    if (!loadTexture) return;
    // The search path is global to the engine and is set before each read.
    RwImageSetSearchPath(GetEffectTextureFolder());
    // A record that already has a texture keeps it, even though the name has changed.
    if (s->texture == nullptr) s->texture = RwTextureRead(s->textureName, nullptr);
}

// A flag value of 1 or 0; other values leave the flag.
void readFlag(std::string_view value, RwInt32& flag)
{
    const RwInt32 v = ReadInt(value);
    if (v == 0 || v == 1) flag = v;
}

void readCpsLine(ParticleSystem* s, std::string_view line, bool loadTexture)
{
    effecttext::KeyedLine kl;
    // Lines that are not of the key-and-value form are passed over.
    if (!effecttext::SplitKeyedLine(line, kl)) return;
    const std::string_view key = kl.key;
    std::string_view value;
    // firstValue works on a copy of the rest, so the vector and colour keys below can still read
    // their whole list from kl.rest.
    const bool has = firstValue(kl.rest, value);
    auto real = [&](RwReal& out)
    {
        // A key without a value leaves the field as it was, normally at its default.
        if (has) out = ReadReal(value);
    };
    auto integer = [&](RwInt32& out)
    {
        if (has) out = ReadInt(value);
    };
    // The indexes used below follow the block layouts set up in SetDefaults. Both blocks must
    // exist, which ReadCpsText sees to. Keys are compared letter for letter, and SaveCps writes
    // the same odd spellings, so the two must change together.
    RwReal* c = s->colourBlock;
    RwReal* z = s->sizeBlock;
    if (key == "*ParticleLifeTime")
        real(s->particleLife);
    else if (key == "*ParticleLifeTimeVariaty")
        real(s->particleLifeVariation);
    else if (key == "*ParticlePerGen")
        integer(s->perEmission);
    else if (key == "*ParticlePerGenVar")
        integer(s->perEmissionVariation);
    else if (key == "*BirthInterval")
        real(s->interval);
    else if (key == "*BirthIntervalVariaty")
        real(s->intervalVariation);
    else if (key == "*Alpha")
        real(c[3]);
    else if (key == "*EndAlpha")
        real(c[11]);
    else if (key == "*Speed")
        real(s->speed);
    else if (key == "*SpeedVariaty")
        real(s->speedVariation);
    else if (key == "*Gravity")
        readVector(kl.rest, s->gravity);
    else if (key == "*TextureName")
    {
        if (has) readTexture(s, value, loadTexture);
    }
    else if (key == "*SartRGB")
        readReals(kl.rest, c, 3);
    else if (key == "*EndRGB")
        readReals(kl.rest, c + 8, 3);
    else if (key == "*Emitter Size X")
        real(s->emitterSize.x);
    else if (key == "*Emitter Size Y")
        real(s->emitterSize.y);
    else if (key == "*Emitter Size Z")
        real(s->emitterSize.z);
    else if (key == "*Initial Direction X")
        real(s->direction.x);
    else if (key == "*Initial Direction Y")
        real(s->direction.y);
    else if (key == "*Initial Direction Z")
        real(s->direction.z);
    else if (key == "*Initial Direction X Bias")
        real(s->directionVariation.x);
    else if (key == "*Initial Direction Y Bias")
        real(s->directionVariation.y);
    else if (key == "*Initial Direction Z Bias")
        real(s->directionVariation.z);
    else if (key == "*Start Size X")
        real(z[0]);
    else if (key == "*Start Size Y")
        real(z[1]);
    else if (key == "*Start Size X Bias")
        real(z[2]);
    else if (key == "*Start Size Y Bias")
        real(z[3]);
    else if (key == "*End Size X")
        real(z[4]);
    else if (key == "*End Size Y")
        real(z[5]);
    else if (key == "*End Size X Bias")
        real(z[6]);
    else if (key == "*End Size Y Bias")
        real(z[7]);
    else if (key == "*Render Emitter")
        integer(g_renderEmitter);
    else if (key == "*AutoRotate Emitter")
    {
        if (has) readFlag(value, s->autoRotate);
    }
    else if (key == "*AutoRotate X")
        real(s->autoRotateVector[0]);
    else if (key == "*AutoRotate Y")
        real(s->autoRotateVector[1]);
    else if (key == "*AutoRotate Z")
        real(s->autoRotateVector[2]);
    else if (key == "*Alpha Blending")
    {
        if (has) readFlag(value, s->alphaBlending);
    }
    else if (key == "*Source blend function")
        integer(s->sourceBlend);
    else if (key == "*Destination blend function")
        integer(s->destinationBlend);
    else if (key == "*Emitter Position X Y Z")
        readAxis(kl.rest, s->emitterMatrix, s->emitterMatrix.pos);
    else if (key == "*Emitter Right")
        readAxis(kl.rest, s->emitterMatrix, s->emitterMatrix.right);
    else if (key == "*Emitter Up")
        readAxis(kl.rest, s->emitterMatrix, s->emitterMatrix.up);
    else if (key == "*Emitter At")
        readAxis(kl.rest, s->emitterMatrix, s->emitterMatrix.at);
    else if (key == "*Particle Rotate")
    {
        if (has) readFlag(value, s->particleRotate);
    }
    else if (key == "*Particle Rotate Radius")
    {
        if (!has) return;
        const RwReal degrees = ReadReal(value);
        // The factor is pi / 180: 90 degrees become about 1.5708. The whole degrees kept beside it
        // are what SaveCps writes.
        s->rotateRadians = degrees * 0.017453292f;
        // Whole degrees only while they fit the field.
        s->rotateDegrees = std::fabs(degrees) < 2.0e9f ? static_cast<RwInt32>(degrees) : 0;
    }
    else if (key == "*Emitter Life Time")
        real(s->emitterLife);
    // "*Version", "*SystemLifeTime", "*ImagePath" and unknown keys: nothing.
}
} // namespace

void ReadCpsText(ParticleSystem* system, const char* text, std::size_t length, bool loadTexture)
{
    if (system == nullptr) return;
    // Defaults are set only on a record not yet set up. On one in use the text is laid over the
    // present values, and keys it lacks change nothing.
    if (system->sharedCount == nullptr) system->SetDefaults();
    effecttext::ForEachLine(text, length,
                            [&](std::string_view line) { readCpsLine(system, line, loadTexture); });
    // Taken after the last line, as the counts may stand anywhere in the text. Detach and
    // SetEmitterLife restore the emission from here.
    system->savedEmission[0] = system->perEmission;
    system->savedEmission[1] = system->perEmissionVariation;
}

RwInt32 LoadCps(ParticleSystem* system, const char* fileName)
{
    if (system == nullptr || fileName == nullptr) return 0;
    // Done before the file is opened, so a record is usable with its defaults even when the file
    // is missing.
    if (system->sharedCount == nullptr) system->SetDefaults();
    const std::string path = std::string(GetEffectTextureFolder()) + fileName;
    std::string text;
    if (!effecttext::ReadWholeFile(path.c_str(), text))
    {
        DebugPrintf("Can't open particle file %s\n", path.c_str());
        return 0;
    }
    delete[] system->fileName;
    // Kept without the folder, because SaveCps puts the folder in front again. It is set after
    // SetDefaults, which would delete it.
    system->fileName = copyText(fileName);
    ReadCpsText(system, text.data(), text.size(), true);
    return 1;
}

RwInt32 GetCpsRenderEmitter()
{
    return g_renderEmitter;
}

bool SaveCps(const ParticleSystem* system, const char* path)
{
    if (system == nullptr) return false;
    std::string target;
    // A given path is used as it stands; only the record's own name is placed in the texture
    // folder.
    if (path != nullptr)
        target = path;
    else if (system->fileName != nullptr)
        target = std::string(GetEffectTextureFolder()) + system->fileName;
    else
        return false;
    // Opening empties an existing file at once, so a write that fails later leaves it incomplete.
    std::FILE* f = std::fopen(target.c_str(), "w");
    if (f == nullptr) return false;
    // The values of the emitter the system drives, else its own.
    const RwStdEmitter* s = system->slot != nullptr ? system->slot->standard : nullptr;
    const RwReal life = s ? s->lifetime : system->particleLife;
    const RwReal lifeVar = s ? s->lifetimeVariation : system->particleLifeVariation;
    // From a running emitter this is the interval Attach raised to the minimum, which can differ
    // from the one in the loaded file.
    const RwReal interval = s ? s->interval : system->interval;
    const RwReal intervalVar = s ? s->intervalVariation : system->intervalVariation;
    const RwReal speed = s ? s->speed : system->speed;
    const RwReal speedVar = s ? s->speedVariation : system->speedVariation;
    const RwV3d gravity = s ? s->force : system->gravity;
    const RwV3d box = s ? s->box : system->emitterSize;
    const RwV3d dir = s ? s->direction : system->direction;
    const RwV3d dirVar = s ? s->directionVariation : system->directionVariation;
    // These sizes match the 16 and 8 reals of the record's blocks; a record without blocks writes
    // zeros.
    RwReal colour[16] = {};
    RwReal size[8] = {};
    if (system->slot != nullptr)
    {
        std::memcpy(colour, system->slot->colour, sizeof(colour));
        std::memcpy(size, system->slot->size, sizeof(size));
    }
    else
    {
        if (system->colourBlock != nullptr)
            std::memcpy(colour, system->colourBlock, sizeof(colour));
        if (system->sizeBlock != nullptr) std::memcpy(size, system->sizeBlock, sizeof(size));
    }
    // Taken from the saved counts and not from the slot, where StopEmitting or the end of the
    // emitter's life may have left 0.
    const RwInt32 perGen = system->savedEmission ? system->savedEmission[0] : system->perEmission;
    const RwInt32 perGenVar =
        system->savedEmission ? system->savedEmission[1] : system->perEmissionVariation;
    RwMatrix emitter = system->emitterMatrix;
    // A playing system is saved where it stands now, with the world matrix of its frame, not where
    // its file had placed it.
    if (system->slot != nullptr && system->slot->frame != nullptr)
        emitter = *RwFrameGetWorldMatrix(system->slot->frame);
    // Stays all zeros when there is no framework, camera or camera frame.
    RwMatrix camera = {};
    if (Framework* fw = GetFramework())
        if (RwCamera* cam = fw->GetCamera())
            if (RwFrame* frame = RwCameraGetFrame(cam)) camera = *RwFrameGetWorldMatrix(frame);
    const RwReal* rot = system->autoRotateVector;
    const RwReal zero3[3] = {0, 0, 0};
    if (rot == nullptr) rot = zero3;

    std::fprintf(f, "*VOSK_PARTICLE_SYSTEM_FILE_FORMAT\n");
    std::fprintf(f, "*Version:%d\n\n", 50);
    std::fprintf(f, "*SystemLifeTime:%d\n\n", -1000);
    // Two decimals are written, so a value does not always survive saving and loading: 0.125 keeps
    // only two of its three decimals.
    std::fprintf(f, "*ParticleLifeTime:%5.2f\n*ParticleLifeTimeVariaty:%5.2f\n\n", life, lifeVar);
    std::fprintf(f, "*ParticlePerGen:%d\n*ParticlePerGenVar:%d\n\n", perGen, perGenVar);
    std::fprintf(f, "*BirthInterval:%5.2f\n*BirthIntervalVariaty:%5.2f\n\n", interval, intervalVar);
    std::fprintf(f, "*Alpha:%5.2f\n*EndAlpha:%5.2f\n\n", colour[3], colour[11]);
    std::fprintf(f, "*Speed:%5.2f\n*SpeedVariaty:%5.2f\n\n\n", speed, speedVar);
    std::fprintf(f, "*Gravity:%5.2f,%5.2f,%5.2f\n\n", gravity.x, gravity.y, gravity.z);
    std::fprintf(f, "*TextureName:%s\n\n", system->textureName ? system->textureName : "");
    // The fourth number is there for the format only; readCpsLine takes three values for each
    // colour and gets alpha from its own keys.
    std::fprintf(f, "*SartRGB:%5.2f,%5.2f,%f,%5.2f\n", colour[0], colour[1], colour[2], 0.0);
    std::fprintf(f, "*EndRGB:%5.2f,%5.2f,%5.2f,%5.2f\n\n", colour[8], colour[9], colour[10], 1.0);
    std::fprintf(f, "*Emitter Size X:%5.2f\n*Emitter Size Y:%5.2f\n*Emitter Size Z:%5.2f\n\n",
                 box.x, box.y, box.z);
    std::fprintf(f,
                 "*Initial Direction X:%5.2f\n*Initial Direction Y:%5.2f\n"
                 "*Initial Direction Z:%5.2f\n*Initial Direction X Bias:%5.2f\n"
                 "*Initial Direction Y Bias:%5.2f\n*Initial Direction Z Bias:%5.2f\n\n",
                 dir.x, dir.y, dir.z, dirVar.x, dirVar.y, dirVar.z);
    std::fprintf(f,
                 "*Start Size X:%5.2f\n*Start Size Y:%5.2f\n*Start Size X Bias:%5.2f\n"
                 "*Start Size Y Bias:%5.2f\n*End Size X:%5.2f\n*End Size Y:%5.2f\n"
                 "*End Size X Bias:%5.2f\n*End Size Y Bias:%5.2f\n\n",
                 size[0], size[1], size[2], size[3], size[4], size[5], size[6], size[7]);
    std::fprintf(f, "*Render Emitter:%d\n\n", g_renderEmitter);
    std::fprintf(f,
                 "*AutoRotate Emitter:%d\n*AutoRotate X:%5.2f\n*AutoRotate Y:%5.2f\n"
                 "*AutoRotate Z:%5.2f\n\n",
                 system->autoRotate ? 1 : 0, rot[0], rot[1], rot[2]);
    std::fprintf(f,
                 "*Alpha Blending:%d\n*Source blend function:%d\n"
                 "*Destination blend function:%d\n\n",
                 1, system->sourceBlend, system->destinationBlend);
    std::fprintf(f,
                 "*Emitter Position X Y Z:%5.2f,%5.2f,%5.2f\n*Emitter Right:%5.2f,%5.2f,%5.2f\n"
                 "*Emitter Up:%5.2f,%5.2f,%5.2f\n*Emitter At:%5.2f,%5.2f,%5.2f\n\n",
                 emitter.pos.x, emitter.pos.y, emitter.pos.z, emitter.right.x, emitter.right.y,
                 emitter.right.z, emitter.up.x, emitter.up.y, emitter.up.z, emitter.at.x,
                 emitter.at.y, emitter.at.z);
    // For information only: readCpsLine knows no camera keys and skips these lines.
    std::fprintf(f,
                 "*Camera Position X Y Z:%5.2f,%5.2f,%5.2f\n*Camera Right:%5.2f,%5.2f,%5.2f\n"
                 "*Camera Up:%5.2f,%5.2f,%5.2f\n*Camera At:%5.2f,%5.2f,%5.2f\n\n",
                 camera.pos.x, camera.pos.y, camera.pos.z, camera.right.x, camera.right.y,
                 camera.right.z, camera.up.x, camera.up.y, camera.up.z, camera.at.x, camera.at.y,
                 camera.at.z);
    // The angle goes out in whole degrees, so 45.7 read from a file is saved as 45.
    std::fprintf(f, "*Particle Rotate:%d\n*Particle Rotate Radius:%d\n\n",
                 system->particleRotate ? 1 : 0, system->rotateDegrees);
    std::fprintf(f, "*Emitter Life Time:%5.2f\n", system->emitterLife);
    // The error mark must be read before fclose ends the stream. fclose can fail too when it
    // writes out the last buffered text, so both results count, and the file is closed either way.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}
