/*
 * Turns stage 1's pack into a later stage's pack. A list of reads starts as stage 1's manifest and
 * is edited by name, and its order is the order in which StageReadStream appends the objects, so
 * an insertion or removal shifts whatever follows it. StagePackFromStageOne joins that stream with
 * stage 1's dictionaries, its renamed shared files and the stage's own data, and AddStagePacks
 * does so for characters 1 and 2. The clip tables and the boss stages' reads and event script are
 * made here too. A build step that fails returns false and leaves the reason in the error string.
 */
#include "tools/databuilder/stagekit.h"

#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagemissions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace databuilder
{

namespace
{

bool named(const StageRead& read, const char* name)
{
    return std::strcmp(read.entry.name, name) == 0;
}

// Stage 1's dictionaries for a character: they hold every texture the
// shared models and the screens name. Plain bytes, kept once made.
struct Dictionaries
{
    Bytes common;
    std::array<Bytes, kPackLanguageCount> languages;
};

const Dictionaries* stageOneDictionaries(int character, std::string& error)
{
    // Slot 1 serves character 2 and slot 0 any other number. The slots last until the program
    // ends, so the returned pointer stays good; a failed attempt leaves its slot empty and the
    // next call tries again.
    static std::array<std::optional<Dictionaries>, 2> kept;
    std::optional<Dictionaries>& slot = kept[character == 2 ? 1 : 0];
    if (slot) return &*slot;
    std::vector<PackContents> packs;
    if (!AddStageOnePacks(packs, error)) return nullptr;
    for (const PackContents& p : packs)
        if (p.key == StageOnePackKey(character))
            slot = Dictionaries{p.commonDictionary, p.languageDictionaries};
    if (!slot) error = "stage 1 has no pack for the character";
    return slot ? &*slot : nullptr;
}

// The search resumes behind the text just put in, so it ends even when the replacement contains
// the pattern, as for stage 1, where "mis01.txt" becomes "mis01.txt". The pattern must not be
// empty.
void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Pads with a zero, so 5 gives "05"; a number from 100 up would come out longer than two digits.
std::string twoDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

} // namespace

// The entry keeps the name's pointer and not its text, so the name must outlive the read; string
// literals do.
StageRead OwnModel(const char* name, RwClump* (*model)())
{
    // The object only marks the read as real; the maker makes it.
    return {{name, StreamKind::clump, StreamObject::shoe, false}, model};
}

StageRead OwnClips(const char* name)
{
    // With neither maker set, StageReadStream has ManifestObjectStream produce the bytes from the
    // entry alone.
    return {{name, StreamKind::animation, StreamObject::figureWalk, false}, nullptr};
}

StageRead OwnAnimation(const char* name, RwAnimation* (*animation)())
{
    // The null is the model's maker. StageReadStream tests the animation's maker before it looks
    // at the entry's object, so the figure walk named here is not what gets written.
    return {{name, StreamKind::animation, StreamObject::figureWalk, false}, nullptr, animation};
}

StageRead FigureRead(const char* name)
{
    return {{name, StreamKind::clump, StreamObject::enemyFigure, false}, nullptr};
}

std::vector<StageRead> StageOneReads(int character)
{
    std::vector<StageRead> reads;
    for (const StreamEntry& e : StageOneManifest(character))
        reads.push_back({e, nullptr});
    return reads;
}

bool RemoveRead(std::vector<StageRead>& reads, const char* name)
{
    // Only the first read of the name is found and taken out; a name read twice needs a second
    // call.
    const auto at = std::find_if(reads.begin(), reads.end(),
                                 [&](const StageRead& r) { return named(r, name); });
    if (at == reads.end()) return false;
    reads.erase(at);
    return true;
}

bool InsertReadsBefore(std::vector<StageRead>& reads, const char* name,
                       const std::vector<StageRead>& inserted)
{
    const auto at = std::find_if(reads.begin(), reads.end(),
                                 [&](const StageRead& r) { return named(r, name); });
    if (at == reads.end()) return false;
    // The inserted reads keep their own order. They must not be the same vector as the list they
    // go into, and pointers from FindRead no longer hold afterwards.
    reads.insert(at, inserted.begin(), inserted.end());
    return true;
}

// The pointer leads into the vector itself, so it must be used before reads are next inserted or
// removed.
StageRead* FindRead(std::vector<StageRead>& reads, const char* name)
{
    for (StageRead& r : reads)
        if (named(r, name)) return &r;
    return nullptr;
}

std::vector<StageRead> BossStageReads(int character, const char* keptModel, std::uint32_t colour,
                                      const std::vector<StageRead>& boss)
{
    std::vector<StageRead> reads = StageOneReads(character);
    if (StageRead* kept = keptModel != nullptr ? FindRead(reads, keptModel) : nullptr)
    {
        // Reads from StageOneReads carry no maker, so changing the entry is enough to change what
        // the stream holds. This is done before the removals below, which would move the read.
        kept->entry.object = StreamObject::pickupItem;
        kept->entry.colour = colour;
    }
    RemoveRead(reads, "models\\object\\en01\\en01.dff");
    RemoveRead(reads, "models\\object\\en01\\en01.anm");
    RemoveRead(reads, "models\\object\\inter\\WoodBox\\int11.dff");
    std::erase_if(reads, [](StageRead& r) { return !AsLaterStageRead(r.entry); });
    // No partner comes along into a boss stage: the followers' preload only
    // steps over its reads.
    for (StageRead& r : reads)
        if (IsFollowerPreloadRead(r.entry.name)) r.entry.object = StreamObject::placeholder;
    // The boss's reads go in last, so neither the filter nor the followers' pass above touches
    // them.
    InsertReadsBefore(reads, "models\\camera\\camera.dff", boss);
    return reads;
}

std::vector<StreamEntry> ReadEntries(const std::vector<StageRead>& reads)
{
    std::vector<StreamEntry> entries;
    for (const StageRead& r : reads)
        entries.push_back(r.entry);
    return entries;
}

// Each read takes the first source that fits: the stage's world, its animation maker, its model
// maker, or else the manifest's object. Bytes are appended to what the stream already holds, and
// after a failure those of the earlier reads remain in it. An empty result from a maker's writer
// counts as a failure.
bool StageReadStream(const std::vector<StageRead>& reads, Bytes& stream, std::string& error,
                     const StageWorlds& worlds)
{
    if (SharedEngine(error) == nullptr) return false;
    int worldReads = 0;
    for (const StageRead& r : reads)
    {
        if (worlds && r.entry.kind == StreamKind::world)
        {
            // The first world read is the seen world, the next its collision.
            const Bytes bytes = worlds(worldReads++ > 0, error);
            if (bytes.empty())
            {
                error = "the stage's world: " + error;
                return false;
            }
            stream.insert(stream.end(), bytes.begin(), bytes.end());
            continue;
        }
        if (r.animation != nullptr)
        {
            const Bytes bytes = AnimationBytes(r.animation(), r.entry.name, error);
            if (bytes.empty()) return false;
            stream.insert(stream.end(), bytes.begin(), bytes.end());
            continue;
        }
        if (r.model == nullptr)
        {
            // The entry is passed as a span of one, so that manifest objects and the stage's own
            // models can alternate in the stream.
            if (!ManifestObjectStream(std::span<const StreamEntry>(&r.entry, 1), stream, error))
                return false;
            continue;
        }
        RwClump* clump = r.model();
        if (clump == nullptr)
        {
            error = std::string(r.entry.name) + ": cannot make the model";
            return false;
        }
        const Bytes bytes = WriteModel(clump, error);
        // The clump belongs to this loop once made; it is destroyed before the bytes are checked,
        // so the failing path frees it as well.
        RwClumpDestroy(clump);
        if (bytes.empty())
        {
            error = std::string(r.entry.name) + ": " + error;
            return false;
        }
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return true;
}

// A count of 2, 30 frames and loops of {0} give "2", "2 0 30 1 0" and "2 0 30 0 0" on three lines.
// Clips count from 0, and a loop index outside the count has no effect.
std::string StageClipTable(int count, int frames, const std::vector<int>& loops)
{
    std::string t = std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i)
    {
        const bool loop = std::find(loops.begin(), loops.end(), i) != loops.end();
        t += "2 0 " + std::to_string(frames) + (loop ? " 1 0\n" : " 0 0\n");
    }
    return t;
}

// A count of 2 and 30 frames give "2", then "1 0 30 0" twice, each on its own line.
std::string ObjectClipTable(int count, int frames)
{
    std::string t = std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i)
        t += "1 0 " + std::to_string(frames) + " 0\n";
    return t;
}

bool StagePackFromStageOne(int character, const std::vector<StageRead>& reads,
                           const StageOwnData& own, PackContents& pack, std::string& error)
{
    const Dictionaries* dictionaries = stageOneDictionaries(character, error);
    if (dictionaries == nullptr) return false;
    // Whatever the caller's pack held is dropped here. The reads must have been made for the same
    // character, since the key and the dictionaries follow that number.
    pack = PackContents{};
    pack.key = StagePackKey(own.stage, character);
    pack.commonDictionary = dictionaries->common;
    pack.languageDictionaries = dictionaries->languages;
    if (!StageReadStream(reads, pack.objectStream, error, own.worlds)) return false;

    const std::vector<PackNamedFile> shared = StageOneRegionFiles(character, error);
    if (shared.empty()) return false;
    // The closing backslash matters: without it the first character's prefix would match the
    // second's folder too.
    const std::string level = character == 2 ? "LevelData2\\" : "LevelData\\";
    const std::string nn = twoDigits(own.stage);
    for (PackNamedFile file : shared)
    {
        // Stage 1's own files give way to the stage's.
        if (file.name.rfind(level, 0) == 0) continue;
        // The renaming comes before the comparison with the stage's own files, so those must carry
        // the final names: stage 9 replaces "mis09.txt", not "mis01.txt".
        replaceAll(file.name, "SpecEff\\s01.txt", "SpecEff\\s" + nn + ".txt");
        replaceAll(file.name, "AUDIO01.TXT", "AUDIO" + nn + ".TXT");
        replaceAll(file.name, "\\s01.inp", "\\s" + nn + ".inp");
        replaceAll(file.name, "mis01.txt", "mis" + nn + ".txt");
        UseStageMissions(own.stage, file);
        // A file of the stage's own takes the place of stage 1's.
        if (std::any_of(own.files.begin(), own.files.end(),
                        [&](const PackNamedFile& f) { return f.name == file.name; }))
            continue;
        pack.files.push_back(std::move(file));
    }
    // These three are added without a look at the stage's own files, which therefore must not
    // repeat their names.
    pack.files.push_back(
        {level + "stage" + nn + ".txt", Bytes(own.description.begin(), own.description.end())});
    pack.files.push_back({level + "s" + nn + ".stg", own.stageData});
    pack.files.push_back({level + "s" + nn + ".evt", own.events});
    pack.files.insert(pack.files.end(), own.files.begin(), own.files.end());
    return true;
}

// The start event sets off the watch, the fight and the title together; the watch later begins the
// chain of beaten, rankClear and stageClear. The event is reset before each step so that no field
// carries over from the one before.
StageEventTable BossStageEvents()
{
    using namespace BossStageEvent;
    StageEventTable events;
    StageEvent e;
    e.keyA = 410; // the start event
    e.type = 101; // the player appears
    e.p[1] = 5;
    e.simultaneous = watch;
    // StageNineEvents looks for the fight among these further events to take it out and start it
    // after the title, so it has to stay in this array.
    e.moreSimultaneous[0] = fight;
    e.moreSimultaneous[1] = title;
    events.Set(start, e);

    e = StageEvent{};
    e.type = 422; // a condition watch: the boss's life at most 0
    e.p[1] = 1;
    e.p[2] = 0;
    // The event to run goes into a parameter here, not into followUp as in the steps below,
    // because it waits for the condition.
    e.p[3] = beaten;
    events.Set(watch, e);

    e = StageEvent{};
    e.type = 476;
    events.Set(fight, e);

    e = StageEvent{};
    e.type = 413; // the music stops
    e.p[1] = 0;
    e.followUp = rankClear;
    events.Set(beaten, e);

    e = StageEvent{};
    e.type = 489; // the "rank clear" banner, which queues the event at its end
    e.followUp = stageClear;
    events.Set(rankClear, e);

    e = StageEvent{};
    e.type = 460; // the stage-clear screen, which hands over to the ranking
    e.p[0] = 34;
    events.Set(stageClear, e);

    e = StageEvent{};
    e.type = 460; // the stage's title card, and the HUD once it is gone
    e.p[0] = 27;
    events.Set(title, e);
    return events;
}

bool AddStagePacks(std::vector<StageRead> (*reads)(int character), const StageOwnData& own,
                   std::vector<PackContents>& packs, std::string& error)
{
    for (int character = 1; character <= 2; ++character)
    {
        PackContents pack;
        // If the second character fails, the first one's pack has already been added to the list.
        if (!StagePackFromStageOne(character, reads(character), own, pack, error)) return false;
        packs.push_back(std::move(pack));
    }
    return true;
}

bool WriteStageMusic(const std::filesystem::path& out, int stage, std::string& error)
{
    const std::filesystem::path file = out / ("SD_PC/B1000" + twoDigits(stage) + ".WAV");
    // The error code keeps create_directories from throwing and is not read; a folder that could
    // not be made shows as a failed write below.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The tone rises by 10 with each stage, so stage 9 gets 352 and no two stages sound alike.
    return WriteFileBytes(file, ToneWavBytes(2.0f, 262.0f + 10.0f * static_cast<float>(stage)),
                          error);
}

} // namespace databuilder
