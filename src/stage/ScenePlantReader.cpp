/*
 * Walks the frames of a stage's scene plant model and turns their text labels into calls on the
 * target, a river or a pose in the stage data. Load starts the walk below the root, ReadFrame
 * applies a frame's labels before going down to its children, and ApplyLabel picks the action by
 * name. The door matrix is shared by the whole file: a "door 1 6" label sets it and later doors
 * numbered 7 are stood by it, so the order of the frames matters.
 */
#include "src/stage/ScenePlantReader.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "src/common/debugout.h"
#include "src/common/numparse.h"
#include "src/common/tokens.h"
#include "src/framework/VPKlib.h"
#include "src/services/directions.h"
#include "src/stage/StageData.h"
#include "src/stage/StageRiver.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// The matrix of the last "door 1 6" label of the stage being read.
struct DoorMatrix
{
    // Stays false until a "door 1 6" has been placed; doors numbered 7 are refused until then.
    bool set = false;
    RwMatrix matrix{};
} g_door;

RwInt32 labelInt(std::string_view token)
{
    // The token is a view into the label with no terminator of its own, so it is copied before the
    // parser takes it as a C string.
    const std::string text(token);
    return ParseIntC(text.c_str());
}

struct KindLabel
{
    const char* name;
    RwInt32 kind;
};
constexpr KindLabel kSpecialLabels[] = {
    {"st13bridge", 26}, {"st05dirty", 33},     {"st10door", 29},
    {"s14door", 43},    {"st11turnstile", 31}, {"s10wall", 44},
};

// Returning the frame keeps the walk over the children going; a null would end it early.
RwFrame* readChild(RwFrame* frame, void* reader)
{
    static_cast<ScenePlantReader*>(reader)->ReadFrame(frame);
    return frame;
}
} // namespace

void ResetScenePlantDoorMatrix()
{
    g_door = DoorMatrix{};
}

ScenePlantReader::ScenePlantReader(RwInt32 stage, StageData* data, ScenePlantTarget& placeTarget)
    : stageNumber(stage), stageData(data), target(placeTarget)
{
}

// Clears the pointer along with handing the river over, so that a later "river" label cannot
// release and delete one that now belongs to the caller.
StageRiver* ScenePlantReader::TakeRiver()
{
    StageRiver* taken = river;
    river = nullptr;
    return taken;
}

bool ScenePlantReader::Load()
{
    char name[64];
    std::snprintf(name, sizeof name, "models\\world\\s%02d_sceneplant.dff",
                  static_cast<int>(stageNumber));
    // A stage whose "door 1 7" comes first must not stand it on the previous
    // stage's door.
    ResetScenePlantDoorMatrix();
    RwClump* clump = VpkReader::Instance().ReadClump(name);
    if (clump == nullptr) return false;
    if (RwFrame* root = RwClumpGetFrame(clump)) RwFrameForAllChildren(root, readChild, this);
    // The target is given pointers to matrices inside this model's frames, so it must not use them
    // after its call returns.
    RwClumpDestroy(clump);
    return true;
}

void ScenePlantReader::ReadFrame(RwFrame* frame)
{
    // Both start at 0 for each frame and pass from one of its labels to the next; children start
    // again from 0.
    RwInt32 a = 0;
    RwInt32 b = 0;
    const RwInt32 arrays = RwFrameGetUserDataArrayCount(frame);
    for (RwInt32 i = 0; i < arrays; ++i)
    {
        const RwUserDataArray* array = RwFrameGetUserDataArray(frame, i);
        if (array == nullptr || RwUserDataArrayGetFormat(array) != rwUSERDATASTRING ||
            RwUserDataArrayGetCount(array) < 1)
            continue;
        const RwChar* label = RwUserDataArrayGetString(array, 0);
        if (label == nullptr) continue;
        ApplyLabel(label, *RwFrameGetWorldMatrix(frame), a, b);
    }
    RwFrameForAllChildren(frame, readChild, this);
}

// Doors other than "1 6", "1 7" and "2 7" go straight to the target at their label's matrix. Those
// three depend on the kept door matrix.
void ScenePlantReader::door(const RwMatrix& m, RwInt32 a, RwInt32 b)
{
    const bool first = a == 1 && b == 6;
    const bool second = (a == 1 || a == 2) && b == 7;
    if (!first && !second)
    {
        target.CreateSpecialObject(25, a, b, &m);
        return;
    }
    if (first)
    {
        // The heading is flattened so that the door stands upright. A label facing straight up or
        // down leaves no heading to use.
        RwV3d direction{m.at.x, 0.0f, m.at.z};
        if (NormalizeOrZero(&direction, &direction) == 0.0f)
        {
            DebugPrintf("scene plants: door %d %d faces straight up or down; it is not placed\n",
                        static_cast<int>(a), static_cast<int>(b));
            return;
        }
        // The door stands 3 units ahead of its label: a label at z 20 facing +z puts it at z 23.
        const RwV3d position{m.pos.x + 3 * direction.x, m.pos.y, m.pos.z + 3 * direction.z};
        SetMatrixFromDirection(&g_door.matrix, &position, &direction);
        g_door.set = true;
        target.CreateSpecialObject(25, 1, 6, &g_door.matrix);
        return;
    }
    if (!g_door.set)
    {
        DebugPrintf("scene plants: door %d 7 comes before any door 1 6; it is not placed\n",
                    static_cast<int>(a));
        return;
    }
    // Works on a copy, so several doors can be stood by the same "door 1 6".
    RwMatrix placed = g_door.matrix;
    if (a == 1)
    {
        placed.pos = {0, 0, 0};
        const RwV3d yAxis{0, 1, 0};
        // Door "1 7" faces the opposite way to the kept door and stands 2 units ahead of its own
        // label. With the kept door facing +z and a label at z 50, it faces -z at z 48.
        RwMatrixRotate(&placed, &yAxis, 180.0f, rwCOMBINEPRECONCAT);
        placed.pos = {m.pos.x + 2 * placed.at.x, m.pos.y + 2 * placed.at.y,
                      m.pos.z + 2 * placed.at.z};
    }
    else
    {
        // Door "2 7" keeps the heading of the kept door and takes only the place from its label.
        placed.pos = m.pos;
    }
    target.CreateSpecialObject(25, a, 7, &placed);
}

void ScenePlantReader::ApplyLabel(std::string_view label, const RwMatrix& m, RwInt32& a, RwInt32& b)
{
    TokenCursor cursor(label, " ");
    const std::string_view name = cursor.Next();
    if (name.empty()) return;
    const std::string_view first = cursor.Next();
    if (!first.empty())
    {
        a = labelInt(first);
        const std::string_view second = cursor.Next();
        // A single number serves as both: "st10door 3" gives a = 3 and b = 3.
        b = second.empty() ? a : labelInt(second);
    }

    if (EqualsNoCase(name, "door"))
    {
        door(m, a, b);
        return;
    }
    for (const KindLabel& special : kSpecialLabels)
        if (EqualsNoCase(name, special.name))
        {
            if (special.kind == 31 && b == 12) return; // that turnstile is not placed
            target.CreateSpecialObject(special.kind, a, b, &m);
            return;
        }
    // A name that matches nothing from here on is passed over without a message.
    if (EqualsNoCase(name, "s14keydoor"))
    {
        if (a < 1 || a > 3) return;
        ScenePlantKeyDoorBlock block{0, b, 0, 0};
        // Numbers 1 to 3 become types 229 to 231. The block lives on the stack, so the target must
        // read it during the call.
        target.CreateInteractiveObject(228 + a, &m.pos, &m.at,
                                       reinterpret_cast<std::intptr_t>(&block));
    }
    else if (EqualsNoCase(name, "deadtree"))
    {
        ScenePlantDeadTreeBlock block{static_cast<std::int16_t>(b), 0};
        target.CreateInteractiveObject(206, &m.pos, &m.at, reinterpret_cast<std::intptr_t>(&block));
    }
    else if (EqualsNoCase(name, "watertank"))
    {
        std::int32_t zero = 0;
        target.CreateInteractiveObject(237, &m.pos, &m.at, reinterpret_cast<std::intptr_t>(&zero));
    }
    else if (EqualsNoCase(name, "built"))
    {
        // Only sub-kind 2 is placed; other numbers are ignored.
        if (a == 2) target.AddGimmick(454, 2, b, &m);
    }
    else if (EqualsNoCase(name, "airout"))
    {
        target.AddGimmick(452, a, b, &m);
    }
    else if (EqualsNoCase(name, "river"))
    {
        if (river != nullptr)
        {
            // A second river replaces the first rather than leaking it.
            DebugPrintf("scene plants: a second river replaces the first\n");
            river->Release();
            delete river;
        }
        river = new StageRiver(&m, stageNumber);
    }
    else if (EqualsNoCase(name, "st10blow"))
    {
        if (stageData == nullptr) return;
        std::vector<StagePose>& poses = stageData->specialPoses;
        if (poses.empty()) poses.resize(blowPlaces, StagePose{});
        // Poses are numbered from 1, so b = 1 fills the first entry. A list that already has
        // entries is not enlarged.
        if (b < 1 || static_cast<std::size_t>(b) > poses.size())
        {
            DebugPrintf("scene plants: st10blow %d names no special pose (1 to %zu)\n",
                        static_cast<int>(b), poses.size());
            return;
        }
        poses[static_cast<std::size_t>(b - 1)] = {m.pos, m.at};
    }
}
