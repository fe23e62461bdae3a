// Render and texture-stage states: a deferred cache that queues changed states
// and applies them once before each draw, and on top of it the engine's
// render-state ids with the mirror the device state is rebuilt from.
#pragma once

#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "platform/d3d8/d3d8.h"

// Engine render-state ids, set and read through the device record.
enum RwRenderState : RwInt32
{
    rwRENDERSTATENARENDERSTATE = 0,
    rwRENDERSTATETEXTURERASTER = 1,
    rwRENDERSTATETEXTUREADDRESS = 2,
    rwRENDERSTATETEXTUREADDRESSU = 3,
    rwRENDERSTATETEXTUREADDRESSV = 4,
    rwRENDERSTATETEXTUREPERSPECTIVE = 5,
    rwRENDERSTATEZTESTENABLE = 6,
    rwRENDERSTATESHADEMODE = 7,
    rwRENDERSTATEZWRITEENABLE = 8,
    rwRENDERSTATETEXTUREFILTER = 9,
    rwRENDERSTATESRCBLEND = 10,
    rwRENDERSTATEDESTBLEND = 11,
    rwRENDERSTATEVERTEXALPHAENABLE = 12,
    rwRENDERSTATEBORDERCOLOR = 13,
    rwRENDERSTATEFOGENABLE = 14,
    rwRENDERSTATEFOGCOLOR = 15,
    rwRENDERSTATEFOGTYPE = 16,
    rwRENDERSTATEFOGDENSITY = 17,
    rwRENDERSTATECULLMODE = 20,
    rwRENDERSTATESTENCILENABLE = 21,
    rwRENDERSTATESTENCILFAIL = 22,
    rwRENDERSTATESTENCILZFAIL = 23,
    rwRENDERSTATESTENCILPASS = 24,
    rwRENDERSTATESTENCILFUNCTION = 25,
    rwRENDERSTATESTENCILFUNCTIONREF = 26,
    rwRENDERSTATESTENCILFUNCTIONMASK = 27,
    rwRENDERSTATESTENCILFUNCTIONWRITEMASK = 28,
    rwRENDERSTATEALPHATESTFUNCTION = 29,
    rwRENDERSTATEALPHATESTFUNCTIONREF = 30,
};

constexpr RwUInt32 rwD3D8RENDERSTATES = 180;
constexpr RwUInt32 rwD3D8STAGES = 8;
constexpr RwUInt32 rwD3D8STAGESTATES = 32;

// Direct3D-level deferred cache. Sets answer 1 and never call the device;
// numbers outside the caches are refused with 0.
RwBool RwD3D8SetRenderState(RwUInt32 state, RwUInt32 value);
RwBool RwD3D8GetRenderState(RwUInt32 state, void* value);
RwBool RwD3D8SetTextureStageState(RwUInt32 stage, RwUInt32 type, RwUInt32 value);
RwBool RwD3D8GetTextureStageState(RwUInt32 stage, RwUInt32 type, void* value);
void RwD3D8FlushRenderStates();
void RwD3D8InitRenderStates();
void RwD3D8RestoreRenderStates();

// Texture binding.
RwBool RwD3D8SetStageRaster(RwRaster* raster, RwUInt32 stage);
RwBool RwD3D8SetTexture(RwTexture* texture, RwUInt32 stage);
RwRaster* RwD3D8GetStageRaster(RwUInt32 stage);
RwBool RwD3D8SetVertexAlphaEnable(RwBool enable);
RwBool RwD3D8GetVertexAlphaEnable();
RwBool RwD3D8SetSrcBlend(RwUInt32 blend);
RwBool RwD3D8SetDestBlend(RwUInt32 blend);

// The engine interface (the device record's render-state set and get). The
// value of id 1 is a raster, of id 17 a pointer to a float; every other value
// is an integer. Get writes a raster pointer for id 1 and a 32-bit word for
// every other id.
RwBool RwD3D8SetEngineRenderState(RwInt32 state, void* value);
RwBool RwD3D8GetEngineRenderState(RwInt32 state, void* value);
