// The engine every 2D-layer target starts once: the memory test driver, the
// world plugin (the pack layer reads through its file systems), debug text
// silenced.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/world/rpworldplugin.h"
#include "src/common/debugout.h"
#include "tests/support/testdriver.h"

#include <cstdlib>

inline void uiFuzzQuiet(const char*) {}

inline void uiFuzzStartEngine()
{
    SetDebugOutputHook(uiFuzzQuiet);
    testdriver::reset();
    RwEngineSetDriver(testdriver::entry());
    static int window = 0;
    if (!RwEngineInit(nullptr, rwENGINEINITNOFREELISTS, 0) || !RwWorldPluginRegister() ||
        !RwEngineOpen(&window) || !RwEngineStart())
        std::abort();
}
