/*
 * Supplies random draws, facing steps, matrices, move targets and number parsing to game objects.
 * The free-direction searches share one scheme: awayProbe gives a flat vector away from a point,
 * yawed swings it to alternating sides, and the first swing that passes the test yields the
 * target. The stepwise search keeps its progress in one file-wide record, so
 * BeginFreeDirectionSteps must run first and a second Begin replaces a search under way. GevExList
 * goes from Load through Parse to ApplyGroup and holds either one complete text's groups or none.
 */
#include "src/services/directions.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/VPKlib.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace
{
inline RwV3d cross(const RwV3d& a, const RwV3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// d turned about world y by the angle in degrees.
RwV3d yawed(const RwV3d& d, RwReal degrees)
{
    // Positive degrees swing +z toward +x: (0, 0, 1) by 90 becomes (1, 0, 0). Height and length
    // stay the same, so a turned probe reaches as far as the first.
    const double r = degrees * 3.14159265358979323846 / 180.0;
    const auto c = static_cast<RwReal>(std::cos(r));
    const auto s = static_cast<RwReal>(std::sin(r));
    return {d.x * c + d.z * s, d.y, -d.x * s + d.z * c};
}

// The horizontal probe away from a point, probeLength long (zero when the
// points stand on one vertical).
RwV3d awayProbe(const RwV3d& start, const RwV3d& away, RwReal probeLength)
{
    RwV3d d{start.x - away.x, 0, start.z - away.z};
    RwV3d unit;
    NormalizeOrZero(&unit, &d);
    return {unit.x * probeLength, 0, unit.z * probeLength};
}

// The probe angles: 0, +6, -6, +12, -12, ... up to 180 either side.
constexpr int probeCount = 1 + 2 * 30;
// Integer division pairs the indices: k = 3 and k = 4 both give 2, so 12 degrees, with the odd one
// on the plus side. The last pair, 59 and 60, gives 180 and -180.
RwReal probeAngle(int k)
{
    if (k == 0) return 0;
    const RwReal step = static_cast<RwReal>(6 * ((k + 1) / 2));
    return k % 2 == 1 ? step : -step;
}
} // namespace

RwReal RandomRange(RwReal a, RwReal b)
{
    if (a == b) return a;
    const RwReal lo = std::min(a, b);
    const RwReal hi = std::max(a, b);
    // In double, so that the largest draws stay below hi; the rounding to a
    // real is kept below hi as well.
    const double t = static_cast<double>(RandomNext()) * (1.0 / 2147483648.0);
    auto value = static_cast<RwReal>(lo + t * (static_cast<double>(hi) - lo));
    if (value >= hi) value = std::nextafter(hi, lo);
    return value;
}

bool RandomHalfChance()
{
    return RandomRange(0, 100) < 50;
}

bool RandomChance(RwReal percent)
{
    return RandomRange(0, 100) < percent;
}

RwInt32 EnemyResetStub()
{
    return 1;
}

// The frame is only read; applying the step is left to the caller. Facing (0, 0, 1) with direction
// (5, 0, 0) and maxStep 10, the cosine is 0, the angle 90 and the cross product's y +1, so the
// result is 10 degrees about world up.
RwInt32 TurnToward(RwReal maxStep, RwV3d direction, RwFrame* frame, RwV3d* axis, RwReal* angle)
{
    direction.y = 0;
    if (direction.x == 0.0f && direction.z == 0.0f)
    {
        *angle = 0;
        *axis = {0, 1, 0};
        return 0;
    }
    RwV3d d;
    NormalizeOrZero(&d, &direction);
    const RwV3d at = RwFrameGetMatrix(frame)->at;
    // Rounding can carry the dot product slightly past 1, where acos gives NaN.
    const RwReal c = std::clamp(at.x * d.x + at.y * d.y + at.z * d.z, -1.0f, 1.0f);
    const RwReal degrees = std::acos(c) * 57.296375f;
    // Within one degree the facing counts as reached. The axis is not written on this path, so it
    // must not be relied on when the angle is 0.
    if (degrees <= 1.0f)
    {
        *angle = 0;
        return 1;
    }
    *axis = cross(at, d).y < 0.0f ? RwV3d{0, -1, 0} : RwV3d{0, 1, 0};
    *angle = std::min(degrees, maxStep);
    return 1;
}

void SetMatrixYaw(RwMatrix* matrix, RwReal angle)
{
    // The identity turned about world y: no engine state is needed.
    const double r = angle * 3.14159265358979323846 / 180.0;
    const auto c = static_cast<RwReal>(std::cos(r));
    const auto s = static_cast<RwReal>(std::sin(r));
    matrix->right = {c, 0, -s};
    matrix->up = {0, 1, 0};
    matrix->at = {s, 0, c};
    matrix->flags = rwMATRIXTYPEORTHONORMAL;
}

void SetMatrixFromAxes(RwMatrix* matrix, const RwV3d* position, const RwV3d* direction,
                       const RwV3d* up)
{
    matrix->pos = *position;
    matrix->at = *direction;
    matrix->up = *up;
    matrix->right = cross(*up, *direction);
    RwMatrixMarkChanged(matrix);
}

void SetMatrixFromDirection(RwMatrix* matrix, const RwV3d* position, const RwV3d* direction)
{
    const RwV3d up{0, 1, 0};
    SetMatrixFromAxes(matrix, position, direction, &up);
}

RwReal NormalizeOrZero(RwV3d* out, const RwV3d* in)
{
    const RwReal l = std::sqrt(in->x * in->x + in->y * in->y + in->z * in->z);
    // Negated so that a NaN length also ends in the zero vector instead of spreading through the
    // division.
    if (!(l > 0.0f))
    {
        *out = {0, 0, 0};
        return 0;
    }
    *out = {in->x / l, in->y / l, in->z / l};
    return l;
}

// Casts lines from 8 above the start until one is acceptable: one that meets nothing, or whose hit
// 0 is an object of type Character1 or 1 to 99, or else the second blocked line longer than
// minimumLength. The point returned has y = 0, so the caller must supply the height.
RwInt32 FindFreeDirection(RwV3d start, RwV3d away, RwReal probeLength, RwReal minimumLength,
                          RwV3d* out)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return 0;
    StageWorld* stage = GetStageWorld();
    SmallEnemyManager* enemies = stage != nullptr ? stage->GetSmallEnemyManager() : nullptr;
    GameObject* self = enemies != nullptr ? enemies->GetUpdatingEnemy() : nullptr;

    const RwV3d d = awayProbe(start, away, probeLength);
    const RwV3d from{start.x, start.y + 8, start.z};
    bool longEnoughBefore = false;
    for (int k = 0; k < probeCount; ++k)
    {
        const RwV3d r = yawed(d, probeAngle(k));
        // The first probe ends level with the start, later ones level with
        // the raised start.
        const RwV3d to{start.x + r.x, k == 0 ? start.y : start.y + 8, start.z + r.z};
        const bool hit = registry->LineTest(self, &from, &to, CollisionMask::AllButCamera,
                                            nullptr) != 0;
        // Belongs to the line test just made, so it is read before the next probe. A fraction of
        // 0.4 on a probe 100 long makes h 40 long.
        const RwReal f = registry->fraction;
        const RwV3d h{(to.x - from.x) * f, 0, (to.z - from.z) * f};
        bool accept = !hit;
        if (hit)
        {
            GameObject* other = registry->GetHit(0);
            const RwInt32 type = other != nullptr ? other->GetObjectType() : 0;
            accept = type == ObjectType::Character1 || (type >= 1 && type <= 99);
        }
        // The first long blocked line is only remembered and the next one is taken. With
        // minimumLength 50, lines stopped at 60, 30 and 55 for 0, +6 and -6 degrees give the point
        // at 55.
        if (!accept && std::sqrt(h.x * h.x + h.z * h.z) > minimumLength)
        {
            if (longEnoughBefore)
                accept = true;
            else
                longEnoughBefore = true;
        }
        if (accept)
        {
            *out = {start.x + h.x, 0, start.z + h.z};
            return 1;
        }
    }
    return 0;
}

// Looks only for a face at each probe's end and tests nothing on the way there. The result is the
// average of the face's corners, so its distance can differ from probeLength.
RwInt32 FindFreeDirectionOnNavMesh(RwV3d start, RwV3d away, RwReal probeLength, RwV3d* out)
{
    const RwV3d d = awayProbe(start, away, probeLength);
    for (int k = 0; k < probeCount; ++k)
    {
        const RwV3d r = yawed(d, probeAngle(k));
        const RwV3d end{start.x + r.x, start.y, start.z + r.z};
        // The interface may answer without writing the face: it starts as
        // the probe's end, so that nothing unwritten is read.
        RwV3d face[3] = {end, end, end};
        if (StageFindFace(end, nullptr, face))
        {
            *out = {(face[0].x + face[1].x + face[2].x) / 3, (face[0].y + face[1].y + face[2].y) / 3,
                    (face[0].z + face[1].z + face[2].z) / 3};
            return 1;
        }
    }
    return 0;
}

namespace
{
struct FreeDirectionSteps
{
    RwV3d start{0, 0, 0};
    RwV3d probe{0, 0, 0};
    RwReal angleStep = 0;
    int next = -1; // -1: no search begun
} steps;
} // namespace

void BeginFreeDirectionSteps(RwV3d start, RwV3d away, RwReal probeLength, RwReal angleStep)
{
    steps.start = start;
    steps.probe = awayProbe(start, away, probeLength);
    // A step of 0 would repeat one angle and never pass 180 degrees, so anything not above 0
    // becomes 6.
    steps.angleStep = angleStep > 0.0f ? angleStep : 6.0f;
    steps.next = 0;
}

RwInt32 StepFreeDirection(RwV3d* out)
{
    if (steps.next < 0) return -1;
    const int k = steps.next++;
    // The order of probeAngle with the begun step: at 45 degrees, nine calls try 0, 45, -45 and so
    // on to -180, and the tenth reaches 225 and ends the search.
    const RwReal angle = k == 0 ? 0 : steps.angleStep * ((k + 1) / 2) * (k % 2 == 1 ? 1 : -1);
    if (std::fabs(angle) > 180.0f)
    {
        steps.next = -1;
        return -1;
    }
    const RwV3d r = yawed(steps.probe, angle);
    const RwV3d end{steps.start.x + r.x, steps.start.y, steps.start.z + r.z};
    RwV3d face[3] = {end, end, end};
    // A miss leaves next advanced, so calling again tries the next angle. A find closes the
    // search, and further calls return -1 until a new Begin.
    if (!StageFindFace(end, nullptr, face)) return 0;
    *out = {(face[0].x + face[1].x + face[2].x) / 3, (face[0].y + face[1].y + face[2].y) / 3,
            (face[0].z + face[1].z + face[2].z) / 3};
    steps.next = -1;
    return 1;
}

namespace
{
// RwFrameForAllChildren stops when its callback returns null, so null means found and unwinds
// every level. Each visited frame overwrites *found, which is harmless because the walk ends at
// the first hierarchy.
RwFrame* findHierarchy(RwFrame* frame, void* data)
{
    auto* found = static_cast<RwHierarchy**>(data);
    *found = RwFrameGetHierarchy(frame);
    if (*found != nullptr) return nullptr;
    RwFrameForAllChildren(frame, findHierarchy, data);
    return *found != nullptr ? nullptr : frame;
}
} // namespace

RwHierarchy* GetClumpHierarchy(RwClump* clump)
{
    if (clump == nullptr || RwClumpGetFrame(clump) == nullptr) return nullptr;
    RwHierarchy* found = nullptr;
    findHierarchy(RwClumpGetFrame(clump), &found);
    return found;
}

// Reads backward, and characters that are not digits use up no place: "1,250" gives 0 + 50 + 200 +
// 1000 = 1250.
RwInt32 WideToInt(const char16_t* text)
{
    if (text == nullptr) return 0;
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    while (n > 0 && (text[n - 1] == 13 || text[n - 1] == 10))
        --n;
    constexpr std::uint64_t limit = 2147483648u; // the size of the most negative value
    std::uint64_t value = 0;
    std::uint64_t place = 1;
    bool negative = false;
    for (std::size_t i = n; i-- > 0;)
    {
        const char16_t c = text[i];
        if (c == u'-')
            negative = true;
        else if (c >= u'0' && c <= u'9')
        {
            // place stops growing once past limit, at 10000000000, and value is cut to limit after
            // each digit, so neither can overflow 64 bits however long the text is.
            if (place <= limit) value += (c - u'0') * place;
            if (value > limit) value = limit;
            if (place <= limit) place *= 10;
        }
    }
    // limit itself fits only on the negative side: -2147483648 is kept, while 2147483648 without
    // the minus becomes 2147483647.
    if (negative) return static_cast<RwInt32>(-static_cast<std::int64_t>(value));
    return static_cast<RwInt32>(std::min<std::uint64_t>(value, limit - 1));
}

void IntToWide(RwInt32 value, char16_t* out, RwInt32 length)
{
    if (out == nullptr || length < 1) return;
    out[0] = 0;
    if (length < 2 || value <= 0) return;
    // 1234567 becomes 234567, and 1000000 becomes 0, which leaves the text empty.
    value %= 1000000;
    char16_t digits[6];
    int count = 0;
    for (RwInt32 v = value; v > 0 && count < 6; v /= 10)
        digits[count++] = static_cast<char16_t>(u'0' + v % 10);
    int written = 0;
    // The digits were gathered lowest first and are written highest first, so a short buffer loses
    // the low ones: 12345 with length 4 gives 123.
    while (count > 0 && written < length - 1)
        out[written++] = digits[--count];
    out[written] = 0;
}

bool GevExFileName(RwInt32 stage, char* out, std::size_t capacity)
{
    if (out == nullptr || capacity == 0) return false;
    const int n =
        std::snprintf(out, capacity, "LevelData\\GevEx_%02d.gev", static_cast<int>(stage));
    // snprintf returns the length the full name needs, so a result at or above capacity means it
    // was cut; a partial path is emptied.
    if (n < 0 || static_cast<std::size_t>(n) >= capacity)
    {
        out[0] = '\0';
        return false;
    }
    return true;
}

RwInt32 GevExList::Load()
{
    const GameFlowData* flow = GetGameFlowData();
    return Load(flow != nullptr ? flow->stageNumber : 0);
}

RwInt32 GevExList::Load(RwInt32 stage)
{
    // Released first, so any failure below leaves the list empty, though stageNumber already names
    // the new stage.
    Release();
    stageNumber = stage;
    char path[48];
    if (!GevExFileName(stage, path, sizeof(path))) return 0;
    PackFile* file = PackOpen(path, "rt");
    if (file == nullptr)
    {
        DebugPrintf("GevEx: %s cannot be opened\n", path);
        return 0;
    }
    // The lines joined again with line feeds, whichever way the pack layer
    // hands them out (from a pack without their ending, from a loose file
    // with their line feed). The buffer holds a longest line with its
    // carriage return and line feed, so that anything longer shows.
    std::string text;
    char line[kGevExLineMax + 3];
    int lineNumber = 0;
    bool tooLong = false;
    while (PackGets(line, static_cast<int>(sizeof(line)), file) != nullptr)
    {
        ++lineNumber;
        std::size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\n') --n;
        if (n > 0 && line[n - 1] == '\r') --n;
        if (n > static_cast<std::size_t>(kGevExLineMax))
        {
            tooLong = true;
            break;
        }
        text.append(line, n);
        text += '\n';
    }
    PackClose(file);
    if (tooLong)
    {
        DebugPrintf("GevEx: %s line %d is longer than %d characters\n", path, lineNumber,
                    kGevExLineMax);
        return 0;
    }
    if (Parse(text.data(), text.size()) == 0)
    {
        DebugPrintf("GevEx: %s does not hold the groups and ids it announces\n", path);
        return 0;
    }
    return 1;
}

// Splits the text into lines of integers, then checks them against the announced counts. The lines
// "2", "2 7 9 4" and "0" give the groups {7, 9} and {}: surplus ids and surplus lines are ignored.
// A blank line in a group's place refuses the text.
RwInt32 GevExList::Parse(const char* text, std::size_t length)
{
    Release();
    if (text == nullptr) return 0;
    // The lines, each as its tokens.
    std::vector<std::vector<RwInt32>> lines;
    std::size_t i = 0;
    bool bad = false;
    while (i < length && !bad)
    {
        std::vector<RwInt32> tokens;
        while (i < length && text[i] != '\n')
        {
            if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')
            {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < length && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
                   text[end] != '\n')
                ++end;
            RwInt32 v = 0;
            const auto [ptr, ec] = std::from_chars(text + i, text + end, v);
            // The whole token must be a number: 12x is refused, as are a leading plus sign and a
            // value beyond 32 bits.
            if (ec != std::errc() || ptr != text + end)
            {
                bad = true;
                break;
            }
            tokens.push_back(v);
            i = end;
        }
        ++i;
        lines.push_back(std::move(tokens));
    }
    if (bad || lines.empty() || lines[0].size() != 1 || lines[0][0] < 0) return 0;
    const auto groups = static_cast<std::size_t>(lines[0][0]);
    if (groups > lines.size() - 1) return 0;
    std::vector<std::vector<RwInt32>> read;
    for (std::size_t g = 0; g < groups; ++g)
    {
        const std::vector<RwInt32>& line = lines[g + 1];
        if (line.empty() || line[0] < 0 || static_cast<std::size_t>(line[0]) > line.size() - 1)
            return 0;
        read.emplace_back(line.begin() + 1, line.begin() + 1 + line[0]);
    }
    // Stored only after every group has passed, so each earlier return leaves the list empty.
    groups_ = std::move(read);
    loaded_ = true;
    return 1;
}

RwInt32 GevExList::Release()
{
    // The flag decides rather than the group count, because a text announcing 0 groups is a
    // successful load.
    if (!loaded_) return 0;
    groups_.clear();
    loaded_ = false;
    return 1;
}

RwInt32 GevExList::ApplyGroup(RwInt32 group)
{
    if (group < 0 || group >= GetGroupCount()) return 0;
    // The interface is fetched for each id; without one the ids are skipped and the result is
    // still 1.
    for (RwInt32 id : groups_[group])
        if (PathFinderStub* finder = GetStagePathFinder()) finder->ApplyGevId(id);
    return 1;
}
