/*
 * Checks that the engine holds one pending error: the first one set stays until RwErrorGet reads
 * it, and the read clears it. get() therefore changes shared state, so the order of sets and reads
 * decides what each expectation sees. The fixture supplies a started engine, while the last case
 * runs with none.
 */
#include "engine/core/rwerror.h"
#include "tests/support/enginefixture.h"

namespace
{
RwError get()
{
    RwError error;
    RwErrorGet(&error);
    return error;
}

// The codes are unsigned and can have the top bit set, so the cast is needed to brace-initialise
// and compare the signed errorCode field.
constexpr RwInt32 code(RwUInt32 value) { return static_cast<RwInt32>(value); }
} // namespace

using ErrorRules = StartedEngine;

TEST_F(ErrorRules, TheFirstErrorStaysUntilRead)
{
    RwError first{7, 3};
    RwError second{0, code(rwERRNOMEMORY)};
    RwErrorSet(&first);
    RwErrorSet(&second);
    RwError read = get();
    EXPECT_EQ(read.pluginID, 7);
    EXPECT_EQ(read.errorCode, 3);
    read = get();
    EXPECT_EQ(read.pluginID, 0);
    EXPECT_EQ(read.errorCode, code(rwERRNOERROR));
    // After reading, the next error is recorded again.
    RwErrorSet(&second);
    EXPECT_EQ(get().errorCode, code(rwERRNOMEMORY));
}

TEST_F(ErrorRules, CoreCodesAreStoredWithPluginIdZero)
{
    RwError error{7, code(rwERRBADVERSION)};
    RwErrorSet(&error);
    RwError read = get();
    EXPECT_EQ(read.pluginID, 0);
    EXPECT_EQ(read.errorCode, code(rwERRBADVERSION));
    // The arguments after the code do not change the result.
    EXPECT_EQ(RwErrorMakeCode(42, "ignored", 3), 42);
}

TEST_F(ErrorRules, NothingIsRecordedOutsideStartToClose)
{
    RwError error{7, 3};
    ASSERT_TRUE(RwEngineStop());
    // Stopped but still open: the instance, and so the pending error, lives on.
    RwErrorSet(&error);
    EXPECT_EQ(get().errorCode, 3);
    ASSERT_TRUE(RwEngineClose());
    RwErrorSet(&error);
    EXPECT_EQ(get().errorCode, code(rwERRNOERROR));
    ASSERT_TRUE(RwEngineDeinit());
    RwErrorSet(&error);
    EXPECT_EQ(get().errorCode, code(rwERRNOERROR));
}

TEST(ErrorRulesWithoutEngine, ReadingGivesNoPendingError)
{
    RwError error{9, 9};
    RwErrorSet(&error);
    RwError read;
    RwErrorGet(&read);
    EXPECT_EQ(read.pluginID, 0);
    EXPECT_EQ(read.errorCode, code(rwERRNOERROR));
}
