#include "tools/databuilder/enemyrunner.h"

#include <cstdio>

namespace databuilder
{

namespace
{

constexpr RwColorRGBA rgb(std::uint32_t c)
{
    return {static_cast<RwUInt8>(c >> 16), static_cast<RwUInt8>(c >> 8), static_cast<RwUInt8>(c),
            255};
}

// Indigo and squat, twice as wide as it is tall, with a white head and
// orange limbs: no other kind wears indigo on a round body.
const EnemyKind runnerKinds[] = {
    {24,
     "models\\object\\en24\\en24.dff",
     "models\\object\\en24\\en24.anm",
     {rgb(0x5030c0), rgb(0xf0f0f0), rgb(0xff8020), rgb(0x00ffc0), 0.8f, 1.7f, 0.9f,
      EnemyShape::round},
     {16, 10, 76, 107, 70.0f, 0.8f, 0.6f},
     70,
     16,
     {},
     RunnerState::drives,
     73},
};

std::string real(RwReal v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

} // namespace

std::span<const EnemyKind> RunnerKinds()
{
    return runnerKinds;
}

std::string RunnerFsmText(const EnemyKind& kind)
{
    using namespace RunnerState;
    const auto id = [&](RwInt32 local) { return std::to_string(100 * kind.kind + local); };
    const auto state = [&](RwInt32 local, RwReal seconds, RwReal param, RwInt32 code,
                           RwInt32 action)
    {
        return "S\n1.0 min " + real(seconds) + " max " + real(seconds) + " " + real(param) +
               " 0.0 " + id(local) + " " + id(local) + " " + std::to_string(code) + " " +
               std::to_string(action) + "\n";
    };
    const auto to = [&](RwInt32 type, RwInt32 param, RwInt32 next, RwInt32 op = 0)
    {
        return std::to_string(type) + " c " + std::to_string(param) + " to " + id(next) + " " +
               std::to_string(op) + "\n";
    };
    const std::string blow = PlayerBlowText(100 * kind.kind + struck);
    // Near and going fast it charges; near and slow it walks at the player.
    const std::string met = to(11, 2, charges) +
                            to(26, static_cast<RwInt32>(runnerChargeSpeed), charges, 2) +
                            to(11, 2, closesIn);
    const RwReal speed = kind.tactics.approachSpeed;
    // Every flag but the one that sends an enemy far from the player and
    // out of sight back to its round's first point: the runner keeps
    // driving its round wherever the player is.
    constexpr RwInt32 run = 3;
    std::string text = "; en24: drive its round gathering speed, rise, walk it, drop; charge "
                       "when fast, walk at the player when slow\n";
    text += state(waits, 1.0f, 0.0f, run, 16) + "T\n" + blow + to(11, 2, closesIn);
    text += state(closesIn, 2.0f, speed, run, 10) + "T\n" + blow + to(11, 3, charges) +
            to(0, 0, drives);
    text += state(charges, kind.tactics.strikeSeconds, 0.0f, run, 76) + "T\n" + blow +
            to(0, 0, breath);
    // Its round: driving (slow turns), driving hard (sharp turns), rising
    // above the floor, on foot along it, dropping back.
    text += state(drives, 3.0f, 0.0f, run, 73) + "T\n" + blow + met + to(0, 0, drivesHard);
    text += state(drivesHard, 2.0f, 0.0f, run, 74) + "T\n" + blow + met + to(0, 0, rises);
    text += state(rises, 1.5f, 40.0f, run, 85) + "T\n" + blow + to(0, 0, walksRound);
    text += state(walksRound, 2.0f, 50.0f, run, 22) + "T\n" + blow + met + to(0, 0, drops);
    text += state(drops, 1.0f, 40.0f, run, 84) + "T\n" + blow + to(0, 0, drives);
    text += state(struck, kind.tactics.struckSeconds, 0.0f, run, kind.tactics.struck) + "T\n" +
            to(10, 0, fell) + to(0, 0, breath);
    text += state(fell, 5.0f, 0.0f, run, 23) + "T\n" + to(0, 0, gone);
    text += state(gone, 1.0f, 0.0f, 1, 16);
    text += state(shoved, kind.tactics.struckSeconds, 0.0f, run, EnemyKindState::partnerShoveAction) +
            "T\n" + to(10, 0, fell) + to(0, 0, breath);
    text += state(breath, 1.5f, 0.0f, run, 20) + "T\n" + blow + to(0, 0, drives);
    text += state(stomped, 0.6f, 0.0f, run, EnemyKindState::stompSquashAction) + "T\n" +
            to(10, 0, fell) + to(0, 0, breath);
    text += state(reels, 1.0f, 0.0f, run, EnemyKindState::partnerEffectAction) + "T\n" +
            to(10, 0, fell) + blow + to(0, 0, flees);
    // Fleeing from free point to free point, away from the player.
    text += state(flees, 3.0f, speed, run, 69) + "T\n" + blow + to(0, 0, drives);
    return text;
}

std::vector<FigureClip> RunnerStateClips()
{
    using C = FigureClip;
    std::vector<FigureClip> clips = {C::idle,   C::walk,   C::attack, C::walk, C::hit,
                                     C::defeat, C::defeat, C::hit,    C::idle, C::walk,
                                     C::walk,   C::walk,   C::walk,   C::hit};
    while (clips.size() < static_cast<std::size_t>(RunnerState::reels - 1))
        clips.push_back(C::idle);
    clips.push_back(C::hit);
    clips.push_back(C::walk);
    return clips;
}

std::vector<RwV3d> RunnerRoute(const float at[2])
{
    const float x = at[0], z = at[1];
    const float in = x < 0.0f ? 90.0f : -90.0f;
    // Ahead of its place rather than behind it: the floor ends a little
    // behind the start.
    return {{x, 0, z - 20}, {x + in, 0, z - 20}, {x + in, 0, z + 100}, {x, 0, z + 100}};
}

} // namespace databuilder
