#pragma once
// The data set's colour animations: the list "MA\FILELIST.TXT" and its key
// files, written with the effects' own writer. Index 0 fades white to red
// and back over a second; index 1 blinks between opaque and half clear.

#include <filesystem>
#include <string>

namespace databuilder
{

constexpr const char* materialAnimsFolder = "MA";

// Writes the folder "MA" with its list below out.
bool WriteMaterialAnims(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
