#include "tools/databuilder/materialanims.h"

#include "src/effects/MaterialAnimManager.h"

#include <fstream>
#include <vector>

namespace databuilder
{

namespace
{
bool writeFile(const std::filesystem::path& path, const std::string& text, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
} // namespace

bool WriteMaterialAnims(const std::filesystem::path& out, std::string& error)
{
    const std::filesystem::path folder = out / materialAnimsFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
    {
        error = "cannot make " + folder.string() + ": " + ec.message();
        return false;
    }
    MaterialAnim pulse;
    pulse.keys = {{0, {255, 255, 255, 255}}, {30, {255, 0, 0, 255}}, {60, {255, 255, 255, 255}}};
    MaterialAnim blink;
    blink.keys = {{0, {255, 255, 255, 255}}, {6, {255, 255, 255, 128}}, {12, {255, 255, 255, 255}}};
    const std::vector<std::string> names = {"pulse.ma", "blink.ma"};
    return writeFile(folder / "FILELIST.TXT", WriteMaterialAnimList(names), error) &&
           writeFile(folder / names[0], WriteMaterialAnim(pulse), error) &&
           writeFile(folder / names[1], WriteMaterialAnim(blink), error);
}

} // namespace databuilder
