/*
 * Spawns, moves and breaks up two kinds of enemy formation: stacks borne by a carrier, and chains
 * in which each member follows the one ahead. PrepareSpawn reserves a place and fills in the spawn
 * values, then OnSpawned puts the new id there or CancelPending frees it. Command is the entry for
 * everything later, including the stack update, the loss of a member and several searches among
 * nearby enemies. Members are kept as ids and looked up again at each use. The order of slots
 * matters throughout, because the last held slot of a stack leads it and slot 0 heads a chain.
 */
#include "src/enemies/CarryManager.h"

#include "src/enemies/MOExtraProc.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemy.h"
#include "src/enemies/smallenemyarray.h"
#include "src/services/directions.h"
#include "src/services/utility.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <cmath>
#include <cstring>

namespace
{
bool holdsEnemy(RwInt32 slot)
{
    // A slot of 0 has not been filled, a reserved one waits for its id, and an emptied one has
    // lost its member. Since PrepareSpawn looks for 0, it does not refill an emptied place.
    return slot != 0 && slot != CarryManager::reserved && slot != CarryManager::emptied;
}

RwReal distance(const RwV3d& a, const RwV3d& b)
{
    const RwReal dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

RwV3d positionOf(SmallEnemyObject& e)
{
    // An enemy without a position is treated as standing at the origin.
    const RwV3d* p = e.GetPosition();
    return p != nullptr ? *p : RwV3d{0, 0, 0};
}

bool oneOf(RwInt32 v, std::initializer_list<RwInt32> list)
{
    for (RwInt32 x : list)
        if (v == x) return true;
    return false;
}

RwFrame* findBone(RwFrame* root, const char* name)
{
    if (root == nullptr) return nullptr;
    FrameSearch search;
    std::strncpy(search.name, name, sizeof search.name - 1);
    FindFrameByName(root, &search);
    return search.found;
}

// Puts a body on a bone by writing the bone's world matrix into the frame's own matrix. That lands
// on the bone only if the frame has no parent that moves it. The drop is added after the rotation,
// so it runs along the world's y axis.
void ride(RwFrame* frame, RwFrame* bone, RwReal drop)
{
    if (frame == nullptr || bone == nullptr) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    *m = *RwFrameGetWorldMatrix(bone);
    if (drop != 0.0f)
    {
        const RwV3d down{0.0f, drop, 0.0f};
        RwMatrixTranslate(m, &down, rwCOMBINEPOSTCONCAT);
    }
    // The matrix was written directly, so both it and the frame have to be marked, or matrices
    // derived from the old values would stay in use.
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}
} // namespace

RwInt32 Normalize2(RwReal* a, RwReal* b)
{
    const RwReal length = std::sqrt(*a * *a + *b * *b);
    // A vector this short has no usable direction; it is left as it was and 0 is returned.
    // Otherwise 3 and 4 become 0.6 and 0.8.
    if (length < 0.0001f) return 0;
    *a /= length;
    *b /= length;
    return 1;
}

SmallEnemyObject* CarryManager::enemy(RwInt32 id) const
{
    // Slot markers are filtered out here, so callers can pass a slot's content unchecked and need
    // only test the result for null.
    return enemies != nullptr && holdsEnemy(id) ? enemies->FindEnemyObject(id) : nullptr;
}

void CarryManager::setState(RwInt32 id, RwInt32 localState) const
{
    if (SmallEnemyObject* e = enemy(id)) e->EnterLocalState(localState);
}

void CarryManager::Init()
{
    formationMode = 0;
    pending = 0;
    for (CarryStack& s : stacks)
        s = CarryStack{};
    for (FollowerChain& c : chains)
        c = FollowerChain{};
}

// Chooses what to spawn next and overwrites the caller's values to suit. Kind 3 opens a stack,
// kind 5 opens a chain, and kind 0 asks for the next missing member of the formation last opened.
// Other kinds pass through unchanged. An answer of 0 means that no place was found or nothing is
// left to add.
RwInt32 CarryManager::PrepareSpawn(RwInt32* kind, RwV3d* position, RwInt32* state, RwInt32* command,
                                   RwInt32* argument)
{
    if (*kind == 3)
    {
        for (CarryStack& s : stacks)
            if (s.slots[0] == 0)
            {
                // The reservation holds the place until OnSpawned or CancelPending. The base
                // spawns without a command; the saved one is meant for the member in slot 2.
                s.slots[0] = reserved;
                pending = 1;
                savedPosition = *position;
                savedCommand = *command;
                savedCommandArg = *argument;
                formationMode = 3;
                *state = 23;
                *command = 0;
                *argument = 0;
                return 1;
            }
        return 0;
    }
    if (*kind == 5)
    {
        for (FollowerChain& c : chains)
            if (c.slots[0] == 0)
            {
                // Unlike a stack's base, the head of a chain keeps the command it came with. If no
                // chain is free, the kind turns into 0 and the request continues below as one for
                // the next member.
                c.slots[0] = reserved;
                pending = 1;
                savedPosition = *position;
                savedCommand = *command;
                savedCommandArg = *argument;
                formationMode = 5;
                *state = 53;
                return 1;
            }
        *kind = 0;
    }
    if (*kind != 0)
    {
        // With pending cleared, OnSpawned will not look for a reserved slot for this enemy. The
        // formation mode stays, so a later kind 0 request resumes the formation.
        pending = 0;
        return 1;
    }

    if (formationMode == 3)
    {
        // The search runs from the last stack down and settles on the first one that is open;
        // stacks below it are not completed.
        for (int i = StackCount - 1; i >= 0; --i)
        {
            CarryStack& s = stacks[i];
            if (s.slots[0] == 0) continue;
            for (int k = 1; k <= 2; ++k)
                if (s.slots[k] == 0)
                {
                    // Members are spaced 14 units apart: with a saved y of 100, slot 1 spawns at
                    // 86 and slot 2 at 72. Only slot 2 receives the saved command and argument.
                    s.slots[k] = reserved;
                    pending = 1;
                    *kind = 1;
                    *position = {savedPosition.x, savedPosition.y - 14.0f * k, savedPosition.z};
                    *state = k == 1 ? 29 : 27;
                    *command = k == 1 ? 0 : savedCommand;
                    *argument = k == 1 ? 0 : savedCommandArg;
                    return 1;
                }
            // The carrier is asked for after both upper slots are taken. No slot is reserved for
            // it; OnSpawned recognises it by the missing carrierId.
            if (s.carrierId == 0)
            {
                *kind = 99;
                *position = savedPosition;
                *state = 2;
                *command = 0;
                *argument = 0;
                return 1;
            }
            pending = 0;
            return 0;
        }
        return 0;
    }
    if (formationMode == 5)
    {
        for (int i = ChainCount - 1; i >= 0; --i)
        {
            FollowerChain& c = chains[i];
            if (c.slots[0] == 0) continue;
            for (int k = 1; k <= 2; ++k)
                if (c.slots[k] == 0)
                {
                    // Followers line up along x, 30 units apart: with a saved x of 100 they spawn
                    // at 70 and 40. They get no command of their own.
                    c.slots[k] = reserved;
                    pending = 1;
                    *kind = 1;
                    *position = {savedPosition.x - 30.0f * k, savedPosition.y, savedPosition.z};
                    *state = 50;
                    *command = 0;
                    *argument = 0;
                    return 1;
                }
            pending = 0;
            return 0;
        }
    }
    return 0;
}

// Gives a newly spawned enemy its place. A reserved slot has priority; if none takes the id and
// the mode is 3, the enemy becomes the carrier of a stack that has none.
void CarryManager::OnSpawned(RwInt32 id)
{
    if (pending == 1)
    {
        bool took = false;
        if (formationMode == 3)
        {
            for (CarryStack& s : stacks)
                for (RwInt32& slot : s.slots)
                    if (slot == reserved)
                    {
                        slot = id;
                        took = true;
                    }
        }
        else if (formationMode == 5)
        {
            for (FollowerChain& c : chains)
                for (int k = 0; k < 3; ++k)
                {
                    if (c.slots[k] != reserved) continue;
                    c.slots[k] = id;
                    took = true;
                    SmallEnemyObject* e = enemy(id);
                    if (e == nullptr) continue;
                    e->Props().Int(EnemyWord::StateCode) = 127;
                    if (k == 0) continue;
                    SmallEnemyObject* ahead = enemy(c.slots[k - 1]);
                    RwFrame* aheadFrame = ahead != nullptr ? ahead->GetFrame() : nullptr;
                    // Each follower is handed the frame matrix of the member directly ahead, or
                    // null if that one has no frame. closeChain hands out another when the member
                    // ahead is lost.
                    e->Props().SetFollowMatrix(aheadFrame != nullptr ? RwFrameGetMatrix(aheadFrame)
                                                                     : nullptr);
                    // Only the member in slot 1 gets a box, and only if it has no extra procedure
                    // yet.
                    if (k == 1 && e->extraProc == nullptr)
                    {
                        auto* box = new MOExtraProcGiftBox;
                        // Later boxes copy the first chain's box.
                        SmallEnemyObject* first = enemy(GetFollower(chains[0].slots[0]));
                        // In the first chain the lookup finds this same enemy, so there is nothing
                        // to copy and Load receives null.
                        auto* firstBox = first != nullptr && first != e
                                             ? dynamic_cast<MOExtraProcGiftBox*>(
                                                   static_cast<MOExtraProc*>(first->extraProc))
                                             : nullptr;
                        box->Load(firstBox != nullptr ? firstBox->box : nullptr);
                        box->Bind(e);
                        // It is stored as MOExtraProc, the type that readers cast it back to
                        // before their dynamic_cast. Both sides must name the same type.
                        e->extraProc = static_cast<MOExtraProc*>(box);
                        e->Props().SetExtraProc(e->extraProc);
                    }
                }
        }
        // A member that took a slot must stop here, or it would also be made the carrier below.
        if (took) return;
    }
    if (formationMode != 3) return;
    for (CarryStack& s : stacks)
    {
        if (s.slots[0] == 0 || s.carrierId != 0) continue;
        SmallEnemyObject* carrier = enemy(id);
        s.carrierId = id;
        // The frame and bones are looked up once and reused by each later update, so they have to
        // stay valid as long as the stack is driven. A missing bone is skipped by ride.
        s.carrierFrame = carrier != nullptr ? carrier->GetFrame() : nullptr;
        s.bones[0] = findBone(s.carrierFrame, "char 01");
        s.bones[1] = findBone(s.carrierFrame, "char 02");
        s.bones[2] = findBone(s.carrierFrame, "char 03");
    }
}

// Returns reserved places to 0 and not to emptied, so that PrepareSpawn can offer them again. The
// formation mode and the saved values are left alone.
void CarryManager::CancelPending()
{
    if (pending == 0) return;
    pending = 0;
    for (CarryStack& s : stacks)
        for (RwInt32& slot : s.slots)
            if (slot == reserved) slot = 0;
    for (FollowerChain& c : chains)
        for (RwInt32& slot : c.slots)
            if (slot == reserved) slot = 0;
}

RwInt32 CarryManager::IsCarried(RwInt32 id) const
{
    // Without this test an id of 0 would match any unfilled slot. The carrier itself does not
    // count as carried.
    if (!holdsEnemy(id)) return 0;
    for (const CarryStack& s : stacks)
        for (RwInt32 slot : s.slots)
            if (slot == id) return 1;
    return 0;
}

RwInt32 CarryManager::GetFollower(RwInt32 headId) const
{
    if (!holdsEnemy(headId)) return 0;
    // The answer may be 0 or a slot marker if the second place is not held; pass it through
    // enemy() before use.
    for (const FollowerChain& c : chains)
        if (c.slots[0] == headId) return c.slots[1];
    return 0;
}

// Drives one stack for an update. The topmost held member leads: its state changes set the states
// of the others, the carrier is moved to it, and the bodies below are fixed to the carrier's
// bones.
void CarryManager::updateStack(CarryStack& s)
{
    // The highest held slot is the top, so n is also the number of places below it. A base alone
    // is not driven.
    const int n = holdsEnemy(s.slots[2]) ? 2 : holdsEnemy(s.slots[1]) ? 1 : 0;
    if (n == 0) return;
    SmallEnemyObject* top = enemy(s.slots[n]);
    if (top == nullptr) return;
    const RwInt32 t = top->Runner().GetState();
    // Acting on a change only keeps the others from being put back to the start of their states at
    // each update.
    if (t != s.lastStates[n])
    {
        struct Row
        {
            RwInt32 t, carrier, base, middle;
        };
        static const Row rows[] = {
            {127, 2, 23, 30}, {125, 1, 21, 28}, {139, 2, 32, 38}, {141, 1, 24, 40}};
        // If the top changes to 127, the carrier enters 2, the base 23 and, in a stack of three,
        // the middle 30. States outside the table order nothing.
        for (const Row& r : rows)
            if (r.t == t)
            {
                setState(s.carrierId, r.carrier);
                setState(s.slots[0], r.base);
                if (n == 2) setState(s.slots[1], r.middle);
            }
    }
    // The members below can also set off a change, the base being asked first. The first one with
    // a listed new state decides, and the rest are not examined.
    for (int k = 0; k < n; ++k)
    {
        SmallEnemyObject* below = enemy(s.slots[k]);
        if (below == nullptr) continue;
        const RwInt32 st = below->Runner().GetState();
        if (st == s.lastStates[k]) continue;
        bool set = true;
        switch (st)
        {
            case 330:
            case 331:
                // For 330 the carrier enters 3. In a stack of three the middle gets 34 and the top
                // 36; in a stack of two slot 1 is the top and gets 36. A 331 gives the next higher
                // number in each case.
                setState(s.carrierId, st == 330 ? 3 : 4);
                if (n == 2)
                {
                    setState(s.slots[1], st == 330 ? 34 : 35);
                    setState(s.slots[2], st == 330 ? 36 : 37);
                }
                else
                    setState(s.slots[1], st == 330 ? 36 : 37);
                break;
            case 134:
            case 135:
                setState(s.carrierId, st == 134 ? 3 : 4);
                // Here the base is ordered too: 134 sends it to 30 and 135 to 31. The middle gets
                // no order.
                setState(s.slots[0], st == 134 ? 30 : 31);
                if (n == 2) setState(s.slots[2], st == 134 ? 36 : 37);
                break;
            default:
                set = false;
                break;
        }
        if (set) break;
    }

    SmallEnemyObject* carrier = enemy(s.carrierId);
    // In these states the carrier follows the top. 125 and 126 are absent here but present in the
    // list below, so in those two the bodies still ride while the carrier gets no move.
    if (carrier != nullptr && oneOf(t, {127, 136, 137, 139, 141, 145, 146}))
    {
        const RwV3d at = positionOf(*top);
        const RwV3d from = positionOf(*carrier);
        MotionRequest& r = carrier->Request();
        // The move is the gap from carrier to top, less 5.5 in height: a top at y 40 over a
        // carrier at 30 asks for 4.5.
        r.move = {at.x - from.x, at.y - from.y - 5.5f, at.z - from.z};
        RwV3d axis{0, 1, 0};
        RwReal angle = 0.0f;
        // A turn is requested only if TurnToward reports one, so otherwise the request's turn
        // fields keep what they held.
        if (carrier->GetFrame() != nullptr &&
            TurnToward(360.0f, top->GetForward(), carrier->GetFrame(), &axis, &angle) != 0)
        {
            r.turnAngle = angle;
            r.turnAxis = axis;
            r.turnSet = 1;
        }
        r.moveSet = 1;
    }
    if (oneOf(t, {125, 126, 127, 136, 137, 139, 141, 145, 146}))
    {
        SmallEnemyObject* base = enemy(s.slots[0]);
        SmallEnemyObject* middle = enemy(s.slots[1]);
        if (n == 2)
        {
            // Bone 1 always takes the member next to the top. In a stack of three that is the
            // middle, and the base moves on to bone 2; in a stack of two it is the base.
            if (middle != nullptr) ride(middle->GetFrame(), s.bones[1], 0.0f);
            if (base != nullptr) ride(base->GetFrame(), s.bones[2], t == 127 ? -0.5f : 0.0f);
        }
        else if (base != nullptr)
            ride(base->GetFrame(), s.bones[1], 0.0f);
    }
    // The top's entry is the state read at the start, while the others are read again after the
    // orders above. Changes made to them here therefore do not count as new at the next update.
    s.lastStates[n] = t;
    for (int k = 0; k < n; ++k)
        if (SmallEnemyObject* below = enemy(s.slots[k]))
            s.lastStates[k] = below->Runner().GetState();
}

// Hands a leaving member's command, spawn value and route to the one that replaces it. Both must
// still exist, so call it before the leaver's slot is overwritten.
void CarryManager::passSpawnRecord(RwInt32 from, RwInt32 to) const
{
    SmallEnemyObject* a = enemy(from);
    SmallEnemyObject* b = enemy(to);
    if (a == nullptr || b == nullptr) return;
    b->SetCommand(a->Props().Int(EnemyWord::Command), a->Props().Int(EnemyWord::CommandArg));
    b->SetSpawnValue(a->Props().Int(EnemyWord::SpawnValue));
    if (enemies == nullptr) return;
    EnemyRoute* given = enemies->FindRoute(from);
    if (given == nullptr) return;
    // Every member of a formation from a routed record got an entry of its
    // own; the taker's would be found first, so it takes the giver's place
    // and the giver's entry is freed.
    if (EnemyRoute* own = enemies->FindRoute(to))
    {
        *own = *given;
        // The copied entry still carries the giver's id and would not be found for the taker
        // without this.
        own->enemyId = to;
        *given = EnemyRoute{};
    }
    else
        given->enemyId = to;
}

// Takes a lost member out of its stack and answers whether the id belonged to one. Orders go out
// before a slot is marked, because setState needs the id that the slot still holds.
RwInt32 CarryManager::dropFromStack(RwInt32 id)
{
    for (CarryStack& s : stacks)
    {
        if (s.slots[1] == id)
        {
            // Losing the middle breaks the stack: the base is released with state 27 and both
            // places are emptied. The carrier is sent far up by the huge y move.
            s.slots[1] = emptied;
            setState(s.slots[0], 27);
            s.slots[0] = emptied;
            if (SmallEnemyObject* carrier = enemy(s.carrierId))
            {
                carrier->Request().move.y = 99999.0f;
                carrier->Request().moveSet = 1;
            }
            return 1;
        }
        if (s.slots[2] == id)
        {
            // The middle inherits the command and route and becomes the new top, so the next
            // updateStack runs with n at 1.
            passSpawnRecord(id, s.slots[1]);
            s.slots[2] = emptied;
            setState(s.slots[1], 29);
            setState(s.slots[0], 25);
            return 1;
        }
        // The loss of the base is acknowledged, but the slot keeps its id and nobody is given a
        // new state.
        if (s.slots[0] == id) return 1;
    }
    return 0;
}

// Takes a lost member out of its chain and moves those behind it up. The box is knocked first,
// while the leaver can still be looked up, and only if a direction was passed.
RwInt32 CarryManager::closeChain(RwInt32 id, const RwV3d* knock)
{
    for (FollowerChain& c : chains)
    {
        int k = 0;
        while (k < 3 && c.slots[k] != id)
            ++k;
        if (k == 3) continue;
        SmallEnemyObject* e = enemy(id);
        if (e != nullptr && e->extraProc != nullptr && knock != nullptr)
            if (auto* box =
                    dynamic_cast<MOExtraProcGiftBox*>(static_cast<MOExtraProc*>(e->extraProc)))
                box->Knock(knock->x, knock->y, knock->z);
        if (k == 0)
        {
            if (c.slots[1] == emptied)
                c.slots[0] = emptied;
            else
            {
                // From 7, 8, 9 the loss of 7 leaves 8, 9, emptied. The new head inherits the
                // record and enters 53, the state PrepareSpawn gives a head.
                passSpawnRecord(id, c.slots[1]);
                setState(c.slots[1], 53);
                c.slots[0] = c.slots[1];
                // A head follows nobody, so its matrix is cleared. The member behind it already
                // follows it and needs no change.
                if (SmallEnemyObject* head = enemy(c.slots[0]))
                    head->Props().SetFollowMatrix(nullptr);
                c.slots[1] = c.slots[2];
                c.slots[2] = emptied;
            }
        }
        else if (k == 1)
        {
            if (holdsEnemy(c.slots[2]))
            {
                // From 7, 8, 9 the loss of 8 leaves 7, 9, emptied, and 9 must now follow 7 instead
                // of the lost member.
                SmallEnemyObject* head = enemy(c.slots[0]);
                SmallEnemyObject* follower = enemy(c.slots[2]);
                if (follower != nullptr)
                    follower->Props().SetFollowMatrix(head != nullptr && head->GetFrame() != nullptr
                                                          ? RwFrameGetMatrix(head->GetFrame())
                                                          : nullptr);
                c.slots[1] = c.slots[2];
                c.slots[2] = emptied;
            }
            else
                c.slots[1] = emptied;
        }
        else
            c.slots[2] = emptied;
        return 1;
    }
    return 0;
}

// Runs one operation by number. What data points to depends on the operation: a real for 1, a
// CarryNearestWounded for 6, a knock vector for 8 and a CarryFarthestInRange for 10. Unknown
// numbers answer 0.
RwInt32 CarryManager::Command(RwInt32 operation, RwInt32 id, RwInt32 argument, void* data)
{
    if (enemies == nullptr) return 0;
    switch (operation)
    {
        case 1:
        {
            SmallEnemyArray* array = enemies->FindArray(argument);
            if (array == nullptr) return 0;
            SmallEnemyObject* self = enemy(id);
            // This start value is also the answer if the array holds no other enemy, if the id is
            // unknown, or if the rest are farther away.
            RwReal best = 10000.0f;
            for (RwInt32 i = 0; i < array->GetCount(); ++i)
            {
                auto* other = dynamic_cast<SmallEnemyObject*>(array->GetEnemy(i));
                if (other == nullptr || other == self || self == nullptr) continue;
                const RwReal d = distance(positionOf(*self), positionOf(*other));
                if (d < best) best = d;
            }
            if (data != nullptr) *static_cast<RwReal*>(data) = best;
            return 1;
        }
        case 3:
            return dropFromStack(id);
        case 4:
            for (CarryStack& s : stacks)
                for (int k = 2; k >= 0; --k)
                {
                    SmallEnemyObject* e = enemy(s.slots[k]);
                    if (e == nullptr || e->GetFrame() == nullptr) continue;
                    // The returned matrix is not used; asking for it brings a changed frame up to
                    // date. The states left out are those in which updateStack places the bodies,
                    // and 138.
                    if (!oneOf(e->Runner().GetState(),
                               {125, 126, 127, 136, 137, 138, 139, 141, 145, 146}))
                        RwFrameGetWorldMatrix(e->GetFrame());
                }
            return 1;
        case 5:
            for (CarryStack& s : stacks)
                updateStack(s);
            return 1;
        case 6:
        {
            SmallEnemyObject* self = enemy(id);
            if (self == nullptr) return 0;
            CarryNearestWounded best{0, 99999.0f};
            // An argument of 1 starts the walk and 0 continues it. The position is kept by the
            // enemy manager and not by this loop, so the body must not begin another walk.
            for (SmallEnemy* it = enemies->NextEnemy(1); it != nullptr; it = enemies->NextEnemy(0))
            {
                auto* other = dynamic_cast<SmallEnemyObject*>(it);
                if (other == nullptr || other->GetId() == id || !other->IsNotDefeated()) continue;
                if (other->Props().Int(EnemyWord::HP) >= other->Props().Int(EnemyWord::MaxHP))
                    continue;
                const RwReal d = distance(positionOf(*self), positionOf(*other));
                if (d < best.distance) best = {other->GetId(), d};
            }
            // An id of 0 means that no wounded enemy was found; data is then left untouched, so
            // check the answer before reading it.
            if (best.id == 0) return 0;
            if (data != nullptr) *static_cast<CarryNearestWounded*>(data) = best;
            return 1;
        }
        case 7:
        case 9:
        {
            SmallEnemyObject* self = enemy(id);
            if (self == nullptr) return 0;
            const RwV3d here = positionOf(*self);
            for (SmallEnemy* it = enemies->NextEnemy(1); it != nullptr; it = enemies->NextEnemy(0))
            {
                auto* other = dynamic_cast<SmallEnemyObject*>(it);
                if (other == nullptr || other->GetId() == id || !other->IsNotDefeated()) continue;
                const RwV3d there = positionOf(*other);
                // The two operations share this range, and a distance of exactly 30 is already
                // outside. Operation 9 sends a message, 7 pushes.
                if (distance(here, there) >= 30.0f) continue;
                if (operation == 9)
                {
                    other->OnMessage(106, 24, self, 0);
                    continue;
                }
                RwV3d away{there.x - here.x, there.y - here.y, there.z - here.z};
                const RwReal length =
                    std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
                // The direction is scaled to length 1, so the push is equally strong at any
                // distance: (6, 0, 8) becomes (0.6, 0, 0.8). Two enemies at the same spot give a
                // zero direction and no division.
                if (length > 0.0f) away = {away.x / length, away.y / length, away.z / length};
                other->Motion().Push(away.x, away.y, away.z, 60.0f);
            }
            return 1;
        }
        case 8:
            return closeChain(id, static_cast<const RwV3d*>(data));
        case 10:
        {
            auto* query = static_cast<CarryFarthestInRange*>(data);
            if (query == nullptr) return 0;
            // The result is cleared first, and the answer is 1 even if nothing is found, so
            // callers must test out and not the return value.
            query->out = nullptr;
            auto* self = dynamic_cast<SmallEnemyObject*>(query->self);
            if (self == nullptr) return 1;
            const RwV3d here = positionOf(*self);
            // Starting below zero lets an enemy at distance 0 count. With a radius of 50 and
            // enemies at 20, 45 and 60, the one at 45 is chosen.
            RwReal farthest = -1.0f;
            for (SmallEnemy* it = enemies->NextEnemy(1); it != nullptr; it = enemies->NextEnemy(0))
            {
                auto* other = dynamic_cast<SmallEnemyObject*>(it);
                if (other == nullptr || other == self || other->GetObjectType() != 1 ||
                    !other->IsNotDefeated() || other->IsHeld())
                    continue;
                const RwReal d = distance(here, positionOf(*other));
                if (d < query->radius && d > farthest)
                {
                    farthest = d;
                    query->out = other;
                }
            }
            return 1;
        }
        default:
            return 0;
    }
}
