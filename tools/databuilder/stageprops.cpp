#include "tools/databuilder/stageprops.h"

#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"

#include "engine/core/rwframe.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/world/rpclump.h"

#include <cmath>

namespace databuilder
{

namespace
{

RwColorRGBA rgba(std::uint32_t rgb)
{
    return {static_cast<RwUInt8>(rgb >> 16), static_cast<RwUInt8>(rgb >> 8),
            static_cast<RwUInt8>(rgb), 255};
}

// A wooden crate, copied for each drop.
RwClump* crateModel()
{
    return BuildBoxModel({-9, 0, -9}, {9, 18, 9}, rgba(propCrateColour), nullptr);
}

// The pit: a wide dark patch, grown from a tenth of its size.
RwClump* pitModel()
{
    return BuildBoxModel({-24, 0, -24}, {24, 2, 24}, rgba(propPitColour), nullptr);
}

// The signal mast: a pale pole (node 0) on a frame that places it, its arm
// (node 1) across the view at the pole's top, which the clip swings up about
// the way the lever faces.
constexpr int mastNodes = 2;
constexpr float mastHeight = 80;

RwClump* mastModel()
{
    RwClump* clump = BuildBoxModel({-3, 0, -3}, {3, mastHeight, 3}, rgba(0xdcdcd2), nullptr);
    if (clump == nullptr) return nullptr;
    RwFrame* pole = RwClumpGetFrame(clump);
    RwFrame* placement = RwFrameCreate();
    RwFrame* arm = RwFrameCreate();
    bool ok = placement != nullptr && arm != nullptr;
    if (ok)
    {
        RwFrameAddChild(placement, pole);
        RwClumpSetFrame(clump, placement);
        RwFrameTranslate(placement, &propMastAt, rwCOMBINEREPLACE);
        RwFrameAddChild(pole, arm);
        const RwV3d top{4, mastHeight, 0};
        RwFrameTranslate(arm, &top, rwCOMBINEREPLACE);
        ok = AddBox(clump, arm, {-2, -3, 0}, {2, 3, 45}, rgba(propMastArmColour));
    }
    else if (arm != nullptr)
        RwFrameDestroy(arm);
    if (ok)
    {
        RwFrameSetNodeId(pole, 0);
        RwFrameSetNodeId(arm, 1);
        const RwUInt32 flags[mastNodes] = {0, rwHIERARCHYPOPPARENTMATRIX};
        const RwInt32 ids[mastNodes] = {0, 1};
        ok = AttachHierarchy(pole, mastNodes, flags, ids);
    }
    if (!ok)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

// One second: the arm swings from level to straight up and back down.
RwAnimation* mastSwing()
{
    constexpr int keys = 3;
    constexpr float length = 1.0f;
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, mastNodes * keys, 0, length);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    const float quarter = std::acos(-1.0f) / 4; // half of a quarter turn
    for (int key = 0; key < keys; ++key)
        for (int n = 0; n < mastNodes; ++n)
        {
            RwHierarchyKeyframe& f = k[key * mastNodes + n];
            f.time = length * static_cast<float>(key) / (keys - 1);
            const float half = n == 1 && key == 1 ? -quarter : 0.0f;
            f.q = {std::sin(half), 0, 0, std::cos(half)};
            f.t = n == 1 ? RwV3d{4, mastHeight, 0} : RwV3d{0, 0, 0};
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * mastNodes + n];
        }
    return a;
}

} // namespace

std::string PropDescriptionLines(int stage)
{
    if (stage != propStage) return {};
    std::string lines;
    for (const char* set : {"0", "1", "2"})
        lines += StageDescriptionLineText(StageKeyword::eventObject, {set}) + "\r\n";
    return lines;
}

void AddPropReads(int stage, std::vector<StageRead>& reads)
{
    if (stage != propStage) return;
    InsertReadsBefore(reads, "models\\world\\s11_sky.dff",
                      {OwnModel("models\\object\\special\\00\\00.dff", crateModel),
                       OwnModel("models\\object\\special\\01\\01.dff", pitModel),
                       OwnModel("models\\object\\special\\02\\02.dff", mastModel),
                       OwnAnimation("models\\object\\special\\02\\02.anm", mastSwing)});
}

void AddPropData(int stage, StageData& data)
{
    if (stage != propStage) return;
    // The props ask for the pose of their own kind's number.
    data.specialPoses.push_back({propCrateAt, {0, 0, 1}});
    data.specialPoses.push_back({propBurstAt, {0, 0, 1}});
    data.specialPoses.push_back({propPitAt, {0, 0, 1}});
    // The flash lights the stage's middle wherever it is asked for; its
    // event still wants a pose of its number.
    data.specialPoses.push_back({{0, 0, 0}, {0, 0, 1}});
    data.emitters.push_back({propEmitterAt, 1});
}

void AddPropEvents(int stage, RwInt32 with, StageEventTable& events)
{
    using namespace PropEvent;
    StageEvent* start = events.Find(with);
    if (stage != propStage || start == nullptr) return;
    const RwInt32 drop[] = {crate, burst, pit, flash, mast};
    int free = 0;
    for (RwInt32 n : drop)
    {
        while (free < 10 && start->moreSimultaneous[free] != 0)
            ++free;
        if (free == 10) return;
        start->moreSimultaneous[free] = n;
    }
    for (RwInt32 kind = 1; kind <= 4; ++kind)
    {
        StageEvent e;
        e.type = 409; // a special object of kind p1 at the special pose of that number
        e.p[1] = kind;
        e.p[2] = 1;
        events.Set(crate + kind - 1, e);
    }
    StageEvent swing;
    swing.type = 457; // the set piece's animation replays
    events.Set(mast, swing);
}

} // namespace databuilder
