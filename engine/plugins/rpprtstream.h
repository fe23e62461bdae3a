// The particle-system stream format: emitters as the atomic extension of
// plugin 0x130, with their property tables and classes as chunks 0x25 and the
// standard emitter's properties.
//
// In memory the emitter header (property 0), the standard record (1) and the
// batch link (6) hold pointers and are larger than in files, which keep the
// 32-bit figures 40, 172 and 52: tables are translated on the way in and out.
#pragma once

#include "engine/core/rwstream.h"
#include "engine/plugins/rpprtsys.h"

constexpr RwUInt32 rwID_PARTICLESYSTEMCHUNK = 0x25;
constexpr RwUInt32 rwPRTSTREAMVERSION = 3;

// File figures of the records whose in-memory size differs.
constexpr RwInt32 rwPRTFILEEMITTERHEADER = 40;
constexpr RwInt32 rwPRTFILESTDEMITTER = 172;
constexpr RwInt32 rwPRTFILEBATCHLINK = 52;

// Atomic extension callbacks.
RwStream* _rwParticleSystemAtomicStreamRead(RwStream* stream, RwInt32 length, void* atomic,
                                            RwInt32 offset, RwInt32 size);
RwStream* _rwParticleSystemAtomicStreamWrite(RwStream* stream, RwInt32 length, const void* atomic,
                                             RwInt32 offset, RwInt32 size);
RwInt32 _rwParticleSystemAtomicStreamGetSize(const void* atomic, RwInt32 offset, RwInt32 size);

RwEmitter* RwEmitterStreamRead(RwAtomic* atomic, RwStream* stream);
RwEmitter* RwEmitterStreamWrite(RwAtomic* atomic, RwEmitter* emitter, RwStream* stream);
RwEmitter* RwEmitterStreamGetSize(RwAtomic* atomic, RwEmitter* emitter, RwInt32* size);

// Table and class chunk bodies (after their header); the writers write the
// header. An emitter table is translated between file and memory figures.
RwPropertyTable* RwPropertyTableStreamRead(RwStream* stream, RwUInt32 length, RwBool emitterTable);
const RwPropertyTable* RwPropertyTableStreamWrite(const RwPropertyTable* table, RwStream* stream,
                                                  RwBool emitterTable);
RwInt32 RwPropertyTableStreamGetSize(const RwPropertyTable* table);
RwEmitterClass* RwEmitterClassStreamRead(RwStream* stream, RwUInt32 length);
RwParticleClass* RwParticleClassStreamRead(RwStream* stream, RwUInt32 length);
const RwEmitterClass* RwEmitterClassStreamWrite(const RwEmitterClass* c, RwStream* stream);
const RwParticleClass* RwParticleClassStreamWrite(const RwParticleClass* c, RwStream* stream);
RwInt32 RwEmitterClassStreamGetSize(const RwEmitterClass* c);
RwInt32 RwParticleClassStreamGetSize(const RwParticleClass* c);

// The standard emitter's stream slots (data: the stream, or RwInt32* size).
RwEmitter* RwStdEmitterStreamRead(RwAtomic* atomic, RwEmitter* emitter, void* stream);
RwEmitter* RwStdEmitterStreamWrite(RwAtomic* atomic, RwEmitter* emitter, void* stream);
RwEmitter* RwStdEmitterStreamGetSize(RwAtomic* atomic, RwEmitter* emitter, void* size);

// The registry chunk (0x25): every property table, particle class and emitter
// class of the plugin, in list order. The reader starts after the chunk's
// header; what it makes keeps the references its reads gave, and the stream
// version stays the registry's. Nothing in the engine or the game uses it.
RwInt32 RwParticleSystemStreamGetSize(); // the payload, without the header
RwBool RwParticleSystemStreamWrite(RwStream* stream);
RwBool RwParticleSystemStreamRead(RwStream* stream);

// The version byte of the emitter stream being read, 0 outside a read.
RwUInt32 RwParticleSystemGetStreamVersion();
void _rwParticleSystemSetStreamVersion(RwUInt32 version);

// Whether a table can carry an emitter (the header at offset 0, the standard
// properties at least their record sizes and pointer records aligned) or
// particles.
RwBool _rwPropertyTableFitsEmitter(const RwPropertyTable* table);
RwBool _rwPropertyTableFitsParticle(const RwPropertyTable* table);
