// What the input tests share: a window, a temporary working folder and
// scripted devices.
#pragma once

#include "platform/dinput8/dinput8script.h"
#include "platform/win32/winuser.h"
#include "tests/support/quietwindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace inputtest
{

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
inline std::string readText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeText(const std::filesystem::path& p, const std::string& text)
{
    // A bare file name has an empty parent path, which cannot be created as a folder, so "." takes
    // its place.
    std::filesystem::create_directories(p.parent_path().empty() ? "." : p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Runs each test in a fresh working folder with a window and scripted devices.
class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remembered before the change of folder, so that TearDown can return there.
        old = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() /
                 ("pomel-input-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The process id and test name keep concurrent tests apart, but an earlier run may have
        // left a folder of the same name with its files.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        window = testsupport::openQuietWindow("PomelInputTest");
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override
    {
        testsupport::closeQuietWindows("PomelInputTest");
        // The test's folder is left before it is removed.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path old;
    std::filesystem::path folder;
    HWND window = nullptr;
    dinput8::ScriptedInput script;
};

} // namespace inputtest
