#include "tools/databuilder/stageeffects.h"

#include "engine/core/rwmatrix.h"
#include "src/effects/ParticleSystem.h"
#include "src/effects/SpecEffLink.h"
#include "src/effects/SpecEffMan.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/specialeffects.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace databuilder
{

namespace
{

using L = EffectLook;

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
    {71, L::sparks, "player ch01: state 28"},
    {6601, L::sparks, "player ch01: the item's tip"},
    {6602, L::sparks, "player ch01: state 33"},
    {6701, L::sparks, "player ch01: throw"},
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
    {196, L::glow, "partners: talk marker"},
    {206, L::glow, "followers: charge"},
    {706, L::glow, "residents: marker"},
    {707, L::sparks, "followers: hit"},
    // Objects, items and the stage world.
    {46, L::sparks, "wood box and upgrade items: broken"},
    {501, L::dust, "wood box: landing"},
    {532, L::glow, "button: marker"},
    {525, L::glow, "interactive objects: the grab prompt"},
    {526, L::glow, "interactive objects: the use prompt (third button)"},
    {534, L::glow, "interactive objects: the use prompt (first button)"},
    {68, L::sparks, "items: picked up"},
    {59, L::burst, "stage world: an actor taken out"},
    // Small enemies.
    {178, L::sparks, "enemies: attack"},
    {214, L::glow, "enemies: disarmed"},
    {215, L::glow, "enemies: slowed"},
    {219, L::sparks, "enemies: hit"},
    {709, L::sparks, "enemies: knocked"},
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
    RwMatrix at;
    _rwMatrixSetIdentity(&at);
    SpecEffLinkItem item;
    item.linkType = 0;
    item.offset = &at;
    std::snprintf(item.effectName, sizeof(item.effectName), "%s", particleFile.c_str());
    item.startTime = 0.0f;
    link.AddItem(item);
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
                 {L::glow, &glowLook, "fx_glow.sev"}};
    for (const auto& l : looks)
        if (!plume(*l.plume, cps, error) || !addLook(l.link, l.plume->name, cps, files, error))
            return false;

    std::vector<SpecEffTableEntry> table;
    for (const StageEffect& e : effects)
    {
        std::string link = "SpecEff\\fx000.sev";
        for (const auto& l : looks)
            if (l.look == e.look) link = std::string("SpecEff\\") + l.link;
        table.push_back({{-1}, link, e.number, 3});
    }
    if (bench) table.push_back({{-1}, "SpecEff\\fx001.sev", benchSecondEffect, 3});
    // The table's link lines lose their last character, the CR of their
    // CR LF ending, so the table is written with CR LF throughout.
    const std::string text = FormatSpecEffTable(table);
    files.push_back({"SpecEff\\s01.txt", Bytes(text.begin(), text.end())});
    return true;
}

} // namespace databuilder
