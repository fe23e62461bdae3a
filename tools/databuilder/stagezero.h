#pragma once
// Stage 0 of the data set, the home stage (pack keys 030001 and 030002: the
// home stage's state, variant 0, the character). It is stage 1's floor, backdrop and
// lights, with a post on each spot where the player talks and a ring round it,
// and the home characters in place of the action ones: ch01 reads
// its three items and the home clip table "ch01h.anc" and wears the 22
// cloths of its pack's dictionary; ch02 reads the home clip table
// "ch02h.anc". The stage has no ammunition, no pickup items, no enemies and
// no objects of its own; the follower partners it does not name are read
// and dropped as in every stage.
//
// Its events make the player appear and put one event spot before the
// player's start; using the spot shows the stage's first message, whose kind
// opens the save screen when the message window closes. Further spots, one
// for each screen the home stage opens, stand in a row to either side of the
// start and behind it: each shows its message, whose kind opens the doctor's
// talk, the partner gallery, the options, the movie gallery, the jukebox,
// the clothes, or asks for the stage select.
//
// Three residents live there with their props, named by NPC lines: ch04
// (104) with a teddy bear in the hand frame "Hand Teddy", ch06 (106) with a
// book at "pick", ch08 (108) with a skein of twine and a chair. The stage
// makes them all and takes out again those whose progress flag is not set;
// the start event's chain puts the others at their poses, which shows them.

#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageZero = 0;
inline constexpr int stageZeroStateId = 3;

// "030001" for the first character, "030002" for the second.
constexpr std::uint32_t StageZeroPackKey(int character)
{
    return 30000 + static_cast<std::uint32_t>(character);
}

// The height of the stage's first camera point; the home camera stands 7
// below it above the origin, and the room (start, spots, residents) lies
// along -z before it.
inline constexpr float stageZeroCameraHeight = 110;

// Where the player starts, facing -z (away from the home camera, so that the
// Up arrow walks it straight ahead), and the event spot 30 units ahead.
inline constexpr RwV3d stageZeroPlayerStart{0, 0, -200};
inline constexpr RwV3d stageZeroPlayerFacing{0, 0, -1};
inline constexpr RwV3d stageZeroSpot{0, 0, -230};

namespace StageZeroEvent
{
constexpr RwInt32 start = 1;     // the player appears, then the spot is made
constexpr RwInt32 spot = 2;      // the event spot at pose 1
constexpr RwInt32 message = 3;   // the spot's use: the stage's message 1
constexpr RwInt32 residents = 4; // 4 to 6: each resident to its pose, in turn
constexpr RwInt32 talks = 10;    // 10, 12, ...: each talk spot; 11, 13, ...: its message
} // namespace StageZeroEvent

// The residents in the order of their NPC lines, each at its pose (poses 2
// to 4), well aside of the way to the spot, facing the room's middle.
struct StageZeroResident
{
    RwInt32 type;
    RwV3d at;
    const char* holdingFrame; // null: the props stand at the root
    int props;
};
inline constexpr StageZeroResident stageZeroResidents[] = {
    {104, {-90, 0, -120}, "Hand Teddy", 1},
    {106, {0, 0, -60}, "pick", 1},
    {108, {90, 0, -120}, nullptr, 2},
};

// The message the spot shows and its kind (107: the save screen follows).
inline constexpr int stageZeroMessage = 1;
inline constexpr int stageZeroMessageKind = 107;

// The other talk spots: where each stands, the kind of its message (what
// follows the talk) and the message's text. Their poses come after the
// residents' and one kept free (pose 5 is the third resident's talk place,
// shown only with that partner's progress), so the first is pose 6; their
// messages follow the save spot's.
struct StageZeroTalk
{
    RwV3d at;
    RwV3d facing;
    int kind;
    const char* text;
};
inline constexpr StageZeroTalk stageZeroTalks[] = {
    {{-270, 0, -170}, {0, 0, -1}, 103, "Shall the doctor look at you?"},
    {{-180, 0, -170}, {0, 0, -1}, 104, "See the partners you have met?"},
    {{-90, 0, -170}, {0, 0, -1}, 105, "Change the options?"},
    {{90, 0, -170}, {0, 0, -1}, 106, "Watch the movies?"},
    {{180, 0, -170}, {0, 0, -1}, 108, "Play some music?"},
    {{270, 0, -170}, {0, 0, -1}, 469, "Change your clothes?"},
    {{0, 0, -140}, {0, 0, -1}, 470, "Off to the next stage?"},
};
inline constexpr int stageZeroFirstTalkPose = 6;
// The message a new game's first visit opens (the table's last).
inline constexpr const char* stageZeroWelcome = "Welcome home. Walk up to a spot and talk.";
// The stage-select spot, behind the player's start.
inline constexpr RwV3d stageZeroStageSelectSpot = stageZeroTalks[6].at;

// What marks each spot (the save spot and the talk spots) in the stage's
// own world: a low solid post on the spot, and a ring on the floor round it
// where the player, stopped against the post, stands facing it to talk.
inline constexpr float stageZeroRingInner = 10;
inline constexpr float stageZeroRingOuter = 14;
inline constexpr float stageZeroPostHalf = 3;
inline constexpr float stageZeroPostHeight = 22;
// 0xRRGGBB, pre-lit: the rings' and the posts' colours.
inline constexpr std::uint32_t stageZeroRingColour = 0xf028d2;
inline constexpr std::uint32_t stageZeroPostColour = 0xfaa01e;
// Every spot in the order of their poses: the save spot, then the talk spots.
std::vector<RwV3d> StageZeroSpots();
// Where the post of the spot at `spot` stands.
RwV3d StageZeroPostAt(const RwV3d& spot);

// The cloths "ch01_01" to "ch01_22"; the first is stage 1's, the others
// plain colours.
inline constexpr int stageZeroCloths = 22;
std::uint32_t StageZeroClothColour(int number);

std::vector<StageRead> StageZeroReads(int character);
StageData StageZeroData();
StageEventTable StageZeroEvents();

bool AddStageZeroPacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageZeroLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
