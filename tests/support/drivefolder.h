// A temporary current folder that the engine reads as drive C:, its default
// file system, for the suites that open files by name. For a fixture to derive
// from beside whatever starts its engine: open the folder once the engine
// runs, close it before the engine stops.
#pragma once

#include "engine/core/rwfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

class DriveFolder
{
protected:
    // Wrap in ASSERT_NO_FATAL_FAILURE; the folder's name starts with `name`.
    void openDriveFolder(const std::string& name)
    {
        std::string pattern = "/tmp/" + name + "XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        oldFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        RwFileSystem* c = RwWin32FileSystemCreate(8, "C:", "C");
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(RwFileSystemManagerAdd(c));
        RwFileSystemManagerSetDefault(c);
    }

    // The file systems closed, the current folder given back and the
    // temporary one removed; also after an open that failed half way.
    void closeDriveFolder()
    {
        RwFileSystemManagerClose();
        if (!oldFolder_.empty()) std::filesystem::current_path(oldFolder_);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // A file of the folder, with the folders on its way.
    void writeFile(const std::string& relative, const std::string& content = "x")
    {
        const std::filesystem::path p = folder_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

    std::filesystem::path folder_;
    std::filesystem::path oldFolder_;
};
