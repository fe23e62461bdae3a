// A pack the data builder writes into a test's folder, the current one (its
// HEADER.OSK and its data file), read back and begun, as the game begins a
// stage's pack.
#pragma once

#include "src/framework/VPKlib.h"
#include "tools/databuilder/packwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport
{

inline void BeginWrittenPack(const std::filesystem::path& folder,
                             const databuilder::PackContents& pack)
{
    std::string error;
    ASSERT_TRUE(databuilder::WritePackSet(folder, {pack}, error)) << error;
    ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
    const int record = FindPackRecord(pack.key);
    ASSERT_GE(record, 0);
    ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
    ASSERT_NE(BeginPack(record), nullptr);
}

} // namespace testsupport
