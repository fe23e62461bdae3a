// Reading the vibration table through the pack layer's line reading: from the
// working folder a line comes with its line feed (carriage returns before it
// dropped), from a pack whole and without its ending.
#include "src/framework/PadManager.h"

#include "src/framework/VPKlib.h"

#include <string>

void PadManager::ReadVibTable()
{
    patterns.clear();
    PackFile* f = PackOpen(kVibTableName, "rb");
    if (f == nullptr) return;
    const bool packed = PackGetMemData(f) != nullptr;
    patterns = ParseVibTable(
        [f, packed](std::string& line)
        {
            line.clear();
            // A loose line longer than the buffer comes in pieces: join them
            // up to its line feed.
            char buffer[512];
            while (PackGets(buffer, static_cast<int>(sizeof(buffer)), f) != nullptr)
            {
                line += buffer;
                if (packed || (!line.empty() && line.back() == '\n')) return true;
            }
            return !line.empty();
        });
    PackClose(f);
}
