#include "tools/databuilder/stageeffects.h"

#include "engine/core/rwmatrix.h"
#include "src/common/objectservices.h"
#include "src/effects/ParticleSystem.h"
#include "src/effects/SpecEffLink.h"
#include "src/effects/SpecEffMan.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modeleffects.h"
#include "tools/databuilder/specialeffects.h"
#include "tools/databuilder/stageordinaryobjects.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace databuilder
{

namespace
{

using L = EffectLook;

// How many of a boss's effects may play at once (one more than the manager
// keeps): one per part; and for what its shots play in flight and at their
// ends, one per projectile the projectile manager holds at once (50). The
// stage-9 tank's cannons fire a ball every eighth of a second in a volley
// and each flies five seconds: some 30 at once in its stage's run.
constexpr std::int32_t kPartsAtOnce = 9;
constexpr std::int32_t kManyAtOnce = AmmoManager::SlotCount + 1;
// How many of the player's thrown items may fly or burst at once, plus one.
constexpr std::int32_t kThrowsAtOnce = 9;
// How many of a cast's shots may fly or end at once, plus one: a gunner's
// three bullets, its volley's three dishes and a torpedo.
constexpr std::int32_t kEnemyShotsAtOnce = 8;

// The numbers by who asks for them. Number 201 is left out: the manager
// never plays it.
const StageEffect effects[] = {
    // The player of either character.
    {0, L::burst, "player: landing"},
    {11, L::glow, "player: power-up"},
    {12, L::dust, "player: running trail"},
    {14, L::dust, "player: jump"},
    {18, L::dust, "player: slide"},
    {30, L::sparks, "player: attack strike"},
    {39, L::dust, "player: thrown"},
    {42, L::glow, "player ch01: first item's glow"},
    {527, L::glow, "player ch01: third item's glow"},
    {58, L::sparks, "player: hit"},
    {61, L::dust, "player: knocked down"},
    {63, L::glow, "player: special gauge half full"},
    {64, L::glow, "player: special gauge full"},
    {81, L::dust, "player: defeat"},
    {700, L::glow, "player: special move"},
    {702, L::dust, "player: dodge"},
    // ch01's own numbers.
    {65, L::sparks, "player ch01: state 122"},
    {69, L::sparks, "player ch01: state 119"},
    // Stage 2's ring comes first, so that the stage plays it while it can
    // and the sparks when both of its own are playing.
    {71, L::ring, "player ch01: state 28 (stage 2's shock ring)", 2},
    {71, L::sparks, "player ch01: state 28"},
    {6601, L::sparks, "player ch01: the item's tip"},
    {6602, L::sparks, "player ch01: state 33"},
    {6701, L::sparks, "player ch01: throw"},
    // What ch01 throws (projectile 639) glows in flight and bursts where it
    // lands; it may fly for ten seconds, so several can be in the air. The
    // stage-9 tank's pilot plays the same burst when hurt.
    {6702, L::glow, "player ch01: the thrown item's flight", -1, kThrowsAtOnce},
    {6703, L::burst, "player ch01: the thrown item's blast; stage-9 pilot: hurt", -1,
     kThrowsAtOnce},
    {7201, L::sparks, "player ch01: state 106"},
    // ch02's own numbers.
    {73, L::sparks, "player ch02: state 28"},
    {74, L::sparks, "player ch02: state 106"},
    {75, L::sparks, "player ch02: state 33"},
    {80, L::sparks, "player ch02: state 122"},
    {7601, L::sparks, "player ch02: the pan's tip"},
    {7602, L::sparks, "player ch02: state 119"},
    {7901, L::sparks, "player ch02: throw"},
    {7902, L::sparks, "player ch02: state 118"},
    // Partners.
    {44, L::burst, "partners: the chosen partner joins at the start"},
    // The home stage's four residents each wear one at once.
    {196, L::marker, "partners: talk marker", -1, 5},
    {47, L::glow, "followers: recharge"},
    {206, L::glow, "followers: charge"},
    {706, L::glow, "residents: marker"},
    {707, L::sparks, "followers: hit"},
    {708, L::sparks, "followers ch15: bite"},
    // Objects, items and the stage world.
    {46, L::sparks, "wood box and upgrade items: broken"},
    {501, L::dust, "wood box: landing"},
    {532, L::glow, "button: marker"},
    {525, L::glow, "interactive objects: the grab prompt"},
    {526, L::glow, "interactive objects: the use prompt (third button)"},
    {534, L::glow, "interactive objects: the use prompt (first button)"},
    // A felled enemy's power stars lie in a spray, a run through it takes
    // several within one burst.
    {68, L::sparks, "items: picked up", -1, kThrowsAtOnce},
    {703, L::glow, "player: healed (a cake eaten, a healer's touch)"},
    {3301, L::glow, "cakes: rising before they are eaten"},
    {40501, L::glow, "cake machine: chosen", cakeStage},
    {40502, L::glow, "berry cake machine: chosen", berryCakeStage},
    // Stage 11's yard: the puffing ambient emitter, and the props' drop that
    // its lever brings down.
    {302, L::dust, "fire hydrant: the spout", 8},
    // Stage 8's countdown bomb, defused by its enemy's fall; the marker
    // over that enemy is the button's (532).
    {406, L::burst, "countdown bomb: defused", 8},
    // Stage 7's breakable wall breaking, and stage 11's debris crate
    // landing.
    {710, L::dust, "breakable wall: broken", 7},
    {390, L::burst, "breakable wall: broken (the stage's first)", 7},
    {329, L::dust, "falling debris: landed", 11},
    // The turret's shot that stage 11's beam posts make it fire, looping in
    // flight (one a second at most, each flying a few seconds).
    {397, L::glow, "turret: the beam posts' shot in flight", 11, 6},
    // The event gimmicks: stage 7's vent, stage 11's stream, stage 13's
    // beacon.
    {396, L::burst, "pulsing gimmick: a burst", 7},
    {33102, L::dust, "push zone: the stream", 11},
    {533, L::glow, "turnable effect: the beacon", 13},
    // Stage 4's tub bomb bursting, and its cannon: where the shell lands,
    // the smoke while it cools, the shell's flight, the shot and its end.
    {418, L::burst, "tub bomb: blast", 4},
    {541, L::glow, "cannon: where its shell lands", 4},
    {424, L::dust, "cannon: smoke while it cools", 4},
    {519, L::glow, "cannon: the shell in flight", 4, 4},
    {522, L::sparks, "cannon: the shot", 4, 4},
    {411, L::burst, "cannon: the shell's end", 4, 4},
    {404, L::dust, "ambient emitters: a puff", 11},
    {316, L::glow, "props: the flash", 11},
    {321, L::burst, "props: the burst", 11},
    {322, L::dust, "props: the burst's dust; the mortar's bomb where it comes down", 11},
    // Where a mortar stands, its bomb's blast on the spot its marker showed.
    {322, L::burst, "mortar: its bomb where it comes down", 10},
    {322, L::burst, "mortar: its bomb where it comes down", 14},
    // The player's appearance and every resident the progress takes out of
    // the home stage play it at once.
    {59, L::burst, "stage world: an actor taken out, the player appears", -1, 6},
    // Small enemies.
    // Every striking enemy of a cast flashes at once: up to six on a stage.
    {178, L::sparks, "enemies: attack", -1, 7},
    {192, L::sparks, "enemies: kind 14's shot from its cover"},
    {214, L::glow, "enemies: disarmed"},
    {215, L::glow, "enemies: slowed"},
    {219, L::sparks, "enemies: hit"},
    {132, L::sparks, "enemies: a shot from the Shoot frame"},
    {709, L::sparks, "enemies: knocked"},
    // What the casts' shooters fire, on the stages they stand in: kind 28's
    // dishes end in 145, its bullets glow (129) and its torpedo trails a
    // glow (140); every shot that bursts ends in 411 (the balloon's bombs
    // on stage 2, kind 28's bullets and torpedo, kind 14's fist, kind 25's
    // pineapple), the fist with 704 too.
    {411, L::burst, "enemies' shots: end (the balloon's bombs)", 2, kEnemyShotsAtOnce},
    {411, L::burst, "enemies' shots: end", 11, kEnemyShotsAtOnce},
    {411, L::burst, "enemies' shots: end", 13, kEnemyShotsAtOnce},
    {411, L::burst, "enemies' shots: end", 14, kEnemyShotsAtOnce},
    {145, L::burst, "kind 28: its dishes' end", 11, kEnemyShotsAtOnce},
    {145, L::burst, "kind 28: its dishes' end", 13, kEnemyShotsAtOnce},
    {145, L::burst, "kind 28: its dishes' end", 14, kEnemyShotsAtOnce},
    {129, L::glow, "kind 28: its bullets' flight", 11, kEnemyShotsAtOnce},
    {129, L::glow, "kind 28: its bullets' flight", 13, kEnemyShotsAtOnce},
    {129, L::glow, "kind 28: its bullets' flight", 14, kEnemyShotsAtOnce},
    {140, L::glow, "kind 28: its torpedo's trail", 11},
    {140, L::glow, "kind 28: its torpedo's trail", 13},
    {140, L::glow, "kind 28: its torpedo's trail", 14},
    {704, L::sparks, "kind 14: its fist's end", 11},
    // Kind 16 blown away and kind 13 flying off from a partner's blow, as a
    // whirl (188); kind 16's burst as it goes (701).
    {188, L::glow, "enemies: kinds 13 and 16 whirling off", 7, 5},
    {701, L::burst, "enemies: kind 16 blown away", 7, 3},
    {188, L::glow, "enemies: kind 13 whirling off", 8, 3},
    {188, L::glow, "enemies: kind 16 whirling off", 10, 3},
    {701, L::burst, "enemies: kind 16 blown away", 10, 3},
    {188, L::glow, "enemies: kind 13 whirling off", 14, 3},
    // The bosses, their parts and what they fire, in their stages only; a
    // boss plays one at each of its parts (wheels, cannons, towers, eyes) and
    // its shots end several at a time.
    {148, L::glow, "stage-3 boss: aura", 3, kPartsAtOnce},
    {11701, L::sparks, "stage-3 boss: hit", 3, kPartsAtOnce},
    {11702, L::burst, "stage-3 boss: final phase", 3, kPartsAtOnce},
    {11703, L::glow, "stage-3 boss: final phase's points", 3, kPartsAtOnce},
    {17501, L::sparks, "stage-3 laser towers: spark", 3, kPartsAtOnce},
    {17600, L::glow, "stage-3 laser towers: charge", 3, kPartsAtOnce},
    {17601, L::glow, "stage-3 laser towers: final charge", 3, kPartsAtOnce},
    {17701, L::beam, "stage-3 laser towers: beam", 3, kPartsAtOnce},
    {17702, L::beam, "stage-3 laser towers: final beam", 3, kPartsAtOnce},
    // The box boss's bombs lie counting down and blast what stands within
    // 35 of them: a spray of sparks four units wide went unseen from the
    // boss camera, so that a bomb seemed to vanish and its harm to come
    // from nowhere.
    {411, L::blast, "stage 3: projectiles' end", 3, kManyAtOnce},
    {126, L::dust, "stage-6 train and cars: running", 6, kPartsAtOnce},
    {418, L::burst, "stage-6 bomb trucks: blast", 6, kPartsAtOnce},
    {11801, L::dust, "stage-6 train: damage smoke", 6, kPartsAtOnce},
    {11802, L::dust, "stage-6 train: heavy damage smoke", 6, kPartsAtOnce},
    {411, L::burst, "stage-6 box cars: cannon shots' end; the cannon's shells' end", 6,
     kManyAtOnce},
    {541, L::glow, "stage-6 cannon: where its shell lands", 6, kPartsAtOnce},
    {424, L::dust, "stage-6 cannon: smoke while it cools", 6, kPartsAtOnce},
    {519, L::glow, "stage 6: the cannon's shell in flight", 6, kManyAtOnce},
    {522, L::sparks, "stage 6: the cannon's shot", 6, kManyAtOnce},
    {133, L::sparks, "stage-9 tank: muzzle flash", 9, kPartsAtOnce},
    {139, L::dust, "stage-9 tank: landing", 9, kPartsAtOnce},
    {11601, L::dust, "stage-9 tank: damage smoke", 9, kPartsAtOnce},
    {11602, L::dust, "stage-9 tank: heavy damage smoke", 9, kPartsAtOnce},
    {129, L::glow, "stage 9: cannonball's flight", 9, kManyAtOnce},
    {135, L::glow, "stage 9: homing shot's flight", 9, kPartsAtOnce},
    {418, L::burst, "stage 9: the tornado bomb's whirl", 9, kPartsAtOnce},
    {411, L::burst, "stage 9: projectiles' end", 9, kManyAtOnce},
    {152, L::glow, "stage 12: bouncing ball's flight", 12, kPartsAtOnce},
    {171, L::dust, "stage-12 saucer: wheels", 12, kPartsAtOnce},
    {199, L::sparks, "stage-12 saucer: bump", 12, kPartsAtOnce},
    {200, L::glow, "stage-12 saucer: dizzy", 12, kPartsAtOnce},
    {411, L::burst, "stage 12: projectiles' end", 12, kManyAtOnce},
    {11901, L::sparks, "stage-12 saucer: hit", 12, kPartsAtOnce},
    {11902, L::sparks, "stage-12 saucer: last hit", 12, kPartsAtOnce},
    {394, L::burst, "stage-15 ship: enemy arrived", 15, kPartsAtOnce},
    {395, L::burst, "stage-15 ship: bomb arrived", 15, kPartsAtOnce},
    {400, L::glow, "stage 15: power shot", 15, kPartsAtOnce},
    {420, L::burst, "stage-15 power unit: down", 15, kPartsAtOnce},
    {1201, L::dust, "stage-15 ship: damage smoke", 15, kPartsAtOnce},
    {1202, L::dust, "stage-15 ship: heavy damage smoke", 15, kPartsAtOnce},
    {40301, L::glow, "stage-15 ship: charge", 15, kPartsAtOnce},
    {40321, L::glow, "stage 15: power shot's flight", 15, kPartsAtOnce},
    {40322, L::glow, "stage 15: power shot's charge", 15, kPartsAtOnce},
    {40323, L::burst, "stage 15: power shot's end", 15, kPartsAtOnce},
    {41901, L::burst, "stage-15 ship: shock ring", 15, kPartsAtOnce},
    {42101, L::glow, "stage-15 ship: pull opens", 15, kPartsAtOnce},
    {42102, L::glow, "stage-15 ship: pull holds", 15, kPartsAtOnce},
    {42103, L::glow, "stage-15 ship: pull closes", 15, kPartsAtOnce},
    {166, L::dust, "stage-16 robot: footstep", 16, kPartsAtOnce},
    {222, L::sparks, "stage-16 robot: hit", 16, kPartsAtOnce},
    {343, L::dust, "stage-16 houses: dust", 16, kPartsAtOnce},
    {344, L::dust, "stage-16 houses: dust", 16, kPartsAtOnce},
    {345, L::dust, "stage-16 houses: dust", 16, kPartsAtOnce},
    {346, L::dust, "stage-16 houses: dust", 16, kPartsAtOnce},
    {347, L::dust, "stage-16 houses: dust", 16, kPartsAtOnce},
    {348, L::dust, "stage-16 houses: dust", 16, kPartsAtOnce},
    {352, L::glow, "stage-16 tower: idle", 16, kPartsAtOnce},
    {353, L::burst, "stage-16 tower: burst", 16, kPartsAtOnce},
    {369, L::dust, "stage-16 tower: burning", 16, kPartsAtOnce},
    {408, L::burst, "stage-16 house 10: falls", 16, kPartsAtOnce},
    {409, L::burst, "stage-16 houses: fall", 16, kPartsAtOnce},
    {16201, L::glow, "stage-16 robot: eye charge", 16, kPartsAtOnce},
    {16203, L::sparks, "stage-16 robot: laser impact", 16, kPartsAtOnce},
    {16401, L::sparks, "stage-16 robot: gun muzzle", 16, kPartsAtOnce},
    {16402, L::glow, "stage-16 robot: flame", 16, kPartsAtOnce},
    {17701, L::glow, "stage-16 robot: eye glow", 16, kPartsAtOnce},
    // The stage-16 water cannon: its muzzles and the splash while it sprays,
    // a spark every twentieth of a second where the spray lands, smoke while
    // it recovers from a hit.
    {52301, L::sparks, "stage-16 water cannon: muzzle", 16, kPartsAtOnce},
    {541, L::glow, "stage-16 water cannon: splash", 16, kPartsAtOnce},
    {411, L::burst, "stage-16 water cannon: spark where the spray lands", 16, kManyAtOnce},
    {424, L::dust, "stage-16 water cannon: recovering", 16, kPartsAtOnce},
};

// The benchmark's second looping effect.
constexpr std::int32_t benchSecondEffect = 1;

// A file written by a writer that only writes to a path, read back.
bool viaFile(const std::string& name, const std::function<bool(const char*)>& write, Bytes& out,
             std::string& error)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("pomel_effects_" + std::to_string(::getpid()) + "_" + name);
    const bool ok = write(path.c_str()) && ReadFileBytes(path, out, error);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (!ok && error.empty()) error = "cannot write " + name;
    return ok;
}

// A link of one item: the particles, from the start, at the owner's matrix.
bool effectLink(const std::string& particleFile, Bytes& out, std::string& error)
{
    SpecEffLink link;
    link.Init();
    AddLinkItem(link, particleFile.c_str(), {0, 0, 0}, 0.0f);
    const bool ok = viaFile(
        particleFile + ".sev", [&](const char* p) { return SaveSev(&link, p); }, out, error);
    link.Release();
    return ok;
}

// The burst: six sparks every twentieth of a second from an emitter that
// lives `seconds`.
bool burst(float seconds, Bytes& out, std::string& error)
{
    ParticleSystem s;
    s.SetDefaults();
    s.particleLife = 0.5f;
    s.perEmission = 6;
    s.savedEmission[0] = s.perEmission;
    s.interval = 0.05f;
    s.speed = 30.0f;
    s.direction = RwV3d{0, 1, 0};
    s.directionVariation = RwV3d{0.6f, 0.2f, 0.6f};
    s.gravity = RwV3d{0, -40.0f, 0};
    s.sizeBlock[0] = s.sizeBlock[1] = 4.0f;
    s.sizeBlock[4] = s.sizeBlock[5] = 1.0f;
    s.emitterLife = seconds;
    _rwMatrixSetIdentity(&s.emitterMatrix);
    static const char texture[] = "spark.png";
    s.textureName = new char[sizeof texture];
    std::memcpy(s.textureName, texture, sizeof texture);
    const bool ok = viaFile(
        "burst.cps", [&](const char* p) { return SaveCps(&s, p); }, out, error);
    s.Release();
    return ok;
}

// The beam: particles leave the owner's origin along its z axis, the way the
// laser's hits run from its muzzle (the beam's line is the muzzle's matrix
// turned a quarter about its x axis), and live long enough to reach
// `beamReach` units. Renewed every frame, a hundred at once (the emitter's
// most) draw one solid magenta bar on the line that hurts, which a person
// sees across the arena against the grass and the sky and never takes for
// the body's red hit flash. The owner's stretch along its y axis leaves the
// bar as it is: drawn along y it fanned out across the arena where nothing
// is hit, while the line that hurts stayed unseen.
bool beam(Bytes& out, std::string& error)
{
    ParticleSystem s;
    s.SetDefaults();
    s.particleLife = 0.25f;
    s.perEmission = 13;
    s.savedEmission[0] = s.perEmission;
    s.interval = kEffectMinInterval;
    s.speed = beamReach / s.particleLife;
    s.direction = RwV3d{0, 0, 1};
    s.emitterSize = RwV3d{0.3f, 0.0f, 0.3f};
    for (int i = 0; i < 3; ++i)
    {
        s.colourBlock[i] = beamStartColour[i];
        s.colourBlock[8 + i] = beamEndColour[i];
    }
    s.colourBlock[3] = s.colourBlock[11] = 255.0f;
    s.sizeBlock[0] = s.sizeBlock[1] = 8.0f;
    s.sizeBlock[4] = s.sizeBlock[5] = 6.0f;
    // Its player makes it loop while the beam fires.
    s.emitterLife = 1.0f;
    _rwMatrixSetIdentity(&s.emitterMatrix);
    static const char texture[] = "circle.png";
    s.textureName = new char[sizeof texture];
    std::memcpy(s.textureName, texture, sizeof texture);
    const bool ok = viaFile(
        "beam.cps", [&](const char* p) { return SaveCps(&s, p); }, out, error);
    s.Release();
    return ok;
}

// The other looks, in game units (a character stands about 30 high).
const ParticlePlume sparksLook = {"sparks.cps",  0.4f, 0.04f,      40.0f, 0.8f,
                                  -60.0f,        3.0f, 0.5f,       5,     {255, 240, 160},
                                  {255, 90, 20}, 0.2f, "spark.png"};
const ParticlePlume dustLook = {
    "dust.cps", 0.6f, 0.05f,           12.0f,           1.0f,  4.0f,        4.0f,
    10.0f,      4,    {200, 190, 170}, {140, 130, 120}, 0.25f, "circle.png"};
const ParticlePlume glowLook = {"glow.cps",     0.8f, 0.1f,        6.0f, 0.3f,
                                0.0f,           6.0f, 2.0f,        2,    {255, 255, 200},
                                {255, 200, 80}, 1.0f, "circle.png"};

// The blast: a ball of fire that swells as it spreads, out to about the 35
// units a bomb's blast reaches, and is gone within a second.
const ParticlePlume blastLook = {"blast.cps",
                                 0.5f,
                                 0.03f,
                                 70.0f,
                                 1.6f,
                                 -20.0f,
                                 10.0f,
                                 22.0f,
                                 10,
                                 {blastStartColour[0], blastStartColour[1], blastStartColour[2]},
                                 {blastEndColour[0], blastEndColour[1], blastEndColour[2]},
                                 0.2f,
                                 "circle.png"};

// The marker: glowing motes that rise from the owner's feet, slowing, and
// swell to hang over a standing figure's head. The effect plays at its
// owner's matrix as it is, so the height is the motes' own climb.
const ParticlePlume markerLook = {"marker.cps",    1.0f, 0.03f,       70.0f, 0.04f,
                                  -70.0f,          4.0f, 12.0f,       2,     {255, 255, 215},
                                  {255, 225, 100}, 1.0f, "circle.png"};

bool plume(const ParticlePlume& look, Bytes& out, std::string& error)
{
    return viaFile(
        look.name,
        [&](const char* p) { return WriteParticlePlume(std::filesystem::path(p), look); }, out,
        error);
}

bool addLook(const std::string& link, const std::string& particles, const Bytes& cps,
             std::vector<PackNamedFile>& files, std::string& error)
{
    Bytes sev;
    if (!effectLink(particles, sev, error)) return false;
    files.push_back({"SpecEff\\" + link, std::move(sev)});
    files.push_back({"SpecEff\\" + particles, cps});
    return true;
}

} // namespace

std::span<const StageEffect> StageEffects()
{
    return effects;
}

bool AddStageEffectFiles(bool bench, std::vector<PackNamedFile>& files, std::string& error)
{
    // The burst keeps the names it has always had; the benchmark's two
    // endless emitters are effects 0 and 1.
    Bytes cps;
    if (!burst(bench ? 1000.0f : 0.3f, cps, error) ||
        !addLook("fx000.sev", "p000.cps", cps, files, error))
        return false;
    if (bench && !addLook("fx001.sev", "p001.cps", cps, files, error)) return false;
    const struct
    {
        EffectLook look;
        const ParticlePlume* plume;
        const char* link;
    } looks[] = {{L::sparks, &sparksLook, "fx_sparks.sev"},
                 {L::dust, &dustLook, "fx_dust.sev"},
                 {L::glow, &glowLook, "fx_glow.sev"},
                 {L::marker, &markerLook, "fx_marker.sev"},
                 {L::blast, &blastLook, "fx_blast.sev"}};
    for (const auto& l : looks)
        if (!plume(*l.plume, cps, error) || !addLook(l.link, l.plume->name, cps, files, error))
            return false;
    if (!beam(cps, error) || !addLook("fx_beam.sev", "beam.cps", cps, files, error)) return false;
    if (!AddModelEffectFiles(files, error)) return false;

    std::vector<SpecEffTableEntry> table;
    for (const StageEffect& e : effects)
    {
        std::string link = "SpecEff\\fx000.sev";
        for (const auto& l : looks)
            if (l.look == e.look) link = std::string("SpecEff\\") + l.link;
        if (e.look == L::ring) link = std::string("SpecEff\\") + ringEffectLink;
        if (e.look == L::beam) link = "SpecEff\\fx_beam.sev";
        table.push_back({{e.stage}, link, e.number, e.maximum});
    }
    if (bench) table.push_back({{-1}, "SpecEff\\fx001.sev", benchSecondEffect, 3});
    // The table's link lines lose their last character, the CR of their
    // CR LF ending, so the table is written with CR LF throughout.
    const std::string text = FormatSpecEffTable(table);
    files.push_back({"SpecEff\\s01.txt", Bytes(text.begin(), text.end())});
    return true;
}

} // namespace databuilder
