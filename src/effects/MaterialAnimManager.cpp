/*
 * Plays colour animations on clumps by overriding the render callback of their atomics. Load
 * parses the listed files into key frames, and Start takes a player and hooks the clump's atomics.
 * UpdateAll then advances the players and stores each sampled colour in a table shared by the
 * whole program. At draw time the callback looks its atomic up in that table, puts the colour into
 * the materials and calls the callback that was there before. A clump has to stay alive until its
 * player is detached by Stop, its stop time or Release, because detaching walks the clump's
 * atomics to unhook them.
 */
#include "src/effects/MaterialAnimManager.h"

#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/debugout.h"
#include "src/common/numparse.h"
#include "src/effects/effecttext.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// One animated atomic: the render callback it had before it was animated
// (each atomic keeps its own, so that a detach gives back exactly what was
// there) and the colour it draws with.
struct AnimatedAtomic
{
    // Null marks a free entry; attachAtomic searches for that and detachAtomic resets to it.
    RwAtomic* atomic = nullptr;
    RwAtomicCallBackRender previous = nullptr;
    RwColorRGBA colour{0, 0, 0, 0};
    bool hasColour = false; // nothing sampled yet: it draws as it is
};

// One table for all managers. Entries are found by atomic address, so an entry left behind by a
// destroyed atomic would match a new atomic at the same address.
AnimatedAtomic animated[kMaterialAnimMaxAtomics];

AnimatedAtomic* findAnimated(const RwAtomic* atomic)
{
    // Free entries hold null, so without this test a null atomic would match the first free one.
    if (atomic == nullptr) return nullptr;
    for (AnimatedAtomic& a : animated)
        if (a.atomic == atomic) return &a;
    return nullptr;
}

// The materials of one geometry with the colours they had before a draw; the
// draw puts each one's own colour back.
constexpr std::size_t kInlineMaterials = 16;

// The installed override. It changes the materials only for the duration of one draw, because
// RenderWare materials can be shared with atomics that are not animated.
RwAtomic* drawInColour(RwAtomic* atomic)
{
    const AnimatedAtomic* entry = findAnimated(atomic);
    // Reached when the override runs for an atomic without an entry, for instance when a later
    // hook saved it and still calls it after the detach.
    if (entry == nullptr) return RwAtomicDefaultRenderCallback(atomic);
    RwAtomicCallBackRender draw =
        entry->previous != nullptr ? entry->previous : RwAtomicDefaultRenderCallback;
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (!entry->hasColour || geometry == nullptr) return draw(atomic);

    RwMaterialList& list = geometry->matList;
    // A missing array or a negative count is taken as no materials; the atomic is then drawn with
    // only the geometry flag changed.
    const std::size_t count =
        list.materials != nullptr && list.numMaterials > 0 ? std::size_t(list.numMaterials) : 0;
    RwColorRGBA inlineSaved[kInlineMaterials];
    std::vector<RwColorRGBA> heapSaved;
    RwColorRGBA* saved = inlineSaved;
    // Up to 16 colours fit on the stack, so usual draws allocate nothing; a geometry with 17
    // materials takes the vector.
    if (count > kInlineMaterials)
    {
        heapSaved.resize(count);
        saved = heapSaved.data();
    }
    // Without the modulate flag the renderer ignores material colours and the override would not
    // show. The whole old flag word is kept, so a geometry that already had the flag still has it
    // afterwards.
    const RwUInt32 flags = geometry->flags;
    geometry->flags = flags | rwGEOMETRYMODULATEMATERIALCOLOR;
    for (std::size_t i = 0; i < count; ++i)
        if (RwMaterial* m = list.materials[i])
        {
            saved[i] = m->color;
            m->color = entry->colour;
        }
    RwAtomic* result = draw(atomic);
    geometry->flags = flags;
    for (std::size_t i = 0; i < count; ++i)
        if (RwMaterial* m = list.materials[i]) m->color = saved[i];
    return result;
}

// Attaching: the atomic keeps its own callback in its entry and draws through
// the colour override. With every entry taken the atomic is left as it is.
RwAtomic* attachAtomic(RwAtomic* atomic, void*)
{
    // A second attach would save drawInColour as the previous callback, and the draw would then
    // call itself without end. Returning the atomic rather than null keeps RwClumpForAllAtomics
    // going to the next one.
    if (RwAtomicGetGeometry(atomic) == nullptr || findAnimated(atomic) != nullptr) return atomic;
    AnimatedAtomic* free = nullptr;
    for (AnimatedAtomic& a : animated)
        if (a.atomic == nullptr)
        {
            free = &a;
            break;
        }
    // A clump of 52 atomics on an empty table gets 50 animated and the last two keep drawing as
    // before. The player runs all the same.
    if (free == nullptr)
    {
        DebugPrintf("Too many animated atomics (%d), colour animation refused\n",
                    kMaterialAnimMaxAtomics);
        return atomic;
    }
    *free = AnimatedAtomic{atomic, RwAtomicGetRenderCallBack(atomic), {0, 0, 0, 0}, false};
    RwAtomicSetRenderCallBack(atomic, drawInColour);
    return atomic;
}

// Detaching gives the atomic back the callback it had, unless something else
// replaced the override since (that one stays).
RwAtomic* detachAtomic(RwAtomic* atomic, void*)
{
    AnimatedAtomic* entry = findAnimated(atomic);
    // Atomics that were refused at attach, or added to the clump later, have no entry and keep
    // their callback.
    if (entry == nullptr) return atomic;
    if (RwAtomicGetRenderCallBack(atomic) == drawInColour)
        RwAtomicSetRenderCallBack(atomic, entry->previous);
    *entry = AnimatedAtomic{};
    return atomic;
}

// Passed to RwClumpForAllAtomics with the player's colour as data. The colour is copied into the
// entry, so drawing does not depend on the player; the first call is what switches the override
// on.
RwAtomic* setAtomicColour(RwAtomic* atomic, void* data)
{
    if (AnimatedAtomic* entry = findAnimated(atomic))
    {
        entry->colour = *static_cast<const RwColorRGBA*>(data);
        entry->hasColour = true;
    }
    return atomic;
}

// A "KeyFrame" line after its key: the frame, then four label-and-value pairs
// (red, green, blue, alpha). Numbers end at a blank, tab or line feed; each
// label runs up to its colon.
bool parseKeyFrame(std::string_view rest, MaterialAnimKey& key)
{
    // Example: " 30 R: 255 G: 128 B: 0 A: 64" gives frame 30, then each label is cut off up to its
    // colon and the number after it read. Label names are not checked, so the order of the values
    // alone decides the channel.
    constexpr std::string_view blanks = " \t\n";
    auto nextNumber = [&](std::int32_t& value)
    {
        const std::size_t start = rest.find_first_not_of(blanks);
        if (start == std::string_view::npos) return false;
        // find_first_of answers npos when the number ends the line; min turns that into the line's
        // end.
        const std::size_t end = std::min(rest.find_first_of(blanks, start), rest.size());
        const std::string token(rest.substr(start, end - start));
        value = ParseIntC(token.c_str());
        // Drops the separator along with the number, but never more than what is left.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        return true;
    };
    auto skipLabel = [&]()
    {
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
        return true;
    };
    std::int32_t frame = 0, channel[4] = {};
    if (!nextNumber(frame)) return false;
    for (std::int32_t& c : channel)
        if (!skipLabel() || !nextNumber(c)) return false;
    // Narrowed without a range check: a channel of 256 becomes 0.
    key.frame = static_cast<std::int16_t>(frame);
    key.colour = {static_cast<RwUInt8>(channel[0]), static_cast<RwUInt8>(channel[1]),
                  static_cast<RwUInt8>(channel[2]), static_cast<RwUInt8>(channel[3])};
    return true;
}

// Casting a double outside the int range is undefined in C++, so large times are pinned to the
// limits first.
std::int32_t clampToInt(double value)
{
    // Only NaN differs from itself; it counts as frame 0.
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<std::int32_t>(value);
}

// The result is cut, not rounded: halfway from 0 to 255 is 127.5 and gives 127. The clamp matters
// when share lies outside 0 to 1, which SampleMaterialAnim produces for frames before the first
// key.
RwUInt8 mix(RwUInt8 from, RwUInt8 to, double share)
{
    const double v = from + (static_cast<double>(to) - from) * share;
    return static_cast<RwUInt8>(std::clamp(v, 0.0, 255.0));
}

} // namespace

void ForEachMaterialAnimLine(const char* text, std::size_t size,
                             void (*handler)(std::string_view line, void* data), void* data)
{
    std::size_t at = 0;
    while (at < size)
    {
        // As a text-mode line read: up to the line feed, at most the line
        // length, a carriage return before the line feed dropped.
        std::size_t end = at;
        // A line of 300 characters arrives as pieces of 255 and 45. With exactly 255 characters
        // the line feed is still taken below in the same round, so no empty line follows.
        while (end < size && end - at < kMaterialAnimLineLength && text[end] != '\n')
            ++end;
        std::string_view line(text + at, end - at);
        if (end < size && text[end] == '\n')
        {
            ++end;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        // The readers take a line as a C string: it ends at a 0 byte.
        const std::size_t nul = line.find('\0');
        if (nul != std::string_view::npos) line = line.substr(0, nul);
        // The line is a view into the caller's text without a terminator; a handler that wants to
        // keep it must copy it.
        handler(line, data);
        at = end;
    }
}

std::vector<std::string> ParseMaterialAnimList(const char* text, std::size_t size)
{
    std::vector<std::string> names;
    // The handler is a plain function pointer, so the lambda cannot capture and the result travels
    // through data.
    ForEachMaterialAnimLine(
        text, size,
        [](std::string_view line, void* data)
        {
            if (!line.empty()) static_cast<std::vector<std::string>*>(data)->emplace_back(line);
        },
        &names);
    return names;
}

MaterialAnim ParseMaterialAnim(const char* text, std::size_t size)
{
    // Faults are only noted while reading, so that each message comes once per file and not once
    // per line.
    struct State
    {
        MaterialAnim animation;
        bool tooMany = false;
        bool shortLine = false;
    } state;
    ForEachMaterialAnimLine(
        text, size,
        [](std::string_view line, void* data)
        {
            State& s = *static_cast<State*>(data);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return;
            // "Selfloop" is accepted and changes nothing; so is anything else.
            if (line.substr(0, colon) != "KeyFrame") return;
            MaterialAnimKey key;
            if (!parseKeyFrame(line.substr(colon + 1), key))
            {
                s.shortLine = true;
                return;
            }
            // Tested before the key is stored, so a dropped key does not raise maxFrame either.
            if (s.animation.keys.size() >= kMaterialAnimMaxKeys)
            {
                s.tooMany = true;
                return;
            }
            s.animation.keys.push_back(key);
            s.animation.maxFrame = std::max(s.animation.maxFrame, key.frame);
        },
        &state);
    if (state.shortLine) DebugPrintf("colour animation: a key frame line lacks its numbers\n");
    if (state.tooMany)
        DebugPrintf("colour animation: more than %zu key frames, the rest dropped\n",
                    kMaterialAnimMaxKeys);
    // The result is a member of a local, which return would copy without the explicit move.
    return std::move(state.animation);
}

std::string WriteMaterialAnimList(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += n + "\r\n";
    return out;
}

std::string WriteMaterialAnim(const MaterialAnim& animation)
{
    std::string out;
    // The longest line, with frame -32768 and four channels of 255, takes 46 characters, so
    // nothing is cut.
    char line[96];
    for (const MaterialAnimKey& k : animation.keys)
    {
        std::snprintf(line, sizeof line, "KeyFrame: %d R: %u G: %u B: %u A: %u\r\n", k.frame,
                      k.colour.red, k.colour.green, k.colour.blue, k.colour.alpha);
        out += line;
    }
    return out;
}

// Example: keys at frames 0 and 60, looping, t = 1.5 s: frame 90 % 60 = 30, halfway between the
// two. At t = 1.0 s the remainder is 0 and the first key's colour returns.
RwInt32 SampleMaterialAnim(const MaterialAnim& animation, RwReal t, bool loop, RwColorRGBA& colour)
{
    const std::vector<MaterialAnimKey>& keys = animation.keys;
    if (keys.size() < 2) return 0;
    std::int32_t f = clampToInt(std::trunc(static_cast<double>(t) * 60.0));
    // Every key at frame 0 leaves nothing to loop over: the animation stands
    // at frame 0.
    if (loop)
        f = animation.maxFrame > 0 ? f % animation.maxFrame : 0;
    else
        f = std::min<std::int32_t>(f, animation.maxFrame);
    // Frame 0 takes the first key whatever frame that key carries.
    if (f == 0)
    {
        colour = keys.front().colour;
        return 1;
    }
    for (std::size_t i = 1; i < keys.size(); ++i)
    {
        const MaterialAnimKey& k = keys[i];
        // Picks the first key from the second on that reaches f. With keys at 0 and 20 and f = 5,
        // share is 0.25 and a red going from 0 to 200 gives 50.
        if (k.frame < f) continue;
        const MaterialAnimKey& p = keys[i - 1];
        // Two keys at one frame: the later one's colour.
        const double share =
            k.frame == p.frame ? 1.0 : (static_cast<double>(f) - p.frame) / (k.frame - p.frame);
        colour = {
            mix(p.colour.red, k.colour.red, share), mix(p.colour.green, k.colour.green, share),
            mix(p.colour.blue, k.colour.blue, share), mix(p.colour.alpha, k.colour.alpha, share)};
        return 1;
    }
    // Happens with keys out of order, such as frames 60 and 30 at f = 45: the second key lies
    // before f and no other follows.
    return 0;
}

int CountAnimatedAtomics()
{
    int n = 0;
    for (const AnimatedAtomic& a : animated)
        if (a.atomic != nullptr) ++n;
    return n;
}

bool IsAtomicAnimated(const RwAtomic* atomic)
{
    return findAnimated(atomic) != nullptr;
}

namespace effects
{

MaterialAnimManager::~MaterialAnimManager()
{
    Release();
}

void MaterialAnimManager::Load()
{
    // Running players point into the old animations, so they are detached before the list is
    // replaced.
    Release();
    std::string list;
    if (!effecttext::ReadWholeFile(kMaterialAnimList, list)) return;
    for (const std::string& name : ParseMaterialAnimList(list.data(), list.size()))
    {
        std::string text;
        const std::string path = kMaterialAnimFolder + name;
        MaterialAnim animation;
        if (effecttext::ReadWholeFile(path.c_str(), text))
            animation = ParseMaterialAnim(text.data(), text.size());
        else
            DebugPrintf("colour animation \"%s\" cannot be read\n", path.c_str());
        animation.name = name;
        animations_.push_back(std::move(animation));
    }
}

MaterialAnimPlayer* MaterialAnimManager::FindPlayer(const RwClump* clump) const
{
    if (clump == nullptr) return nullptr;
    for (const auto& p : players_)
        if (p->clump == clump) return p.get();
    return nullptr;
}

// The player returned is not yet marked as taken and may hold old values; Start has to fill it at
// once. Players are held by pointer, so those already handed out stay where they are when the
// vector grows.
MaterialAnimPlayer* MaterialAnimManager::takeFreePlayer()
{
    if (players_.empty())
    {
        for (int i = 0; i < 50; ++i)
            players_.push_back(std::make_unique<MaterialAnimPlayer>());
        return players_.back().get();
    }
    for (const auto& p : players_)
        if (p->active == 0) return p.get();
    for (int i = 0; i < 10; ++i)
        players_.push_back(std::make_unique<MaterialAnimPlayer>());
    return players_.back().get();
}

MaterialAnimPlayer* MaterialAnimManager::Start(RwClump* clump, RwUInt16 index, RwUInt8 loop,
                                               RwReal stopTime)
{
    // A clump has at most one player. To change its animation it must be stopped first; a second
    // Start answers null and leaves the running one alone.
    if (clump == nullptr || FindPlayer(clump) != nullptr || index >= animations_.size())
        return nullptr;
    MaterialAnimPlayer* player = takeFreePlayer();
    player->time = 0;
    player->paused = 0;
    player->stopTime = stopTime;
    player->active = 1;
    player->loop = loop;
    player->changed = 0;
    // The atomics keep their own colours until the next UpdateAll samples the first one.
    RwClumpForAllAtomics(clump, attachAtomic, nullptr);
    player->clump = clump;
    // Appending to a deque does not move its elements, so this pointer survives a later
    // AddAnimation.
    player->animation = &animations_[index];
    return player;
}

void MaterialAnimManager::detach(MaterialAnimPlayer& player)
{
    player.time = 0;
    player.stopTime = 0;
    player.active = 0;
    player.paused = 0;
    // Must run while clump is still set; the pointer is cleared afterwards, which also hides the
    // player from FindPlayer.
    if (player.clump != nullptr) RwClumpForAllAtomics(player.clump, detachAtomic, nullptr);
    player.clump = nullptr;
}

void MaterialAnimManager::Stop(RwClump* clump)
{
    if (clump == nullptr) return;
    for (const auto& p : players_)
        if (p->clump == clump) detach(*p);
}

void MaterialAnimManager::StopAll()
{
    for (const auto& p : players_)
        if (p->clump != nullptr) detach(*p);
}

void MaterialAnimManager::Pause(MaterialAnimPlayer* player, bool paused)
{
    // Pausing holds the time only. The entries keep their last colour, so the clump goes on
    // drawing in it.
    if (player != nullptr) player->paused = paused ? 1 : 0;
}

void MaterialAnimManager::update(MaterialAnimPlayer& player, RwReal dt)
{
    player.time += dt;
    // Checked before sampling, so the step that passes the limit already gives the atomics their
    // callbacks back. A time equal to the limit still plays.
    if (player.stopTime != 0 && player.time > player.stopTime)
    {
        detach(player);
        return;
    }
    if (player.animation == nullptr) return;
    player.changed = static_cast<RwUInt8>(
        SampleMaterialAnim(*player.animation, player.time, player.loop != 0, player.colour));
    // Without a sample the atomics keep the colour of the last successful one.
    if (player.changed == 1) RwClumpForAllAtomics(player.clump, setAtomicColour, &player.colour);
}

void MaterialAnimManager::UpdateAll(RwReal dt)
{
    // Detaching in update frees the player for reuse but does not remove it from the vector, so
    // this loop stays valid.
    for (const auto& p : players_)
        if (p->active != 0 && p->clump != nullptr && p->paused == 0) update(*p, dt);
}

void MaterialAnimManager::Release()
{
    // Has to come first: once the players are gone, nothing knows which clumps to unhook.
    StopAll();
    players_.clear();
    animations_.clear();
}

} // namespace effects
