/*
 * Binds small enemies into groups and brings their defeated members back, with a different way for
 * each group type. The manager creates and owns the groups, while the members are borrowed
 * pointers that are not deleted here. Its per-frame update lets types 2 and 5 retry a respawn at
 * the camera and lets type 3 settle a launched pair once its timer has run out. Type 4 is driven
 * by calls: defeated members are reserved under a key, placed by that key, and stay reserved until
 * the key is released. Each way back goes through ReviveEnemy.
 */
#include "src/enemies/EnemyGroupManager.h"

#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/framework.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"

namespace
{
// The respawn's clearance tests look for enemies and objects in the way; the
// stage's ground (and its trigger boxes) always lie below the camera and
// under a navigation face, so they are not asked for.
constexpr RwUInt32 inTheWay =
    CollisionMask::AllButCamera & ~(CollisionMask::World | CollisionMask::TriggerBoxes);
// The kind a member must have for LaunchPair to launch it.
constexpr RwInt32 launchKind = 13;

// A null entry counts as not defeated, so callers may dereference a member for which this answers
// true.
bool defeated(SmallEnemyObject* enemy)
{
    return enemy != nullptr && enemy->IsNotDefeated() == 0;
}

// Shifts the frame by the difference to its present position. The translation is appended
// (POSTCONCAT) so that it applies outside the enemy's own rotation; prepended, it would be bent by
// the way the enemy faces.
void moveTo(SmallEnemyObject& enemy, const RwV3d& to)
{
    RwFrame* frame = enemy.GetFrame();
    if (frame == nullptr) return;
    const RwV3d at = *RwMatrixGetPos(RwFrameGetMatrix(frame));
    const RwV3d by{to.x - at.x, to.y - at.y, to.z - at.z};
    RwFrameTranslate(frame, &by, rwCOMBINEPOSTCONCAT);
}

// Makes the whole turn at once, as the limit is 360 degrees. The rotation is prepended so that the
// enemy turns on its own origin; appended, it would also swing the position around the parent's
// origin.
void turnTo(SmallEnemyObject& enemy, const RwV3d& direction)
{
    RwFrame* frame = enemy.GetFrame();
    if (frame == nullptr) return;
    RwV3d axis{0, 1, 0};
    RwReal angle = 0.0f;
    if (TurnToward(360.0f, direction, frame, &axis, &angle))
    {
        RwFrameRotate(frame, &axis, angle, rwCOMBINEPRECONCAT);
        RwFrameOrthonormalize(frame);
    }
}
} // namespace

// Restores hit points, flags and time scale only. Position and visibility are the caller's
// business.
void ReviveEnemy(SmallEnemyObject& enemy, RwInt32 localState)
{
    EnemyProperties& p = enemy.Props();
    p.Int(EnemyWord::HP) = p.Int(EnemyWord::MaxHP);
    p.Int(EnemyWord::Defeated) = 0;
    p.Int(EnemyWord::StateCode) = 127;
    enemy.EnterLocalState(localState);
    enemy.SetActive(1);
    enemy.timeScale = 1.0f;
}

// --- One group -----------------------------------------------------------------

void EnemyGroup::Init(RwInt32 groupId, RwInt32 groupType, const RwV3d& a, const RwV3d& b)
{
    *this = EnemyGroup{};
    // The assignment above puts members, keys, pair, timer and area back to their defaults, so the
    // arguments have to be stored after it.
    id = groupId;
    type = groupType;
    vectorA = a;
    vectorB = b;
}

bool EnemyGroup::AddMember(SmallEnemyObject* enemy)
{
    if (memberCount >= MemberCount)
    {
        DebugPrintf("enemies: group %d is full (%d members); enemy %d not added\n", id, MemberCount,
                    enemy != nullptr ? enemy->GetId() : 0);
        return false;
    }
    members[memberCount] = enemy;
    // Key 0 marks a member as free for ReserveDefeated.
    keys[memberCount] = 0;
    ++memberCount;
    return true;
}

// Each test that fails simply returns and leaves the member defeated, so Update tries again on the
// next frame.
void EnemyGroup::respawn(SmallEnemyObject& member)
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    RwFrame* eye = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    if (eye == nullptr) return;
    const RwV3d c = *RwMatrixGetPos(RwFrameGetWorldMatrix(eye));
    // The bounds are exclusive. With the default area of all zeros no camera position passes, so a
    // type 5 group brings nobody back until its area is set.
    if (type == 5 &&
        !(area.inf.x < c.x && c.x < area.sup.x && area.inf.z < c.z && c.z < area.sup.z))
        return;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return;
    const RwV3d top{c.x, c.y + 100.0f, c.z};
    const RwV3d bottom{c.x, c.y - 400.0f, c.z};
    // With the camera at y 50 this line runs from 150 down to -350. A hit means something is in
    // the way.
    if (registry->LineTest(nullptr, &top, &bottom, inTheWay, nullptr)) return;
    // Without a navigation mesh the face lookup writes no triangle: the
    // point under the camera stands for its centre then.
    RwV3d face[3] = {c, c, c};
    if (!StageFindFace(c, nullptr, face)) return;
    // The centre of the face's three corners. It serves only the second clearance test; the member
    // itself is put at the camera position.
    const RwV3d m{(face[0].x + face[1].x + face[2].x) / 3.0f,
                  (face[0].y + face[1].y + face[2].y) / 3.0f,
                  (face[0].z + face[1].z + face[2].z) / 3.0f};
    const RwV3d above{m.x, m.y + 200.0f, m.z};
    const RwV3d below{m.x, m.y - 200.0f, m.z};
    if (registry->LineTest(nullptr, &above, &below, inTheWay, nullptr)) return;
    ReviveEnemy(member, 99);
    moveTo(member, c);
    member.SetVisible(1);
}

void EnemyGroup::Update(RwReal frameTime)
{
    // timerOff is a marker, not a time: it is not counted down, so an idle group never reaches
    // zero.
    if (timer != timerOff) timer -= frameTime;
    if (type == 2 || type == 5)
    {
        for (RwInt32 i = 0; i < memberCount; ++i)
            if (defeated(members[i])) respawn(*members[i]);
    }
    else if (type == 3 && timer <= 0.0f)
    {
        // Both launched members are settled together, and the emptied pair lets the next
        // LaunchPair choose afresh.
        timer = timerOff;
        if (pairA != nullptr && pairB != nullptr)
        {
            pairA->launchSettled = 1;
            pairB->launchSettled = 1;
            pairA = pairB = nullptr;
        }
    }
}

// Starts one flight along the matrix's at axis, beginning side units along its right axis.
// launchSettled stays 0 until Update finds the 4 second timer run out.
void EnemyGroup::launch(SmallEnemyObject& member, const RwMatrix& m, RwReal side)
{
    timer = 4.0f;
    ReviveEnemy(member, 30);
    member.launchSettled = 0;
    moveTo(member, RwV3d{m.pos.x + side * m.right.x, m.pos.y + side * m.right.y,
                         m.pos.z + side * m.right.z});
    member.SetVisible(1);
    turnTo(member, m.at);
    member.Motion().velocity = {0.0f, 0.0f, 0.0f};
    member.Motion().Launch(m.at.x, m.at.y, m.at.z, 150.0f, 45.0f);
    member.Motion().landed = 0;
}

// Answers 1 only after both launches. The rotations are prepended, so they turn a copy of the
// matrix about its own axes and the caller's matrix stays as it was.
RwInt32 EnemyGroup::LaunchPair(const RwMatrix* matrix)
{
    if (matrix == nullptr) return 0;
    RwMatrix m = *matrix;
    const RwV3d xAxis{1, 0, 0};
    const RwV3d yAxis{0, 1, 0};
    RwMatrixRotate(&m, &xAxis, 90.0f, rwCOMBINEPRECONCAT);
    RwMatrixRotate(&m, &yAxis, 210.0f, rwCOMBINEPRECONCAT);
    if (type != 3 || memberCount == 0) return 0;
    RwInt32 down = 0;
    for (RwInt32 i = 0; i < memberCount; ++i)
        if (defeated(members[i])) ++down;
    // At least two defeated members guarantee that pairA is set when it is dereferenced below.
    if (down < 2) return 0;
    for (RwInt32 i = 0; i < memberCount; ++i)
    {
        if (!defeated(members[i])) continue;
        // Starting from an empty pair, the first defeated member becomes pairA and the last one
        // pairB: with 2, 5 and 9 defeated, the pair is 2 and 9.
        if (pairA == nullptr)
            pairA = members[i];
        else
            pairB = members[i];
    }
    if (pairA->GetKind() != launchKind) return 0;
    launch(*pairA, m, 7.0f);
    if (pairB == nullptr || pairB->GetKind() != launchKind) return 0;
    // 210 - 60 = 150, so the two headings lie 30 degrees to either side of 180. With the offsets 7
    // and -7 along their own right axes, the members start about 6 units left and right of the
    // middle.
    RwMatrixRotate(&m, &yAxis, -60.0f, rwCOMBINEPRECONCAT);
    launch(*pairB, m, -7.0f);
    return 1;
}

// --- The manager -----------------------------------------------------------------

void EnemyGroupManager::Reset()
{
    Release();
    keySerial = 0;
}

// Unlike Reset, this keeps keySerial, so later reservations go on with new keys. Iterating by
// reference is what lets the slot itself be nulled.
void EnemyGroupManager::Release()
{
    for (EnemyGroup*& group : groups)
    {
        if (group != nullptr) group->Release();
        delete group;
        group = nullptr;
    }
    groupCount = 0;
}

RwInt32 EnemyGroupManager::CreateGroup(RwInt32 type, const RwV3d& a, const RwV3d& b)
{
    if (groupCount >= GroupCount)
    {
        DebugPrintf("enemies: a stage holds at most %d enemy groups; group of type %d refused\n",
                    GroupCount, type);
        return -1;
    }
    auto* group = new EnemyGroup;
    // Ids run from 100000 to 100009. They stay unique because groups are only removed all
    // together.
    group->Init(firstId + groupCount, type, a, b);
    groups[groupCount++] = group;
    return group->id;
}

RwInt32 EnemyGroupManager::AddToGroup(RwInt32 groupId, SmallEnemyObject* enemy)
{
    EnemyGroup* last = nullptr;
    for (RwInt32 i = 0; i < groupCount; ++i)
        if (groups[i]->id == groupId) last = groups[i];
    if (last == nullptr || enemy == nullptr) return 0;
    return last->AddMember(enemy) ? 1 : 0;
}

void EnemyGroupManager::SetArea(RwInt32 groupId, const RwBBox& box)
{
    for (RwInt32 i = 0; i < groupCount; ++i)
        if (groups[i]->id == groupId && groups[i]->type == 5)
        {
            groups[i]->SetArea(box);
            return;
        }
}

RwInt32 EnemyGroupManager::LaunchPair(RwInt32 groupId, const RwMatrix* matrix)
{
    for (RwInt32 i = 0; i < groupCount; ++i)
        if (groups[i]->id == groupId && groups[i]->type == 3) return groups[i]->LaunchPair(matrix);
    return 0;
}

void EnemyGroupManager::Update(RwReal frameTime)
{
    for (RwInt32 i = 0; i < groupCount; ++i)
        groups[i]->Update(frameTime);
}

// count goes in as the number wanted and comes out as the number reserved plus one, or 0 when none
// was found. With keySerial 4, three wanted and two free defeated members, both get key 100004,
// count becomes 3 and keySerial 5. One key may span several type 4 groups.
void EnemyGroupManager::ReserveDefeated(RwInt32* count, RwInt32* key)
{
    const RwInt32 wanted = count != nullptr ? *count : 0;
    const RwInt32 newKey = keySerial + firstId;
    RwInt32 reserved = 0;
    for (RwInt32 g = 0; g < groupCount && reserved < wanted; ++g)
    {
        EnemyGroup& group = *groups[g];
        if (group.type != 4) continue;
        for (RwInt32 i = 0; i < group.memberCount && reserved < wanted; ++i)
            if (group.keys[i] == 0 && defeated(group.members[i]))
            {
                group.keys[i] = newKey;
                ++reserved;
            }
    }
    if (reserved > 0)
    {
        if (count != nullptr) *count = reserved + 1;
        if (key != nullptr) *key = newKey;
        // Wraps after 99999, which keeps new keys between 100000 and 199999 and so apart from the
        // free mark 0.
        keySerial = keySerial >= 99999 ? 0 : keySerial + 1;
    }
    else
    {
        if (count != nullptr) *count = 0;
        if (key != nullptr) *key = 0;
    }
}

// Walks groups and members in the same order as ReserveDefeated, so the first member reserved
// takes positions[0]. The key is kept; ReleaseKey has to be called to free the members.
void EnemyGroupManager::PlaceReserved(const PlacementRequest& request)
{
    RwInt32 n = 0;
    for (RwInt32 g = 0; g < groupCount; ++g)
    {
        EnemyGroup& group = *groups[g];
        if (group.type != 4) continue;
        for (RwInt32 i = 0; i < group.memberCount; ++i)
        {
            if (group.keys[i] != request.key || group.members[i] == nullptr) continue;
            // The request has room for five positions and facings; a sixth member would read past
            // them.
            if (n >= MaxPlaced)
            {
                DebugPrintf("enemies: key %d holds more than %d members; the rest stay where "
                            "they are\n",
                            request.key, MaxPlaced);
                return;
            }
            SmallEnemyObject& member = *group.members[i];
            moveTo(member, request.positions[n]);
            turnTo(member, request.facings[n]);
            ReviveEnemy(member, 1);
            ++n;
        }
    }
}

// Members still defeated can be reserved again after this.
void EnemyGroupManager::ReleaseKey(RwInt32 key)
{
    for (RwInt32 g = 0; g < groupCount; ++g)
    {
        EnemyGroup& group = *groups[g];
        if (group.type != 4) continue;
        for (RwInt32 i = 0; i < group.memberCount; ++i)
            if (group.keys[i] == key) group.keys[i] = 0;
    }
}
