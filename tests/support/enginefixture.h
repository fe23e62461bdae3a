// A started engine on the test driver, for suites that need engine objects.
#pragma once

#include "engine/core/rwengine.h"
#include "tests/support/testdriver.h"

#include <gtest/gtest.h>

class StartedEngine : public ::testing::Test
{
protected:
    // Override to attach plugins between init and open.
    virtual void attachPlugins() {}
    virtual RwUInt32 initFlags() const { return 0; }
    virtual RwUInt32 arenaSize() const { return 64 * 1024; }
    // Override to give the engine memory functions of the test's own.
    virtual const RwMemoryFunctions* memoryFunctions() const { return nullptr; }

    void SetUp() override
    {
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        ASSERT_TRUE(RwEngineInit(memoryFunctions(), initFlags(), arenaSize()));
        attachPlugins();
        ASSERT_TRUE(RwEngineOpen(&window_));
        ASSERT_TRUE(RwEngineStart());
    }

    void TearDown() override
    {
        if (RwEngineGetState() == rwENGINESTATUSSTARTED)
            RwEngineStop();
        if (RwEngineGetState() == rwENGINESTATUSOPENED)
            RwEngineClose();
        if (RwEngineGetState() == rwENGINESTATUSINITED)
            RwEngineDeinit();
    }

    int window_ = 0;
};
