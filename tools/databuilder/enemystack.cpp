#include "tools/databuilder/enemystack.h"

#include "src/common/enemyproperties.h"
#include "src/enemies/smallenemyarray.h"
#include "tools/databuilder/enemyfiles.h"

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

const EnemyKind stackKinds[] = {
    // Short, broad and magenta, it rides on top and fights on the ground
    // once the stack is gone.
    {3,
     "models\\object\\en03\\en03.dff",
     "models\\object\\en03\\en03.anm",
     {rgb(0xe040e0), rgb(0xc020c0), rgb(0x602060), rgb(0x00ff00), 0.9f, 1.5f, 1.0f,
      EnemyShape::stocky},
     {20, 10, 7, 107, 50.0f, 0.8f, 0.6f},
     40,
     12,
     {}},
    // A squat violet beast of burden on bright cyan legs, its seats above
    // its head.
    {99,
     "models\\object\\en99\\en99.dff",
     "models\\object\\en99\\en99.anm",
     {rgb(0x9070ff), rgb(0x5038a0), rgb(0x00d0ff), rgb(0xffff00), 1.3f, 2.0f, 0.9f,
      EnemyShape::round},
     {16, 16, 16, 16, 0.0f, 1.0f, 1.0f},
     100,
     0,
     {"char 01", "char 02", "char 03"}},
};

std::string real(RwReal v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

// scale, minimum and maximum time, the action's parameter, a spare, id,
// default next state, state code (6 runs everything, 2 everything but the
// enemy's own motion and collision, 1 out of play), action; then the
// conditions: type, parameter, next state, operator.
std::string state(RwInt32 id, RwReal seconds, RwReal param, RwInt32 code, RwInt32 action)
{
    return "S\n1.0 min " + real(seconds) + " max " + real(seconds) + " " + real(param) + " 0.0 " +
           std::to_string(id) + " " + std::to_string(id) + " " + std::to_string(code) + " " +
           std::to_string(action) + "\n";
}

std::string to(RwInt32 type, RwInt32 param, RwInt32 next)
{
    return std::to_string(type) + " c " + std::to_string(param) + " to " + std::to_string(next) +
           " 0\n";
}

// Left when its time runs out (the conditions before it tried first).
std::string after(RwInt32 next)
{
    return to(0, 0, next);
}

} // namespace

std::span<const EnemyKind> CarryStackKinds()
{
    return stackKinds;
}

std::string CarryStackFsmText(const EnemyKind& kind)
{
    using namespace CarryStackState;
    if (kind.kind == 99)
    {
        // Moved by the stack, it only plays its clips.
        std::string text = "; en99: carry a stack\n";
        for (RwInt32 local = 1; local <= 4; ++local)
            text += state(9900 + local, 1.0f, 0.0f, 2, 16) + "T\n" + to(3, 99, 9900 + local);
        // A partner's blow rocks it where it stands (it carries on moving
        // with the stack) and it goes back to standing.
        text += state(9900 + carrierRocked, 0.6f, 0.0f, 2, EnemyKindState::partnerShoveAction) +
                "T\n" + after(9900 + carrierStands);
        return text;
    }
    // Kind 3: the fight of the ordinary kinds (1 to 7), and its seat.
    const auto id = [](RwInt32 local) { return 300 + local; };
    const EnemyTactics& t = kind.tactics;
    std::string text = "; en03: ride a stack; dropped, fight\n";
    text += state(id(1), 1.0f, 0.0f, 6, t.wait) + "T\n" + PlayerBlowText(id(4)) + to(11, 2, id(2));
    text += state(id(2), 1.0f, t.approachSpeed, 6, t.approach) + "T\n" + PlayerBlowText(id(4)) +
            to(11, 3, id(3));
    // Its strike and a blow taken leave it pressed against the player: it
    // steps back (8) before it catches its breath.
    text += state(id(3), t.strikeSeconds, 0.0f, 6, t.strike) + "T\n" + PlayerBlowText(id(4)) +
            after(id(8));
    text += state(id(8), EnemyKindState::backOffSeconds, EnemyKindState::backOffSpeed, 6, 10) +
            "T\n" + after(id(6));
    text +=
        state(id(4), t.struckSeconds, 0.0f, 6, t.struck) + "T\n" + to(10, 0, id(5)) + after(id(8));
    text += state(id(5), 5.0f, 0.0f, 6, 23) + "T\n" + after(id(7));
    text += state(id(6), 1.5f, 0.0f, 6, 20) + "T\n" + PlayerBlowText(id(4)) + after(id(2));
    text += state(id(7), 1.0f, 0.0f, 1, 16);
    // A partner's blow shoves it and costs it the blow's hit points.
    text += state(id(CarryStackState::baseShoved), t.struckSeconds, 0.0f, 6,
                  EnemyKindState::partnerShoveAction) +
            "T\n" + to(10, 0, id(5)) + after(id(8));
    // Once it is off the stack a partner's stomp squashes it and a thrown
    // pudding or banana makes it reel, each costing the hit points it
    // carries.
    text += state(id(baseStomped), 0.6f, 0.0f, 6, EnemyKindState::stompSquashAction) + "T\n" +
            to(10, 0, id(5)) + after(id(6));
    text += state(id(baseReels), 1.0f, 0.0f, 6, EnemyKindState::partnerEffectAction) + "T\n" +
            to(10, 0, id(5)) + PlayerBlowText(id(4)) + after(id(6));
    // Placed on its seat by the stack. A condition that never holds keeps
    // the change record cleared while it sits.
    text += state(id(baseRides), 1.0f, 0.0f, 2, 16) + "T\n" + to(3, 99, id(baseRides));
    text += state(id(baseLeftAlone), 1.0f, 0.0f, 2, 16) + "T\n" + to(3, 99, id(baseLeftAlone));
    // Dropped: it hops down off the seat, then goes for the player.
    text += state(id(baseDropped), 1.2f, 0.0f, 6, 100) + "T\n" + after(id(2));
    return text;
}

std::string CarryStackRiderFsmText()
{
    using namespace CarryStackState;
    const auto id = [](RwInt32 local) { return 100 + local; };
    // 101 and 102 the watcher's idling and facing, as in stage 1.
    std::string text = "; en01: watch, or walk or ride a carry stack; knocked off it, fight\n";
    text += state(101, 2.0f, 0.0f, 6, 16) + "T\n" + after(102);
    text += state(102, 1.0f, 0.0f, 6, 20) + "T\n" + after(101);
    // The walker waits for a player to come near, walks the stack at it and
    // stops a moment to face it from within reach; walking, a swing of the
    // player's (the first or second kind) knocks it off, once it is down on
    // the player's level: a rider coming down from its seat is out of the
    // blade's way.
    const auto onLevel = [&](RwInt32 next)
    { return "21 c 3 to " + std::to_string(id(next)) + " 2\n"; };
    const std::string blow = PlayerBlowText(id(knockedOff)) + onLevel(knockedOff) +
                             PlayerBlowText(id(knockedOff), 2) + onLevel(knockedOff);
    text += state(id(walkerWaits), 1.0f, 0.0f, 6, 16) + "T\n" + to(11, 2, id(walkerWalks));
    // Out of the camera's sight it waits, as it does from the start.
    text += state(id(walkerWalks), 1.0f, 35.0f, 6, 10) + "T\n" + blow +
            to(11, 3, id(walkerStrikes)) + to(28, 1, id(walkerWaits));
    text += state(id(walkerStrikes), 0.8f, 0.0f, 6, 20) + "T\n" + after(id(walkerWalks));
    // The rider left on top climbs down a moment later and walks on.
    text += state(id(takesTheLead), 0.6f, 0.0f, 2, 16) + "T\n" + after(id(walkerWalks));
    text += state(id(rides), 1.0f, 0.0f, 2, 16) + "T\n" + to(3, 99, id(rides));
    // Knocked off, it flies, lands and fights on its own until it falls,
    // stepping back (175) after its strike and each blow taken.
    text += state(id(knockedOff), 1.0f, 0.0f, 6, 11) + "T\n" + to(10, 0, 105) + after(172);
    text += state(172, 1.0f, 50.0f, 6, 10) + "T\n" + PlayerBlowText(173) + to(11, 3, 174);
    text += state(173, 0.6f, 0.0f, 6, 107) + "T\n" + to(10, 0, 105) + after(175);
    text += state(174, 0.8f, 0.0f, 6, 7) + "T\n" + PlayerBlowText(173) + after(175);
    text += state(175, EnemyKindState::backOffSeconds, EnemyKindState::backOffSpeed, 6, 10) +
            "T\n" + after(172);
    text += state(105, 5.0f, 0.0f, 6, 23) + "T\n" + after(107);
    text += state(107, 1.0f, 0.0f, 1, 16);
    // A partner's blow shoves the watcher or a member knocked off, which
    // then fights on.
    text += state(108, 0.6f, 0.0f, 6, EnemyKindState::partnerShoveAction) + "T\n" + to(10, 0, 105) +
            after(172);
    // So do a partner's stomp and a thrown pudding or banana.
    text += state(id(riderStomped), 0.6f, 0.0f, 6, EnemyKindState::stompSquashAction) + "T\n" +
            to(10, 0, 105) + after(172);
    text += state(id(riderReels), 1.0f, 0.0f, 6, EnemyKindState::partnerEffectAction) + "T\n" +
            to(10, 0, 105) + PlayerBlowText(173) + after(172);
    return text;
}

std::vector<FigureClip> CarryStackStateClips(const EnemyKind& kind)
{
    using C = FigureClip;
    if (kind.kind == 99)
        return {C::idle, C::walk, C::attack, C::hit, C::walk, C::walk, C::walk, C::hit};
    std::vector<FigureClip> clips = {C::idle, C::walk,   C::attack, C::hit, C::defeat,
                                     C::idle, C::defeat, C::walk,   C::hit};
    // Sitting still on its seat; dropped, it falls as from a jump.
    while (clips.size() < static_cast<std::size_t>(CarryStackState::baseDropped - 1))
        clips.push_back(C::crouch);
    clips.push_back(C::jump);
    // A stomp or a throw makes it reel.
    for (const RwInt32 reel : {CarryStackState::baseStomped, CarryStackState::baseReels})
    {
        while (static_cast<RwInt32>(clips.size()) < reel)
            clips.push_back(C::crouch);
        clips[static_cast<std::size_t>(reel - 1)] = C::hit;
    }
    return clips;
}

void AddCarryStackFiles(std::vector<PackNamedFile>& files)
{
    AddEnemyKindFiles(stackKinds[1], files);
    EnemyProperties rider;
    SampleEnemyProperties(rider);
    rider.Real(EnemyWord::CheckAlertArea) = 110.0f;
    rider.Real(EnemyWord::CheckAttack10Area) = 30.0f;
    rider.Real(EnemyWord::CheckAttack3Area) = rider.Real(EnemyWord::BoundingSphere) + blowReach;
    files.push_back({"models\\object\\en01\\en01.pro", TextBytes(WritePropertyText(rider))});
    files.push_back({"models\\object\\en01\\en01.fsm", TextBytes(CarryStackRiderFsmText())});
    // Every clip the watcher's one-second walk.
    std::string clips = "75\n";
    for (int i = 0; i < 75; ++i)
        clips += "2 0 60 1 0\n";
    files.push_back({"models\\object\\en01\\en01.anc", TextBytes(clips)});
}

} // namespace databuilder
