// Reading the vibration table from the working folder, a whole line at a time
// (the line feed kept, carriage returns before it dropped).
#include "src/framework/PadManager.h"

#include "platform/win32/winpath.h"

#include <cstdio>

void PadManager::ReadVibTable()
{
    patterns.clear();
    std::string path;
    if (win32::ResolvePath(kVibTableName, win32::PathUse::Existing, path) != 0) return;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    patterns = ParseVibTable(
        [f](std::string& line)
        {
            line.clear();
            int c = 0;
            while ((c = std::fgetc(f)) != EOF)
            {
                if (c == '\n')
                {
                    while (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    line.push_back('\n');
                    return true;
                }
                line.push_back(static_cast<char>(c));
            }
            return !line.empty();
        });
    std::fclose(f);
}
