#include "tools/databuilder/enemykinds.h"

#include "engine/world/rpclump.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/EnemyEffectSlots.h"
#include "src/enemies/smallenemyarray.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/enemygift.h"
#include "tools/databuilder/enemyroutines.h"
#include "tools/databuilder/enemyrunner.h"
#include "tools/databuilder/enemystack.h"
#include "tools/databuilder/figurekit.h"
#include "tools/databuilder/modelfile.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace databuilder
{

namespace
{

constexpr RwColorRGBA rgb(std::uint32_t c)
{
    return {static_cast<RwUInt8>(c >> 16), static_cast<RwUInt8>(c >> 8), static_cast<RwUInt8>(c),
            255};
}

// Body, head, limbs, accent; height, girth, head size; shape. No kind is
// red with blue legs (the player's and the partners' figure), and no two
// share both body colour and outline.
const EnemyKind kinds[] = {
    // The head of a follower chain: two kind-1 enemies trail it, the first
    // with a gift box; a blow knocks a member out of the chain (71).
    {5, "models\\object\\en05\\en05.dff", "models\\object\\en05\\en05.anm",
     {rgb(0xf0c000), rgb(0xffffff), rgb(0x806000), rgb(0x2040ff), 1.0f, 1.1f, 1.3f,
      EnemyShape::crested},
     {20, 10, 29, 71, 50.0f, 0.8f, 0.8f}, 50, 12, {}, 53, 20},
    {4, "models\\object\\en04\\en04.dff", "models\\object\\en04\\en04.anm",
     {rgb(0xa05070), rgb(0x90d060), rgb(0x204020), rgb(0xf0f0f0), 0.9f, 1.5f, 0.8f,
      EnemyShape::stocky},
     // Bands into stage 4's respawning pair; its rose body stands out of
     // stage 2's grass. Only the player rouses it, never a partner.
     {20, 10, 7, 107, 55.0f, 0.8f, 0.6f, 0.0f, 27}, 40, 10, {}, 0, 0, true},
    // Hangs under a balloon: from afar it turns to the player and drops
    // bombs from both hands in turn (the balloon's drop state), facing it.
    {12, "models\\object\\en12\\en12.dff", "models\\object\\en12\\en12.anm",
     {rgb(0xd0d040), rgb(0xffe0c0), rgb(0x606020), rgb(0x4080ff), 0.9f, 0.9f, 1.1f,
      EnemyShape::tall},
     {20, 17, 20, 107, 10.0f, 2.2f, 0.6f, 100.0f}, 40, 10, {"Head Dummy", "R_hand", "L_hand"},
     0, 0, false, 0.0f, balloonDropState},
    {6, "models\\object\\en06\\en06.dff", "models\\object\\en06\\en06.anm",
     {rgb(0x8040a0), rgb(0xd0a0f0), rgb(0x402050), rgb(0xffe040), 1.3f, 0.8f, 1.0f,
      EnemyShape::tall},
     // It shivers as a blow lands, then flies off (its routine). Its kind
     // has no collision list, so the blade never touches it: the shiver and
     // the flight are a dodge of the swing it notices, and its notice keeps
     // the default reach.
     {28, 24, 76, 83, 80.0f, 0.6f, 0.8f}, 40, 12, {}},
    {7, "models\\object\\en07\\en07.dff", "models\\object\\en07\\en07.anm",
     {rgb(0xe0a020), rgb(0xfff0a0), rgb(0x604010), rgb(0x202020), 0.8f, 1.2f, 1.4f,
      EnemyShape::round},
     // The other of stage 4's respawning pair.
     {20, 10, 44, 116, 70.0f, 0.9f, 0.5f}, 50, 12, {"attack"}, 0, 0, true},
    {10, "models\\object\\en10\\en10.dff", "models\\object\\en10\\en10.anm",
     {rgb(0x2090c0), rgb(0xa0e0ff), rgb(0x104060), rgb(0xff8000), 1.1f, 1.0f, 1.0f,
      EnemyShape::crested},
     // A shot from its "Shoot" frame, hopping back.
     {20, 17, 49, 107, 10.0f, 1.2f, 0.7f, 110.0f}, 50, 14, {"Shoot"}},
    {11, "models\\object\\en11\\en11.dff", "models\\object\\en11\\en11.anm",
     {rgb(0x606060), rgb(0xc0c0c0), rgb(0x303030), rgb(0x40ff40), 1.2f, 1.3f, 0.9f,
      EnemyShape::horned},
     // Mends the wounded about it while it waits.
     {28, 10, 50, 118, 60.0f, 1.2f, 0.5f}, 60, 15, {"Attack", "Head_Gift"}, 0, 0, false, 0.0f,
     3, false, true},
    {13, "models\\object\\en13\\en13.dff", "models\\object\\en13\\en13.anm",
     {rgb(0xc06020), rgb(0xf0c090), rgb(0x603010), rgb(0x20a0a0), 1.0f, 1.1f, 1.1f,
      EnemyShape::crested},
     // A blow it takes as it comes (115).
     {20, 10, 51, 115, 70.0f, 1.2f, 0.9f}, 60, 16, {"Attack"}},
    {16, "models\\object\\en16\\en16.dff", "models\\object\\en16\\en16.anm",
     {rgb(0xf0f0f0), rgb(0xff80c0), rgb(0x909090), rgb(0xff2080), 0.7f, 0.9f, 1.5f,
      EnemyShape::round},
     // It staggers from a blow until the player's swing is over: whirling
     // off while the swing still reached it, it was struck again at once
     // (each whirl costs it hit points) and fell before it ever flew or fled.
     {20, 10, 43, 108, 90.0f, 1.0f, 2.0f}, 60, 16, {}},
    {19, "models\\object\\en19\\en19.dff", "models\\object\\en19\\en19.anm",
     {rgb(0x204080), rgb(0x80a0e0), rgb(0x101830), rgb(0xffff80), 1.5f, 1.4f, 0.8f,
      EnemyShape::horned},
     {28, 24, 64, 104, 50.0f, 1.0f, 0.8f}, 80, 20, {}},
    {22, "models\\object\\en22\\en22.dff", "models\\object\\en22\\en22.anm",
     {rgb(0x80c020), rgb(0x204000), rgb(0x406010), rgb(0xc02020), 1.0f, 0.9f, 1.2f,
      EnemyShape::tall},
     // Shivers as a blow lands, then recoils from it with a cry (its
     // routine). One blow sets its fuse: the burst, not its toughness, is
     // the danger; it strikes the harder for it, so that a stage that
     // holds it still asks more than the stage before.
     {28, 10, 95, 83, 75.0f, 1.6f, 0.9f, 0.0f, 11, swingReach}, 20, 28, {}},
    {23, "models\\object\\en23\\en23.dff", "models\\object\\en23\\en23.anm",
     {rgb(0x402010), rgb(0xe08040), rgb(0x201008), rgb(0xffd000), 1.2f, 1.6f, 1.0f,
      EnemyShape::stocky},
     // A mortar: from afar it lobs a shell that falls where the player stood,
     // its marker on the ground before it.
     {20, 17, 14, 123, 10.0f, 2.0f, 0.9f, 150.0f}, 90, 22, {}},
    {28, "models\\object\\en28\\en28.dff", "models\\object\\en28\\en28.anm",
     {rgb(0x10a080), rgb(0xe0fff0), rgb(0x085040), rgb(0xa000ff), 1.4f, 1.0f, 1.2f,
      EnemyShape::crested},
     // A volley of three shots along its aim; it takes a blow quickly, its
     // clip standing still after it (its routine wakes the clip up).
     {20, 17, 33, 117, 10.0f, 2.3f, 0.8f, 120.0f}, 100, 24, {"GunDummy"}},
    {30, "models\\object\\en30\\en30.dff", "models\\object\\en30\\en30.anm",
     {rgb(0x181818), rgb(0xff4000), rgb(0x505050), rgb(0xffffff), 1.6f, 1.2f, 1.0f,
      EnemyShape::horned},
     {28, 24, 44, 112, 90.0f, 0.9f, 0.7f}, 120, 26, {"attack", "Pulse"}},
    {39, "models\\object\\en39\\en39.dff", "models\\object\\en39\\en39.anm",
     {rgb(0x00a0a0), rgb(0xffff00), rgb(0x0000c0), rgb(0xffffff), 1.2f, 0.9f, 1.4f,
      EnemyShape::tall},
     // A guard on its rounds with a lamp on its head, lit while it walks
     // them (26); roused, it puts the lamp out and comes for the player.
     {20, 10, 29, 107, 65.0f, 0.8f, 0.6f}, 60, 18, {"Light"}, 26, 15, false, 30.0f},
    // Holds a ball in its hand while it winds up, then throws four about
    // it; a blow slides it back.
    {21, "models\\object\\en21\\en21.dff", "models\\object\\en21\\en21.anm",
     {rgb(0xff9090), rgb(0x604040), rgb(0x803030), rgb(0xffffff), 1.0f, 1.2f, 1.0f,
      EnemyShape::stocky},
     {20, 17, 61, 83, 10.0f, 1.2f, 0.5f, 100.0f, 11, swingReach}, 50, 14, {"Hand"}, 0, 0, false, 0.0f,
     hidingThrowState},
    // Crouches in a cover with a ball at its chest, shoots from the cover,
    // and sinks into it to catch its breath; a blow that lands throws it
    // hard away.
    {14, "models\\object\\en14\\en14.dff", "models\\object\\en14\\en14.anm",
     {rgb(0x905030), rgb(0xffd0a0), rgb(0x402010), rgb(0x00e0ff), 0.9f, 1.1f, 1.0f,
      EnemyShape::round},
     {20, 17, 54, 83, 10.0f, 1.2f, 0.6f, 110.0f, 11, swingReach}, 60, 16, {"spin", "Center"}},
    // Comes down where its band drops it and waits under its parachute;
    // roused, it walks at the player under it; the canopy shrinks away as
    // it tackles; a blow throws it up.
    {20, "models\\object\\en20\\en20.dff", "models\\object\\en20\\en20.anm",
     {rgb(0x6080ff), rgb(0xffffff), rgb(0x203080), rgb(0xff2020), 1.0f, 1.0f, 1.1f,
      EnemyShape::tall},
     {20, 10, 7, 83, 70.0f, 0.8f, 0.7f}, 70, 18, {"Body_Dummy"}, 0, 0, true, 0.0f, 3, true},
    // Throws one of two balls from its right hand at where the player is
    // heading; a blow spins it away.
    {25, "models\\object\\en25\\en25.dff", "models\\object\\en25\\en25.anm",
     {rgb(0xa0ff40), rgb(0xffffc0), rgb(0x406000), rgb(0xff00ff), 1.1f, 1.1f, 1.0f,
      EnemyShape::horned},
     {20, 17, 28, 83, 10.0f, 1.0f, 0.6f, 120.0f}, 100, 22, {"R_hand"}, 0, 0, false, 0.0f,
     throwingState},
};

// The kit's body for each outline.
int kitShape(EnemyShape shape)
{
    switch (shape)
    {
        case EnemyShape::stocky:
            return figureBoxy;
        case EnemyShape::tall:
            return figureLong;
        case EnemyShape::round:
            return figureRound;
        case EnemyShape::horned:
        case EnemyShape::crested:
            break;
    }
    return figurePerson;
}

// Where a named frame sits on a figure of the height (the root's space):
// strike points at the front at chest height, the head gift on top.
RwV3d framePlace(const char* name, float height)
{
    const std::string n = name;
    if (n == "Head_Gift" || n == "Head Dummy") return ActorPoint(0, 1.9f * height, 0);
    // The hands out at the sides, at the waist.
    if (n == "R_hand") return ActorPoint(-0.55f * height, 0.9f * height, 0.1f * height);
    if (n == "L_hand") return ActorPoint(0.55f * height, 0.9f * height, 0.1f * height);
    // A cover's place at the feet, the middle of the chest, the body under
    // a parachute.
    if (n == "spin") return ActorPoint(0, 0, 0);
    if (n == "Center" || n == "Body_Dummy") return ActorPoint(0, 1.0f * height, 0);
    if (n == "Hand") return ActorPoint(-0.55f * height, 0.9f * height, 0.1f * height);
    // The lamp on the forehead.
    if (n == "Light") return ActorPoint(0, 1.6f * height, 0.3f * height);
    // A carrier's seats: one on its head, one a rider's height above.
    if (n == "char 01") return ActorPoint(0, 0.5f * height, 0);
    if (n == "char 02") return ActorPoint(0, 1.75f * height, 0);
    if (n == "char 03") return ActorPoint(0, 1.75f * height + 1.75f, 0);
    return ActorPoint(0, 1.0f * height, 0.5f * height);
}

} // namespace

std::span<const EnemyKind> EnemyKinds()
{
    return kinds;
}

bool CarriesGift(const EnemyKind& kind)
{
    return std::any_of(kind.frames.begin(), kind.frames.end(),
                       [](const char* n) { return std::string_view(n) == "Head_Gift"; });
}

const EnemyKind* FindEnemyKind(RwInt32 kind)
{
    for (const EnemyKind& k : kinds)
        if (k.kind == kind) return &k;
    for (const EnemyKind& k : CarryStackKinds())
        if (k.kind == kind) return &k;
    for (const EnemyKind& k : RunnerKinds())
        if (k.kind == kind) return &k;
    return nullptr;
}

FigureLook EnemyKindFigureLook(const EnemyKind& kind)
{
    FigureLook look;
    look.body = kind.look.body;
    look.head = kind.look.head;
    look.limbs = kind.look.limbs;
    look.accent = kind.look.accent;
    look.height = kind.look.height;
    look.girth = kind.look.girth;
    look.headSize = kind.look.headSize;
    look.shape = kitShape(kind.look.shape);
    // The colours are the pieces' own (the body's dyes the cloth,
    // BuildEnemyKindFigure): no texture that every stage's dictionary would
    // have to hold.
    look.texture.clear();
    return look;
}

namespace
{

// The kit's cloth is white and takes its colour from the cloth texture,
// which an enemy's figure goes without: the body's colour goes into the
// cloth's own vertices instead. The cloth is the untextured material whose
// vertices are all white (the plain parts carry head, limb and accent
// colours).
RwAtomic* dyeCloth(RwAtomic* atomic, void* data)
{
    const RwColorRGBA body = *static_cast<const RwColorRGBA*>(data);
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    if (g == nullptr || g->preLitColors == nullptr) return atomic;
    const auto white = [](RwColorRGBA c)
    { return c.red == 255 && c.green == 255 && c.blue == 255 && c.alpha == 255; };
    for (RwInt32 m = 0; m < g->matList.numMaterials; ++m)
    {
        const RwMaterial* material = RwMaterialListGetMaterial(&g->matList, m);
        if (material == nullptr || material->texture != nullptr) continue;
        bool cloth = false;
        bool allWhite = true;
        for (RwInt32 t = 0; t < g->numTriangles && allWhite; ++t)
        {
            if (g->triangles[t].matIndex != m) continue;
            cloth = true;
            for (RwUInt16 v : g->triangles[t].vertIndex)
                allWhite = allWhite && white(g->preLitColors[v]);
        }
        if (!cloth || !allWhite) continue;
        for (RwInt32 t = 0; t < g->numTriangles; ++t)
            if (g->triangles[t].matIndex == m)
                for (RwUInt16 v : g->triangles[t].vertIndex)
                    g->preLitColors[v] = body;
    }
    return atomic;
}

} // namespace

RwClump* BuildEnemyKindFigure(const EnemyKind& kind)
{
    std::vector<CharacterFrame> frames;
    for (const char* name : kind.frames)
        frames.push_back({name, framePlace(name, kind.look.height)});
    RwClump* figure = BuildFigure(EnemyKindFigureLook(kind), frames);
    if (figure == nullptr) return nullptr;
    RwColorRGBA body = kind.look.body;
    RwClumpForAllAtomics(figure, dyeCloth, &body);
    return figure;
}

RwAnimation* BuildEnemyKindClips()
{
    return BuildFigureClips();
}

std::vector<FigureClip> EnemyKindStateClips(const EnemyKind& kind)
{
    if (kind.kind == 3 || kind.kind == 99) return CarryStackStateClips(kind);
    if (kind.kind == 24) return RunnerStateClips();
    // States 1 to 7: waiting idles, closing in walks, then the strike, the
    // blow taken and the fall, catching breath idles, and gone lies as it
    // fell; a formation's state walks.
    using C = FigureClip;
    std::vector<FigureClip> clips = {C::idle, C::walk, C::attack, C::hit,
                                     C::defeat, C::idle, C::defeat};
    const RwInt32 fell = EnemyKindState::Defeated(kind.kind), lies = EnemyKindState::Gone(kind.kind);
    while (static_cast<RwInt32>(clips.size()) < std::max(fell, lies))
        clips.push_back(C::walk);
    clips[static_cast<std::size_t>(fell - 1)] = C::defeat;
    clips[static_cast<std::size_t>(lies - 1)] = C::defeat;
    while (static_cast<RwInt32>(clips.size()) < kind.formationState)
        clips.push_back(C::walk);
    while (static_cast<RwInt32>(clips.size()) < kind.strikeState)
        clips.push_back(C::walk);
    clips[static_cast<std::size_t>(kind.strikeState - 1)] = C::attack;
    const RwInt32 partnerStruck = EnemyKindState::PartnerStruck(kind.kind);
    while (static_cast<RwInt32>(clips.size()) < partnerStruck)
        clips.push_back(C::walk);
    clips[static_cast<std::size_t>(partnerStruck - 1)] = C::hit;
    // A partner's stomp and throws make it reel.
    for (const RwInt32 reel : {EnemyKindState::stomped, PartnerEffectState(kind)})
    {
        if (reel == 0) continue;
        while (static_cast<RwInt32>(clips.size()) < reel)
            clips.push_back(C::walk);
        clips[static_cast<std::size_t>(reel - 1)] = C::hit;
    }
    // Carrying the partner it stands, setting it down it reels, throwing it
    // it throws.
    if (CarriesGift(kind))
    {
        while (static_cast<RwInt32>(clips.size()) < GiftState::throwing)
            clips.push_back(C::walk);
        clips[GiftState::carry - 1] = C::idle;
        clips[GiftState::setDown - 1] = C::hit;
        clips[GiftState::letGo - 1] = C::hit;
        clips[GiftState::throwing - 1] = C::throwing;
    }
    // The idle routine's steps idle (a step that moves walks), the steps
    // after a blow reel.
    const KindRoutine routine = FindKindRoutine(kind.kind);
    const auto place = [&](RwInt32 first, std::span<const RoutineStep> steps, bool afterBlow)
    {
        for (std::size_t i = 0; i < steps.size(); ++i)
        {
            const RwInt32 local = first + static_cast<RwInt32>(i);
            while (static_cast<RwInt32>(clips.size()) < local)
                clips.push_back(C::walk);
            const RwInt32 a = steps[i].action;
            const bool moves = a == 1 || a == 8 || a == 58 || a == 59 || a == 120;
            clips[static_cast<std::size_t>(local - 1)] =
                afterBlow ? C::hit : (moves ? C::walk : C::idle);
        }
    };
    place(RoutineState::firstAfterStrike, routine.afterStrike, false);
    place(RoutineState::firstIdle, routine.idle, false);
    place(RoutineState::firstAfterBlow, routine.afterBlow, true);
    place(RoutineState::firstAfterPartnerBlow, routine.afterPartnerBlow, true);
    // Falling it plays the fall.
    for (std::size_t i = 0; i < routine.beforeFall.size(); ++i)
    {
        const RwInt32 local = RoutineState::firstBeforeFall + static_cast<RwInt32>(i);
        while (static_cast<RwInt32>(clips.size()) < local)
            clips.push_back(C::walk);
        clips[static_cast<std::size_t>(local - 1)] = C::defeat;
    }
    // A mender walks to the wounded enemy and stands mending it.
    if (kind.mends)
    {
        while (static_cast<RwInt32>(clips.size()) < RoutineState::mend)
            clips.push_back(C::walk);
        clips[RoutineState::mendWalk - 1] = C::walk;
        clips[RoutineState::mend - 1] = C::idle;
    }
    // Coming back walks in; the states between never play their clips.
    if (kind.regroups)
        while (static_cast<RwInt32>(clips.size()) < EnemyKindState::back)
            clips.push_back(C::walk);
    return clips;
}

std::string EnemyKindClipTable(const EnemyKind& kind)
{
    return FigureClipTable(EnemyKindStateClips(kind));
}

std::string PlayerBlowText(RwInt32 next, RwInt32 kind)
{
    const std::string to = " to " + std::to_string(next);
    return "3 hit " + std::to_string(kind) + to + " 0\n11 near 5" + to + " 2\n";
}

std::string SpecialBlowText(RwInt32 next)
{
    // The heavy swing shows in the player's block as a swing does, near or
    // far: it counts within reach.
    // The blast's stun, which takes no hit points, is not taken: an enemy
    // reeling from it would miss the blow that ends the blast.
    std::string text = PlayerBlowText(next, 2);
    for (const RwInt32 kind : {9, 11, 12, 13, 14})
        text += "3 hit " + std::to_string(kind) + " to " + std::to_string(next) + " 0\n";
    return text;
}

namespace
{
// The machine of a kind built here (not the carry stack's nor the runner's),
// with the reel of a partner's throw in local state `effectState` (0: none).
std::string kindFsmText(const EnemyKind& kind, RwInt32 effectState)
{
    using namespace EnemyKindState;
    const EnemyTactics& t = kind.tactics;
    const auto id = [&](RwInt32 local) { return std::to_string(100 * kind.kind + local); };
    const auto real = [](RwReal v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
        return std::string(text);
    };
    // scale, minimum and maximum time, the action's parameter, a spare, id,
    // default next state, state code (6 runs everything, 1 out of play),
    // action; then the conditions: type, parameter, next state, operator.
    const auto state = [&](RwInt32 local, RwReal seconds, RwReal param, RwInt32 code,
                           RwInt32 action)
    {
        return "S\n1.0 min " + real(seconds) + " max " + real(seconds) + " " + real(param) +
               " 0.0 " + id(local) + " " + id(local) + " " + std::to_string(code) + " " +
               std::to_string(action) + "\n";
    };
    const auto to = [&](RwInt32 type, RwInt32 param, RwInt32 next)
    { return std::to_string(type) + " c " + std::to_string(param) + " to " + id(next) + " 0\n"; };
    const RwReal waitParam = t.wait == 17 ? 10.0f : 0.0f;
    const std::string blow =
        PlayerBlowText(100 * kind.kind + struck) + SpecialBlowText(100 * kind.kind + struck);
    std::string text = "; en" + std::to_string(kind.kind) +
                       ": wait, close in, strike, take the blow, fall, take a partner's blow\n";
    const KindRoutine routine = FindKindRoutine(kind.kind);
    const RwInt32 firstIdle = RoutineState::firstIdle, firstAfter = RoutineState::firstAfterBlow;
    // Its last hit point lost, it falls, or first goes through the steps
    // of its own fall.
    const RwInt32 fallStart =
        routine.beforeFall.empty() ? Defeated(kind.kind) : RoutineState::firstBeforeFall;
    text += state(wait, 1.0f, waitParam, 6, t.wait);
    text += "T\n" + blow + to(t.notice, 2, approach);
    // A mender waiting goes over to the nearest wounded enemy in reach (the
    // query makes it the linked one).
    if (kind.mends) text += to(11, 10, RoutineState::mendWalk);
    if (!routine.idle.empty()) text += to(0, 0, firstIdle);
    // A step leaves for the next when its time is up or its condition
    // says (alone, or together with the time); the last leads back.
    const auto steps = [&](RwInt32 first, std::span<const RoutineStep> list, RwInt32 back,
                           bool afterBlow)
    {
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            const RoutineStep& step = list[i];
            const RwInt32 local = first + static_cast<RwInt32>(i);
            const RwInt32 next = i + 1 < list.size() ? local + 1 : back;
            text += state(local, step.seconds, step.param, 6, step.action);
            text += "T\n";
            if (afterBlow) text += to(10, 0, fallStart);
            text += blow;
            // Only a waiting enemy is roused; the other steps are fighting.
            if (first == firstIdle) text += to(t.notice, 2, approach);
            const std::string condition = std::to_string(step.condition) + " c " +
                                          std::to_string(step.conditionParam) + " to " + id(next);
            if (step.end == StepEnd::alone)
                text += condition + " 0\n" + to(0, 0, next);
            else
                text += to(0, 0, next) + condition + " 2\n";
        }
    };
    steps(firstIdle, routine.idle, wait, false);
    if (kind.formationState != 0)
    {
        text += state(kind.formationState, 1.0f, kind.formationParam, 6, kind.formationAction);
        text += "T\n" + blow + to(11, 2, approach);
    }
    text += state(approach, 1.0f, t.approachSpeed, 6, t.approach);
    text += "T\n" + blow + to(11, 3, kind.strikeState);
    text += state(kind.strikeState, t.strikeSeconds, 0.0f, 6, t.strike);
    text += "T\n" + blow +
            to(0, 0, routine.afterStrike.empty() ? breath : RoutineState::firstAfterStrike);
    steps(RoutineState::firstAfterStrike, routine.afterStrike, breath, false);
    text += state(struck, t.struckSeconds, 0.0f, 6, t.struck);
    const RwInt32 fell = Defeated(kind.kind), lies = Gone(kind.kind);
    text += "T\n" + to(10, 0, fallStart) +
            to(0, 0, routine.afterBlow.empty() ? breath : firstAfter);
    steps(firstAfter, routine.afterBlow, breath, true);
    for (std::size_t i = 0; i < routine.beforeFall.size(); ++i)
    {
        const RoutineStep& step = routine.beforeFall[i];
        const RwInt32 local = RoutineState::firstBeforeFall + static_cast<RwInt32>(i);
        text += state(local, step.seconds, step.param, 6, step.action);
        text += "T\n" + to(0, 0, i + 1 < routine.beforeFall.size() ? local + 1 : fell);
    }
    text += state(fell, 5.0f, 0.0f, 6, 23);
    text += "T\n" + to(0, 0, lies);
    text += state(breath, 1.5f, 0.0f, 6, 20);
    // A mender catching its breath between its strikes sees to a wounded
    // enemy in reach first: roused by the player near, it never waits
    // again, so from its waiting alone it would never mend in a fight.
    text += "T\n" + blow + (kind.mends ? to(11, 10, RoutineState::mendWalk) : std::string()) +
            to(0, 0, approach);
    text += state(lies, 1.0f, 0.0f, 1, 16);
    const RwInt32 afterPartner =
        routine.afterPartnerBlow.empty() ? breath : RoutineState::firstAfterPartnerBlow;
    // A gift carrier goes on from a partner's blow, stomp or throw through
    // letting go of the partner, where a plain blow meanwhile lands, as it
    // does on one carrying.
    const bool gift = CarriesGift(kind);
    const auto onFrom = [&](RwInt32 next, bool blows)
    {
        if (gift)
        {
            const RwInt32 letGo = 100 * kind.kind + GiftState::letGo;
            return (blows ? PlayerBlowText(letGo) + SpecialBlowText(letGo) : std::string()) +
                   to(0, 0, GiftState::letGo);
        }
        return (blows ? blow : std::string()) + to(0, 0, next);
    };
    text += state(PartnerStruck(kind.kind), t.struckSeconds, 0.0f, 6, partnerShoveAction);
    text += "T\n" + to(10, 0, fallStart) + onFrom(afterPartner, false);
    // Squashed by a stomp it has lost the stomp's hit points on entering.
    text += state(stomped, 0.6f, 0.0f, 6, stompSquashAction);
    text += "T\n" + to(10, 0, fallStart) + onFrom(breath, false);
    if (effectState != 0)
    {
        text += state(effectState, 1.0f, 0.0f, 6, partnerEffectAction);
        text += "T\n" + to(10, 0, fallStart) + onFrom(breath, true);
    }
    if (gift)
    {
        // The set-down takes a plain blow's hit points.
        text += state(GiftState::letGo, 0.5f, 0.0f, 6, 92);
        text += "T\n" + to(10, 0, fallStart) + to(0, 0, afterPartner);
    }
    steps(RoutineState::firstAfterPartnerBlow, routine.afterPartnerBlow, breath, true);
    if (kind.mends)
    {
        // It walks to the linked enemy (the walk ends itself there), mends
        // it and waits again.
        text += state(RoutineState::mendWalk, 3.0f, 60.0f, 6, 42);
        text += "T\n" + blow + to(0, 0, RoutineState::mend);
        text += state(RoutineState::mend, 1.0f, 0.0f, 6, 41);
        text += "T\n" + blow + to(0, 0, wait);
    }
    if (kind.regroups)
    {
        // Dropped in by its group where the camera stands, it walks at the
        // player at once, or lands and waits.
        text += state(back, 0.5f, t.approachSpeed, 6, kind.dropsIn ? 16 : t.approach);
        text += "T\n" + blow + to(11, 3, kind.strikeState) +
                to(0, 0, kind.dropsIn ? wait : approach);
    }
    if (CarriesGift(kind)) text += GiftCarrierFsmText(kind.kind, wait);
    return text;
}

bool builtHere(const EnemyKind& kind)
{
    return kind.kind != 3 && kind.kind != 99 && kind.kind != 24;
}

} // namespace

RwInt32 PartnerEffectState(const EnemyKind& kind)
{
    if (!builtHere(kind)) return 0;
    const RwInt32 local = EnemyEffectSlots::StateOfKind(kind.kind);
    // The state's id opens its line after the times and the parameters.
    const std::string text = kindFsmText(kind, 0);
    const std::string id = " " + std::to_string(100 * kind.kind + local) + " ";
    for (std::size_t at = text.find("S\n"); at != std::string::npos; at = text.find("S\n", at + 2))
    {
        const std::size_t end = text.find('\n', at + 2);
        const std::string line = text.substr(at + 2, end - at - 2);
        if (line.find(id + std::to_string(100 * kind.kind + local) + " ") != std::string::npos)
            return 0;
    }
    return local;
}

std::string EnemyKindFsmText(const EnemyKind& kind)
{
    if (kind.kind == 3 || kind.kind == 99) return CarryStackFsmText(kind);
    if (kind.kind == 24) return RunnerFsmText(kind);
    return kindFsmText(kind, PartnerEffectState(kind));
}

void EnemyKindProperties(const EnemyKind& kind, EnemyProperties& p)
{
    p.SetDefaults();
    p.Int(EnemyWord::MaxHP) = kind.hp;
    p.Int(EnemyWord::HP) = kind.hp;
    p.Int(EnemyWord::Str) = kind.strength;
    p.Real(EnemyWord::BoundingSphere) = 12.0f * std::max(kind.look.girth, kind.look.height);
    p.Real(EnemyWord::CheckAttack3Area) = kind.tactics.swingNotice > 0.0f
                                              ? kind.tactics.swingNotice
                                              : p.Real(EnemyWord::BoundingSphere) + blowReach;
    // Roused only by a player who comes toward it: the way to each stage's
    // goal passes further off.
    p.Real(EnemyWord::CheckAlertArea) = 110.0f;
    if (CarriesGift(kind)) p.Real(EnemyWord::CheckThrowArea) = giftThrowReach;
    if (kind.mends) p.Real(EnemyWord::CheckFixArea) = mendReach;
    if (kind.kind == 24) p.Real(EnemyWord::RunAwayRange) = runnerFleeReach;
    p.Real(EnemyWord::CheckAttack10Area) = kind.tactics.strikeReach > 0.0f
                                               ? kind.tactics.strikeReach
                                               : 30.0f + 10.0f * kind.look.height;
}

void AddEnemyKindFiles(const EnemyKind& kind, std::vector<PackNamedFile>& files)
{
    std::string folder = kind.model;
    folder.resize(folder.rfind('\\') + 1);
    char stem[8];
    std::snprintf(stem, sizeof stem, "en%02d", static_cast<int>(kind.kind));
    EnemyProperties properties;
    EnemyKindProperties(kind, properties);
    files.push_back({folder + stem + ".pro", TextBytes(WritePropertyText(properties))});
    files.push_back({folder + stem + ".fsm", TextBytes(EnemyKindFsmText(kind))});
    files.push_back({folder + stem + ".anc", TextBytes(EnemyKindClipTable(kind))});
    // The balloon plays the clip of its enemy's state (the state's number
    // less one): a clip for every state up to the drops and the partner's
    // blow.
    if (kind.kind == 12)
        files.push_back(
            {balloonTableFile,
             TextBytes(StageClipTable(
                 std::max(balloonDropState, EnemyKindState::PartnerStruck(kind.kind)), 60))});
}

namespace
{
template <RwInt32 K> RwClump* kindFigure()
{
    const EnemyKind* k = FindEnemyKind(K);
    return k != nullptr ? BuildEnemyKindFigure(*k) : nullptr;
}

struct KindMaker
{
    RwInt32 kind;
    RwClump* (*make)();
};
constexpr KindMaker makers[] = {
    {5, kindFigure<5>},
    {4, kindFigure<4>},   {6, kindFigure<6>},   {7, kindFigure<7>},   {10, kindFigure<10>},
    {11, kindFigure<11>}, {13, kindFigure<13>}, {16, kindFigure<16>}, {19, kindFigure<19>},
    {22, kindFigure<22>}, {23, kindFigure<23>}, {28, kindFigure<28>}, {30, kindFigure<30>},
    {3, kindFigure<3>},   {99, kindFigure<99>}, {39, kindFigure<39>}, {12, kindFigure<12>},
    {21, kindFigure<21>}, {14, kindFigure<14>}, {20, kindFigure<20>}, {25, kindFigure<25>},
    {24, kindFigure<24>},
};
} // namespace

namespace
{
// The chain's gift box: a pink cube with a yellow ribbon.
RwClump* giftBox()
{
    RwClump* box = BuildBoxModel({-7, 0, -7}, {7, 14, 7}, rgb(0xff4080), nullptr);
    if (box != nullptr &&
        !AddBox(box, RwClumpGetFrame(box), {-7.5f, 0, -2}, {7.5f, 14.5f, 2}, rgb(0xffe000)))
    {
        RwClumpDestroy(box);
        return nullptr;
    }
    return box;
}
} // namespace

namespace
{
// Kind 12's balloon: a round pink body on a white string, from the top of
// its enemy's head.
RwClump* balloon()
{
    const RwColorRGBA pink = rgb(balloonColour);
    RwClump* b = BuildBoxModel({-0.5f, 0, -0.5f}, {0.5f, 8, 0.5f}, rgb(0xffffff), nullptr);
    RwFrame* root = b != nullptr ? RwClumpGetFrame(b) : nullptr;
    if (root == nullptr || !AddBox(b, root, {-8, 8, -8}, {8, 28, 8}, pink) ||
        !AddBox(b, root, {-10, 11, -6}, {10, 25, 6}, pink) ||
        !AddBox(b, root, {-6, 11, -10}, {6, 25, 10}, pink))
    {
        if (b != nullptr) RwClumpDestroy(b);
        return nullptr;
    }
    return b;
}
} // namespace

namespace
{
// Kind 14's cover: a low drum about its feet, open at the top.
RwClump* cover()
{
    const RwColorRGBA wood = rgb(0x806040), rim = rgb(0x403020);
    RwClump* c = BuildBoxModel({-16, 0, 12}, {16, 18, 16}, wood, nullptr);
    RwFrame* root = c != nullptr ? RwClumpGetFrame(c) : nullptr;
    if (root == nullptr || !AddBox(c, root, {-16, 0, -16}, {16, 18, -12}, wood) ||
        !AddBox(c, root, {-16, 0, -12}, {-12, 18, 12}, wood) ||
        !AddBox(c, root, {12, 0, -12}, {16, 18, 12}, wood) ||
        !AddBox(c, root, {-17, 16, -17}, {17, 19, 17}, rim))
    {
        if (c != nullptr) RwClumpDestroy(c);
        return nullptr;
    }
    return c;
}

// Kind 20's parachute: a wide orange canopy over the body on four lines.
RwClump* parachute()
{
    const RwColorRGBA canopy = rgb(0xff8000), line = rgb(0xffffff);
    RwClump* p = BuildBoxModel({-22, 30, -22}, {22, 36, 22}, canopy, nullptr);
    RwFrame* root = p != nullptr ? RwClumpGetFrame(p) : nullptr;
    if (root == nullptr || !AddBox(p, root, {-16, 36, -16}, {16, 40, 16}, canopy) ||
        !AddBox(p, root, {-21, 5, -0.5f}, {-20, 30, 0.5f}, line) ||
        !AddBox(p, root, {20, 5, -0.5f}, {21, 30, 0.5f}, line))
    {
        if (p != nullptr) RwClumpDestroy(p);
        return nullptr;
    }
    return p;
}
} // namespace

std::vector<StageRead> EnemyKindReads(const EnemyKind& kind)
{
    for (const KindMaker& m : makers)
        if (m.kind == kind.kind)
        {
            std::vector<StageRead> reads{OwnModel(kind.model, m.make),
                                         OwnAnimation(kind.clips, BuildEnemyKindClips)};
            if (kind.kind == 5) reads.push_back(OwnModel(giftBoxFile, giftBox));
            // The first enemy's cover, or parachute.
            if (kind.kind == 14) reads.push_back(OwnModel(coverFile, cover));
            if (kind.kind == 20) reads.push_back(OwnModel(parachuteFile, parachute));
            // The first enemy's balloon, then its clips.
            if (kind.kind == 12)
            {
                reads.push_back(OwnModel(balloonFile, balloon));
                reads.push_back(OwnAnimation(balloonClipsFile, BuildEnemyKindClips));
            }
            // A stack's record makes its carrier last.
            if (kind.kind == 3)
                if (const EnemyKind* carrier = FindEnemyKind(99))
                    for (const StageRead& r : EnemyKindReads(*carrier))
                        reads.push_back(r);
            return reads;
        }
    return {};
}

} // namespace databuilder
