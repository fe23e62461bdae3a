/*
 * Carries one success flag through write, flush, close and rename, so a failure skips the later
 * steps but still closes and removes the temporary file. A fault setting shared by all calls makes
 * failsAt break one chosen step.
 */
#include "src/common/filereplace.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
FileReplaceStep fault = FileReplaceStep::none;

bool failsAt(FileReplaceStep step)
{
    return fault == step;
}
} // namespace

void SetFileReplaceFault(FileReplaceStep step)
{
    fault = step;
}

bool ReplaceFileContents(const char* path, const void* data, std::size_t size)
{
    if (path == nullptr || (data == nullptr && size != 0)) return false;
    const std::string temporary = std::string(path) + ".new";
    std::FILE* f = failsAt(FileReplaceStep::open) ? nullptr : std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return false;

    bool ok = true;
    if (size != 0)
    {
        // A failing write stops half way, as a full disk would.
        const std::size_t want = failsAt(FileReplaceStep::write) ? size / 2 : size;
        ok = std::fwrite(data, 1, want, f) == want && want == size;
    }
    // fflush hands the buffered bytes to the system and fsync then puts them on disk; both must
    // come before the rename.
    if (ok)
        ok = !failsAt(FileReplaceStep::flush) && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    // Closes even after a failure, so the stream is not leaked.
    const bool closed = std::fclose(f) == 0;
    ok = ok && closed;
    if (ok) ok = !failsAt(FileReplaceStep::rename) && std::rename(temporary.c_str(), path) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}
