// The pending engine error: the first failure recorded stays until it is read.
#pragma once

#include "engine/core/rwtypes.h"

struct RwError
{
    RwInt32 pluginID;
    RwInt32 errorCode;
};

// Core codes have the high bit set and are stored with plugin id 0.
enum RwCoreErrorCode : RwUInt32
{
    rwERRNOERROR = 0x80000000u,       // the "nothing pending" value
    rwERRBADSTATE = 0x80000001u,      // the engine is not in the state the operation needs
    rwERRFILEOPEN = 0x80000002u,      // opening a file failed
    rwERRBADTYPE = 0x80000003u,       // invalid combine type or projection type
    rwERRBADVERSION = 0x80000004u,    // stream data of an unsupported version
    rwERRIMAGEUNSUPPORTED = 0x80000008u,
    rwERRIMAGEDEPTH = 0x80000009u,
    rwERRIMAGESIZE = 0x8000000au,
    rwERRCONVERSION = 0x8000000cu,    // image/raster conversion the device cannot do
    rwERRRASTERFORMAT = 0x8000000du,  // raster type or format the device cannot make
    rwERRLOCKFAILED = 0x8000000eu,
    rwERRTEXDICTREAD = 0x8000000fu,
    rwERRUNLOCKFAILED = 0x80000011u,
    rwERRNOMEMORY = 0x80000013u,
    rwERRNULLARG = 0x80000016u,
    rwERRPLUGINREFUSED = 0x80000017u, // registration while open, or a duplicate id
    rwERRNOTSTARTED = 0x80000018u,
    rwERRSTREAMEND = 0x8000001au,     // a stream ended before the bytes asked for
    rwERRSTREAMWRITE = 0x8000001cu,
    rwERRNAMECUT = 0x8000001eu,       // a name longer than 31 characters was cut
};

// The core's own plain codes, recorded with plugin id 1.
enum RwCorePlainErrorCode : RwInt32
{
    rwERRREADPASTEND = 5,
    rwERRARENAFULL = 12,
    rwERRSTREAMACCESS = 13,
    rwERRSTREAMTYPE = 14,
    rwERRNORASTERCONTEXT = 21,
    rwERRTEXTURENOTFOUND = 22,
    rwERRDEVICEREQUEST = 24,
    rwERRZEROVECTOR = 25,
};

constexpr RwInt32 rwCOREPLUGINID = 1;

RwError* RwErrorSet(const RwError* error);
RwError* RwErrorGet(RwError* out);
// Builds an error code. The extra arguments (a request number, a size, a name)
// describe the failure for a human; the engine keeps only the code.
RwInt32 RwErrorMakeCode(RwInt32 number, ...);

// Records {pluginID, code} through RwErrorSet.
void RwErrorRecord(RwInt32 pluginID, RwInt32 code);
inline void RwErrorRecord(RwCoreErrorCode code) { RwErrorRecord(0, static_cast<RwInt32>(code)); }
inline void RwErrorRecordCore(RwCorePlainErrorCode code) { RwErrorRecord(rwCOREPLUGINID, code); }

// The error module (core module 0x40f).
void* _rwErrorOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwErrorClose(void* instance, RwInt32 offset, RwInt32 size);
// The instance that held the pending error is going away (engine close).
void _rwErrorModuleEnd();
