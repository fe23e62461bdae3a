// The engine instance, its lifecycle and the interface to the device driver.
#pragma once

#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"

#include <cstdarg>

constexpr RwUInt32 rwENGINEVERSION = 0x37002;

// Engine states.
enum RwEngineStatus : RwInt32
{
    rwENGINESTATUSIDLE = 0,
    rwENGINESTATUSINITED = 1,
    rwENGINESTATUSOPENED = 2,
    rwENGINESTATUSSTARTED = 3,
};

// Requests answered by the driver's system function.
enum RwDeviceRequest : RwInt32
{
    rwDEVICESYSTEMOPEN = 0,
    rwDEVICESYSTEMCLOSE = 1,
    rwDEVICESYSTEMSTART = 2,
    rwDEVICESYSTEMSTOP = 3,
    rwDEVICESYSTEMREGISTER = 4, // copy the driver's device record
    rwDEVICESYSTEMGETNUMMODES = 5,
    rwDEVICESYSTEMGETMODEINFO = 6,
    rwDEVICESYSTEMUSEMODE = 7,
    rwDEVICESYSTEMGETMODE = 10,
    rwDEVICESYSTEMSTANDARDS = 11,
    rwDEVICESYSTEMGETNUMSUBSYSTEMS = 13,
    rwDEVICESYSTEMGETSUBSYSTEMINFO = 14,
    rwDEVICESYSTEMGETCURRENTSUBSYSTEM = 15,
    rwDEVICESYSTEMSETSUBSYSTEM = 16,
    rwDEVICESYSTEMFINALIZESTART = 17,
    rwDEVICESYSTEMINITIATESTOP = 18,
    rwDEVICESYSTEMGETID = 22,
};

// Slots of the standard-function table.
enum RwStandardFunctionSlot : RwInt32
{
    rwSTDFUNCNA = 0,
    rwSTDFUNCBEGINUPDATE = 1,
    rwSTDFUNCRGBTOPIXEL = 2,
    rwSTDFUNCPIXELTORGB = 3,
    rwSTDFUNCRASTERCREATE = 4,
    rwSTDFUNCRASTERDESTROY = 5,
    rwSTDFUNCIMAGEGET = 6,
    rwSTDFUNCRASTERSET = 7,
    rwSTDFUNCTEXTURESETRASTER = 8,
    rwSTDFUNCIMAGEFINDRASTERFORMAT = 9,
    rwSTDFUNCENDUPDATE = 10,
    rwSTDFUNCSETRASTERCONTEXT = 11,
    rwSTDFUNCRASTERSUBRASTER = 12,
    rwSTDFUNCRASTERCLEARRECT = 13,
    rwSTDFUNCRASTERCLEAR = 14,
    rwSTDFUNCRASTERLOCK = 15,
    rwSTDFUNCRASTERUNLOCK = 16,
    rwSTDFUNCRASTERRENDER = 17,
    rwSTDFUNCRASTERRENDERSCALED = 18,
    rwSTDFUNCRASTERRENDERFAST = 19,
    rwSTDFUNCRASTERSHOWRASTER = 20,
    rwSTDFUNCCAMERACLEAR = 21,
    rwSTDFUNCHINTRENDERF2B = 22,
    rwSTDFUNCRASTERLOCKPALETTE = 23,
    rwSTDFUNCRASTERUNLOCKPALETTE = 24,
    rwSTDFUNCNATIVETEXTUREGETSIZE = 25,
    rwSTDFUNCNATIVETEXTUREREAD = 26,
    rwSTDFUNCNATIVETEXTUREWRITE = 27,
    rwSTDFUNCRASTERGETMIPLEVELS = 28,
    rwSTDFUNCNUMOFSTANDARD = 29,
};

using RwSystemFunc = RwBool (*)(RwInt32 request, void* out, void* in, RwInt32 number);
using RwStandardFunc = RwBool (*)(void* out, void* in, RwInt32 number);

// Render-state values may carry a pointer (the texture raster).
using RwRenderStateSetFunction = RwBool (*)(RwInt32 state, void* value);
using RwRenderStateGetFunction = RwBool (*)(RwInt32 state, void* value);

struct RwIm2DVertex;
using RwImVertexIndex = RwUInt16;
using RwIm2DRenderLineFunction = RwBool (*)(RwIm2DVertex* vertices, RwInt32 numVertices,
                                            RwInt32 vert1, RwInt32 vert2);
using RwIm2DRenderTriangleFunction = RwBool (*)(RwIm2DVertex* vertices, RwInt32 numVertices,
                                                RwInt32 vert1, RwInt32 vert2, RwInt32 vert3);
using RwIm2DRenderPrimitiveFunction = RwBool (*)(RwPrimitiveType primType,
                                                 RwIm2DVertex* vertices, RwInt32 numVertices);
using RwIm2DRenderIndexedPrimitiveFunction = RwBool (*)(RwPrimitiveType primType,
                                                        RwIm2DVertex* vertices,
                                                        RwInt32 numVertices,
                                                        RwImVertexIndex* indices,
                                                        RwInt32 numIndices);

// The driver's record, copied into the instance when the engine opens.
struct RwDevice
{
    RwReal gammaCorrection;
    RwSystemFunc system;
    RwReal zBufferNear;
    RwReal zBufferFar;
    RwRenderStateSetFunction renderStateSet;
    RwRenderStateGetFunction renderStateGet;
    RwIm2DRenderLineFunction im2DRenderLine;
    RwIm2DRenderTriangleFunction im2DRenderTriangle;
    RwIm2DRenderPrimitiveFunction im2DRenderPrimitive;
    RwIm2DRenderIndexedPrimitiveFunction im2DRenderIndexedPrimitive;
    void* reserved[4]; // unused by every driver of this engine
};

struct RwVideoModeInfo
{
    RwInt32 width;
    RwInt32 height;
    RwInt32 depth;
    RwUInt32 flags; // bit 0: exclusive full-screen mode
    RwInt32 refRate;
    RwInt32 format;
};

enum RwVideoModeFlag : RwUInt32
{
    rwVIDEOMODEEXCLUSIVE = 0x1,
};

struct RwSubSystemInfo
{
    RwChar name[80];
};

// The 17 string functions of the instance.
struct RwStringFunctions
{
    int (*vecSprintf)(char* buffer, const char* format, ...);
    int (*vecVsprintf)(char* buffer, const char* format, va_list args);
    char* (*vecStrcpy)(char* dst, const char* src);
    char* (*vecStrncpy)(char* dst, const char* src, std::size_t count);
    char* (*vecStrcat)(char* dst, const char* src);
    char* (*vecStrncat)(char* dst, const char* src, std::size_t count);
    char* (*vecStrrchr)(const char* string, int character);
    char* (*vecStrchr)(const char* string, int character);
    char* (*vecStrstr)(const char* string, const char* find);
    int (*vecStrcmp)(const char* a, const char* b);
    int (*vecStrncmp)(const char* a, const char* b, std::size_t count);
    int (*vecStricmp)(const char* a, const char* b);
    std::size_t (*vecStrlen)(const char* string);
    char* (*vecStrUpr)(char* string);
    char* (*vecStrLwr)(char* string);
    char* (*vecStrtok)(char* string, const char* delimiters);
    int (*vecSscanf)(const char* buffer, const char* format, ...);
};

using RwFreeListAllocFunction = void* (*)(RwFreeList* freeList, RwUInt32 hint);
using RwFreeListFreeFunction = RwFreeList* (*)(RwFreeList* freeList, void* entry);

// The engine's globals. Plugin data of the core modules and of the engine
// plugins follows these fixed fields in the block RwEngineOpen allocates.
struct RwEngineInstance
{
    RwCamera* curCamera;
    RwWorld* curWorld;
    RwUInt16 renderFrame;
    RwUInt16 lightFrame;
    RwDevice dOpenDevice;
    RwStandardFunc stdFunc[rwSTDFUNCNUMOFSTANDARD];
    RwLinkList dirtyFrameList;
    RwStringFunctions stringFuncs;
    RwMemoryFunctions memoryFuncs;
    RwFreeListAllocFunction memoryAllocFreeList;
    RwFreeListFreeFunction memoryFreeFreeList;
    RwInt32 engineStatus;
    RwUInt32 resArenaInitSize;
};

extern RwEngineInstance* RwEngineInstancePtr;

// Reaches a module's or plugin's data inside the instance.
template <typename T> inline T* rwEnginePluginData(RwInt32 offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(RwEngineInstancePtr) + offset);
}

// The device driver the engine opens on: its static device record and the
// attachment of its raster extension, called by RwEngineInit.
struct RwDriverEntry
{
    RwDevice* (*getDeviceRecord)();
    RwBool (*attachPlugins)();
};

// Chooses the driver for the next RwEngineInit; the game picks the Direct3D 8
// driver, tests may pick a driver of their own.
void RwEngineSetDriver(const RwDriverEntry* driver);
const RwDriverEntry* RwEngineGetDriver();

// Lifecycle.
RwBool RwEngineInit(const RwMemoryFunctions* memFuncs, RwUInt32 initFlags, RwUInt32 resArenaSize);
RwBool RwEngineOpen(void* deviceParameter);
RwBool RwEngineStart();
RwBool RwEngineStop();
RwBool RwEngineClose();
RwBool RwEngineDeinit();

enum RwEngineInitFlag : RwUInt32
{
    rwENGINEINITNOFREELISTS = 0x1,
};

RwInt32 RwEngineGetState();

// Sub-systems and video modes, between open and start.
RwInt32 RwEngineCountSubSystems();
RwSubSystemInfo* RwEngineGetSubSystemInfo(RwSubSystemInfo* info, RwInt32 index);
RwInt32 RwEngineGetSubSystemIndex();
RwBool RwEngineSelectSubSystem(RwInt32 index);
RwInt32 RwEngineCountVideoModes();
RwVideoModeInfo* RwEngineQueryVideoMode(RwVideoModeInfo* modeInfo, RwInt32 index);
RwInt32 RwEngineGetVideoModeIndex();
RwBool RwEngineSelectVideoMode(RwInt32 index);

// Engine plugins.
RwInt32 RwEngineAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                          RwPluginObjectDestructor destructCB);
RwInt32 RwEngineGetPluginOffset(RwUInt32 pluginID);
RwInt32 RwEngineGetVersion();

// The engine's plugin registry, for modules that need it.
RwPluginRegistry* _rwEngineGetRegistry();
RwInt32 _rwEngineGetOpenCount();

// Sends a request to the open device, with the core's fall-backs.
RwBool _rwDeviceSystemRequest(RwDevice* device, RwInt32 request, void* out, void* in,
                              RwInt32 number);

// Calls a standard function of the open device.
inline RwBool _rwStandardFunction(RwStandardFunctionSlot slot, void* out, void* in, RwInt32 number)
{
    return RwEngineInstancePtr->stdFunc[slot](out, in, number);
}

// Core module plugin ids.
constexpr RwUInt32 rwID_ERRORMODULE = 0x40f;
constexpr RwUInt32 rwID_VECTORMODULE = 0x401;
constexpr RwUInt32 rwID_DEVICEMODULE = 0x40d;
constexpr RwUInt32 rwID_MATRIXMODULE = 0x402;
constexpr RwUInt32 rwID_FRAMEMODULE = 0x403;
constexpr RwUInt32 rwID_STREAMMODULE = 0x404;
constexpr RwUInt32 rwID_CAMERAMODULE = 0x405;
constexpr RwUInt32 rwID_IMAGEMODULE = 0x406;
constexpr RwUInt32 rwID_RASTERMODULE = 0x407;
constexpr RwUInt32 rwID_TEXTUREMODULE = 0x408;
constexpr RwUInt32 rwID_PIPEMODULE = 0x409;
constexpr RwUInt32 rwID_CHUNKGROUPMODULE = 0x412;
constexpr RwUInt32 rwID_IM3DMODULE = 0x40a;
constexpr RwUInt32 rwID_RESOURCESMODULE = 0x40b;
