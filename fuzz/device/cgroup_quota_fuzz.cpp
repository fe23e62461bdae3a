// libFuzzer target: arbitrary bytes as the control-group files the device's
// default thread count reads. The input is parts split by the byte 0xff: the
// first is the text of "/proc/self/cgroup", each other one a file, its path
// on the first line and its text after it (a path no part names reads as
// empty, as an unreadable file does). Every part's text is also read as
// "cpu.max" and, with the next part's, as the older quota and period.
//
// Traps when a count lies outside 0..64; when a file is asked for outside
// the cgroup tree (a path that climbs, holds a NUL or is not a quota file of
// the hierarchy its line names); when the reads outgrow the lines (a group
// and the groups above it, at most 64 levels, two files each); or when the
// answer is not the smallest quota among the groups read.
#include "fuzz/fuzz_options.h"
#include "platform/d3d8/d3d8workers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace
{

bool endsWith(const std::string& text, std::string_view end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool countInRange(int n)
{
    return n >= 0 && n <= 64;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == 0xff)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));

    for (std::size_t k = 0; k < parts.size(); ++k)
    {
        if (!countInRange(d3d8::quotaProcessors(parts[k]))) __builtin_trap();
        if (k + 1 < parts.size() && !countInRange(d3d8::quotaProcessors(parts[k], parts[k + 1])))
            __builtin_trap();
    }

    std::map<std::string, std::string> files;
    for (std::size_t k = 1; k < parts.size(); ++k)
    {
        const std::size_t end = parts[k].find('\n');
        if (end == std::string::npos) continue;
        files.emplace(parts[k].substr(0, end), parts[k].substr(end + 1));
    }

    // What was read, by group folder: the unified hierarchy's "cpu.max", the
    // older one's quota and period.
    struct Group
    {
        std::string max, quota, period;
        bool unified = false;
    };
    std::map<std::string, Group> groups;
    std::size_t reads = 0;
    const auto read = [&](const std::string& path)
    {
        ++reads;
        if (path.find('\0') != std::string::npos || path.find("/..") != std::string::npos)
            __builtin_trap();
        const std::string_view root = "/sys/fs/cgroup";
        if (path.compare(0, root.size(), root) != 0 || path.size() <= root.size() ||
            path[root.size()] != '/')
            __builtin_trap();
        const auto at = files.find(path);
        const std::string text = at == files.end() ? std::string() : at->second;
        const std::string older = "/sys/fs/cgroup/cpu/";
        if (endsWith(path, "/cpu.max"))
        {
            Group& g = groups[path.substr(0, path.size() - 8)];
            g.max = text;
            g.unified = true;
        }
        else if (path.compare(0, older.size(), older) == 0 && endsWith(path, "/cpu.cfs_quota_us"))
            groups[path.substr(0, path.size() - 17)].quota = text;
        else if (path.compare(0, older.size(), older) == 0 && endsWith(path, "/cpu.cfs_period_us"))
            groups[path.substr(0, path.size() - 18)].period = text;
        else
            __builtin_trap();
        return text;
    };
    const int n = d3d8::groupQuotaProcessors(parts[0], read);
    if (!countInRange(n)) __builtin_trap();
    const std::size_t lines = std::count(parts[0].begin(), parts[0].end(), '\n') + 1;
    if (reads > lines * 64 * 2) __builtin_trap();

    int least = 0;
    for (const auto& [folder, g] : groups)
    {
        // A folder of the older hierarchy holds a quota only with a period
        // beside it; it may also be a unified group named "/cpu/...".
        const int q = g.unified ? d3d8::quotaProcessors(g.max) : 0;
        const int older = g.period.empty() ? 0 : d3d8::quotaProcessors(g.quota, g.period);
        for (int m : {q, older})
            if (m > 0 && (least == 0 || m < least)) least = m;
    }
    if (n != least) __builtin_trap();
    return 0;
}
