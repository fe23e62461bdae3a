/*
 * Holds the stages' mission texts and puts them into pack files. The table in missionsOf is the
 * one source: StageMissions hands out a copy, StageMissionFile encodes it, and UseStageMissions
 * overwrites a file's data with that encoding when its name has the right form. Both characters
 * get the same texts; only the folder in the file's name differs.
 */
#include "tools/databuilder/stagemissions.h"

#include "tools/databuilder/vbfwriter.h"

#include <cstdio>

namespace databuilder
{

namespace
{

using Mission = std::vector<std::u16string>;

// What each stage asks of the player, in its own words.
const std::vector<Mission>& missionsOf(int stage)
{
    // The position is the stage number. The inner braces part one mission from the next, so stage
    // 2 has two missions of one line each.
    static const std::vector<Mission> table[stageMissionStages] = {
        /* 0 */ {{u"Talk to everyone at home."}},
        /* 1 */ {{u"Find the coin and break the box."}},
        /* 2 */ {{u"Find the coin."}, {u"Carry the round bomb."}},
        /* 3 */ {{u"Defeat the box boss."}, {u"Keep clear of its bombs."}},
        /* 4 */ {{u"Find the coin and reach the goal."}, {u"Beat the lookout behind the start."}},
        /* 5 */ {{u"Find the coin."}, {u"Land on the landing pad."}},
        /* 6 */ {{u"Defeat the stage's boss."}},
        /* 7 */ {{u"Find the coin."}, {u"Open the ice cage."}},
        /* 8 */ {{u"Find the coin and reach the goal."}},
        /* 9 */ {{u"Defeat the stage's boss."}},
        /* 10 */ {{u"Find the coin and reach the goal."}},
        /* 11 */ {{u"Find the coin and reach the goal."}},
        /* 12 */ {{u"Defeat the stage's boss."}},
        /* 13 */ {{u"Find the coin."}, {u"Keep out of the searchlight."}},
        /* 14 */ {{u"Find the coin and reach the goal."}},
        /* 15 */ {{u"Get through the ship."}},
        /* 16 */ {{u"Get past the robots."}},
    };
    static const std::vector<Mission> none;
    return stage >= 0 && stage < stageMissionStages ? table[stage] : none;
}

bool parseMissionName(const std::string& name, int& number)
{
    const std::size_t slash = name.rfind('\\');
    // "mission" has seven letters, so a backslash any earlier leaves no room for the folder's
    // name.
    if (slash == std::string::npos || slash < 7) return false;
    const std::string folder = name.substr(0, slash);
    const bool first = folder.size() >= 7 && folder.compare(folder.size() - 7, 7, "mission") == 0;
    const bool second = folder.size() >= 8 && folder.compare(folder.size() - 8, 8, "mission2") == 0;
    if (!first && !second) return false;
    const std::string leaf = name.substr(slash + 1);
    // The leaf must be exactly "mis", two characters and ".txt"; "mis09.txt" gives 9.
    return leaf.size() == 9 && leaf.compare(0, 3, "mis") == 0 &&
           leaf.compare(5, 4, ".txt") == 0 && std::sscanf(leaf.c_str() + 3, "%2d", &number) == 1;
}

} // namespace

std::vector<std::vector<std::u16string>> StageMissions(int stage)
{
    return missionsOf(stage);
}

Bytes StageMissionFile(int stage)
{
    return WriteMessageFile(missionsOf(stage));
}

// The folder "ENG\", stage 9 and character 2 give "ENG\mission2\mis09.txt".
std::string StageMissionFileName(const std::string& languageFolder, int stage, int character)
{
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "mis%02d.txt", stage);
    return languageFolder + (character == 2 ? "mission2\\" : "mission\\") + leaf;
}

void UseStageMissions(int stage, PackNamedFile& file)
{
    // The number only serves the name test; the contents follow the stage passed in, so a file
    // still named for stage 1 is filled correctly too.
    int number = -1;
    if (!parseMissionName(file.name, number)) return;
    file.data = StageMissionFile(stage);
}

} // namespace databuilder
