/*
 * Creates partners by object type and steps the pack reader past the files of a partner that is
 * not wanted. The installer hands out static function tables, and the game's calls come back
 * through them. Creation picks a family by type: the follower maker, the resident table or
 * PartnerDuo. Preloading and dropping both look the type up in kReads and run a range of its list
 * through readRange. The lists must keep the order in which each partner loads, because the reads
 * walk a stream. The reader's discard flag and the image search path are state shared with other
 * loaders.
 */
#include "src/player/PartnerFactory.h"

#include "engine/core/rwimage.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "src/framework/VPKlib.h"
#include "src/player/PartnerDuo.h"
#include "src/player/PartnerProgress.h"
#include "src/player/ResidentPartner.h"
#include "src/player/ResidentProps.h"
#include "src/stage/UpgradeItems.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace player
{
namespace
{
// A folder entry takes nothing from the stream but still fills a place in its list, so the first,
// last and count values used below count folder entries too.
enum class Read
{
    clump,
    animation,
    folder, // the image search path the following models take
};

struct StreamRead
{
    Read kind;
    const char* name;
    // True for props that are read only in the home stage. Elsewhere the entry is skipped, yet it
    // keeps its index.
    bool homeStageOnly = false;
};

// Each partner's reads in the order of its load. Clip tables are named files
// of the pack, not stream objects, so they do not appear here.
#define PARTNER_BODY(n)                                                                            \
    {Read::folder, "models\\object\\" n "\\"}, {Read::clump, "models\\object\\" n "\\" n ".dff"},  \
    {                                                                                              \
        Read::animation, "models\\object\\" n "\\" n ".anm"                                        \
    }
// PARTNER_BODY gives three entries: folder at 0, clump at 1, animation at 2. A partner's extra
// models therefore begin at index 3.
constexpr StreamRead ch03[] = {PARTNER_BODY("ch03")};
constexpr StreamRead ch04[] = {PARTNER_BODY("ch04"),
                               {Read::clump, "models\\object\\ch04\\Teddy.dff"},
                               {Read::animation, "models\\object\\ch04\\Teddy.anm"}};
constexpr StreamRead ch05[] = {PARTNER_BODY("ch05")};
constexpr StreamRead ch06[] = {PARTNER_BODY("ch06"),
                               {Read::clump, "models\\object\\ch06\\Book.dff", true},
                               {Read::animation, "models\\object\\ch06\\Book.anm", true}};
constexpr StreamRead ch07[] = {PARTNER_BODY("ch07")};
constexpr StreamRead ch08[] = {PARTNER_BODY("ch08"),
                               {Read::clump, "models\\object\\ch08\\Twine.dff", true},
                               {Read::animation, "models\\object\\ch08\\Twine.anm", true},
                               {Read::clump, "models\\object\\ch08\\chair.dff", true},
                               {Read::animation, "models\\object\\ch08\\chair.anm", true}};
// The pudding has an animation entry but no clump entry, so the list ends at four.
constexpr StreamRead ch09[] = {PARTNER_BODY("ch09"),
                               {Read::animation, "models\\object\\ch09\\Pudding.anm"}};
constexpr StreamRead ch10[] = {PARTNER_BODY("ch10")};
constexpr StreamRead ch11[] = {PARTNER_BODY("ch11")};
constexpr StreamRead ch12[] = {PARTNER_BODY("ch12")};
// Nine entries. The folder entry at index 5 switches the search path before banana_a and banana_b
// are read; banana_p, at 3 and 4, still uses the body's folder.
constexpr StreamRead ch13[] = {PARTNER_BODY("ch13"),
                               {Read::clump, "models\\object\\ch13\\banana_p.dff"},
                               {Read::animation, "models\\object\\ch13\\banana_p.anm"},
                               {Read::folder, "models\\object\\ammo\\"},
                               {Read::clump, "models\\object\\ch13\\banana_a.dff"},
                               {Read::clump, "models\\object\\ch13\\banana_b.dff"},
                               {Read::animation, "models\\object\\ch13\\banana_b.anm"}};
constexpr StreamRead ch14[] = {PARTNER_BODY("ch14")};
constexpr StreamRead ch15[] = {PARTNER_BODY("ch15")};
constexpr StreamRead ch16[] = {PARTNER_BODY("ch16")};
constexpr StreamRead ch17[] = {PARTNER_BODY("ch17")};
// Two whole bodies in a row, ch16 at 0 to 2 and ch17 at 3 to 5; the second folder entry moves the
// search path before the second clump.
constexpr StreamRead pair[] = {PARTNER_BODY("ch16"), PARTNER_BODY("ch17")};
constexpr StreamRead ch18[] = {PARTNER_BODY("ch18")};
constexpr StreamRead ch19[] = {PARTNER_BODY("ch19")};
constexpr StreamRead ch20[] = {PARTNER_BODY("ch20")};
constexpr StreamRead ch02[] = {PARTNER_BODY("ch02"),
                               {Read::clump, "models\\object\\ch02\\it01\\it01.dff"},
                               {Read::animation, "models\\object\\ch02\\it01\\it01.anm"}};
#undef PARTNER_BODY

struct PartnerReads
{
    RwInt32 type;
    const StreamRead* reads;
    std::size_t count;
};

// std::size needs the array itself, so the count follows the list when entries are added or
// removed.
#define READS(t, list)                                                                             \
    {                                                                                              \
        t, list, std::size(list)                                                                   \
    }
// Type 125 can be created but has no row here, so preloading or dropping it reads nothing.
constexpr PartnerReads kReads[] = {
    READS(103, ch03), READS(104, ch04), READS(105, ch05), READS(106, ch06), READS(107, ch07),
    READS(108, ch08), READS(109, ch09), READS(110, ch10), READS(111, ch11), READS(112, ch12),
    READS(113, ch13), READS(114, ch14), READS(115, ch15), READS(116, ch16), READS(117, ch17),
    READS(118, ch18), READS(119, ch19), READS(120, ch20), READS(121, pair), READS(124, ch02),
};
#undef READS

const PartnerReads* readsOf(RwInt32 type)
{
    for (const PartnerReads& r : kReads)
        if (r.type == type) return &r;
    return nullptr;
}

// The preload does not list the pan of ch02: its own load reads it, a
// preload steps over the body only.
std::size_t preloadCount(const PartnerReads& r)
{
    // The 3 covers the folder, the body's clump and its animation out of five entries.
    // DropPartnerReads(124, 3) would step over the remaining two.
    return r.type == 124 ? 3 : r.count;
}

// The address of this table also serves as its identity: RemovePartnerMaker compares against it.
// It has static storage because the installed pointer stays in use after the installer returns.
const PartnerMaker maker = {&player::CreatePartner, &player::PreloadPartner,
                            &player::ListSelectablePartners};
const PartnerUpgrades upgrades = {&player::ListUpgradablePartners, &player::AdvancePartnerLevel};

// The stage's upgrade items ask which partners they may stand for and step
// the level of the one collected.
std::vector<RwInt32> upgradableList(RwInt32 stageNumber)
{
    // The list lives in an array that the next partner list call overwrites, so it is copied into
    // a vector. The count starts at 0, which gives an empty vector if nothing is reported.
    RwInt32 count = 0;
    const RwInt32* list = ListUpgradablePartners(stageNumber, &count);
    return list != nullptr && count > 0 ? std::vector<RwInt32>(list, list + count)
                                        : std::vector<RwInt32>{};
}
const stage::UpgradePartnerLevels upgradeLevels = {&upgradableList, &player::AdvancePartnerLevel};

// The texture folder is kept apart from the model path because they can differ: type 125 takes its
// model from ch01 but its images from ch01\cloths, and its clip table is ch01npc.anc.
struct ResidentModel
{
    RwInt32 type;
    const char* folder;
    const char* model;
    const char* animation;
    const char* clips;
};
#define RESIDENT(t, n)                                                                             \
    {                                                                                              \
        t, "models\\object\\" n "\\", "models\\object\\" n "\\" n ".dff",                          \
            "models\\object\\" n "\\" n ".anm", "models\\object\\" n "\\" n ".anc"                 \
    }
constexpr ResidentModel kResidents[] = {
    RESIDENT(103, "ch03"),
    RESIDENT(104, "ch04"),
    RESIDENT(105, "ch05"),
    RESIDENT(106, "ch06"),
    RESIDENT(107, "ch07"),
    RESIDENT(108, "ch08"),
    RESIDENT(118, "ch18"),
    RESIDENT(119, "ch19"),
    RESIDENT(120, "ch20"),
    {125, "models\\object\\ch01\\cloths\\", "models\\object\\ch01\\ch01.dff",
     "models\\object\\ch01\\ch01.anm", "models\\object\\ch01\\ch01npc.anc"},
};
#undef RESIDENT

// Reads the entries from first up to, not including, last and keeps none of them. An empty or
// reversed range reads nothing. The caller must keep last within r.count, since it is not checked
// here.
void readRange(const PartnerReads& r, std::size_t first, std::size_t last)
{
    VpkReader& reader = VpkReader::Instance();
    // The earlier flag is put back at the end, so a caller that was already discarding goes on
    // discarding.
    const bool wasDiscarding = reader.GetDiscard();
    reader.SetDiscard(true);
    const bool home = InHomeStage();
    for (std::size_t i = first; i < last; ++i)
    {
        const StreamRead& read = r.reads[i];
        if (read.homeStageOnly && !home) continue;
        // What is read while discarding is destroyed by the reader; a null
        // here is the normal answer.
        switch (read.kind)
        {
            // The path set here stays in force after the call; a later loader has to set its own,
            // as CreateResident does.
            case Read::folder:
                RwImageSetSearchPath(read.name);
                break;
            case Read::clump:
                if (RwClump* clump = reader.ReadClump(read.name)) RwClumpDestroy(clump);
                break;
            case Read::animation:
                if (RwAnimation* animation = reader.ReadAnimation(read.name))
                    RwAnimationDestroy(animation);
                break;
        }
    }
    reader.SetDiscard(wasDiscarding);
}
} // namespace

void DropPartnerReads(RwInt32 type, std::size_t first)
{
    // A first at or past the end of the list reads nothing, as does a type without a list.
    if (const PartnerReads* r = readsOf(type)) readRange(*r, first, r->count);
}

void DropPartnerReads(RwInt32 type, std::size_t first, std::size_t last)
{
    // A last past the end is cut to the list's length: for type 113, a range of 3 to 20 becomes 3
    // to 9.
    if (const PartnerReads* r = readsOf(type)) readRange(*r, first, std::min(last, r->count));
}

void PreloadPartner(RwInt32 type)
{
    if (const PartnerReads* r = readsOf(type)) readRange(*r, 0, preloadCount(*r));
}

::StagePartner* CreateResident(RwInt32 type)
{
    // Finds the row for the type, builds the object and loads it. The caller owns the result; null
    // means an unknown type or a failed load.
    for (const ResidentModel& m : kResidents)
    {
        if (m.type != type) continue;
        // Types with props of their own get a special resident from MakePropResident; null from it
        // means the plain class will do.
        ResidentPartner* partner = MakePropResident(type);
        if (partner == nullptr) partner = new ResidentPartner;
        // Must come before the load, which looks for the model's images along this path.
        RwImageSetSearchPath(m.folder);
        if (partner->LoadModelByType(m.model, m.animation, m.clips, type) == 0)
        {
            // A failed load answers 0. Whatever it had already taken is released before the object
            // is deleted.
            partner->Release();
            delete partner;
            return nullptr;
        }
        return partner;
    }
    return nullptr;
}

::StagePartner* CreatePartner(RwInt32 type)
{
    // The types that pass are split among the three branches below without overlap. A new type
    // needs a place in this check and in one branch, and a resident also needs a row in
    // kResidents.
    if (type < 103 || type > 125 || type == 122 || type == 123) return nullptr;
    if ((type >= 109 && type <= 115) || type == 124) return CreateFollower(type);
    if ((type >= 103 && type <= 108) || (type >= 118 && type <= 120) || type == 125)
        return CreateResident(type);
    if (type == 116 || type == 117 || type == 121)
    {
        auto* duo = new PartnerDuo(type);
        // Init answers 0 on failure, and the half-built pair is then released and deleted just as
        // a failed resident is.
        if (duo->Init() != 0) return duo;
        duo->Release();
        delete duo;
        return nullptr;
    }
    return nullptr;
}

void InstallPartnerMaker()
{
    // Replaces whatever maker is installed, including the preload-only one from PartnerPreload,
    // which installs itself only into an empty slot. The full maker thus wins whichever of the two
    // is installed first.
    SetPartnerMaker(&maker);
    SetPartnerUpgrades(&upgrades);
    stage::SetUpgradePartnerLevels(&upgradeLevels);
}

void RemovePartnerMaker()
{
    // Each slot is tested by itself, so a table that someone else has installed since stays in
    // place while the others are cleared.
    if (playerservices_detail::partnerMakerSlot() == &maker) SetPartnerMaker(nullptr);
    if (playerservices_detail::partnerUpgradesSlot() == &upgrades) SetPartnerUpgrades(nullptr);
    if (stage::GetUpgradePartnerLevels() == &upgradeLevels) stage::SetUpgradePartnerLevels(nullptr);
}

} // namespace player
