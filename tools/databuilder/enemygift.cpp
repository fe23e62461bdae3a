#include "tools/databuilder/enemygift.h"

#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/figurekit.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/stagedescription.h"

#include <algorithm>

namespace databuilder
{

namespace
{

constexpr const char* watcherModel = "models\\object\\en01\\en01.dff";
// Where the partner preloads begin, right after the description's lines.
constexpr const char* afterDescription = "models\\object\\ch09\\ch09.dff";

constexpr RwColorRGBA rgb(std::uint32_t c)
{
    return {static_cast<RwUInt8>(c >> 16), static_cast<RwUInt8>(c >> 8), static_cast<RwUInt8>(c),
            255};
}

const CastMember* carrier(int stage)
{
    for (const CastMember& m : StageCast(stage))
        if (m.gift) return &m;
    return nullptr;
}

// The carrier's record: the cast's records follow the stage's others in
// cast order, so it is found by where it stands.
RwInt32 carrierRecord(const StageData& data, const CastMember& m)
{
    for (std::size_t i = 0; i < data.enemies.size(); ++i)
    {
        const StageEnemyRecord& r = data.enemies[i];
        if (r.kind == m.kind && r.pose.position.x == m.at[0] && r.pose.position.z == m.at[1])
            return static_cast<RwInt32>(i + 1);
    }
    return 0;
}

// A little one in sky blue with a pale head: small enough to ride on an
// enemy's head, with a centre for its shadow and view test.
RwClump* giftPartner()
{
    EnemyKind look{};
    look.kind = giftPartnerType;
    look.look = {rgb(giftPartnerColour), rgb(0xfff0e0), rgb(0x1070a0), rgb(0xffffff),
                 giftPartnerHeight,      0.8f,          1.4f,          EnemyShape::round};
    look.frames = {"Center"};
    return BuildEnemyKindFigure(look);
}

RwAnimation* partnerClips()
{
    const std::vector<FigureClipUse> uses = ResidentClipUses();
    return BuildFigureClipSet(uses);
}

// Stage 1's watcher with a frame on top of its head that a thrown partner
// lands on.
RwClump* catcher()
{
    return AddPlacedFrames(BuildActorFigure(), {{"Head_Gift", ActorPoint(0, 1.9f, 0)}});
}

} // namespace

bool StageHasGift(int stage)
{
    return carrier(stage) != nullptr;
}

std::string GiftDescriptionLines(int stage)
{
    if (!StageHasGift(stage)) return {};
    return StageDescriptionLineText(StageKeyword::npc, {std::to_string(giftPartnerType)}) + "\r\n";
}

void AddGiftReads(int stage, std::vector<StageRead>& reads)
{
    if (!StageHasGift(stage)) return;
    InsertReadsBefore(
        reads, afterDescription,
        {OwnModel(giftPartnerModel, giftPartner), OwnAnimation(giftPartnerClips, partnerClips)});
    if (StageRead* watcher = FindRead(reads, watcherModel))
        *watcher = OwnModel(watcherModel, catcher);
}

void AddGiftData(int stage, StageData& data)
{
    const CastMember* m = carrier(stage);
    if (m == nullptr) return;
    data.areas.push_back(
        {giftEvent, 0, {m->at[0], 0, m->at[1]}, {2 * giftReach, 200, 2 * giftReach}});
}

void AddGiftEvents(int stage, const StageData& data, StageEventTable& events)
{
    const CastMember* m = carrier(stage);
    if (m == nullptr) return;
    RwInt32 area = 0;
    for (std::size_t i = 0; i < data.areas.size() && area == 0; ++i)
        if (data.areas[i].enterEvent == giftEvent) area = static_cast<RwInt32>(i + 1);
    StageEvent give;
    give.type = 414; // an enemy command: sub-type 7 gives it the partner
    give.p[0] = carrierRecord(data, *m);
    give.p[1] = 7;
    give.simultaneous = giftAreaOffEvent;
    events.Set(giftEvent, give);
    StageEvent off;
    off.type = 427; // the area off: a player who comes back gives nothing more
    off.p[0] = area;
    off.p[1] = 0;
    events.Set(giftAreaOffEvent, off);
}

void AddGiftFiles(int stage, std::vector<PackNamedFile>& files)
{
    if (StageHasGift(stage)) files.push_back({giftPartnerTable, TextBytes(ResidentClipTable())});
}

namespace
{
std::string stateLine(RwInt32 id, float seconds, RwInt32 action)
{
    char text[96];
    std::snprintf(text, sizeof text, "S\n1.0 min %.2f max %.2f 0.0 0.0 %d %d 6 %d\n",
                  static_cast<double>(seconds), static_cast<double>(seconds), static_cast<int>(id),
                  static_cast<int>(id), static_cast<int>(action));
    return text;
}
std::string to(RwInt32 type, RwInt32 param, RwInt32 next)
{
    return std::to_string(type) + " c " + std::to_string(param) + " to " + std::to_string(next) +
           " 0\n";
}
} // namespace

std::string GiftCarrierFsmText(RwInt32 kind, RwInt32 afterward)
{
    using namespace GiftState;
    const RwInt32 base = 100 * kind;
    // Revived with the partner on its head it faces the player a moment,
    // then throws the partner over to the farthest kind-1 enemy in reach
    // (the hand-over, condition 11 with 12) and goes back to its ways;
    // with none in reach, or struck meanwhile, it sets the partner down
    // beside it (92).
    return "; the carried partner\n" + stateLine(base + carry, 1.5f, 20) + "T\n" +
           PlayerBlowText(base + setDown) + to(0, 0, base + throwing) +
           stateLine(base + throwing, 1.0f, 19) + "T\n" + to(11, 12, base + afterward) +
           PlayerBlowText(base + setDown) + to(0, 0, base + setDown) +
           stateLine(base + setDown, 0.8f, 92) + "T\n" + to(0, 0, base + afterward);
}

std::string GiftCatcherFsmText(RwInt32 fight)
{
    using namespace GiftState;
    // It stands while the partner flies over (the catch ends the state when
    // the partner lands on its head), then carries it until a blow makes it
    // set the partner down and fight.
    return "; the thrown partner caught\n" + stateLine(100 + catching, 1.5f, 20) + "T\n" +
           to(0, 0, 100 + carry) + stateLine(100 + carry, 1.0f, 20) + "T\n" +
           PlayerBlowText(100 + setDown) + to(0, 0, 100 + carry) +
           stateLine(100 + setDown, 0.8f, 92) + "T\n" + to(0, 0, fight);
}

} // namespace databuilder
