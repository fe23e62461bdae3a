/*
 * Steps the pack reader past the files of followers 109 to 115 and offers this as a partner maker
 * that can do nothing else. A call arrives through the installed table, finds the follower's list
 * and reads it front to back with the reader's discard flag set. The flag is shared with other
 * loaders, so it is restored afterwards. Installing gives way to a maker that is already there.
 */
#include "src/player/PartnerPreload.h"

#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "src/common/playerservices.h"
#include "src/framework/VPKlib.h"

#include <iterator>

namespace player
{
namespace
{
enum class Read
{
    clump,
    animation,
};

// There is no folder kind here: this preload leaves the image search path alone, and the counts
// are real stream reads only.
struct StreamRead
{
    Read kind;
    const char* name;
};

// Each follower's stream reads in the order of its load: the model and its
// animation (the clip tables are named files, not stream objects), then the
// models its attacks carry.
constexpr StreamRead ch09[] = {
    {Read::clump, "models\\object\\ch09\\ch09.dff"},
    {Read::animation, "models\\object\\ch09\\ch09.anm"},
    {Read::animation, "models\\object\\ch09\\Pudding.anm"},
};
constexpr StreamRead ch10[] = {
    {Read::clump, "models\\object\\ch10\\ch10.dff"},
    {Read::animation, "models\\object\\ch10\\ch10.anm"},
};
constexpr StreamRead ch11[] = {
    {Read::clump, "models\\object\\ch11\\ch11.dff"},
    {Read::animation, "models\\object\\ch11\\ch11.anm"},
};
constexpr StreamRead ch12[] = {
    {Read::clump, "models\\object\\ch12\\ch12.dff"},
    {Read::animation, "models\\object\\ch12\\ch12.anm"},
};
// The order matters more than the names: the reads walk a stream, so a swapped or missing entry
// would leave it at the wrong object for the next load.
constexpr StreamRead ch13[] = {
    {Read::clump, "models\\object\\ch13\\ch13.dff"},
    {Read::animation, "models\\object\\ch13\\ch13.anm"},
    {Read::clump, "models\\object\\ch13\\banana_p.dff"},
    {Read::animation, "models\\object\\ch13\\banana_p.anm"},
    {Read::clump, "models\\object\\ch13\\banana_a.dff"},
    {Read::clump, "models\\object\\ch13\\banana_b.dff"},
    {Read::animation, "models\\object\\ch13\\banana_b.anm"},
};
constexpr StreamRead ch14[] = {
    {Read::clump, "models\\object\\ch14\\ch14.dff"},
    {Read::animation, "models\\object\\ch14\\ch14.anm"},
};
constexpr StreamRead ch15[] = {
    {Read::clump, "models\\object\\ch15\\ch15.dff"},
    {Read::animation, "models\\object\\ch15\\ch15.anm"},
};

struct Follower
{
    RwInt32 type;
    const StreamRead* reads;
    std::size_t count;
};

constexpr Follower followers[] = {
    {109, ch09, std::size(ch09)}, {110, ch10, std::size(ch10)}, {111, ch11, std::size(ch11)},
    {112, ch12, std::size(ch12)}, {113, ch13, std::size(ch13)}, {114, ch14, std::size(ch14)},
    {115, ch15, std::size(ch15)},
};

// Only the preload entry is filled. The null create and list entries mean that code using the
// installed maker has to test them before calling.
const PartnerMaker preloadOnly = {nullptr, PreloadFollower, nullptr};
} // namespace

// A type without a row returns before the reader is touched. Types are unique in the table, so the
// first match ends the search.
void PreloadFollower(RwInt32 type)
{
    for (const Follower& f : followers)
    {
        if (f.type != type) continue;
        VpkReader& reader = VpkReader::Instance();
        const bool wasDiscarding = reader.GetDiscard();
        reader.SetDiscard(true);
        // What is read while discarding is destroyed by the reader; a null
        // here is the normal answer.
        for (std::size_t i = 0; i < f.count; ++i)
        {
            // Anything that is not a clump is read as an animation, so a new kind would need its
            // own branch here.
            if (f.reads[i].kind == Read::clump)
            {
                if (RwClump* clump = reader.ReadClump(f.reads[i].name)) RwClumpDestroy(clump);
            }
            else if (RwAnimation* animation = reader.ReadAnimation(f.reads[i].name))
                RwAnimationDestroy(animation);
        }
        reader.SetDiscard(wasDiscarding);
        return;
    }
}

void InstallPartnerPreload()
{
    // An installed maker is kept, as it may be the full one that also creates partners.
    if (playerservices_detail::partnerMakerSlot() == nullptr) SetPartnerMaker(&preloadOnly);
}

void RemovePartnerPreload()
{
    if (playerservices_detail::partnerMakerSlot() == &preloadOnly) SetPartnerMaker(nullptr);
}

} // namespace player
