// The set-up every save-file test shares: a folder of its own as the current
// folder, a fixed clock, the progress record, options and flow data installed,
// and a save manager started on them. Each fault switch is put back and the
// folder removed afterwards.
#pragma once

#include "src/common/filereplace.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MemCardData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace savetest
{
using Bytes = std::vector<std::uint8_t>;

inline SaveTime fixedClock()
{
    return SaveTime{2027, 3, 9, 21, 5};
}

inline Bytes readSave()
{
    std::ifstream in(kSaveFileName, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeSave(const Bytes& bytes)
{
    std::ofstream out(kSaveFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class SaveFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = std::filesystem::current_path();
        folder_ = std::filesystem::temp_directory_path() /
                  ("pomel_save_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        SetSaveClock(fixedClock);
        SetProgressRecord(&live);
        SetOptionBlock(&options);
        SetGameFlowData(&flow);
        card.Init();
        card.SetProgress(&live);
    }

    void TearDown() override
    {
        SetFileReplaceFault(FileReplaceStep::none);
        SetSaveReadFault(SaveReadStep::none);
        SetSaveClock(nullptr);
        SetProgressRecord(nullptr);
        SetOptionBlock(nullptr);
        SetGameFlowData(nullptr);
        std::filesystem::current_path(saved_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    ProgressRecord live;
    OptionBlock options;
    GameFlowData flow;
    MemCardData card;

private:
    std::filesystem::path saved_;
    std::filesystem::path folder_;
    static inline int counter_ = 0;
};
} // namespace savetest
