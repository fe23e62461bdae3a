// Particle systems: the values of one ".cps" file, and how a system drives
// one of the particle manager's ready-made emitters while its effect plays.
// The simulation itself is the engine's standard emitter.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"

#include <cstddef>

struct RwTexture;
struct RwAtomic;
struct RwFrame;
struct RwEmitter;
struct RwEmitterClass;
struct RwParticleClass;
struct RwStdEmitter;
struct RwEmitterColorRange;
struct RwEmitterSizeRange;
struct RwEmitterBatchLink;

// Emitter and particle classes of every effect emitter, and its batch size.
constexpr RwUInt32 kEffectEmitterClassFlags = 0x33;
constexpr RwUInt32 kEffectParticleClassFlags = 0x65;
constexpr RwInt32 kEffectParticlesPerBatch = 100;
// The shortest time between two emissions.
constexpr RwReal kEffectMinInterval = 0.033f;

// One of the particle manager's emitters: an atomic with one standard emitter
// on a frame of its own, never in a world.
struct PrtEmitterSlot
{
    RwEmitterClass* emitterClass = nullptr;
    RwParticleClass* particleClass = nullptr;
    RwAtomic* atomic = nullptr;
    RwFrame* frame = nullptr;
    RwEmitter* emitter = nullptr;
    RwStdEmitter* standard = nullptr;
    RwEmitterColorRange* colour = nullptr;
    RwEmitterSizeRange* size = nullptr;
    RwEmitterBatchLink* batch = nullptr;
    RwInt32 inUse = 0;
};

// Builds a slot (classes, atomic, emitter, property blocks, defaults, frame);
// false and nothing kept when the engine refuses a part of it.
bool BuildEmitterSlot(PrtEmitterSlot& slot);
void DestroyEmitterSlot(PrtEmitterSlot& slot);

class ParticleSystem
{
public:
    ParticleSystem() = default;
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // Everything 0 except editor flag 1, endless emitter life, alive,
    // blending on, blend indices 4 and 5 and the identity emitter matrix; the
    // shared blocks allocated.
    void SetDefaults();
    // Copies every value and shares the colour, size and emission blocks.
    void CopyFrom(const ParticleSystem& templ);
    // Drops the texture and the names, and the shared blocks with the last
    // holder.
    void Release();

    // Sets the slot's emitter up from the system and starts it.
    void Attach(PrtEmitterSlot* slot);
    // Gives the slot back to the particle manager.
    void Detach();
    // 1 while the emitter emits or particles live.
    RwInt32 IsAlive();
    RwInt32 Update(RwReal frameTime);
    void Render();
    void SetMatrix(const RwMatrix* matrix);
    void SetEndless() { emitterLife = -1.0f; }
    void StopEmitting();
    RwFrame* GetFrame() const;

    // --- The particle editor's operations -----------------------------------
    void SetEmitterLife(RwReal life);
    RwReal GetEmitterLife() const { return emitterLife; }
    void SetBlend(RwInt32 source, RwInt32 destination);
    void RaiseAlive() { alive = 1; }
    // Empties the batches of the driven emitter.
    void EmptyParticles();

    // The record (public: the reader, the writer and the tests fill and read it).
    RwUInt16* sharedCount = nullptr;
    char* fileName = nullptr;
    char* textureName = nullptr;
    PrtEmitterSlot* slot = nullptr;
    RwInt32 editorFlag = 1;
    RwInt32 autoRotate = 0;
    RwReal emitterLife = -1.0f;
    RwInt32 alive = 1;
    RwReal* autoRotateVector = nullptr; // 3, shared
    RwInt32 particleRotate = 0;
    RwInt32 alphaBlending = 1;
    RwReal rotateRadians = 0.0f;
    RwInt32 rotateDegrees = 0;
    RwInt32 editorValues[3] = {};
    RwInt32* savedEmission = nullptr; // {per emission, variation}, shared
    RwInt32 sourceBlend = 4;
    RwInt32 destinationBlend = 5;
    RwInt32 renderStatesSet = 0;
    RwInt32 editorValue = 0;
    RwReal* colourBlock = nullptr; // 16, shared
    RwReal* sizeBlock = nullptr;   // 8, shared
    RwTexture* texture = nullptr;
    RwReal particleLife = 0.0f;
    RwReal particleLifeVariation = 0.0f;
    RwInt32 perEmission = 0;
    RwInt32 perEmissionVariation = 0;
    RwReal interval = 0.0f;
    RwReal intervalVariation = 0.0f;
    RwReal speed = 0.0f;
    RwReal speedVariation = 0.0f;
    RwV3d gravity = {0, 0, 0};
    RwV3d emitterSize = {0, 0, 0};
    RwV3d direction = {0, 0, 0};
    RwV3d directionVariation = {0, 0, 0};
    RwMatrix emitterMatrix = {};
};

// Reads a ".cps" file, found in the effect texture folder, into a system set
// to its defaults. 0 when the file cannot be opened (the system keeps its
// defaults and no file name, so it never plays); 1 otherwise.
RwInt32 LoadCps(ParticleSystem* system, const char* fileName);
// The same from a text in memory (the reader behind LoadCps).
// Without loadTexture the texture name is kept but no texture is read.
void ReadCpsText(ParticleSystem* system, const char* text, std::size_t length,
                 bool loadTexture = true);

// Writes the system in the file's form to the path, or over its own file when
// the path is null. False when nothing could be written.
bool SaveCps(const ParticleSystem* system, const char* path);

// The "*Render Emitter" value of the last file read, which only the writer uses.
RwInt32 GetCpsRenderEmitter();
