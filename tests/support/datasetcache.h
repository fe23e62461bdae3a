// The data builder's data set for a test, built once per build of the data
// builder and shared by every test executable of the build. Building it takes
// a minute or two under the sanitizers and every stage run needs the same
// one, so tests/support/datasetcache.sh runs the builder program once into a
// folder of the build keyed by the builder's time and size (a rebuilt builder
// builds afresh), and each test copies it into its own folder: a test may
// delete files of its copy, or write new ones in their place. Processes
// asking at once wait for each other on a lock while the first one builds.
// The executable needs buildpaths' databuilder, datasetCache and
// datasetScript (pomel_test_dataset in cmake/PomelLibrary.cmake).
#pragma once

#include "tests/support/buildpaths.h"

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace testsupport
{

namespace datasetcache_detail
{
// The text quoted for the shell.
inline std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
} // namespace datasetcache_detail

// The shared folder of the data set `name`: the builder's whole data set, or
// only `steps` when there are any. Read only: copy it to change it. Empty,
// with the reason in `error`, when it cannot be built.
inline std::filesystem::path SharedDataSetFolder(const std::string& name,
                                                 std::initializer_list<const char*> steps,
                                                 std::string& error)
{
    using datasetcache_detail::quoted;
    std::string command = quoted(buildpaths::datasetScript) + " " +
                          quoted(buildpaths::databuilder) + " " + quoted(buildpaths::datasetCache) +
                          " " + quoted(name);
    for (const char* step : steps)
        command += " " + quoted(step);
    command += " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        error = "cannot start " + std::string(buildpaths::datasetScript);
        return {};
    }
    std::string out;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    if (status != 0 || out.empty() || out.find('\n') != std::string::npos)
    {
        error = "the shared data set " + name + " was not built: " + out;
        return {};
    }
    return out;
}

// Writes into `folder` (over what is there) a copy of the shared data set
// `name`; false with the reason when it cannot be built or copied.
inline bool WriteCachedFolder(const std::string& name, std::initializer_list<const char*> steps,
                              const std::filesystem::path& folder, std::string& error)
{
    namespace fs = std::filesystem;
    const fs::path ready = SharedDataSetFolder(name, steps, error);
    if (ready.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (fs::recursive_directory_iterator it(ready, ec), end; !ec && it != end; it.increment(ec))
    {
        const fs::path to = folder / fs::relative(it->path(), ready, ec);
        if (ec) break;
        if (it->is_directory(ec))
        {
            fs::create_directories(to, ec);
            continue;
        }
        // The pack volumes are nine tenths of the set and the game only reads
        // them: linked, not copied (a copy each would write most of a
        // gigabyte per test). A test that changes a volume must write a new
        // file in its place, never open the linked one for writing.
        const std::string name = it->path().filename().string();
        const bool volume = name.size() > 5 && name[0] == 'V' && name.ends_with(".OSK");
        if (volume)
        {
            fs::remove(to, ec);
            fs::create_hard_link(it->path(), to, ec);
            if (!ec) continue;
        }
        fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) error = "cannot copy the data set to " + folder.string() + ": " + ec.message();
    return !ec;
}

// The whole data set.
inline bool WriteCachedDataSet(const std::filesystem::path& folder, std::string& error)
{
    return WriteCachedFolder("whole", {}, folder, error);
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
            name += (*c == ' ' || *c == '/' || *c == '\'') ? '_' : *c;
    }
    return WriteCachedFolder(name, steps, folder, error);
}

} // namespace testsupport
