// A started engine on the memory test driver, with the world plugin and the
// file systems rooted at a fresh temporary folder that is the current folder.
#pragma once

#include "engine/core/rwfile.h"
#include "engine/world/rpworldplugin.h"
#include "src/framework/VPKlib.h"
#include "tests/support/enginefixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class PackFolder : public StartedEngine
{
protected:
    void attachPlugins() override { ASSERT_TRUE(RwWorldPluginRegister()); }
    RwUInt32 arenaSize() const override { return 256 * 1024; }

    void SetUp() override
    {
        StartedEngine::SetUp();
        saved_ = std::filesystem::current_path();
        folder_ = std::filesystem::temp_directory_path() /
                  ("pomel_packs_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        // A folder left by an earlier run whose process had this id would
        // hand its files to this test.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        RwFileSystem* fs = RwWin32FileSystemCreate(8, "C:", "C");
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(RwFileSystemManagerAdd(fs));
        RwFileSystemManagerSetDefault(fs);
    }

    void TearDown() override
    {
        if (VpkReader::Instance().IsBegun()) EndPack();
        VpkReader::Instance().SetDiscard(false);
        ClosePackFiles();
        SetPackTrace(nullptr, nullptr);
        RwFileSystemManagerClose();
        std::filesystem::current_path(saved_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        StartedEngine::TearDown();
    }

    static void writeFile(const std::string& name, const std::vector<RwUInt8>& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(name).parent_path().empty()
                                                ? "."
                                                : std::filesystem::path(name).parent_path());
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static void writeText(const std::string& name, const std::string& text)
    {
        writeFile(name, std::vector<RwUInt8>(text.begin(), text.end()));
    }

    std::filesystem::path saved_;
    std::filesystem::path folder_;
    static inline int counter_ = 0;
};
