// Small functions the behaviour of enemies, partners, objects, bosses,
// cameras and screens call to decide where to face and where to go: random
// reals and chances, the yaw step toward a direction, the search for a free
// direction away from a point, matrices from a direction or a yaw, the
// animation hierarchy of a clump, and 16-bit decimal text.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstddef>
#include <vector>

struct RwAtomic;
struct RwClump;
struct RwFrame;
struct RwMatrix;

// A real in [lo, hi) for bounds in either order; equal bounds give a without
// drawing a number.
RwReal RandomRange(RwReal a, RwReal b);
bool RandomHalfChance();
// True with probability percent / 100: never for 0, always for 100.
bool RandomChance(RwReal percent);
RwInt32 EnemyResetStub();

// The yaw step that turns the frame's facing toward the direction's
// horizontal part: the axis (world up or down) and the angle in degrees, at
// most maxStep. 0 for a direction without a horizontal part.
RwInt32 TurnToward(RwReal maxStep, RwV3d direction, RwFrame* frame, RwV3d* axis, RwReal* angle);
// The identity turned about world y by the angle, keeping the position.
void SetMatrixYaw(RwMatrix* matrix, RwReal angle);
// at = the direction, up = world y, right = up x at; nothing normalised.
void SetMatrixFromDirection(RwMatrix* matrix, const RwV3d* position, const RwV3d* direction);
void SetMatrixFromAxes(RwMatrix* matrix, const RwV3d* position, const RwV3d* direction,
                       const RwV3d* up);
// The input over its length (returned); the zero vector and 0 for a length
// of 0 or less.
RwReal NormalizeOrZero(RwV3d* out, const RwV3d* in);

// A point to retreat or step aside to, away from the given point: probes of
// the given length turned 6 degrees further each time to alternate sides, up
// to 180. 1 with the point, 0 when no probe was free.
RwInt32 FindFreeDirection(RwV3d start, RwV3d away, RwReal probeLength, RwReal minimumLength,
                          RwV3d* out);
RwInt32 FindFreeDirectionOnNavMesh(RwV3d start, RwV3d away, RwReal probeLength, RwV3d* out);

// The navigation-mesh search one probe per call: Begin keeps the start, the
// point to move away from, the probe length and the angle step (degrees);
// each Step tries the next angle (0, +step, -step, +2 step, ...). 1 with the
// point, 0 when this probe found nothing, -1 once past 180 degrees or
// without a begun search.
void BeginFreeDirectionSteps(RwV3d start, RwV3d away, RwReal probeLength, RwReal angleStep);
RwInt32 StepFreeDirection(RwV3d* out);

// The animation hierarchy of the clump's frame, or of its first descendant
// frame (depth first) that has one; null when none has.
struct RwHierarchy;
RwHierarchy* GetClumpHierarchy(RwClump* clump);

// 16-bit decimal text. Trailing line ends are ignored; every digit counts
// from the end, a minus anywhere negates, anything else is skipped. Values
// beyond the 32-bit range saturate.
RwInt32 WideToInt(const char16_t* text);
// At most six digits (the value's last six), without leading zeros; 0 and
// negative values give an empty text; at most length - 1 digits.
void IntToWide(RwInt32 value, char16_t* out, RwInt32 length);

// The longest line of a GevEx file, in characters without its ending.
constexpr int kGevExLineMax = 1024;
// "LevelData\GevEx_%02d.gev" of the stage into out; false when it does not fit.
bool GevExFileName(RwInt32 stage, char* out, std::size_t capacity);

// Groups of ids for the path-finding interface, read from the stage's
// "LevelData\GevEx_%02d.gev" text: a group count, then one line per group
// holding its id count and its ids.
class GevExList
{
public:
    // Reads the file of the current stage (the game flow data's stage
    // number) through the pack layer: from the begun pack's files, else a
    // loose file. 0 when the file does not open; 0 too, with nothing kept,
    // when a line is longer than 1024 characters or the text does not hold
    // what it announces.
    RwInt32 Load();
    // The same for the given stage, which stageNumber then keeps.
    RwInt32 Load(RwInt32 stage);
    // 1 when the text gave every group its line and ids; 0 (and nothing
    // kept) for text that does not hold what it announces.
    RwInt32 Parse(const char* text, std::size_t length);
    // 0 when nothing was loaded.
    RwInt32 Release();
    // Hands each id of the group to the path-finding interface; 0 for a group
    // index out of range.
    RwInt32 ApplyGroup(RwInt32 group);

    RwInt32 GetGroupCount() const { return static_cast<RwInt32>(groups_.size()); }
    const std::vector<RwInt32>& GetGroup(RwInt32 group) const { return groups_[group]; }

    RwInt32 stageNumber = 0;

private:
    std::vector<std::vector<RwInt32>> groups_;
    bool loaded_ = false;
};
