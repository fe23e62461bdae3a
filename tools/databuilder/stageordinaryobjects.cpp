#include "tools/databuilder/stageordinaryobjects.h"

#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stageordinarylayout.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"

#include <cstring>
#include <iterator>

#include <string_view>

namespace databuilder
{

namespace
{

constexpr const char* cakeMachineModel = "models\\object\\inter\\CakeMachine\\fxi005.dff";
constexpr const char* cakeMachineClips = "models\\object\\inter\\CakeMachine\\fxi005.anm";
constexpr const char* cakeMachineClipTable = "models\\object\\inter\\CakeMachine\\fxi005.anc";
constexpr const char* berryMachineModel = "models\\object\\inter\\BerryCakeMachine\\fxi006.dff";
constexpr const char* berryMachineClips = "models\\object\\inter\\BerryCakeMachine\\fxi006.anm";
constexpr const char* berryMachineClipTable = "models\\object\\inter\\BerryCakeMachine\\fxi006.anc";
constexpr const char* chairModel = "models\\object\\inter\\Chair\\Chaira.dff";
constexpr const char* switchModel = "models\\object\\inter\\Switch\\in15.dff";
constexpr const char* switchClips = "models\\object\\inter\\Switch\\in15.anm";
constexpr const char* switchClipTable = "models\\object\\inter\\Switch\\in15.anc";
constexpr const char* trashCanModel = "models\\object\\inter\\trashcan\\trash_can.dff";
constexpr const char* trashCanClips = "models\\object\\inter\\trashcan\\trash_can.anm";
constexpr const char* trashCanClipTable = "models\\object\\inter\\trashcan\\trash_can.anc";
constexpr const char* appleTreeModel = "models\\object\\inter\\AppleTree\\fxi008.dff";
constexpr const char* appleTreeClips = "models\\object\\inter\\AppleTree\\fxi008.anm";
constexpr const char* appleTreeClipTable = "models\\object\\inter\\AppleTree\\fxi008.anc";
// The manager spawns no helmet or glove, so what a can holds must be
// something else for a player to find.
constexpr RwInt32 battery = 305;

constexpr RwInt32 coinWorth5 = 311;
constexpr RwInt32 coinWorth10 = 312;

// A vending cabinet: cream white, or berry red.
RwClump* cakeMachine()
{
    return BuildBoxModel({-12, 0, -8}, {12, 36, 8}, {245, 235, 215, 255}, nullptr);
}

RwClump* berryMachine()
{
    return BuildBoxModel({-12, 0, -8}, {12, 36, 8}, {200, 50, 110, 255}, nullptr);
}

// A seat the player holds over its head by the frame below it.
RwClump* chair()
{
    return AddPlacedFrames(BuildBoxModel({-6, 0, -6}, {6, 14, 6}, {170, 120, 60, 255}, nullptr),
                           {{"hand", {0, -12, 0}}});
}

// A teal bin.
RwClump* trashCan()
{
    return BuildBoxModel({-7, 0, -7}, {7, 18, 7}, {40, 140, 140, 255}, nullptr);
}

// Names the frame's first user-data array as modelling tools name the
// array of a frame's properties.
bool NamePropertiesArray(RwFrame* frame)
{
    static constexpr char properties[] = "3dsmax User Properties";
    RwUserDataArray* array = RwFrameGetUserDataArray(frame, 0);
    if (array == nullptr) return false;
    auto* name = static_cast<RwChar*>(RwMalloc(sizeof properties, 0x3011f));
    if (name == nullptr) return false;
    std::memcpy(name, properties, sizeof properties);
    RwFree(array->name);
    array->name = name;
    return true;
}

// A slim brown trunk under a green crown high enough to walk beneath; each
// apple a red ball-sized box on its own frame, which the tree finds by the
// frame's properties. The trunk's frame and the apples' are the nodes the
// tree's clips move (the trunk stays, the apples fall), below a frame that
// places the tree.
constexpr int treeNodes = 4;

RwClump* appleTree()
{
    RwClump* clump = BuildBoxModel({-3, 0, -3}, {3, 60, 3}, {110, 70, 30, 255}, nullptr);
    if (clump == nullptr) return nullptr;
    RwFrame* trunk = RwClumpGetFrame(clump);
    RwFrame* placement = RwFrameCreate();
    bool ok = placement != nullptr &&
              AddBox(clump, trunk, {-30, 46, -30}, {30, 66, 30}, {40, 150, 50, 255});
    if (placement != nullptr)
    {
        RwFrameAddChild(placement, trunk);
        RwClumpSetFrame(clump, placement);
    }
    const char* names[3] = {"apple1", "apple2", "apple3"};
    for (int i = 0; ok && i < 3; ++i)
    {
        RwFrame* apple = RwFrameCreate();
        ok = apple != nullptr;
        if (!ok) break;
        RwFrameAddChild(trunk, apple);
        RwFrameTranslate(apple, &applesAt[i], rwCOMBINEREPLACE);
        RwFrameSetNodeId(apple, i + 1);
        ok = NameFrame(apple, names[i]) && NamePropertiesArray(apple) &&
             AddBox(clump, apple, {-3, -3, -3}, {3, 3, 3}, {220, 30, 30, 255});
    }
    if (ok)
    {
        RwFrameSetNodeId(trunk, 0);
        const RwUInt32 flags[treeNodes] = {
            0, rwHIERARCHYPUSHPARENTMATRIX | rwHIERARCHYPOPPARENTMATRIX,
            rwHIERARCHYPUSHPARENTMATRIX | rwHIERARCHYPOPPARENTMATRIX, rwHIERARCHYPOPPARENTMATRIX};
        const RwInt32 ids[treeNodes] = {0, 1, 2, 3};
        ok = AttachHierarchy(trunk, treeNodes, flags, ids);
    }
    if (!ok)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

// The tree's clips, stretches of one animation: where each apple is over
// each stretch. A fallen apple lies on the ground below its place; an eaten
// one is gone below the ground.
enum class Apple
{
    hangs,
    falls,
    gone,
};
struct TreeStretch
{
    int clip;
    RwReal from, to; // seconds
    Apple apples[3];
};
constexpr TreeStretch treeStretches[] = {
    {0, 0.0f, 0.1f, {Apple::hangs, Apple::hangs, Apple::hangs}},
    {1, 1.0f, 1.5f, {Apple::falls, Apple::hangs, Apple::hangs}},
    {3, 2.0f, 2.2f, {Apple::gone, Apple::hangs, Apple::hangs}},
    {4, 3.0f, 3.5f, {Apple::gone, Apple::falls, Apple::hangs}},
    {6, 4.0f, 4.2f, {Apple::gone, Apple::gone, Apple::hangs}},
    {7, 5.0f, 5.5f, {Apple::gone, Apple::gone, Apple::falls}},
    {9, 6.0f, 6.2f, {Apple::gone, Apple::gone, Apple::gone}},
};
constexpr RwReal appleOnGround = 3;
constexpr RwReal appleGone = -200;

RwAnimation* applesFalling()
{
    constexpr int stretches = static_cast<int>(std::size(treeStretches));
    constexpr int keys = stretches * 2;
    const RwReal duration = treeStretches[stretches - 1].to;
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, treeNodes * keys, 0, duration);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    for (int key = 0; key < keys; ++key)
    {
        const TreeStretch& stretch = treeStretches[key / 2];
        const bool end = key % 2 == 1;
        for (int n = 0; n < treeNodes; ++n)
        {
            RwHierarchyKeyframe& f = k[key * treeNodes + n];
            f.time = end ? stretch.to : stretch.from;
            f.q = {0, 0, 0, 1};
            f.t = {0, 0, 0};
            if (n > 0)
            {
                f.t = applesAt[n - 1];
                switch (stretch.apples[n - 1])
                {
                    case Apple::hangs:
                        break;
                    case Apple::falls:
                        if (end) f.t.y = appleOnGround;
                        break;
                    case Apple::gone:
                        f.t.y = appleGone;
                        break;
                }
            }
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * treeNodes + n];
        }
    }
    return a;
}

// The clip table over those stretches; the clips the tree never plays (2, 5
// and 8) stand still at the start.
std::string appleClips()
{
    const int count = 10;
    std::string t = std::to_string(count) + "\n";
    for (int clip = 0; clip < count; ++clip)
    {
        int from = 0;
        int to = 6;
        for (const TreeStretch& s : treeStretches)
            if (s.clip == clip)
            {
                from = static_cast<int>(s.from * 60 + 0.5f);
                to = static_cast<int>(s.to * 60 + 0.5f);
            }
        t += "1 " + std::to_string(from) + " " + std::to_string(to) + " 0\n";
    }
    return t;
}

// A post with its lever.
RwClump* leverSwitch()
{
    return BuildBoxModel({-4, 0, -4}, {4, 24, 4}, {150, 60, 200, 255}, nullptr);
}

} // namespace

void AddOrdinaryObjectReads(int stage, std::vector<StageRead>& reads)
{
    // The stage data's objects are made in their kinds' order: the cake
    // machines first of all, the switch after the landing pads, both before
    // the key doors; the respawner's chair last, at the start.
    std::vector<StageRead> first;
    if (stage == cakeStage)
        first = {OwnModel(cakeMachineModel, cakeMachine), OwnClips(cakeMachineClips)};
    if (stage == berryCakeStage)
        first = {OwnModel(berryMachineModel, berryMachine), OwnClips(berryMachineClips)};
    if (stage == switchStage) first = {OwnModel(switchModel, leverSwitch), OwnClips(switchClips)};
    if (stage == appleTreeStage)
        first = {OwnModel(appleTreeModel, appleTree), OwnAnimation(appleTreeClips, applesFalling)};
    if (!first.empty())
    {
        // Before the first object the stage data makes (the layout's door
        // at the latest).
        std::size_t at = reads.size();
        for (std::size_t i = 0; i < reads.size(); ++i)
            if (std::string_view(reads[i].entry.name).starts_with("models\\object\\inter\\"))
            {
                at = i;
                break;
            }
        reads.insert(reads.begin() + static_cast<std::ptrdiff_t>(at), first.begin(), first.end());
    }
    // The trash can after the key door.
    if (stage == trashCanStage)
        reads.insert(reads.end(), {OwnModel(trashCanModel, trashCan), OwnClips(trashCanClips)});
    if (stage == chairStage) reads.push_back(OwnModel(chairModel, chair));
}

void AddOrdinaryObjectData(int stage, StageData& data)
{
    if (stage == cakeStage)
    {
        data.cakeMachines.push_back({{cakeMachineAt, {-1, 0, 0}}, 0, 0});
        data.pickups.push_back({cakeCoinAt, coinWorth5});
    }
    if (stage == berryCakeStage)
    {
        data.cakeMachines.push_back({{berryCakeMachineAt, {1, 0, 0}}, 0, 1});
        data.pickups.push_back({berryCoinAt, coinWorth10});
    }
    if (stage == chairStage) data.points.push_back({chairAt});
    if (stage == switchStage)
        data.objects215.push_back({0, {switchAt, {-1, 0, 0}}, OrdinaryObjectEvent::switchOn, 0});
    if (stage == trashCanStage) data.objects213.push_back({{trashCanAt, {0, 0, 1}}, battery});
    if (stage == appleTreeStage) data.objects204.push_back({appleTreeAt, {0, 0, 1}});
    for (const AsideItem& a : asideItems)
        if (a.stage == stage) data.pickups.push_back({a.at, a.item});
}

void AddOrdinaryObjectEvents(int stage, StageEventTable& events)
{
    using namespace OrdinaryObjectEvent;
    if (stage == chairStage)
    {
        if (StageEvent* start = events.Find(1))
            for (RwInt32& more : start->moreSimultaneous)
                if (more == 0)
                {
                    more = chairRespawner;
                    break;
                }
        StageEvent respawner;
        respawner.type = 451; // objects of a type kept at the points
        respawner.p[1] = 217;
        respawner.p[2] = 1; // the stage data's first point
        events.Set(chairRespawner, respawner);
    }
    if (stage == switchStage)
    {
        const OrdinaryLayout* layout = FindOrdinaryLayout(stage);
        StageEvent open;
        open.type = layout != nullptr ? KeyDoorForKey(layout->key) : 229; // the door's colour
        open.p[0] = 1;                                                    // its first door
        open.p[1] = 1;                                                    // opens
        open.p[2] = 1;
        events.Set(switchOn, open);
    }
}

void AddOrdinaryObjectFiles(int stage, std::vector<PackNamedFile>& files)
{
    // The machines idle on clip 1; the switch plays clip 1 going on and 2
    // going off, each once.
    if (stage == cakeStage || stage == berryCakeStage)
    {
        const std::string clips = ObjectClipTable(2, 60);
        files.push_back({stage == cakeStage ? cakeMachineClipTable : berryMachineClipTable,
                         Bytes(clips.begin(), clips.end())});
    }
    if (stage == switchStage)
    {
        const std::string clips = ObjectClipTable(3, 30);
        files.push_back({switchClipTable, Bytes(clips.begin(), clips.end())});
    }
    // The tree drops its apples on clips 1, 4 and 7 and lets the eaten one go
    // on clips 3, 6 and 9, each played once.
    if (stage == appleTreeStage)
    {
        const std::string clips = appleClips();
        files.push_back({appleTreeClipTable, Bytes(clips.begin(), clips.end())});
    }
    // The can wobbles on clip 0 when struck.
    if (stage == trashCanStage)
    {
        const std::string clips = ObjectClipTable(1, 30);
        files.push_back({trashCanClipTable, Bytes(clips.begin(), clips.end())});
    }
}

} // namespace databuilder
