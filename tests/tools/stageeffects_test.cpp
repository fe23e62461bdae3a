// The stages' effect table: read back with the game's own table reader, it
// holds every effect number the data builder lists exactly once, for every
// stage and either character, each naming a link the files hold whose
// particles are there too and live a while; the benchmark's variant adds its
// second endless effect and makes the first endless.
#include "src/effects/ParticleSystem.h"
#include "src/effects/SpecEffMan.h"
#include "tools/databuilder/stageeffects.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <string>

namespace
{
using databuilder::PackNamedFile;

std::map<std::string, std::string> filesOf(bool bench)
{
    std::vector<PackNamedFile> files;
    std::string error;
    EXPECT_TRUE(databuilder::AddStageEffectFiles(bench, files, error)) << error;
    std::map<std::string, std::string> byName;
    for (const PackNamedFile& f : files)
    {
        EXPECT_TRUE(byName.emplace(f.name, std::string(f.data.begin(), f.data.end())).second)
            << "twice: " << f.name;
    }
    return byName;
}

std::vector<SpecEffTableRow> tableRows(const std::map<std::string, std::string>& files, int stage,
                                       int character)
{
    const auto table = files.find("SpecEff\\s01.txt");
    EXPECT_NE(table, files.end());
    if (table == files.end()) return {};
    SpecEffTableContext context;
    context.stageNumber = stage;
    context.character = character;
    std::vector<SpecEffTableRow> rows;
    EXPECT_TRUE(
        ParseSpecEffTable(table->second.data(), table->second.size(), context, "s01.txt", rows));
    return rows;
}

TEST(StageEffects, TableHoldsEveryListedNumberOnceWithItsFiles)
{
    const auto files = filesOf(false);
    // Listed once for every stage, or once for each stage that asks.
    std::set<std::pair<std::int32_t, std::int32_t>> rows;
    std::set<std::int32_t> everyStage;
    for (const databuilder::StageEffect& e : databuilder::StageEffects())
    {
        EXPECT_TRUE(rows.insert({e.number, e.stage}).second) << "listed twice: " << e.number;
        if (e.stage == -1) everyStage.insert(e.number);
    }
    // A stage may give a number listed for every stage a look of its own,
    // on a row before the common one: the manager plays the first row that
    // has a free handle, so the common look plays only while the stage's
    // own are all busy.
    const auto ownBeforeCommon = [](std::int32_t number, int stage)
    {
        for (const databuilder::StageEffect& e : databuilder::StageEffects())
            if (e.number == number && databuilder::LoadedInStage(e, stage))
                return e.stage == stage;
        return false;
    };
    for (const auto& [number, stage] : rows)
        EXPECT_TRUE(stage == -1 || everyStage.count(number) == 0 ||
                    ownBeforeCommon(number, stage))
            << number << " is listed for every stage and, after that, for stage " << stage;
    const auto listedFor = [&](int stage)
    {
        std::set<std::int32_t> numbers;
        for (const databuilder::StageEffect& e : databuilder::StageEffects())
            if (databuilder::LoadedInStage(e, stage)) numbers.insert(e.number);
        return numbers;
    };
    // What the stages' runs were seen to ask for in vain before the table
    // held it: everywhere, and in the boss stages.
    const std::set<std::int32_t> listed = listedFor(1);
    for (std::int32_t asked : {14, 702, 46, 7201, 59, 42, 526, 6702, 6703})
        EXPECT_EQ(listed.count(asked), 1u) << asked;
    EXPECT_EQ(listed.count(kSpecEffNeverPlays), 0u);
    const std::pair<int, std::int32_t> bossAsks[] = {
        {3, 17701},  {3, 411},  {6, 11801}, {9, 11601},  {12, 171}, {12, 411},
        {15, 42102}, {16, 166}, {16, 409},  {16, 17701}, {9, 418},  {6, 411},
        // And where the casts' shooters stand: their shots' ends and
        // trails (the balloon's bombs, kind 28's dishes, bullets and
        // torpedo, kind 14's fist, kind 25's pineapple).
        {2, 411},    {11, 145}, {11, 129},  {11, 140},   {11, 704}, {14, 411}};
    for (const auto& [stage, asked] : bossAsks)
    {
        EXPECT_EQ(listedFor(stage).count(asked), 1u) << "stage " << stage << ": " << asked;
        EXPECT_EQ(listed.count(asked), 0u) << asked << " is loaded in stage 1";
    }

    for (int stage : {0, 1, 2, 3, 7, 13, 16})
        for (int character = 1; character <= 2; ++character)
        {
            SCOPED_TRACE("stage " + std::to_string(stage) + ", character " +
                         std::to_string(character));
            std::set<std::int32_t> loaded;
            for (const SpecEffTableRow& row : tableRows(files, stage, character))
            {
                // Another stage's row is read and left.
                if (!row.loaded) continue;
                EXPECT_TRUE(loaded.insert(row.number).second ||
                            ownBeforeCommon(row.number, stage))
                    << "twice: " << row.number;
                EXPECT_GE(row.maximum, 2) << row.number;
                // The link is in the files and names particles that are.
                const auto link = files.find(row.sevPath);
                ASSERT_NE(link, files.end()) << row.sevPath;
                // A model effect's link names its description, which is
                // there; its sub-effects are particles of the folder.
                bool particlesFound = false;
                for (const auto& [name, data] : files)
                    if (name.ends_with(".cse") &&
                        link->second.find(name.substr(name.rfind('\\') + 1)) != std::string::npos)
                        particlesFound = data.find(".cps") != std::string::npos &&
                                         files.count("SpecEff\\sparks.cps") == 1;
                for (const auto& [name, data] : files)
                    if (name.ends_with(".cps") &&
                        link->second.find(name.substr(name.rfind('\\') + 1)) != std::string::npos)
                    {
                        particlesFound = true;
                        ParticleSystem system;
                        ReadCpsText(&system, data.data(), data.size(), false);
                        EXPECT_GT(system.particleLife, 0.0f) << name;
                        EXPECT_GT(system.emitterLife, 0.0f) << name;
                        EXPECT_LT(system.emitterLife, 10.0f) << name << " never ends";
                    }
                EXPECT_TRUE(particlesFound) << row.sevPath;
            }
            EXPECT_EQ(loaded, listedFor(stage));
        }
}

TEST(StageEffects, BenchmarkVariantKeepsEffectsZeroAndOneEmitting)
{
    const auto files = filesOf(true);
    std::set<std::int32_t> loaded;
    for (const SpecEffTableRow& row : tableRows(files, 1, 1))
        loaded.insert(row.number);
    EXPECT_EQ(loaded.count(0), 1u);
    EXPECT_EQ(loaded.count(1), 1u);
    for (const char* name : {"SpecEff\\p000.cps", "SpecEff\\p001.cps"})
    {
        const auto cps = files.find(name);
        ASSERT_NE(cps, files.end()) << name;
        ParticleSystem system;
        ReadCpsText(&system, cps->second.data(), cps->second.size(), false);
        EXPECT_GE(system.emitterLife, 1000.0f) << name;
    }
}

} // namespace
