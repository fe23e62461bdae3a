#include "tools/databuilder/menupictures.h"

#include "tools/databuilder/enginesession.h"

#include <cstring>

namespace databuilder
{

namespace
{
constexpr HudPicture kSheets[] = {
    {"OptBG", 512, 512, 0x304080},    {"OptFrame", 512, 256, 0xc08020},
    {"OptBGPC", 512, 512, 0x203050},  {"PcCtrlWd", 256, 256, 0x60a0c0},
    {"MemCard", 512, 256, 0x406030},  {"StgBG", 512, 512, 0x2a5a2a},
    {"StgPic1", 512, 512, 0xd0a060},  {"StgPic2", 512, 512, 0xc07050},
    {"StgPic3", 512, 512, 0xa05090},  {"StgPic1G", 512, 512, 0x707070},
    {"StgPic2G", 512, 512, 0x606060}, {"StgPic3G", 256, 512, 0x505050},
    {"StgWay", 512, 512, 0xf0e0a0},   {"StgName1", 512, 512, 0x8080c0},
    {"CtrlDir", 256, 256, 0x40c0c0},  {"StgNmFrm", 64, 128, 0x3050a0},
    {"CtrlStg", 512, 256, 0xe0e040},  {"YesNo", 256, 128, 0xe04040},
    {"SelNPCBG", 512, 512, 0x603030}, {"SelNPC", 512, 128, 0x30a060},
    {"Music", 512, 256, 0x9040c0},    {"Animate", 256, 256, 0x40a0a0},
    {"BuyNum", 256, 64, 0xc0c040},
};
} // namespace

std::span<const HudPicture> MenuPictureSheets()
{
    return kSheets;
}

std::uint32_t MenuPictureColour(const char* name)
{
    for (const HudPicture& p : kSheets)
        if (std::strcmp(p.name, name) == 0) return p.colour;
    return 0;
}

bool WriteMenuPictures(const std::filesystem::path& out, std::string& error)
{
    for (const HudPicture& p : kSheets)
        if (!WriteFileBytes(out / "IF_ENG" / (std::string(p.name) + ".tga"), WriteHudPictureTga(p),
                            error))
            return false;
    return true;
}

} // namespace databuilder
