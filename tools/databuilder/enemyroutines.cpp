#include "tools/databuilder/enemyroutines.h"

namespace databuilder
{

namespace
{

using E = StepEnd;

// The actions the steps run. Idle: 18 stand upright, 21 turn its back, 35 turn away, 37
// restart the countdown, 39 and 53 hurry, 45 wake its clip up, 55 56 79 80 98 play the clip,
// 67 swell, 94 97 raise the flag (97 with a cry), 101 the balloon's pulse, 109 a colour pulse.
// After its strike: 1 walk on, 2 flee on a path, 6 chase on a path, 8 coast,
// 30 back away, 36 an aimed shot, 41 mend the linked enemy, 46 47 69 flee, 48 a second blow,
// 52 follow a path to the target, 58 back off, 59 side-step, 62 end the next motion at its
// first touch, 75 back to its round, 81 82 86 turn about as they hover, 87 roam, 100 hop back,
// 120 a step forward, 122 a fast chase; 9 call kinds 10 and 11 to it, 38 three gun shots with
// recoil from its "GunDummy" frame, 40 hop to the waypoint its path published, 60 take a new
// ball into its hand, 68 bring its band's fallen back, 106 a beam from its "Pulse" frame. Up
// in the air in its idle routine: 57 rise. After a blow: 3 thrown hard, 4 thrown up, 5 pushed
// on, 12 13 thrown, 25 slid back, 26 spun by the blow, 27 its shot called back, 31 32 spun
// away, 45 its clip woken after a quick blow, 72 91 knocked flying, 78 squashed, 83 a shiver,
// 90 a recoil, 96 116 dizzy, 110 launched away, 111 launched by a further blow, 114 a lean
// back, 77 blown away as a whirl that bumps into others, 105 bring its band's fallen back and
// flee. A kind whose reaction carries it off takes the blow in a shiver first (83, its struck
// state): the swing's notice comes before the blade, and an enemy already flying off on the
// notice would never be hit, nor ever fall.
// After a partner's blow: 4 thrown up, 99 fly off away from the blow as a whirl, 102 jump
// away from it.
// Before the fall: 63 sink into the ground, 65 come down under its parachute, 66 a fuse (it
// chases and swells, then bursts in the fall), 89 hold up a ball and vanish, 103 vanish.
// The conditions that end them: 1 a whistler near, 2 a clear line, 5 its target out of play,
// 6 7 23 empty, 8 facing the target, 9 a notification, 12 a blow from the side, 13 struck by a
// partner, 14 its shot flying, 15 none flying, 16 a countdown run out, 17 a wall ahead, 18 in
// contact, 19 its linked enemy down, 20 the player's details, 21 level with the target, 22
// ground below, 24 its route's side, 25 the player in its cone, 26 the movement counter, 28 out
// of view, 29 the target far, 30 the player not above, 31 a new swing of the player's, 32 no
// warning, 33 standing still.
constexpr RoutineStep idle30[] = {
    {21, 0.0f, 0.6f, 8, 0},
    {18, 0.0f, 0.3f, 33, 0},
};
// Its hop back ends where it first touches something.
constexpr RoutineStep strike22[] = {
    {62, 0.0f, 0.1f, 15, 0, E::withTime},
    {100, 0.0f, 0.8f, 22, 0, E::withTime},
};
constexpr RoutineStep idle5[] = {
    {55, 0.0f, 1.0f, 19, 0},
    {39, 2.0f, 1.0f, 31, 0},
};
constexpr RoutineStep idle6[] = {
    {35, 4.0f, 1.5f, 2, 1},
    {53, 2.0f, 1.0f, 32, 0, E::withTime},
};
constexpr RoutineStep strike6[] = {{8, 60.0f, 0.6f, 17, 0}};
constexpr RoutineStep after6[] = {
    {110, 0.0f, 0.6f, 22, 0, E::withTime},
    {96, 0.0f, 1.2f, 16, 1},
    {72, 0.0f, 0.5f, 22, 0, E::withTime},
};
constexpr RoutineStep idle7[] = {
    {37, 0.0f, 1.0f, 16, 1},
    {56, 0.0f, 0.8f, 33, 0},
};
// Kind 7 brings its band's fallen back (their state time cut to a third:
// the summon comes 2.7 s into it), and again as it flees a blow.
constexpr RoutineStep strike7[] = {
    {120, 40.0f, 0.6f, 18, 0},
    {68, 0.0f, 9.0f, 12, 2},
};
constexpr RoutineStep after7[] = {
    {83, 0.0f, 0.8f, 12, 2},
    {105, 60.0f, 1.5f, 17, 0},
};
constexpr RoutineStep idle10[] = {{98, 0.0f, 1.0f, 29, 2}};
constexpr RoutineStep strike10[] = {
    {59, 30.0f, 0.5f, 17, 0},
    {58, 30.0f, 0.5f, 33, 0},
};
constexpr RoutineStep after10[] = {{114, 0.0f, 0.8f, 13, 2}};
constexpr RoutineStep partner10[] = {{102, 0.0f, 0.7f, 22, 0, E::withTime}};
// Its swell ends with its time, or as soon as the player is not above it:
// held until both, a player standing a hair higher than its feet kept it
// swelling for good, never back to its waiting (nor to its mending).
constexpr RoutineStep idle11[] = {
    {79, 0.0f, 1.0f, 9, 1},
    {67, 0.0f, 0.9f, 30, 0},
};
constexpr RoutineStep after11[] = {{78, 0.0f, 0.6f, 6, 0, E::withTime}};
constexpr RoutineStep idle12[] = {
    {101, 0.0f, 1.5f, 28, 1},
    {80, 0.0f, 1.0f, 25, 60},
};
constexpr RoutineStep after12[] = {{27, 0.0f, 0.2f, 14, 0}};
// Kind 13 hears stage 7's whistler.
constexpr RoutineStep idle13[] = {
    {45, 0.0f, 1.2f, 1, 0},
    {18, 0.0f, 0.3f, 24, 5},
};
constexpr RoutineStep strike13[] = {{1, 30.0f, 0.6f, 17, 0}};
constexpr RoutineStep after13[] = {{116, 0.0f, 1.2f, 20, 5}};
// A partner's blow throws it up; down again, it flies off from the blow.
constexpr RoutineStep partner13[] = {
    {4, 0.0f, 0.7f, 22, 0, E::withTime},
    {99, 0.0f, 0.6f, 17, 0},
};
constexpr RoutineStep idle16[] = {
    {57, 0.0f, 0.3f, 17, 0},
    {98, 0.0f, 0.5f, 23, 0, E::withTime},
    {109, 0.0f, 1.0f, 5, 0},
};
// Kind 19 raises its flag, then paces on at twice its speed until it
// stands still.
constexpr RoutineStep idle19[] = {
    {97, 0.0f, 0.5f, 26, 0},
    {94, 0.0f, 0.5f, 7, 0, E::withTime},
    {39, 2.0f, 1.0f, 33, 0},
};
constexpr RoutineStep after21[] = {
    {25, 0.0f, 0.4f, 6, 0},
    {12, 0.0f, 0.3f, 17, 0},
};
constexpr RoutineStep after22[] = {
    {90, 60.0f, 0.6f, 6, 0},
    {5, 0.0f, 0.3f, 21, 30},
    {13, 0.0f, 0.4f, 15, 0, E::withTime},
};
constexpr RoutineStep after23[] = {{31, 0.0f, 0.5f, 29, 2}};
constexpr RoutineStep after25[] = {
    {26, 0.0f, 0.6f, 22, 0, E::withTime},
    {111, 120.0f, 0.4f, 31, 0},
};
// Its quick blow leaves its clip standing still until the first step wakes
// it up.
constexpr RoutineStep after28[] = {
    {45, 0.0f, 1.2f, 32, 0, E::withTime},
    {32, 0.0f, 0.5f, 18, 0},
};

constexpr RoutineStep strike11[] = {{41, 0.0f, 1.0f, 19, 0}};
// Kind 16 calls the shooters of its stage over after its chase; a blow
// blows it away as a whirl (it ends the flight itself), then it flees, and
// at the end of its flight stands looking wildly about it (a flight at no
// speed turns this way and that on the spot).
constexpr RoutineStep strike16[] = {
    {122, 60.0f, 0.5f, 18, 0},
    {9, 0.0f, 1.2f, 17, 0},
};
constexpr RoutineStep after16[] = {
    {77, 0.0f, 4.0f, 17, 0},
    {46, 60.0f, 0.6f, 17, 0},
    {46, 0.0f, 0.6f, 17, 0},
};
// Kind 19 chases after its slam, hops on to where its path led and
// strikes a second time.
constexpr RoutineStep strike19[] = {
    {6, 50.0f, 0.8f, 17, 0},
    {40, 0.0f, 0.5f, 17, 0},
    {48, 0.0f, 1.2f, 18, 0},
};
constexpr RoutineStep strike20[] = {{87, 0.0f, 0.8f, 33, 0}};
constexpr RoutineStep after20[] = {{4, 0.0f, 0.7f, 22, 0, E::withTime}};
constexpr RoutineStep after14[] = {{3, 0.0f, 0.6f, 22, 0, E::withTime}};
// Kind 21 takes a new ball into its hand after it runs off.
constexpr RoutineStep strike21[] = {
    {47, 0.0f, 0.6f, 33, 0},
    {60, 0.0f, 0.7f, 17, 0},
};
// The mortar moves off after its shell.
constexpr RoutineStep strike23[] = {{2, 0.0f, 0.6f, 17, 0}};
constexpr RoutineStep strike25[] = {{69, 0.0f, 0.6f, 33, 0}};
// Its aimed shot, a step back, then three gun shots that kick it back.
constexpr RoutineStep strike28[] = {
    {36, 0.0f, 0.5f, 14, 0},
    {30, 0.0f, 0.6f, 17, 0},
    {38, 0.0f, 3.4f, 17, 0},
};
// Its path to the player, then the beam: charged for 1.7 s, it hits what
// lies along it.
constexpr RoutineStep strike30[] = {
    {52, 90.0f, 0.8f, 17, 0},
    {106, 1.0f, 2.5f, 17, 0},
};
// The falls of their own.
constexpr RoutineStep fall6[] = {{103, 0.0f, 1.0f, 0, 0}};
constexpr RoutineStep fall14[] = {{63, 15.0f, 0.8f, 0, 0}};
constexpr RoutineStep fall19[] = {{63, 15.0f, 0.8f, 0, 0}};
constexpr RoutineStep fall20[] = {{65, 0.0f, 1.2f, 0, 0}};
constexpr RoutineStep fall21[] = {{89, 0.0f, 4.0f, 0, 0}};
constexpr RoutineStep fall22[] = {{66, 60.0f, 2.0f, 0, 0}};
constexpr RoutineStep after30[] = {{91, 0.0f, 0.5f, 22, 0, E::withTime}};
// The guard heads back to its round after a strike.
constexpr RoutineStep strike39[] = {{75, 0.0f, 1.0f, 24, 5}};
// The balloon's enemy turns about over its drops.
constexpr RoutineStep strike12[] = {
    {86, 0.0f, 0.5f, 25, 60},
    {81, 0.0f, 0.5f, 28, 1},
    {82, 0.0f, 0.5f, 8, 0},
};

constexpr KindRoutine routines[] = {
    {5, idle5, {}, {}},
    {6, idle6, strike6, after6, {}, fall6},
    {7, idle7, strike7, after7},
    {10, idle10, strike10, after10, partner10},
    {11, idle11, strike11, after11},
    {12, idle12, strike12, after12},
    {13, idle13, strike13, after13, partner13},
    {16, idle16, strike16, after16},
    {19, idle19, strike19, {}, {}, fall19},
    {14, {}, {}, after14, {}, fall14},
    {20, {}, strike20, after20, {}, fall20},
    {21, {}, strike21, after21, {}, fall21},
    {22, {}, strike22, after22, {}, fall22},
    {23, {}, strike23, after23},
    {25, {}, strike25, after25},
    {28, {}, strike28, after28},
    {30, idle30, strike30, after30},
    {39, {}, strike39, {}},
};

} // namespace

KindRoutine FindKindRoutine(RwInt32 kind)
{
    for (const KindRoutine& r : routines)
        if (r.kind == kind) return r;
    return {kind, {}, {}, {}};
}

} // namespace databuilder
