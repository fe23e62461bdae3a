// The data builder's whole data set for a test, built once per test
// executable. Building it takes seconds (several times that under the
// sanitizers) and every stage run needs the same one, so the first test of an
// executable builds it into a folder beside the executable, named after the
// executable and keyed by its time and size (a rebuilt executable builds
// afresh), and each test copies it into its own folder: a test may change or
// delete files of its copy. Processes of one executable running at once
// (ctest -j) wait for each other on a lock while the first one builds.
#pragma once

#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"

#include <filesystem>
#include <initializer_list>
#include <span>
#include <vector>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport
{

namespace datasetcache_detail
{
// Holds an exclusive lock on a file for its lifetime.
class FileLock
{
public:
    explicit FileLock(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644))
    {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock()
    {
        if (fd_ < 0) return;
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};
} // namespace datasetcache_detail

// Writes into `folder` (over what is there) what `build` writes, built once
// per executable under `name`; false with the reason when it cannot be built
// or copied.
template <typename Build>
bool WriteCachedFolder(const std::string& name, const std::filesystem::path& folder, Build build,
                       std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    struct stat self
    {
    };
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || ::stat("/proc/self/exe", &self) != 0)
    {
        const bool written = build(folder, error);
        databuilder::StopSharedEngine();
        return written;
    }
    const fs::path root = exe.parent_path() / ("dataset-cache-" + exe.filename().string());
    const std::string stamp = std::to_string(self.st_mtim.tv_sec) + "_" +
                              std::to_string(self.st_mtim.tv_nsec) + "_" +
                              std::to_string(self.st_size);
    const fs::path ready = root / stamp / name;
    fs::create_directories(root, ec);
    {
        datasetcache_detail::FileLock lock(root / "lock");
        if (!lock.held())
        {
            error = "cannot lock the data set cache in " + root.string();
            return false;
        }
        if (!fs::exists(ready, ec))
        {
            // Sets of an earlier build of this executable are stale.
            for (const fs::directory_entry& entry : fs::directory_iterator(root, ec))
                if (entry.is_directory() && entry.path().filename() != stamp)
                    fs::remove_all(entry.path(), ec);
            const fs::path building = root / stamp / (name + ".building");
            fs::remove_all(building, ec);
            fs::create_directories(building, ec);
            const bool written = build(building, error);
            databuilder::StopSharedEngine();
            if (!written) return false;
            fs::rename(building, ready, ec);
            if (ec)
            {
                error = "cannot keep the data set in " + ready.string() + ": " + ec.message();
                return false;
            }
        }
    }
    fs::create_directories(folder, ec);
    fs::copy(ready, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) error = "cannot copy the data set to " + folder.string() + ": " + ec.message();
    return !ec;
}

// The whole data set.
inline bool WriteCachedDataSet(const std::filesystem::path& folder, std::string& error)
{
    return WriteCachedFolder(
        "whole", folder,
        [](const std::filesystem::path& out, std::string& e)
        { return databuilder::WriteDataSet(out, e); },
        error);
}

// The named steps of the data set, as databuilder::RunDataSetSteps writes them.
inline bool WriteCachedDataSetSteps(std::initializer_list<const char*> steps,
                                    const std::filesystem::path& folder, std::string& error)
{
    std::string name = "steps";
    for (const char* step : steps)
    {
        name += '-';
        for (const char* c = step; *c != '\0'; ++c)
            name += (*c == ' ' || *c == '/') ? '_' : *c;
    }
    const std::vector<const char*> list(steps);
    return WriteCachedFolder(
        name, folder,
        [&list](const std::filesystem::path& out, std::string& e)
        { return databuilder::RunDataSetSteps(std::span<const char* const>(list), out, e); },
        error);
}

} // namespace testsupport
