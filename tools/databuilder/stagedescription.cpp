/*
 * Makes sample stage inputs: a description text of keyword lines and a navigation text built from
 * a square ground grid. The description is assembled line by line from keyword names and values,
 * while the floor's triangles pass through the mesh builder and the formatter. The last function
 * writes both for stage 1.
 */
#include "tools/databuilder/stagedescription.h"

#include "tools/databuilder/enginesession.h"

#include <cstdio>

namespace databuilder
{

std::string StageDescriptionLineText(StageKeyword keyword, const std::vector<std::string>& values)
{
    const char* name = StageKeywordName(keyword);
    // A keyword without a name gives an empty start, so the line then holds only the values, each
    // after a space.
    std::string line = name != nullptr ? name : "";
    for (const std::string& value : values)
        line += " " + value;
    return line;
}

std::string SampleStageDescription(RwInt32 stageNumber)
{
    char number[8];
    // At least two digits: stage 1 gives "01", and so "models\world\s01.bsp" and "s01c.bsp". The
    // buffer holds seven characters and the closing zero.
    std::snprintf(number, sizeof number, "%02d", static_cast<int>(stageNumber));
    const std::string s = number;
    const std::vector<std::string> grey = {"0.4", "0.4", "0.4"};
    const std::vector<std::string> sun = {"0.8", "0.8", "0.8", "-45", "30"};
    const std::string lines[] = {
        StageDescriptionLineText(StageKeyword::worldBsp, {"models\\world\\s" + s + ".bsp"}),
        StageDescriptionLineText(StageKeyword::worldCollisionBsp,
                                 {"models\\world\\s" + s + "c.bsp"}),
        StageDescriptionLineText(StageKeyword::specialEffectFile, {"SpecEff\\s" + s + ".txt"}),
        StageDescriptionLineText(StageKeyword::ambientLightAtomic, grey),
        StageDescriptionLineText(StageKeyword::ambientLightWorld, grey),
        StageDescriptionLineText(StageKeyword::ambientLightEf, {"0.5", "0.5", "0.5"}),
        StageDescriptionLineText(StageKeyword::directionalLightAtomics, sun),
        StageDescriptionLineText(StageKeyword::directionalLightWorld, sun),
        StageDescriptionLineText(StageKeyword::farPlane, {"2000"}),
    };
    // Every line ends in CR LF, the last one too.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Hands over pointers into the floor's own vectors, so keep the floor alive and unchanged while
// the soup is in use. The second count is of indices, not triangles.
aiengine::TriangleSoup NavFloor::Soup() const
{
    return {vertices.data(), static_cast<std::int32_t>(vertices.size()), indices.data(),
            static_cast<std::int32_t>(indices.size())};
}

NavFloor SampleNavFloor(int squares)
{
    NavFloor floor;
    AddGroundGrid(floor, squares, 0, 10);
    return floor;
}

std::string SampleNavText(const NavFloor& floor)
{
    aiengine::NavMeshList list;
    std::string error;
    // A failed build gives an empty string; the builder's message stays in the local variable and
    // does not reach the caller.
    if (!aiengine::BuildMeshes(floor.Soup(), list, &error)) return {};
    return aiengine::FormatNav(list);
}

bool WriteStageDescriptionSamples(const std::filesystem::path& out, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories((out / stageOneDescriptionFile).parent_path(), ec);
    std::filesystem::create_directories((out / sampleNavFile).parent_path(), ec);
    const std::string description = SampleStageDescription(1);
    const std::string nav = SampleNavText(SampleNavFloor(4));
    // The description goes first; if it fails, the navigation file is not attempted and the error
    // is the description's.
    return WriteFileBytes(out / stageOneDescriptionFile,
                          std::vector<std::uint8_t>(description.begin(), description.end()),
                          error) &&
           WriteFileBytes(out / sampleNavFile, std::vector<std::uint8_t>(nav.begin(), nav.end()),
                          error);
}

} // namespace databuilder
