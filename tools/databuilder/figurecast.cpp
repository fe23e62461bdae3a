#include "tools/databuilder/figurecast.h"

#include "engine/world/rpclump.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/figureitem.h"
#include "tools/databuilder/modelfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace databuilder
{

namespace
{

using C = FigureClip;

RwColorRGBA rgb(std::uint32_t c)
{
    return {static_cast<RwUInt8>(c >> 16), static_cast<RwUInt8>(c >> 8), static_cast<RwUInt8>(c),
            255};
}

struct CastEntry
{
    std::uint32_t body, head, limbs, accent;
    float height, girth, headSize;
    int shape;
};

// ch00 to ch17. The two players stand apart from every partner by colour;
// the partners by shape and size as well, so that they read apart at a
// distance.
constexpr CastEntry cast[18] = {
    {0xff7010, 0xe8d0b0, 0x4a4038, 0xffffff, 1.0f, 1.0f, 1.1f, figureBoxy},     // ch00 standby
    {0x2a64e0, 0xf0c8a0, 0x20306a, 0xf04890, 1.0f, 1.0f, 1.0f, figurePerson},   // ch01
    {0xe04a8a, 0xf4d0b0, 0x803060, 0xffffff, 0.95f, 0.9f, 1.05f, figureLong},   // ch02
    {0xf0f0f0, 0xe8c0a0, 0x404048, 0x30a0e0, 1.05f, 1.0f, 1.0f, figurePerson},  // ch03
    {0xf08a30, 0xf8d8b8, 0x60a040, 0xffe060, 0.75f, 1.1f, 1.35f, figureRound},  // ch04
    {0x40b0a0, 0xe0b890, 0x205850, 0xf04040, 0.9f, 1.0f, 1.1f, figurePerson},   // ch05
    {0x8050c0, 0xf0d0b8, 0x302050, 0xe0e0e0, 1.1f, 0.85f, 0.9f, figureLong},    // ch06
    {0xc0a060, 0xd8b088, 0x604020, 0x40c0ff, 1.0f, 1.2f, 1.0f, figureBoxy},     // ch07
    {0x50a0ff, 0xffe0c8, 0xffffff, 0xff60a0, 0.8f, 1.0f, 1.25f, figureRound},   // ch08
    {0xffd040, 0xf8e0a0, 0xa06020, 0xffffff, 0.85f, 1.35f, 1.15f, figureRound}, // ch09 pudding
    {0x30d060, 0xe8d0a8, 0x107030, 0xffff40, 1.12f, 0.8f, 0.9f, figureLong},    // ch10 dash
    {0x9040d0, 0xd8b8f0, 0x401870, 0xff9020, 0.8f, 1.1f, 1.0f, figureBoxy},     // ch11 stomp
    {0xf8f8f8, 0xffd8d0, 0xf0a0b0, 0xe02030, 0.95f, 1.0f, 1.1f, figurePerson},  // ch12 healer
    {0x8a5a30, 0xd8a878, 0x603818, 0xffe030, 0.9f, 1.15f, 1.2f, figureRound},   // ch13 banana
    {0x707880, 0xa8b0b8, 0x383c44, 0xff4020, 1.15f, 1.45f, 0.85f, figureBoxy},  // ch14 charge
    {0xa01818, 0x301010, 0x581010, 0xfff0a0, 1.0f, 0.85f, 1.45f, figureLong},   // ch15 biter
    {0x20d0e0, 0xffe0c0, 0x1080a0, 0xff40c0, 0.8f, 0.95f, 1.2f, figurePerson},  // ch16 duo
    {0xe040c0, 0xffe0c0, 0x801080, 0x40e0ff, 0.8f, 0.95f, 1.2f, figurePerson},  // ch17 duo
};

std::string id(int character)
{
    char name[8];
    std::snprintf(name, sizeof name, "ch%02d", character);
    return name;
}

// The player's states whose clip end does nothing: their clips loop. Every
// other state moves on at its clip end, so its clip plays once. States 63
// to 75 have no row and loop too.
bool playerStateLoops(int state)
{
    static const int looping[] = {0,  4,  5,  9,  12, 13, 14,  17,  18,  24,  26,
                                  41, 49, 62, 84, 96, 99, 100, 105, 110, 114, 124};
    if (state >= 63 && state <= 75) return true;
    return std::find(std::begin(looping), std::end(looping), state) != std::end(looping);
}

struct StateClip
{
    int first, last;
    FigureClip clip;
    float from, to;
};

// The stretches of the attack and the jump their phases take.
constexpr float windUp = 0.27f, strike = 0.47f;
constexpr float takeOff = 0.15f, rise = 0.55f, fall = 0.8f;

constexpr StateClip playerStates[] = {
    {0, 0, C::idle, 0, 1},
    {1, 1, C::cheer, 0, 0.5f},
    {2, 3, C::idle, 0, 1},
    {4, 4, C::walk, 0, 1},
    {5, 5, C::run, 0, 1},
    {6, 8, C::run, 0, 1},
    {9, 9, C::walk, 0, 1},
    {10, 10, C::hit, 0, 1},
    {11, 11, C::crouch, 0, 0.5f},
    {12, 12, C::idle, 0, 1},
    {13, 14, C::walk, 0, 1},
    {15, 16, C::crouch, 0, 0.5f},
    {17, 18, C::cheer, 0, 1},
    {19, 19, C::throwing, 0, 1},
    {20, 20, C::idle, 0, 1},
    {21, 21, C::jump, 0, takeOff},
    {22, 22, C::jump, takeOff, rise},
    {23, 23, C::throwing, 0, 1},
    {24, 24, C::jump, rise, fall},
    {25, 25, C::crouch, 0, 0.5f},
    {26, 26, C::jump, rise, fall},
    {27, 27, C::crouch, 0, 0.5f},
    {28, 28, C::attack, 0, windUp},
    {29, 29, C::attack, windUp, strike},
    {30, 30, C::attack, strike, 1},
    {31, 31, C::hit, 0, 1},
    {32, 32, C::attack, 0, windUp},
    {33, 33, C::attack, windUp, strike},
    {34, 34, C::attack, strike, 1},
    {35, 35, C::jump, 0, takeOff},
    {36, 36, C::jump, takeOff, rise},
    {37, 37, C::jump, rise, fall},
    {38, 38, C::attack, 0, windUp},
    {39, 39, C::attack, windUp, strike},
    {40, 40, C::attack, strike, 1},
    {41, 42, C::jump, fall, 1},
    {43, 43, C::jump, 0, takeOff},
    {44, 44, C::jump, takeOff, rise},
    {45, 45, C::jump, rise, fall},
    {46, 46, C::attack, 0, windUp},
    {47, 47, C::attack, windUp, strike},
    {48, 48, C::attack, strike, 1},
    {49, 50, C::jump, fall, 1},
    {51, 51, C::hit, 0, 1},
    {52, 53, C::defeat, 0, 0.67f},
    {54, 54, C::crouch, 0, 0.5f},
    {55, 55, C::hit, 0, 1},
    {56, 57, C::defeat, 0, 0.67f},
    {58, 58, C::crouch, 0, 0.5f},
    {59, 60, C::idle, 0, 1},
    {61, 61, C::jump, takeOff, rise},
    {62, 62, C::walk, 0, 1},
    {63, 75, C::idle, 0, 1},
    {76, 76, C::attack, 0, windUp},
    {77, 77, C::attack, windUp, strike},
    {78, 78, C::attack, strike, 1},
    {79, 81, C::jump, takeOff, rise},
    {82, 82, C::jump, takeOff, rise},
    {83, 85, C::cheer, 0, 1},
    {86, 89, C::walk, 0, 0.5f},
    {90, 93, C::run, 0, 0.5f},
    {94, 94, C::throwing, 0, 0.33f},
    {95, 95, C::throwing, 0.33f, 1},
    {96, 96, C::throwing, 0.33f, 0.34f},
    {97, 97, C::throwing, 0.5f, 1},
    {98, 98, C::idle, 0, 1},
    {99, 99, C::jump, rise, fall},
    {100, 100, C::idle, 0, 1},
    {101, 103, C::cheer, 0, 1},
    {104, 104, C::run, 0, 0.5f},
    {105, 105, C::idle, 0, 1},
    {106, 106, C::attack, 0, strike},
    {107, 107, C::attack, strike, 1},
    {108, 109, C::jump, takeOff, rise},
    {110, 110, C::jump, rise, fall},
    {111, 111, C::jump, fall, 1},
    {112, 112, C::idle, 0, 1},
    {113, 113, C::jump, takeOff, rise},
    {114, 114, C::jump, rise, fall},
    {115, 115, C::jump, fall, 1},
    {116, 116, C::throwing, 0, 0.5f},
    {117, 117, C::throwing, 0.5f, 0.6f},
    {118, 118, C::throwing, 0.6f, 1},
    {119, 119, C::attack, 0, windUp},
    {120, 120, C::cheer, 0, 1},
    {121, 121, C::attack, strike, 1},
    {122, 122, C::cheer, 0, 1},
    {123, 123, C::jump, 0, takeOff},
    {124, 124, C::jump, takeOff, rise},
    {125, 125, C::idle, 0, 1},
    {126, 126, C::cheer, 0, 1},
};

constexpr int playerStateCount = 127;
constexpr int followerMotionCount = 29;

// A follower's motions: standing (0) and running (12) loop.
constexpr StateClip followerMotions[] = {
    {0, 0, C::idle, 0, 1},          {1, 1, C::crouch, 0, 1},
    {2, 2, C::jump, fall, 1},       {3, 3, C::idle, 0, 1},
    {4, 4, C::hit, 0, 0.4f},        {5, 5, C::run, 0, 1},
    {6, 6, C::attack, strike, 1},   {7, 7, C::cheer, 0, 0.5f},
    {8, 8, C::cheer, 0, 1},         {9, 11, C::walk, 0, 1},
    {12, 12, C::run, 0, 1},         {13, 13, C::attack, 0, windUp},
    {14, 14, C::hit, 0, 1},         {15, 15, C::attack, windUp, strike},
    {16, 16, C::attack, strike, 1}, {17, 18, C::walk, 0, 1},
    {19, 19, C::hit, 0, 0.5f},      {20, 20, C::jump, 0, rise},
    {21, 21, C::jump, fall, 1},     {22, 22, C::jump, 0, rise},
    {23, 23, C::jump, fall, 1},     {24, 24, C::run, 0, 1},
    {25, 26, C::crouch, 0, 1},      {27, 27, C::throwing, 0.5f, 1},
    {28, 28, C::cheer, 0, 0.5f},
};

std::vector<FigureClipUse> usesOf(std::span<const StateClip> table, int count, bool (*loops)(int))
{
    std::vector<FigureClipUse> uses(static_cast<std::size_t>(count));
    for (const StateClip& s : table)
        for (int n = s.first; n <= s.last && n < count; ++n)
        {
            const bool loop = loops(n);
            uses[static_cast<std::size_t>(n)] = {s.clip, loop ? 60 : 30, loop, s.from, s.to};
        }
    return uses;
}

bool followerLoops(int motion)
{
    return motion == 0 || motion == 12;
}

// A resident's motions: standing (0) and the home idle (12) loop, as do the
// two walks commands lead it by (6, 10); the idle variations, the greeting
// and the startle play once.
constexpr StateClip residentMotions[] = {
    {0, 0, C::idle, 0, 1},      {1, 1, C::cheer, 0, 0.5f}, {2, 2, C::crouch, 0, 0.5f},
    {3, 3, C::idle, 0, 1},      {4, 4, C::hit, 0, 1},      {5, 6, C::walk, 0, 1},
    {7, 8, C::cheer, 0, 1},     {9, 9, C::throwing, 0, 1}, {10, 10, C::run, 0, 1},
    {11, 11, C::attack, 0, 1},  {12, 12, C::idle, 0, 1},   {13, 14, C::crouch, 0, 1},
    {15, 15, C::jump, 0, rise}, {16, 16, C::cheer, 0, 1},  {17, 17, C::throwing, 0, 0.5f},
};
constexpr int residentMotionCount = 18;

bool residentLoops(int motion)
{
    return motion == 0 || motion == 6 || motion == 10 || motion == 12;
}

// The standby character's clips by state (0 to 11): standing and walking
// loop; the jump's phases, the landing, the two knock-backs with their
// landings and getting up play once, each as long as the states have always
// been timed by (a quarter of a second). The walk lies over frames 308 and
// 324 of the set, where its two footsteps fall.
constexpr StateClip standbyStates[] = {
    {0, 0, C::idle, 0, 1},        {1, 1, C::walk, 0, 1},        {2, 2, C::jump, 0, takeOff},
    {3, 3, C::jump, takeOff, rise}, {4, 4, C::jump, rise, fall},  {5, 5, C::crouch, 0, 0.5f},
    {6, 6, C::hit, 0, 1},         {7, 7, C::defeat, 0.5f, 0.67f}, {8, 8, C::crouch, 0.5f, 1},
    {9, 9, C::hit, 0, 1},         {10, 10, C::defeat, 0.5f, 0.67f}, {11, 11, C::crouch, 0.5f, 1},
};
constexpr int standbyStateCount = 12;

bool standbyLoops(int state)
{
    return state == 0 || state == 1;
}

// The residents the kit makes and the frame each holds its prop by.
const char* residentHoldingFrame(int character)
{
    return character == 4 ? "Hand Teddy" : character == 6 ? "pick" : nullptr;
}
bool isResident(int character)
{
    return character == 4 || character == 5 || character == 6 || character == 8;
}

// The pilots: each boss's figure in a look of its own, the clip numbers it
// plays with how long each lasts and which loop (the lengths the boss's
// states have always been timed by), and what each number shows.
struct PilotClip
{
    int number;
    FigureClip clip;
    float from, to;
};
struct Pilot
{
    int stage;
    CastEntry look;
    float lift; // the seat frame lies this far below where the figure sits
    int clips, frames;
    std::vector<int> loops;       // empty: every clip loops
    std::vector<PilotClip> shown; // numbers not named stand idle
    // Clips the boss starts with a tenth of a second's blend whose end it
    // waits for: each is that much shorter, so that blend and clip together
    // last what the state was timed by.
    std::vector<int> blended = {};
};

const std::vector<Pilot>& pilots()
{
    static const std::vector<Pilot> all = {
        // The engine driver: hurt (1), and a jeer when the player is hit (4).
        // Its hurt clip runs beside the train's, which blends in as it does,
        // so that both end together at their full length.
        {6,
         {0x2850b0, 0xf0c8a0, 0x1c2440, 0xffd020, 0.8f, 1.2f, 1.1f, figureBoxy},
         0,
         6,
         30,
         {0, 2, 3, 5},
         {{1, C::hit, 0, 1}, {4, C::cheer, 0, 1}},
         {}},
        // The tank's gunner: hurt (1), popping out (5), waving from the lid
        // (6) and ducking back in (7).
        {9,
         {0xc8c020, 0xe8c098, 0x503010, 0xff3030, 0.7f, 1.3f, 1.2f, figureRound},
         0,
         8,
         30,
         {0, 6},
         {{1, C::hit, 0, 1}, {5, C::jump, 0, rise}, {6, C::cheer, 0, 1}, {7, C::crouch, 0, 1}},
         {1, 7}},
        // The saucer's rider plays the saucer's state: punches (4), shots
        // (5), hurt (2, 16), the charge (19, 20), the recoil (11).
        {12,
         {0x3cc83c, 0xc0f0a0, 0x186018, 0xff40ff, 0.7f, 0.8f, 1.5f, figureLong},
         0,
         26,
         15,
         {},
         {{2, C::hit, 0, 1},
          {4, C::attack, windUp, 1},
          {5, C::throwing, 0, 1},
          {11, C::crouch, 0, 1},
          {16, C::hit, 0, 1},
          {19, C::attack, 0, windUp},
          {20, C::attack, windUp, 1}}},
        // The ship's lord: hurt (2), rising (3), up and gloating (4), its
        // two commands (5, 6), sinking (7).
        {15,
         {0x5a3c8c, 0xd8d0f0, 0x281848, 0xffe040, 0.7f, 1.0f, 1.2f, figurePerson},
         0,
         8,
         15,
         {0, 4},
         {{2, C::hit, 0, 1},
          {3, C::jump, takeOff, rise},
          {4, C::cheer, 0, 1},
          {5, C::attack, windUp, 1},
          {6, C::throwing, 0, 1},
          {7, C::crouch, 0, 1}},
         {2, 3, 5, 6, 7}},
        // The robot's driver sits in the cockpit, high in the body.
        {16,
         {0xd02020, 0xf0c8a0, 0x301010, 0xffffff, 0.7f, 1.1f, 1.1f, figurePerson},
         120,
         25,
         15,
         {},
         {{1, C::cheer, 0, 1}, {2, C::attack, 0, 1}, {3, C::hit, 0, 1}}},
    };
    return all;
}

const Pilot* findPilot(int stage)
{
    for (const Pilot& p : pilots())
        if (p.stage == stage) return &p;
    return nullptr;
}

// "models\object\meNN\boss.<ext>" (either case of the name): NN, else -1.
int pilotStage(const char* name, const char* ext)
{
    int stage = -1;
    char file[8] = {}, tail[8] = {};
    if (std::sscanf(name, "models\\object\\me%2d\\%4[A-Za-z].%7s", &stage, file, tail) != 3)
        return -1;
    const bool boss = (file[0] == 'b' || file[0] == 'B') && std::strcmp(file + 1, "oss") == 0;
    return boss && std::strcmp(tail, ext) == 0 && findPilot(stage) != nullptr ? stage : -1;
}

FigureLook lookOf(const CastEntry& c, std::string texture)
{
    FigureLook look;
    look.body = rgb(c.body);
    look.head = rgb(c.head);
    look.limbs = rgb(c.limbs);
    look.accent = rgb(c.accent);
    look.height = c.height;
    look.girth = c.girth;
    look.headSize = c.headSize;
    look.shape = c.shape;
    look.texture = std::move(texture);
    return look;
}

Bytes figureBytes(const FigureLook& look, std::span<const CharacterFrame> frames,
                  const std::string& what, std::string& error)
{
    RwClump* clump = BuildFigure(look, frames);
    Bytes out = clump != nullptr ? WriteModel(clump, error) : Bytes{};
    if (clump != nullptr) RwClumpDestroy(clump);
    if (out.empty() && error.empty()) error = "cannot make " + what + "'s figure";
    return out;
}

// "models\object\chNN\chNN.<ext>": NN, else -1.
int castNumber(const char* name, const char* ext)
{
    int a = -1, b = -2;
    char tail[8] = {};
    if (std::sscanf(name, "models\\object\\ch%2d\\ch%2d.%7s", &a, &b, tail) != 3) return -1;
    return a == b && std::strcmp(tail, ext) == 0 ? a : -1;
}

} // namespace

FigureLook CastLook(int character)
{
    FigureLook look = lookOf(cast[std::clamp(character, 0, 17)], id(character) + "_01");
    // The charging partner is armoured: its plain parts are polished metal.
    if (character == 14) look.shine = figureShineTexture;
    // Stage 1's own follower has its body's meshes as triangle strips, so
    // that the first stage draws strips through the skinned pipeline.
    if (character == 11) look.strips = true;
    return look;
}

std::vector<FigureClipUse> PlayerClipUses()
{
    std::vector<FigureClipUse> uses = usesOf(playerStates, playerStateCount, playerStateLoops);
    // The blast ends with its clip, and its last blow comes only once it has
    // grown to its widest (145 for the second character, at 20 a second), so
    // the clip outlasts that growth.
    uses[122].frames = 430;
    return uses;
}

std::string PlayerClipTable()
{
    const std::vector<FigureClipUse> uses = PlayerClipUses();
    return FigureClipSetTable(uses);
}

std::string PlayerDisplayClipTable()
{
    const std::vector<FigureClipUse> uses = PlayerClipUses();
    std::vector<FigureClipUse> shown(uses.begin(), uses.begin() + 6);
    for (FigureClipUse& u : shown)
        u.loops = true;
    return FigureClipSetTable(uses, shown);
}

std::vector<FigureClipUse> FollowerClipUses()
{
    std::vector<FigureClipUse> uses = usesOf(followerMotions, followerMotionCount, followerLoops);
    // The stomping follower takes off at frame 2706 of its attack (13) and
    // bounces back at frame 2760 of its landing (15): the two stretches lie
    // about those frames, or it would stand in its attack for good.
    uses[13].startAt = 2690;
    uses[15].startAt = 2745;
    return uses;
}

std::string FollowerClipTable()
{
    const std::vector<FigureClipUse> uses = FollowerClipUses();
    return FigureClipSetTable(uses);
}

std::vector<FigureClipUse> DuoClipUses()
{
    std::vector<FigureClipUse> uses = FollowerClipUses();
    uses[12] = {C::cheer, 60, false, 0, 1};
    uses[13] = {C::cheer, 30, true, 0.9f, 1};
    uses[14] = {C::crouch, 30, false, 0, 1};
    uses[15] = {C::jump, 120, false, 0, rise};
    uses[16] = {C::walk, 60, true, 0, 1};
    uses[17] = {C::cheer, 60, true, 0, 1};
    return uses;
}

std::vector<FigureClipUse> ResidentClipUses()
{
    // Every motion a second long, as the residents have always been timed.
    std::vector<FigureClipUse> uses = usesOf(residentMotions, residentMotionCount, residentLoops);
    for (FigureClipUse& u : uses)
        u.frames = 60;
    return uses;
}

std::string ResidentClipTable()
{
    const std::vector<FigureClipUse> uses = ResidentClipUses();
    return FigureClipSetTable(uses);
}

std::vector<FigureClipUse> StandbyClipUses()
{
    std::vector<FigureClipUse> uses = usesOf(standbyStates, standbyStateCount, standbyLoops);
    for (FigureClipUse& u : uses)
        if (!u.loops) u.frames = 15;
    uses[1].startAt = 300;
    return uses;
}

std::string StandbyClipTable()
{
    const std::vector<FigureClipUse> uses = StandbyClipUses();
    return FigureClipSetTable(uses);
}

bool HasPilot(int stage)
{
    return findPilot(stage) != nullptr;
}

FigureLook PilotLook(int stage)
{
    const Pilot* p = findPilot(stage);
    if (p == nullptr) return {};
    char texture[16];
    std::snprintf(texture, sizeof texture, "me%02d_pilot", stage);
    FigureLook look = lookOf(p->look, texture);
    look.lift = p->lift;
    return look;
}

std::vector<FigureClipUse> PilotClipUses(int stage)
{
    const Pilot* p = findPilot(stage);
    if (p == nullptr) return {};
    std::vector<FigureClipUse> uses;
    for (int n = 0; n < p->clips; ++n)
    {
        const bool loops =
            p->loops.empty() || std::find(p->loops.begin(), p->loops.end(), n) != p->loops.end();
        const bool blended = std::find(p->blended.begin(), p->blended.end(), n) != p->blended.end();
        const int frames = blended ? p->frames - 6 : p->frames;
        FigureClipUse use{C::idle, frames, loops, 0, 1};
        for (const PilotClip& c : p->shown)
            if (c.number == n) use = {c.clip, frames, loops, c.from, c.to};
        uses.push_back(use);
    }
    return uses;
}

std::string PilotClipTable(int stage)
{
    const std::vector<FigureClipUse> uses = PilotClipUses(stage);
    return uses.empty() ? std::string() : FigureClipSetTable(uses);
}

std::vector<std::uint8_t> CharacterFigureBytes(int character, std::string& error)
{
    const std::vector<FigureClipUse> uses = PlayerClipUses();
    return FigureWithClipSet(CastLook(character), characterFrames, uses, "the character model",
                             error);
}

DictionaryTexture CastTexture(int character)
{
    return FigureTexture(CastLook(character));
}

void AddCastStageTextures(std::vector<DictionaryTexture>& textures)
{
    for (int n = 9; n <= 15; ++n)
        textures.push_back(CastTexture(n));
    // ch02 and the duo are met along the road; the standby ch00 comes in
    // when the player is struck by a power shot.
    for (int n : {2, 16, 17, 0})
        textures.push_back(CastTexture(n));
    for (int n = 0; n <= 17; ++n)
        if (isResident(n)) textures.push_back(CastTexture(n));
    for (const Pilot& p : pilots())
        textures.push_back(FigureTexture(PilotLook(p.stage)));
    textures.push_back(FigureShineTexture());
    // Every figure's head names the face: without it the stages and the
    // partner selection showed heads without eyes or mouth.
    textures.push_back(FigureFaceTexture());
    AddItemHeadTextures(textures);
}

bool AddCastTexturesToDictionary(Bytes& dictionary)
{
    // A dictionary chunk (0x23): its 12-byte head, then the count and form
    // (16 bits each) and the records. The added records follow the old.
    auto word = [](const Bytes& b, std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                          b[at + 3] << 24);
    };
    if (dictionary.size() < 16 || word(dictionary, 0) != 0x23 ||
        word(dictionary, 4) != dictionary.size() - 12)
        return false;
    std::vector<DictionaryTexture> textures;
    AddCastStageTextures(textures);
    const Bytes added = ImageDictionaryBytes(textures);
    const std::uint32_t count =
        static_cast<std::uint32_t>(dictionary[12] | dictionary[13] << 8) + textures.size();
    if (count > 0xffff || added.size() < 16) return false;
    dictionary.insert(dictionary.end(), added.begin() + 16, added.end());
    const auto size = static_cast<std::uint32_t>(dictionary.size() - 12);
    for (int i = 0; i < 4; ++i)
        dictionary[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    dictionary[12] = static_cast<std::uint8_t>(count);
    dictionary[13] = static_cast<std::uint8_t>(count >> 8);
    return true;
}

bool CastObjectBytes(const StreamEntry& entry, Bytes& out, std::string& error)
{
    if (entry.name == nullptr) return false;
    // Only what the stage makes as a real read: a boss stage steps over
    // the followers' reads with placeholders.
    if (entry.kind == StreamKind::animation && entry.object == StreamObject::figureWalk)
    {
        const int n = castNumber(entry.name, "anm");
        if (n == 1 || n == 2)
        {
            out = FigureClipSetBytes(PlayerClipUses(), error);
            return true;
        }
        if (n >= 9 && n <= 15)
        {
            out = FigureClipSetBytes(FollowerClipUses(), error);
            return true;
        }
        if (n == 16 || n == 17)
        {
            out = FigureClipSetBytes(DuoClipUses(), error);
            return true;
        }
        if (n == 0)
        {
            out = FigureClipSetBytes(StandbyClipUses(), error);
            return true;
        }
        if (isResident(n))
        {
            out = FigureClipSetBytes(ResidentClipUses(), error);
            return true;
        }
        if (const int stage = pilotStage(entry.name, "anm"); stage >= 0)
        {
            out = FigureClipSetBytes(PilotClipUses(stage), error);
            return true;
        }
        return false;
    }
    if (entry.kind == StreamKind::clump && entry.object == StreamObject::enemyFigure)
    {
        if (const int n = castNumber(entry.name, "dff"); isResident(n))
        {
            const char* holding = residentHoldingFrame(n);
            const CharacterFrame hand[] = {{holding, ActorPoint(0.4f, 0.8f, 0.2f)}};
            out = figureBytes(CastLook(n),
                              holding != nullptr ? std::span<const CharacterFrame>(hand)
                                                 : std::span<const CharacterFrame>(),
                              id(n), error);
            return true;
        }
        if (const int stage = pilotStage(entry.name, "dff"); stage >= 0)
        {
            out = figureBytes(PilotLook(stage), {}, "the stage's pilot", error);
            return true;
        }
        // The standby character needs no named frame: its body frame is
        // its centre, and it holds nothing.
        if (castNumber(entry.name, "dff") == 0)
        {
            out = figureBytes(CastLook(0), {}, id(0), error);
            return true;
        }
        return false;
    }
    if (entry.kind == StreamKind::clump && entry.object == StreamObject::followerFigure)
    {
        const int n = castNumber(entry.name, "dff");
        if (n != 2 && (n < 9 || n > 17)) return false;
        // A follower has a centre, so that it is seen where its body is:
        // without one its view test stays where it was placed, and once the
        // player walks off it never goes for the enemies it meets. ch02 as a
        // follower holds its pan in the hand the player ch02 does. The duo's
        // bodies have the players' frames, whose centre their shadows and
        // collision take.
        static constexpr CharacterFrame centred[] = {followerFrames[0], followerFrames[1],
                                                     characterFrames[0]};
        static constexpr CharacterFrame panHand[] = {
            {"hand", actorHand}, followerFrames[1], characterFrames[0]};
        std::span<const CharacterFrame> frames = centred;
        if (n == 2) frames = panHand;
        if (n >= 16) frames = characterFrames;
        out = figureBytes(CastLook(n), frames, id(n), error);
        return true;
    }
    return false;
}

} // namespace databuilder
