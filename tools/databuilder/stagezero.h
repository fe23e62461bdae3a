#pragma once
// Stage 0 of the data set, the home stage (pack keys 030001 and 030002: the
// home stage's state, variant 0, the character). It is stage 1's floor, backdrop and
// lights, with a ring round each spot where the player talks and a post in
// it (but where a resident stands in its place),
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
// start, and the stage select's ahead of it beside the save spot: each shows
// its message, whose kind opens the doctor's talk, the partner gallery, the
// options, the movie gallery, the jukebox, the clothes, or asks for the stage
// select.
//
// Four residents live there, named by NPC lines, each standing at a talk
// spot, turned half toward the room's middle so that a player come from the
// start's side or the camera's faces it: ch04 (104) with a teddy bear in the
// hand frame "Hand Teddy" at the partner gallery, ch06 (106) with a book at
// "pick" at the movie gallery, ch08 (108) with a skein of twine and a chair
// at the jukebox, and ch05 (105), whom no progress flag takes out, at the
// options in place of its post. The stage makes them all and takes out
// again those of the first three whose progress flag is not set; the start
// event's chain puts the others at their poses, which shows them, and gives
// each the talk of its spot, whose marker then shows over it. A spot whose
// resident is always there has no event spot of its own: the resident is
// its talk. The others keep theirs, so that a new game finds them too.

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
constexpr RwInt32 residents = 4; // 4 to 7: each resident to its pose, in turn
constexpr RwInt32 talks = 10;    // 10, 12, ...: each talk spot; 11, 13, ...: its message
// 30 to 33: each resident's talk hook, then the chain's next; 34 to 37: the
// same hook alone, which its spot's message gives back after the talk.
constexpr RwInt32 residentTalks = 30;
} // namespace StageZeroEvent

// The message the spot shows and its kind (107: the save screen follows).
inline constexpr int stageZeroMessage = 1;
inline constexpr int stageZeroMessageKind = 107;

// The other talk spots: where each stands, the kind of its message (what
// follows the talk) and the message's text. Their poses come after the
// residents', so the first is pose 6; their messages follow the save
// spot's.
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
    {{70, 0, -270}, {0, 0, -1}, 470, "Off to the next stage?"},
};
inline constexpr int stageZeroFirstTalkPose = 6;

// The residents in the order of their NPC lines, each at its pose (poses 2
// to 5) at its talk spot (an index into stageZeroTalks). One always home
// stands on the spot in place of the post, which stays solid but is not
// drawn: the player stops short of the resident as of a post. The others
// stand beside the post, on the side away from the room's middle where the
// post does not hide them from the home camera, stageZeroResidentAside from
// its middle: within a talk point's reach of a player stopped at the post.
inline constexpr float stageZeroResidentAside = 10;
struct StageZeroResident
{
    RwInt32 type;
    int talk;
    const char* holdingFrame; // null: the props stand at the root
    int props;
    // Whether a progress flag takes it out of a new game's home.
    bool flagged;
    RwV3d at;
    RwV3d facing;
};
constexpr StageZeroResident StageZeroResidentAt(RwInt32 type, int talk, const char* holdingFrame,
                                                int props, bool flagged)
{
    // Half toward the room's middle and half toward the camera: a player
    // stopped at the post, come from the start or from the camera's side,
    // faces it.
    const RwV3d spot = stageZeroTalks[talk].at;
    const float middle = spot.x < 0 ? 1.0f : -1.0f;
    return {type,
            talk,
            holdingFrame,
            props,
            flagged,
            {flagged ? spot.x - middle * stageZeroResidentAside : spot.x, 0, spot.z},
            {middle * 0.70710678f, 0, 0.70710678f}};
}
inline constexpr StageZeroResident stageZeroResidents[] = {
    StageZeroResidentAt(104, 1, "Hand Teddy", 1, true),
    StageZeroResidentAt(106, 3, "pick", 1, true),
    StageZeroResidentAt(108, 4, nullptr, 2, true),
    StageZeroResidentAt(105, 2, nullptr, 0, false),
};
// The resident that talks at talk spot `talk` on every visit, or null.
const StageZeroResident* StageZeroAlwaysHomeAt(int talk);

// The message a new game's first visit opens (the table's last).
inline constexpr const char* stageZeroWelcome = "Welcome home. Walk up to a spot and talk.";
// The stage-select spot, ahead of the player's start and to the right of the
// save spot, clear of the line to it. The home camera stands still above the
// origin, so a spot nearer to it than the start is reached walking toward
// the camera, and its post then stands between the camera and the player;
// walked up to from the start (or from the camera's side) this one leaves the
// player on the camera's side of its post, in view.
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
