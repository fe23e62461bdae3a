/*
 * Takes the engine through idle, inited, opened and started, and back again in reverse. The shared
 * state is RwEngineInstancePtr: it points to a static instance until RwEngineOpen copies that into
 * an allocated block with room for plugin data, and again once RwEngineClose has copied the block
 * back. Init registers the core modules and the driver's plugins, which settles the block's size;
 * Start runs their constructors and Stop their destructors. Device calls pass through
 * _rwDeviceSystemRequest, which asks the driver first and answers a few requests itself.
 */
#include "engine/core/rwengine.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwcolor.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwim3d.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwpipeline.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwstring.h"
#include "engine/core/rwtexread.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"

#include <cstring>

RwEngineInstance* RwEngineInstancePtr = nullptr;

namespace
{
// The fixed fields only; it holds the memory and string functions and the
// state while no engine is open.
RwEngineInstance staticInstance;
// Raised by a successful RwEngineOpen and lowered by RwEngineClose; RwEngineDeinit refuses while
// it is not zero.
RwInt32 openCount = 0;
const RwDriverEntry* currentDriver = nullptr;

// The registry starts at the size of the fixed fields, so plugin offsets begin behind them and
// rwEnginePluginData can simply add an offset to the instance pointer.
RwPluginRegistry engineRegistry = rwPluginRegistryMake(sizeof(RwEngineInstance));

// The size is the room the module needs in the instance. It may be 0, as for the colour module,
// which is registered for its callbacks alone.
struct CoreModule
{
    RwUInt32 id;
    RwInt32 size;
    RwPluginObjectConstructor open;
    RwPluginObjectDestructor close;
};

// Registered in this order; every engine plugin the game attaches follows.
const CoreModule coreModules[] = {
    {rwID_ERRORMODULE, sizeof(RwError), _rwErrorOpen, _rwErrorClose},
    {rwID_VECTORMODULE, sizeof(RwVectorGlobals), _rwVectorOpen, _rwVectorClose},
    {rwID_DEVICEMODULE, 0, RwColorModuleOpen, RwColorModuleClose},
    {rwID_MATRIXMODULE, sizeof(RwMatrixGlobals), _rwMatrixOpen, _rwMatrixClose},
    {rwID_FRAMEMODULE, sizeof(RwFrameGlobals), _rwFrameOpen, _rwFrameClose},
    {rwID_STREAMMODULE, sizeof(RwStreamModuleGlobals), _rwStreamModuleOpen, _rwStreamModuleClose},
    {rwID_CAMERAMODULE, sizeof(RwCameraGlobals), _rwCameraOpen, _rwCameraClose},
    {rwID_IMAGEMODULE, sizeof(RwImageGlobals), _rwImageOpen, _rwImageClose},
    {rwID_RASTERMODULE, sizeof(RwRasterGlobals), _rwRasterOpen, _rwRasterClose},
    {rwID_TEXTUREMODULE, sizeof(RwTextureGlobals), _rwTextureOpen, _rwTextureClose},
    {rwID_PIPEMODULE, sizeof(RwPipelineGlobals), RwPipelineModuleOpen, RwPipelineModuleClose},
    {rwID_CHUNKGROUPMODULE, sizeof(RwChunkGroupModuleGlobals), _rwChunkGroupModuleOpen,
     _rwChunkGroupModuleClose},
    {rwID_IM3DMODULE, sizeof(RwIm3DGlobals), RwIm3DModuleOpen, RwIm3DModuleClose},
    {rwID_RESOURCESMODULE, sizeof(RwResourcesGlobals), _rwResourcesOpen, _rwResourcesClose},
};

// The pipeline module attaches its plugins between the chunk-group module and
// immediate-mode 3D; it has none yet.
bool pipelineAttach()
{
    return true;
}

// Put in every slot before the driver fills the table, so calling a slot the driver left alone
// returns 0 instead of jumping through an invalid pointer.
RwBool unfilledStandardFunction(void*, void*, RwInt32)
{
    return 0;
}

const char onlySubSystemName[] = "Only rendering sub system";

// Idle has two forms: a null pointer before the first Init, and a static instance whose status is
// idle after RwEngineDeinit. Both give the same answer here.
RwInt32 state()
{
    return RwEngineInstancePtr != nullptr ? RwEngineInstancePtr->engineStatus
                                          : static_cast<RwInt32>(rwENGINESTATUSIDLE);
}

// Queries between open and start go to the open device; before open there is
// none to ask.
bool deviceOpen()
{
    // Relies on the order of the status values: opened (2) and started (3) pass, inited (1) does
    // not.
    return state() >= rwENGINESTATUSOPENED;
}

// Asks the device record copied into the current instance, so callers must first make sure the
// engine is open; the pointer is not checked here.
RwBool request(RwInt32 request, void* out, void* in, RwInt32 number)
{
    return _rwDeviceSystemRequest(&RwEngineInstancePtr->dOpenDevice, request, out, in, number);
}
} // namespace

// Only the pointer is kept, so the entry must outlive its use by Init and Open. Changing it does
// not affect a device that is already open.
void RwEngineSetDriver(const RwDriverEntry* driver)
{
    currentDriver = driver;
}

const RwDriverEntry* RwEngineGetDriver()
{
    return currentDriver;
}

RwPluginRegistry* _rwEngineGetRegistry()
{
    return &engineRegistry;
}

RwInt32 _rwEngineGetOpenCount()
{
    return openCount;
}

RwInt32 RwEngineGetState()
{
    return state();
}

RwBool _rwDeviceSystemRequest(RwDevice* device, RwInt32 request, void* out, void* in,
                              RwInt32 number)
{
    // A zero from the driver means failed or not handled alike. Either way the core's fall-back
    // below decides, so a driver returning 0 for the sub-system count still yields a count of 1.
    RwBool result = device->system != nullptr ? device->system(request, out, in, number) : 0;
    if (result != 0) return result;

    switch (request)
    {
        // The fall-backs describe a device with one sub-system: the count is 1, the current index
        // is 0, and only index 0 can be queried or selected.
        case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
            *static_cast<RwInt32*>(out) = 1;
            return 1;
        case rwDEVICESYSTEMGETSUBSYSTEMINFO:
            if (number != 0) return 0;
            // Copies 26 bytes, the 25 characters and the terminator, which fits the 80-character
            // name.
            std::memcpy(static_cast<RwSubSystemInfo*>(out)->name, onlySubSystemName,
                        sizeof(onlySubSystemName));
            return 1;
        case rwDEVICESYSTEMGETCURRENTSUBSYSTEM:
            *static_cast<RwInt32*>(out) = 0;
            return 1;
        case rwDEVICESYSTEMSETSUBSYSTEM:
            return number == 0 ? 1 : 0;
        // These two are notifications a driver may ignore, so an unanswered one counts as success.
        case rwDEVICESYSTEMFINALIZESTART:
        case rwDEVICESYSTEMINITIATESTOP:
            return 1;
        default:
            // A driver that fails a request without a fall-back, such as open or start, ends here
            // too, and the error carries the request number.
            RwErrorRecord(rwCOREPLUGINID, RwErrorMakeCode(rwERRDEVICEREQUEST, request));
            return 0;
    }
}

// Lifecycle ------------------------------------------------------------------

RwBool RwEngineInit(const RwMemoryFunctions* memFuncs, RwUInt32 initFlags, RwUInt32 resArenaSize)
{
    // Refuse before touching anything: a second Init on a live engine must not
    // swap the instance or its functions underneath it.
    if (state() != rwENGINESTATUSIDLE) return 0;

    RwEngineInstancePtr = &staticInstance;
    // Clearing also sets the status to idle, so each failing return below leaves the engine idle
    // and Init can be called again.
    std::memset(&staticInstance, 0, sizeof(staticInstance));
    // Allocation and release are chosen as a pair, so that entries are released the way they were
    // obtained: flags 0 select the pool versions, 0x1 the plain ones.
    const bool useFreeLists = (initFlags & rwENGINEINITNOFREELISTS) == 0;
    staticInstance.memoryAllocFreeList =
        useFreeLists ? _rwFreeListAllocPool : _rwFreeListAllocPlain;
    staticInstance.memoryFreeFreeList = useFreeLists ? _rwFreeListFreePool : _rwFreeListFreePlain;
    staticInstance.resArenaInitSize = resArenaSize;
    _rwStringInstall(&staticInstance.stringFuncs);
    // Textures are read from image files unless the game installs a reader
    // of its own; the texture module picks these up when it opens.
    _rwTextureReadSetDefaults();

    if (!_rwMemoryOpen(memFuncs, useFreeLists)) return 0;
    // The registry opens after memory and is closed before it, here as in RwEngineDeinit.
    if (!_rwPluginRegistryOpen())
    {
        _rwMemoryClose();
        return 0;
    }

    // Failures are collected in this flag so that one clean-up below serves them all; the loop
    // itself runs on after a failed registration.
    bool registered = true;
    for (std::size_t i = 0; i < sizeof(coreModules) / sizeof(coreModules[0]); ++i)
    {
        const CoreModule& m = coreModules[i];
        if (m.id == rwID_IM3DMODULE && !pipelineAttach()) registered = false;
        // The result is the offset of the module's data, negative on failure.
        if (RwEngineAddPlugin(m.size, m.id, m.open, m.close) < 0) registered = false;
    }
    // Device hooks belong to the driver attached by this init, never to the
    // one a previous init attached.
    _rwIm3DSetDeviceHooks(nullptr);
    // A missing driver is no failure yet; RwEngineOpen refuses it later. The driver attaches after
    // the core modules, so its data follows theirs in the instance.
    if (registered && currentDriver != nullptr && currentDriver->attachPlugins != nullptr &&
        !currentDriver->attachPlugins())
        registered = false;
    if (!registered)
    {
        _rwPluginRegistryClose();
        _rwMemoryClose();
        return 0;
    }

    staticInstance.engineStatus = rwENGINESTATUSINITED;
    return 1;
}

RwBool RwEngineOpen(void* deviceParameter)
{
    // Without a previous Init the pointer is null; the static instance then reads as idle, and the
    // call ends in the bad-state error below.
    if (RwEngineInstancePtr == nullptr) RwEngineInstancePtr = &staticInstance;
    if (state() != rwENGINESTATUSINITED)
    {
        RwErrorRecord(rwERRBADSTATE);
        return 0;
    }
    if (deviceParameter == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return 0;
    }
    RwDevice* driverRecord = currentDriver != nullptr && currentDriver->getDeviceRecord != nullptr
                                 ? currentDriver->getDeviceRecord()
                                 : nullptr;
    // Unlike the checks above, a missing driver or device record fails without recording an error.
    if (driverRecord == nullptr) return 0;

    // The size is the registry's total at this moment, so a plugin added later would have no room
    // in the block.
    auto* instance = static_cast<RwEngineInstance*>(
        staticInstance.memoryFuncs.rwmalloc(engineRegistry.sizeOfStruct, rwMEMHINTDUR_ENGINE));
    if (instance == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return 0;
    }
    // Carries over what Init set up, such as the memory and string functions. Only the fixed
    // fields are copied; the plugin area waits for the constructors in RwEngineStart.
    std::memcpy(instance, &staticInstance, sizeof(RwEngineInstance));
    for (RwStandardFunc& slot : instance->stdFunc)
        slot = unfilledStandardFunction;
    // Switched before the driver is called, so anything reached through the pointer during its
    // open is the new block.
    RwEngineInstancePtr = instance;

    // Goes to the driver's own record because the copy in the instance does not exist until this
    // request has filled it.
    _rwDeviceSystemRequest(driverRecord, rwDEVICESYSTEMREGISTER, &instance->dOpenDevice,
                           &instance->memoryFuncs, 0);
    if (!_rwDeviceSystemRequest(driverRecord, rwDEVICESYSTEMOPEN, nullptr, deviceParameter, 0))
    {
        // Undoes the switch before freeing the block. The status copied back is still inited, so
        // the open can be tried again.
        RwEngineInstancePtr = &staticInstance;
        std::memcpy(&staticInstance, instance, sizeof(RwEngineInstance));
        staticInstance.memoryFuncs.rwfree(instance);
        return 0;
    }
    // Follows the placeholders, so the driver overwrites just the slots it implements; the number
    // passed is the table length, 29.
    _rwDeviceSystemRequest(driverRecord, rwDEVICESYSTEMSTANDARDS, instance->stdFunc, nullptr,
                           rwSTDFUNCNUMOFSTANDARD);

    ++openCount;
    instance->engineStatus = rwENGINESTATUSOPENED;
    return 1;
}

RwBool RwEngineStart()
{
    if (state() != rwENGINESTATUSOPENED)
    {
        RwErrorRecord(rwERRBADSTATE);
        return 0;
    }
    // The device starts before the modules, so their constructors run with a started device. If it
    // refuses, the status stays opened.
    if (!request(rwDEVICESYSTEMSTART, nullptr, nullptr, 0)) return 0;
    if (RwPluginRegistryInitObject(&engineRegistry, RwEngineInstancePtr) == nullptr)
    {
        // The modules that opened are closed again; the error module with
        // them, so nothing stays recorded from the failed start.
        request(rwDEVICESYSTEMSTOP, nullptr, nullptr, 0);
        return 0;
    }
    // Comes after the constructors, so the image module is already open when it receives the
    // driver's gamma.
    RwImageSetGamma(RwEngineInstancePtr->dOpenDevice.gammaCorrection);
    request(rwDEVICESYSTEMFINALIZESTART, nullptr, nullptr, 0);
    RwEngineInstancePtr->engineStatus = rwENGINESTATUSSTARTED;
    return 1;
}

RwBool RwEngineStop()
{
    if (state() != rwENGINESTATUSSTARTED)
    {
        RwErrorRecord(rwERRBADSTATE);
        return 0;
    }
    // Mirrors RwEngineStart: the device is told first, the modules close while it still runs, and
    // it stops last.
    request(rwDEVICESYSTEMINITIATESTOP, nullptr, nullptr, 0);
    RwPluginRegistryDeInitObject(&engineRegistry, RwEngineInstancePtr);
    // Every module is closed now, whatever the device says: staying "started"
    // would let a second stop close them twice.
    RwEngineInstancePtr->engineStatus = rwENGINESTATUSOPENED;
    // A zero here reports the device's failure only; the modules are closed and the status is
    // already opened.
    return request(rwDEVICESYSTEMSTOP, nullptr, nullptr, 0);
}

RwBool RwEngineClose()
{
    if (state() != rwENGINESTATUSOPENED)
    {
        RwErrorRecord(rwERRBADSTATE);
        return 0;
    }
    RwBool result = request(rwDEVICESYSTEMCLOSE, nullptr, nullptr, 0);
    // If the device refuses to close, the instance and its status stay as they are, so the call
    // can be repeated.
    if (!result) return 0;

    _rwErrorModuleEnd();
    RwEngineInstance* instance = RwEngineInstancePtr;
    RwEngineInstancePtr = &staticInstance;
    // The copy must precede the free, and rwfree is then read from the static instance because the
    // block holding the other copy is being released.
    std::memcpy(&staticInstance, instance, sizeof(RwEngineInstance));
    staticInstance.memoryFuncs.rwfree(instance);
    --openCount;
    // Must follow the memcpy, which has just brought the status opened into the static instance.
    staticInstance.engineStatus = rwENGINESTATUSINITED;
    return result;
}

RwBool RwEngineDeinit()
{
    // Only a closed, inited engine can be shut down; other states return 0 without recording an
    // error.
    if (openCount != 0 || state() != rwENGINESTATUSINITED) return 0;
    _rwPluginRegistryClose();
    _rwMemoryClose();
    staticInstance.engineStatus = rwENGINESTATUSIDLE;
    return 1;
}

// Sub-systems and video modes ------------------------------------------------

RwInt32 RwEngineCountSubSystems()
{
    // The request's result is ignored, so 1 is reported both before open and on failure, where the
    // index queries give -1.
    RwInt32 count = 1;
    if (deviceOpen()) request(rwDEVICESYSTEMGETNUMSUBSYSTEMS, &count, nullptr, 0);
    return count;
}

RwSubSystemInfo* RwEngineGetSubSystemInfo(RwSubSystemInfo* info, RwInt32 index)
{
    if (!deviceOpen() || info == nullptr) return nullptr;
    return request(rwDEVICESYSTEMGETSUBSYSTEMINFO, info, nullptr, index) ? info : nullptr;
}

RwInt32 RwEngineGetSubSystemIndex()
{
    RwInt32 index = 0;
    // Failure is -1 because 0 is a valid index.
    if (!deviceOpen() || !request(rwDEVICESYSTEMGETCURRENTSUBSYSTEM, &index, nullptr, 0)) return -1;
    return index;
}

RwBool RwEngineSelectSubSystem(RwInt32 index)
{
    return deviceOpen() ? request(rwDEVICESYSTEMSETSUBSYSTEM, nullptr, nullptr, index) : 0;
}

RwInt32 RwEngineCountVideoModes()
{
    RwInt32 count = 0;
    // The core has no fall-back for the mode requests, so a driver that does not answer leads to a
    // recorded error and -1.
    if (!deviceOpen() || !request(rwDEVICESYSTEMGETNUMMODES, &count, nullptr, 0)) return -1;
    return count;
}

RwVideoModeInfo* RwEngineQueryVideoMode(RwVideoModeInfo* modeInfo, RwInt32 index)
{
    if (!deviceOpen() || modeInfo == nullptr) return nullptr;
    return request(rwDEVICESYSTEMGETMODEINFO, modeInfo, nullptr, index) ? modeInfo : nullptr;
}

RwInt32 RwEngineGetVideoModeIndex()
{
    RwInt32 index = 0;
    if (!deviceOpen() || !request(rwDEVICESYSTEMGETMODE, &index, nullptr, 0)) return -1;
    return index;
}

RwBool RwEngineSelectVideoMode(RwInt32 index)
{
    return deviceOpen() ? request(rwDEVICESYSTEMUSEMODE, nullptr, nullptr, index) : 0;
}

// Plugins and version --------------------------------------------------------

RwInt32 RwEngineAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                          RwPluginObjectDestructor destructCB)
{
    // This only reserves room in the registry. Plugins must be added before RwEngineOpen allocates
    // the instance, and their constructors run in RwEngineStart.
    return RwPluginRegistryAddPlugin(&engineRegistry, size, pluginID, constructCB, destructCB,
                                     nullptr);
}

RwInt32 RwEngineGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&engineRegistry, pluginID);
}

RwInt32 RwEngineGetVersion()
{
    return rwENGINEVERSION;
}
