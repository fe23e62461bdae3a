/*
 * Exercises a plugin registry on raw memory, without opening the engine. The fixture resets the
 * driver, initialises the engine and builds a registry. Tests then reserve space in it and run
 * construct, copy and destruct callbacks over byte buffers. Those callbacks append their names to
 * one shared log and leave traceable numbers in their slots, so both call order and offsets can be
 * checked. Registration must come before a buffer is sized, because it enlarges the object.
 */
#include "engine/core/rwplugin.h"
#include "tests/support/enginefixture.h"

#include <string>
#include <vector>

namespace rwplugin_test {

namespace
{
// Log of callback names in call order, shared by the callback templates and emptied in SetUp.
std::vector<std::string> calls;

struct Object
{
    RwInt32 own;
};

// Marks the plugin's slot with its number and size: plugin 1 with 4 bytes stores 1 * 100 + 4 =
// 104.
template <int N> void* construct(void* object, RwInt32 offset, RwInt32 size)
{
    calls.push_back("ctor" + std::to_string(N));
    *reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset) = N * 100 + size;
    return object;
}
template <int N> void* destruct(void* object, RwInt32, RwInt32)
{
    calls.push_back("dtor" + std::to_string(N));
    return object;
}
// Stores the source value plus one, so a slot filled by this callback differs from a plain byte
// copy: 104 becomes 105.
template <int N> void* copy(void* dst, const void* src, RwInt32 offset, RwInt32)
{
    calls.push_back("copy" + std::to_string(N));
    *reinterpret_cast<RwInt32*>(static_cast<char*>(dst) + offset) =
        *reinterpret_cast<const RwInt32*>(static_cast<const char*>(src) + offset) + 1;
    return dst;
}
// Returning null is how a constructor reports failure; the log entry shows that it was reached.
void* failConstruct(void*, RwInt32, RwInt32)
{
    calls.push_back("fail");
    return nullptr;
}

template <RwInt32 Size> RwInt32 fixedSize(const void*, RwInt32, RwInt32) { return Size; }

RwBool rightsAccept(void*, RwInt32, RwInt32, RwUInt32 extra) { return extra == 5 ? 1 : 0; }

// Registration needs an initialised engine that is not open.
class PluginRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is a global, so entries of an earlier test would otherwise break the order
        // checks.
        calls.clear();
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
        reg = rwPluginRegistryMake(sizeof(Object));
    }
    void TearDown() override { RwEngineDeinit(); }

    // Deinit writes the starting size and empty list back into this struct, so it has to live
    // until TearDown has run.
    RwPluginRegistry reg{};
};
} // namespace

TEST_F(PluginRegistry, OffsetsFollowTheObjectRoundedToEightBytes)
{
    const RwInt32 start = reg.sizeOfStruct;
    EXPECT_EQ(start % rwPLUGINDATAALIGNMENT, 0);
    EXPECT_EQ(RwPluginRegistryAddPlugin(&reg, 5, 0x10, nullptr, nullptr, nullptr), start);
    // The 5 bytes before it were rounded up to 8, hence start + 8; these 4 bytes also take 8,
    // giving start + 16 in total.
    EXPECT_EQ(RwPluginRegistryAddPlugin(&reg, 4, 0x11, nullptr, nullptr, nullptr), start + 8);
    EXPECT_EQ(reg.sizeOfStruct, start + 16);
    EXPECT_EQ(RwPluginRegistryGetPluginOffset(&reg, 0x11), start + 8);
    EXPECT_EQ(RwPluginRegistryGetPluginOffset(&reg, 0x12), -1);
    // A duplicate gets its first offset back and reserves nothing.
    EXPECT_EQ(RwPluginRegistryAddPlugin(&reg, 64, 0x10, nullptr, nullptr, nullptr), start);
    EXPECT_EQ(reg.sizeOfStruct, start + 16);
}

TEST_F(PluginRegistry, ConstructorsRunInOrderAndAFailureUnwinds)
{
    RwPluginRegistryAddPlugin(&reg, 4, 1, construct<1>, destruct<1>, copy<1>);
    RwPluginRegistryAddPlugin(&reg, 4, 2, construct<2>, destruct<2>, copy<2>);
    RwPluginRegistryAddPlugin(&reg, 4, 3, failConstruct, destruct<3>, copy<3>);
    std::vector<char> object(reg.sizeOfStruct);
    EXPECT_EQ(RwPluginRegistryInitObject(&reg, object.data()), nullptr);
    // Plugin 3 never finished constructing, so dtor3 is absent; the two that did are undone in
    // reverse.
    EXPECT_EQ(calls, (std::vector<std::string>{"ctor1", "ctor2", "fail", "dtor2", "dtor1"}));
}

TEST_F(PluginRegistry, DestructorsRunBackwardsAndCopiesForwards)
{
    const RwInt32 a = RwPluginRegistryAddPlugin(&reg, 4, 1, construct<1>, destruct<1>, copy<1>);
    RwPluginRegistryAddPlugin(&reg, 4, 2, construct<2>, destruct<2>, copy<2>);
    RwPluginRegistryAddPlugin(&reg, 4, 3, nullptr, nullptr, nullptr); // pass-through defaults
    // Sized after the last registration, since the callbacks write at offsets beyond the bare
    // Object.
    std::vector<char> source(reg.sizeOfStruct), copyTarget(reg.sizeOfStruct);
    ASSERT_EQ(RwPluginRegistryInitObject(&reg, source.data()), &reg);
    EXPECT_EQ(*reinterpret_cast<RwInt32*>(source.data() + a), 104);
    // The target was never initialised: copying runs the copy callbacks alone, and no further ctor
    // entries appear.
    ASSERT_EQ(RwPluginRegistryCopyObject(&reg, copyTarget.data(), source.data()), &reg);
    EXPECT_EQ(*reinterpret_cast<RwInt32*>(copyTarget.data() + a), 105);
    ASSERT_EQ(RwPluginRegistryDeInitObject(&reg, source.data()), &reg);
    EXPECT_EQ(calls, (std::vector<std::string>{"ctor1", "ctor2", "copy1", "copy2", "dtor2",
                                               "dtor1"}));
}

TEST_F(PluginRegistry, StreamSizeAndCallbacks)
{
    RwPluginRegistryAddPlugin(&reg, 4, 1, nullptr, nullptr, nullptr);
    RwPluginRegistryAddPlugin(&reg, 4, 2, nullptr, nullptr, nullptr);
    RwPluginRegistryAddPlugin(&reg, 4, 3, nullptr, nullptr, nullptr);
    Object object{};
    EXPECT_EQ(RwPluginRegistryGetSize(&reg, &object), 0);
    // Sizes 10, 0 and -1 are registered; the last two add neither data nor header, so the total is
    // 10 + 12 = 22.
    EXPECT_GE(RwPluginRegistryAddPluginStream(&reg, 1, nullptr, nullptr, fixedSize<10>), 0);
    EXPECT_GE(RwPluginRegistryAddPluginStream(&reg, 2, nullptr, nullptr, fixedSize<0>), 0);
    EXPECT_GE(RwPluginRegistryAddPluginStream(&reg, 3, nullptr, nullptr, fixedSize<-1>), 0);
    // Stream callbacks attach to a plugin already added; ID 4 was not, so the result is -1.
    EXPECT_EQ(RwPluginRegistryAddPluginStream(&reg, 4, nullptr, nullptr, fixedSize<1>), -1);
    // Only plugins that write something count, each with its 12-byte header.
    EXPECT_EQ(RwPluginRegistryGetSize(&reg, &object), 22);

    EXPECT_EQ(RwPluginRegistryInvokeRights(&reg, 1, &object, 5), nullptr); // no callback
    EXPECT_GE(RwPluginRegistryAddRightsCallBack(&reg, 1, rightsAccept), 0);
    EXPECT_EQ(RwPluginRegistryInvokeRights(&reg, 1, &object, 5), &reg);
    // The callback answers 0 for 6, and that gives the same null as a missing callback or an
    // unknown plugin.
    EXPECT_EQ(RwPluginRegistryInvokeRights(&reg, 1, &object, 6), nullptr);
    EXPECT_EQ(RwPluginRegistryInvokeRights(&reg, 9, &object, 5), nullptr);
    EXPECT_EQ(RwPluginRegistryAddAlwaysCallBack(&reg, 9, nullptr), -1);
}

TEST_F(PluginRegistry, DeinitGivesEveryRegistryBackItsStartingSize)
{
    const RwInt32 start = reg.sizeOfStruct;
    RwPluginRegistryAddPlugin(&reg, 40, 1, nullptr, nullptr, nullptr);
    ASSERT_TRUE(RwEngineDeinit());
    EXPECT_EQ(reg.sizeOfStruct, start);
    EXPECT_EQ(reg.firstRegEntry, nullptr);
    EXPECT_EQ(reg.lastRegEntry, nullptr);
    // Without the module, registration is refused.
    EXPECT_EQ(RwPluginRegistryAddPlugin(&reg, 4, 1, nullptr, nullptr, nullptr), -1);
    // Starting again also leaves an initialised engine for TearDown to shut down.
    ASSERT_TRUE(RwEngineInit(nullptr, rwENGINEINITNOFREELISTS, 0));
    RwPluginRegistryAddPlugin(&reg, 40, 1, nullptr, nullptr, nullptr);
    // Plain-allocation mode gives the entries back too (leak-checked under ASan).
}
}  // namespace rwplugin_test
