#include "tools/databuilder/endingpacks.h"

#include "tools/databuilder/overlayscreens.h"
#include "tools/databuilder/uiscreens.h"

namespace databuilder
{

namespace
{

constexpr int stageEndOverlayId = 18;

// FailBG, FailWord, AskSure and YesNo for the stage-failed screen, drawn as
// the stages' screens draw them; the stage-clear screen draws from the
// language table's rows only.
constexpr const char* pictures[] = {"FailBG", "FailWord", "AskSure", "YesNo"};

std::vector<std::vector<std::u16string>> noMessages(const std::string&)
{
    return {};
}

} // namespace

std::span<const char* const> StageEndPictures()
{
    return pictures;
}

bool AddStageEndPacks(std::vector<PackContents>& packs, std::string&)
{
    std::vector<DictionaryTexture> textures;
    for (const char* name : pictures)
        textures.push_back(StageScreenPicture(name));
    packs.push_back(ScreenPack(ScreenPackKey(stageEndOverlayId), textures, {}, noMessages));
    return true;
}

} // namespace databuilder
