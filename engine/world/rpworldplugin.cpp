#include "engine/world/rpworldplugin.h"

#include "engine/core/rwengine.h"
#include "engine/world/rpclump.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/world/rpd3d8lights.h"
#include "engine/world/rpd3d8pipes.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rplight.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"

RwBool RwWorldPluginRegister()
{
    // Modules open at engine start in this order, and the order of the
    // registrations is also the order of their sub-chunks in written files.
    // Every registration is attempted, so that one failure does not hide
    // another.
    bool ok = true;
    ok &= RwEngineAddPlugin(sizeof(RwMaterialGlobals), rwID_MATERIALMODULE, RwMaterialModuleOpen,
                            RwMaterialModuleClose) >= 0;
    ok &= RwEngineAddPlugin(sizeof(RwMeshGlobals), rwID_MESHMODULE, RwMeshModuleOpen,
                            RwMeshModuleClose) >= 0;
    ok &= RwEngineAddPlugin(sizeof(RwGeometryGlobals), rwID_GEOMETRYMODULE, RwGeometryModuleOpen,
                            RwGeometryModuleClose) >= 0;
    ok &= RwEngineAddPlugin(sizeof(RwClumpGlobals), rwID_CLUMPMODULE, RwClumpModuleOpen,
                            RwClumpModuleClose) >= 0;
    ok &= RwEngineAddPlugin(sizeof(RwLightGlobals), rwID_LIGHTMODULE, RwLightModuleOpen,
                            RwLightModuleClose) >= 0;
    ok &= RwEngineAddPlugin(0, rwID_WORLDSECTORMODULE, RwWorldSectorModuleOpen,
                            RwWorldSectorModuleClose) >= 0;
    ok &= RwEngineAddPlugin(sizeof(RwWorldGlobals), rwID_WORLDMODULE, RwWorldModuleOpen,
                            RwWorldModuleClose) >= 0;
    ok &= RwEngineAddPlugin(0, rwID_BINWORLDMODULE, RwBinaryWorldModuleOpen,
                            RwBinaryWorldModuleClose) >= 0;
    if (!ok) return 0;
    // The attachments that build on the modules follow here: the world-object
    // ties, the clump extensions of cameras and lights, and the device's light
    // extension.
    if (!RwWorldObjectTiesAttach()) return 0;
    if (!RwClumpRegisterExtensions()) return 0;
    if (!RwD3D8LightPluginAttach()) return 0;
    // On the device's driver the world draws through the device pipelines and
    // reads native data; under any other driver (the memory driver of tests)
    // the world keeps its empty pipelines and skips native data, which only
    // the device can hold.
    if (RwEngineGetDriver() == &RwD3D8DriverEntry)
    {
        RwD3D8WorldPipelinesInstall();
        if (!RwD3D8NativeDataPluginAttach()) return 0;
    }
    else
        _rwWorldSetPipelineFunctions(nullptr);
    return 1;
}
