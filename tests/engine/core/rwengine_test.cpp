/*
 * Drives the engine through its life cycle of init, open, start, stop, close and deinit against a
 * test driver that logs device requests and can be told to fail. The tests check which calls each
 * state allows, what a failure leaves behind, and how plugins are registered, opened and closed.
 * Plugin callbacks report through file-level variables, which outlive a single test and so are
 * reset by the tests that use them. The string function table is tested separately, without an
 * engine.
 */
#include "engine/core/rwengine.h"
#include "engine/core/rwim3d.h"
#include "engine/core/rwstring.h"
#include "tests/support/testdriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Brings the engine back to "none" whatever a test left behind.
void shutDown()
{
    // The state is read again before each step, so a started engine falls through all three: stop
    // makes it opened, close makes it initialised, deinit makes it idle. An engine left halfway
    // joins at its own step.
    if (RwEngineGetState() == rwENGINESTATUSSTARTED)
        RwEngineStop();
    if (RwEngineGetState() == rwENGINESTATUSOPENED)
        RwEngineClose();
    if (RwEngineGetState() == rwENGINESTATUSINITED)
        RwEngineDeinit();
}

// The driver's log and settings are reset and the driver installed before each test, because
// RwEngineInit attaches to whichever driver is set by then.
class Lifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
    }
    void TearDown() override { shutDown(); }

    // Only the address matters to these tests: it serves as a non-null open parameter that can be
    // recognised in the driver's log.
    int window = 42;
};

// Records the order in which engine plugins open and close.
std::vector<std::string> events;

// The callbacks receive no name of their own plugin, so the template number gives each one a
// distinct function and label. Returning the instance reports success; null, as in failingOpen,
// reports failure.
template <int N> void* openPlugin(void* instance, RwInt32, RwInt32)
{
    events.push_back("open" + std::to_string(N));
    return instance;
}
template <int N> void* closePlugin(void* instance, RwInt32, RwInt32)
{
    events.push_back("close" + std::to_string(N));
    return instance;
}
void* failingOpen(void*, RwInt32, RwInt32)
{
    events.push_back("fail");
    return nullptr;
}

// Data written by an engine plugin's open, checked to be built afresh.
RwInt32 dataPluginOffset = -1;
// Counts opens so that each one writes a different value: 1235 the first time, 1236 the second.
// Data left over from an earlier start would therefore show.
int dataPluginOpens = 0;
void* dataPluginOpen(void* instance, RwInt32 offset, RwInt32)
{
    ++dataPluginOpens;
    *reinterpret_cast<RwInt32*>(static_cast<char*>(instance) + offset) = 1234 + dataPluginOpens;
    return instance;
}
} // namespace

TEST_F(Lifecycle, RunsThroughEveryStateInOrder)
{
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSIDLE);
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x300000));
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSINITED);
    ASSERT_TRUE(RwEngineOpen(&window));
    EXPECT_EQ(testdriver::log.openParameter, &window);
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);
    ASSERT_TRUE(RwEngineStart());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSSTARTED);
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);
    ASSERT_TRUE(RwEngineClose());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSINITED);
    ASSERT_TRUE(RwEngineDeinit());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSIDLE);

    // Open sends: device record, open, standard functions; start: start, after
    // start; stop: before stop, stop; close: close.
    const std::vector<RwInt32> expected = {4, 0, 11, 2, 17, 18, 3, 1};
    // The exact match also shows that init and deinit send the device nothing.
    EXPECT_EQ(testdriver::log.requests, expected);
}

// Each state is tried with the calls it does not allow, and the state is checked afterwards.
TEST_F(Lifecycle, OperationsInTheWrongStateFailAndChangeNothing)
{
    // From none.
    EXPECT_FALSE(RwEngineOpen(&window));
    EXPECT_FALSE(RwEngineStart());
    EXPECT_FALSE(RwEngineStop());
    EXPECT_FALSE(RwEngineClose());
    EXPECT_FALSE(RwEngineDeinit());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSIDLE);

    // From initialised.
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_FALSE(RwEngineInit(nullptr, 0, 0));
    EXPECT_FALSE(RwEngineStart());
    EXPECT_FALSE(RwEngineStop());
    EXPECT_FALSE(RwEngineClose());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSINITED);
    // Neither init nor the refused calls may reach the device before a successful open.
    EXPECT_TRUE(testdriver::log.requests.empty());

    // From opened.
    ASSERT_TRUE(RwEngineOpen(&window));
    RwEngineInstance* instance = RwEngineInstancePtr;
    EXPECT_FALSE(RwEngineInit(nullptr, 0, 0));
    // A refused init must not replace the live instance, which plugins and callers hold by
    // pointer.
    EXPECT_EQ(RwEngineInstancePtr, instance);
    EXPECT_FALSE(RwEngineOpen(&window));
    EXPECT_FALSE(RwEngineStop());
    EXPECT_FALSE(RwEngineDeinit());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);

    // From started: the wrong-state errors are recorded now.
    ASSERT_TRUE(RwEngineStart());
    EXPECT_FALSE(RwEngineInit(nullptr, 0, 0));
    EXPECT_EQ(RwEngineInstancePtr, instance);
    EXPECT_FALSE(RwEngineStart());
    RwError error;
    RwErrorGet(&error);
    EXPECT_EQ(error.pluginID, 0);
    EXPECT_EQ(static_cast<RwUInt32>(error.errorCode), rwERRBADSTATE);
    EXPECT_FALSE(RwEngineClose());
    EXPECT_FALSE(RwEngineDeinit());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSSTARTED);

    // A second stop after the first fails cleanly.
    ASSERT_TRUE(RwEngineStop());
    EXPECT_FALSE(RwEngineStop());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);
}

// A null parameter and a failing device both leave the engine initialised, so the same open can be
// repeated once the cause is gone.
TEST_F(Lifecycle, OpenRefusals)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_FALSE(RwEngineOpen(nullptr));
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSINITED);

    testdriver::config.failOpen = true;
    EXPECT_FALSE(RwEngineOpen(&window));
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSINITED);
    // Refused opens leave registration possible: no engine counts as open.
    EXPECT_GE(RwEngineAddPlugin(4, 0xabc, nullptr, nullptr), 0);

    testdriver::config.failOpen = false;
    EXPECT_TRUE(RwEngineOpen(&window));
}

// The three failures differ in what they leave. A failed start stays opened, a failed stop still
// moves on to opened, and a failed close stays opened and can be retried.
TEST_F(Lifecycle, DeviceFailuresAtStartStopAndClose)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(RwEngineOpen(&window));

    testdriver::config.failStart = true;
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);
    testdriver::config.failStart = false;

    ASSERT_TRUE(RwEngineStart());
    testdriver::config.failStop = true;
    EXPECT_FALSE(RwEngineStop());
    // The modules closed, so the engine is no longer started.
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);
    testdriver::config.failStop = false;

    testdriver::config.failClose = true;
    EXPECT_FALSE(RwEngineClose());
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);
    testdriver::config.failClose = false;
    EXPECT_TRUE(RwEngineClose());
}

TEST_F(Lifecycle, PluginsOpenInRegistrationOrderAndCloseInReverse)
{
    events.clear();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    RwInt32 a = RwEngineAddPlugin(4, 0x7001, openPlugin<1>, closePlugin<1>);
    RwInt32 b = RwEngineAddPlugin(4, 0x7002, openPlugin<2>, closePlugin<2>);
    RwInt32 c = RwEngineAddPlugin(4, 0x7003, openPlugin<3>, closePlugin<3>);
    ASSERT_GE(a, 0);
    // Each plugin asks for 4 bytes but the next offset is 8 further on, because sizes are rounded
    // up to the plugin alignment.
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(c, b + 8);
    ASSERT_TRUE(RwEngineOpen(&window));
    // Opening the engine runs no plugin callback; they wait for the start.
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(RwEngineStart());
    ASSERT_TRUE(RwEngineStop());
    const std::vector<std::string> expected = {"open1",  "open2",  "open3",
                                               "close3", "close2", "close1"};
    EXPECT_EQ(events, expected);
}

TEST_F(Lifecycle, AFailingPluginUnwindsTheOnesBeforeItAndStopsTheDevice)
{
    events.clear();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    RwEngineAddPlugin(4, 0x7001, openPlugin<1>, closePlugin<1>);
    RwEngineAddPlugin(4, 0x7002, openPlugin<2>, closePlugin<2>);
    // This plugin has a close callback too, yet "close3" must not appear: a plugin whose open
    // failed is not closed, only those opened before it, latest first.
    RwEngineAddPlugin(4, 0x7003, failingOpen, closePlugin<3>);
    ASSERT_TRUE(RwEngineOpen(&window));
    // Dropping the requests of the open leaves just those of the failed start: 2 starts the device
    // and 3 stops it. The after-start 17 and before-stop 18 are absent because the plugins never
    // all opened.
    testdriver::log.requests.clear();
    EXPECT_FALSE(RwEngineStart());
    const std::vector<std::string> expected = {"open1", "open2", "fail", "close2", "close1"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(testdriver::log.requests, (std::vector<RwInt32>{2, 3}));
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);
    EXPECT_TRUE(RwEngineClose());
}

TEST_F(Lifecycle, CoreModulesComeFirstAndGamePluginsFollowThem)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    // The modules' registration order. Their data sits behind the fixed instance structure at
    // offsets that never decrease along this list; equal offsets are accepted.
    const RwUInt32 order[] = {0x40f, 0x401, 0x40d, 0x402, 0x403, 0x404, 0x405,
                              0x406, 0x407, 0x408, 0x409, 0x412, 0x40a, 0x40b};
    RwInt32 previous = -1;
    for (RwUInt32 id : order)
    {
        RwInt32 offset = RwEngineGetPluginOffset(id);
        EXPECT_GE(offset, static_cast<RwInt32>(sizeof(RwEngineInstance))) << std::hex << id;
        EXPECT_GE(offset, previous) << std::hex << id;
        EXPECT_EQ(offset % rwPLUGINDATAALIGNMENT, 0);
        previous = offset;
    }
    RwInt32 first = RwEngineAddPlugin(12, 0x1234, nullptr, nullptr);
    // The 12 bytes requested occupy 16 after rounding, so the new block starts 16 before the end
    // of the structure.
    EXPECT_EQ(first, _rwEngineGetRegistry()->sizeOfStruct - 16);
    EXPECT_GT(first, RwEngineGetPluginOffset(0x40b));
    EXPECT_EQ(RwEngineGetPluginOffset(0x4321), -1);
    EXPECT_EQ(RwEngineGetVersion(), 0x37002);
}

// Plugin data lives inside the instance block at registered offsets, so the layout must not grow
// while an instance exists. Opened and started engines both refuse, and closing lifts the ban.
TEST_F(Lifecycle, RegistrationIsRefusedWhileAnEngineIsOpen)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(RwEngineOpen(&window));
    EXPECT_EQ(RwEngineAddPlugin(4, 0x7777, nullptr, nullptr), -1);
    ASSERT_TRUE(RwEngineStart());
    EXPECT_EQ(RwEngineAddPlugin(4, 0x7777, nullptr, nullptr), -1);
    RwError error;
    RwErrorGet(&error);
    EXPECT_EQ(static_cast<RwUInt32>(error.errorCode), rwERRPLUGINREFUSED);
    ASSERT_TRUE(RwEngineStop());
    ASSERT_TRUE(RwEngineClose());
    // Closed again: registration is allowed.
    EXPECT_GE(RwEngineAddPlugin(4, 0x7777, nullptr, nullptr), 0);
}

// Deinit shrinks the structure back to its bare size, and the next init registers the core modules
// again. Reaching the same size as the first time shows they were neither doubled nor joined by
// the old 0x7777 plugin.
TEST_F(Lifecycle, DeinitResetsTheRegistry)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    RwInt32 size = _rwEngineGetRegistry()->sizeOfStruct;
    ASSERT_GE(RwEngineAddPlugin(64, 0x7777, nullptr, nullptr), 0);
    ASSERT_TRUE(RwEngineDeinit());
    EXPECT_EQ(_rwEngineGetRegistry()->sizeOfStruct, _rwEngineGetRegistry()->origSizeOfStruct);
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_EQ(_rwEngineGetRegistry()->sizeOfStruct, size);
    EXPECT_EQ(RwEngineGetPluginOffset(0x7777), -1);
}

// When the driver leaves these requests unanswered, the engine presents a single sub system with
// index 0 and refuses index 1 for both query and selection.
TEST_F(Lifecycle, SubSystemFallBacksWhenTheDriverDoesNotAnswer)
{
    testdriver::config.leaveSubSystemsToEngine = true;
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(RwEngineOpen(&window));
    EXPECT_EQ(RwEngineCountSubSystems(), 1);
    EXPECT_EQ(RwEngineGetSubSystemIndex(), 0);
    RwSubSystemInfo info;
    ASSERT_NE(RwEngineGetSubSystemInfo(&info, 0), nullptr);
    EXPECT_STREQ(info.name, "Only rendering sub system");
    EXPECT_EQ(RwEngineGetSubSystemInfo(&info, 1), nullptr);
    EXPECT_TRUE(RwEngineSelectSubSystem(0));
    EXPECT_FALSE(RwEngineSelectSubSystem(1));
}

// The counterpart of the sub system requests: this one has no substitute answer, so it fails and
// records code 24 under plugin ID 1, not the 0 used for wrong-state errors.
TEST_F(Lifecycle, UnansweredRequestWithoutFallBackRecordsError24)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(RwEngineOpen(&window));
    ASSERT_TRUE(RwEngineStart());
    EXPECT_FALSE(_rwDeviceSystemRequest(&RwEngineInstancePtr->dOpenDevice, rwDEVICESYSTEMGETID,
                                        nullptr, nullptr, 0));
    RwError error;
    RwErrorGet(&error);
    EXPECT_EQ(error.pluginID, 1);
    EXPECT_EQ(error.errorCode, 24);
}

TEST_F(Lifecycle, TheGamesVideoModeChoice)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_EQ(RwEngineCountVideoModes(), -1); // no device before open
    ASSERT_TRUE(RwEngineOpen(&window));
    RwInt32 count = RwEngineCountVideoModes();
    ASSERT_EQ(count, 4);
    RwInt32 chosen = -1;
    // Stops at the first exclusive 640 x 480 mode of 32 bits; in the test driver's list of four
    // that is index 2. The choice is made between open and start.
    for (RwInt32 i = 0; i < count && chosen < 0; ++i)
    {
        RwVideoModeInfo info;
        ASSERT_NE(RwEngineQueryVideoMode(&info, i), nullptr);
        if ((info.flags & rwVIDEOMODEEXCLUSIVE) && info.width == 640 && info.height == 480 &&
            info.depth == 32)
            chosen = i;
    }
    EXPECT_EQ(chosen, 2);
    RwVideoModeInfo info;
    EXPECT_EQ(RwEngineQueryVideoMode(&info, 99), nullptr);
    ASSERT_TRUE(RwEngineSelectVideoMode(chosen));
    EXPECT_EQ(RwEngineGetVideoModeIndex(), chosen);
    ASSERT_TRUE(RwEngineStart());
}

// There is no second init before the second open, so the memory and string functions, the arena
// size given to init and the depth range must all survive the close.
TEST_F(Lifecycle, OpenCloseOpenKeepsTheFixedFields)
{
    const RwMemoryFunctions* defaults = _rwMemoryDefaultFunctions();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 12345));
    ASSERT_TRUE(RwEngineOpen(&window));
    ASSERT_TRUE(RwEngineClose());
    ASSERT_TRUE(RwEngineOpen(&window));
    EXPECT_EQ(RwEngineInstancePtr->memoryFuncs.rwmalloc, defaults->rwmalloc);
    EXPECT_EQ(RwEngineInstancePtr->stringFuncs.vecStricmp("ABC", "abc"), 0);
    EXPECT_EQ(RwEngineInstancePtr->resArenaInitSize, 12345u);
    EXPECT_EQ(RwEngineInstancePtr->dOpenDevice.zBufferFar, 1.0f);
    ASSERT_TRUE(RwEngineStart());
}

TEST_F(Lifecycle, StopThenStartBuildsModuleDataAfresh)
{
    // The counter is shared by the whole program run, so it is zeroed to make the values below
    // exact.
    dataPluginOpens = 0;
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    dataPluginOffset = RwEngineAddPlugin(4, 0x7010, dataPluginOpen, nullptr);
    ASSERT_TRUE(RwEngineOpen(&window));
    ASSERT_TRUE(RwEngineStart());
    EXPECT_EQ(*rwEnginePluginData<RwInt32>(dataPluginOffset), 1235);
    ASSERT_TRUE(RwEngineStop());
    ASSERT_TRUE(RwEngineStart());
    EXPECT_EQ(*rwEnginePluginData<RwInt32>(dataPluginOffset), 1236);
}

// The attach happens inside init. Its failure must leave the engine idle, or the second init would
// be refused as a wrong-state call.
TEST_F(Lifecycle, AFailedDriverAttachFailsInit)
{
    testdriver::config.failAttach = true;
    EXPECT_FALSE(RwEngineInit(nullptr, 0, 0));
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSIDLE);
    testdriver::config.failAttach = false;
    EXPECT_TRUE(RwEngineInit(nullptr, 0, 0));
}

TEST_F(Lifecycle, CustomMemoryFunctionsSeeEveryAllocation)
{
    // Static because the lambdas below have to convert to plain function pointers and so cannot
    // capture. They are zeroed separately since the initialisers run only once, even if the test
    // is repeated.
    static int allocations = 0;
    static int frees = 0;
    allocations = frees = 0;
    // Starts from the defaults so that the entries not replaced below stay valid.
    RwMemoryFunctions counting = *_rwMemoryDefaultFunctions();
    counting.rwmalloc = [](std::size_t size, RwUInt32) {
        ++allocations;
        return std::malloc(size);
    };
    counting.rwrealloc = [](void* block, std::size_t size, RwUInt32) {
        // Only a realloc of null creates a new block. Resizing an existing one is not counted, as
        // that block is still freed just once.
        if (block == nullptr)
            ++allocations;
        return std::realloc(block, size);
    };
    counting.rwfree = [](void* block) {
        if (block != nullptr)
            ++frees;
        std::free(block);
    };
    ASSERT_TRUE(RwEngineInit(&counting, 0, 4096));
    ASSERT_TRUE(RwEngineOpen(&window));
    ASSERT_TRUE(RwEngineStart());
    ASSERT_TRUE(RwEngineStop());
    ASSERT_TRUE(RwEngineClose());
    ASSERT_TRUE(RwEngineDeinit());
    // Rules out a hollow 0 == 0 in the next check. The counts are compared only after deinit, when
    // everything the engine allocated must have been given back.
    EXPECT_GT(allocations, 0);
    EXPECT_EQ(allocations, frees);
}

TEST(EngineStrings, CaseFoldingCompareAndSearch)
{
    RwStringFunctions f;
    _rwStringInstall(&f);
    EXPECT_EQ(f.vecStricmp("Wall", "wALL"), 0);
    EXPECT_LT(f.vecStricmp("abc", "abd"), 0);
    EXPECT_EQ(f.vecStricmp(nullptr, "x"), 0);
    // The result is the difference of the folded characters. Getting 'a' (97) rather than 'A' (65)
    // against the terminator shows that folding goes to lower case.
    EXPECT_EQ(f.vecStricmp("a", ""), 'a');
    const char* s = "a.b.c";
    EXPECT_EQ(f.vecStrrchr(s, '.'), s + 3);
    EXPECT_EQ(f.vecStrchr(s, '.'), s + 1);
    // Searching for the terminator finds it, as strchr does: five characters, so s + 5.
    EXPECT_EQ(f.vecStrchr(s, '\0'), s + 5);
    EXPECT_EQ(f.vecStrrchr(s, 'x'), nullptr);
    // A writable array, because both case functions change the text in place. The digit must pass
    // through unchanged.
    char text[] = "MiXed1";
    EXPECT_STREQ(f.vecStrUpr(text), "MIXED1");
    EXPECT_STREQ(f.vecStrLwr(text), "mixed1");
    EXPECT_EQ(f.vecStrUpr(nullptr), nullptr);
}

// Hooks set before init stand for those of an earlier driver. Init has to clear them, or the start
// would build device pipelines through hooks that do not belong to the current driver.
TEST_F(Lifecycle, InitForgetsThePreviousDriversImmediateModeHooks)
{
    static const RwIm3DDeviceHooks stale = {};
    _rwIm3DSetDeviceHooks(&stale);
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    // The test driver installs none, so a start makes no device pipelines.
    EXPECT_EQ(_rwIm3DGetDeviceHooks(), nullptr);
    ASSERT_TRUE(RwEngineOpen(&window));
    EXPECT_TRUE(RwEngineStart());
}
