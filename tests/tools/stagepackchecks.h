// What the data set's stage suites check of every stage the builder makes:
// the golden pack trace is what the stage's reads print, and each stage pack
// holds the stage's own files once each under the stage's names, none of
// stage 1's.
#pragma once

#include "tests/support/buildpaths.h"
#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/stagekit.h"
#include "tools/databuilder/stageone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace stagepacks
{
namespace fs = std::filesystem;

// The lines of a file (a golden trace).
inline std::vector<std::string> fileLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A stage number as the stages' file names write it: "03", "12".
inline std::string twoDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The golden trace tests/tools/fixtures/`fixture` against what the stage's
// reads print; a difference says how to write the fixture again
// (`builderArguments` follow the builder's --stage-trace).
inline void expectGoldenTraceIsTheReads(const std::vector<databuilder::StageRead>& reads,
                                        const std::string& fixture,
                                        const std::string& builderArguments)
{
    EXPECT_EQ(databuilder::ManifestTraceLines(databuilder::ReadEntries(reads),
                                              databuilder::stageOneStateId),
              fileLines(fs::path(buildpaths::toolsFixtures) / fixture))
        << "regenerate with: databuilder --stage-trace " << builderArguments
        << " > tests/tools/fixtures/" << fixture;
}

// The bytes of the pack's file `name`; none when it has no such file.
inline databuilder::Bytes packFile(const databuilder::PackContents& pack, const std::string& name)
{
    for (const databuilder::PackNamedFile& f : pack.files)
        if (f.name == name) return f.data;
    return databuilder::Bytes{};
}

// The level folder of the character's stage files.
inline std::string levelFolder(int character)
{
    return character == 2 ? "LevelData2\\" : "LevelData\\";
}

// The pack of a stage for a character: its key, a dictionary and an object
// stream; each file once, none under stage 1's names; the stage's
// description, data, events, effects and sound list, and the files of
// `moreOwn`, each there once. The names of its files.
inline std::set<std::string> expectStagesOwnFiles(const databuilder::PackContents& pack, int stage,
                                                  int character,
                                                  const std::vector<std::string>& moreOwn = {})
{
    EXPECT_EQ(pack.key, databuilder::StagePackKey(stage, character));
    EXPECT_FALSE(pack.commonDictionary.empty());
    EXPECT_FALSE(pack.objectStream.empty());
    std::set<std::string> names;
    for (const databuilder::PackNamedFile& f : pack.files)
    {
        EXPECT_TRUE(names.insert(f.name).second) << "twice: " << f.name;
        for (const char* stageOnes : {"s01.", "stage01", "AUDIO01", "mis01"})
            EXPECT_EQ(f.name.find(stageOnes), std::string::npos) << f.name;
    }
    const std::string nn = twoDigits(stage);
    const std::string level = levelFolder(character);
    std::vector<std::string> own = {level + "stage" + nn + ".txt", level + "s" + nn + ".stg",
                                    level + "s" + nn + ".evt", "SpecEff\\s" + nn + ".txt",
                                    "SD_PC\\AUDIO" + nn + ".TXT"};
    own.insert(own.end(), moreOwn.begin(), moreOwn.end());
    for (const std::string& name : own)
        EXPECT_EQ(names.count(name), 1u) << name;
    return names;
}

} // namespace stagepacks
