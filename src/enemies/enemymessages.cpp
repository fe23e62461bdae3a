/*
 * Takes the messages sent to a small enemy and turns them into hits, state changes and reactions.
 * OnMessage runs inside the sender's call: it fills the next slot of the queue, and handleAtOnce
 * either finishes the message there or leaves it queued, copying data out of parameters that will
 * not outlive the call. ProcessMessages later plays the queued slots in order of arrival and
 * empties the queue. A hit is not worked out here but noted in ownTarget and the runner's
 * properties, with hitPending raised. Both stages share lastPlayerAttackId, so that one attack
 * number is not counted as new twice in a row.
 */
#include "src/enemies/enemymessages.h"

#include "src/enemies/smallenemy.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/PadManager.h"
#include "src/framework/audioplay.h"
#include "src/framework/framework.h"
#include "src/services/AnimModel.h"

#include "engine/core/rwmatrix.h"

#include <cstring>

namespace
{
// Null without a stage, so callers test the result before asking for an attack number or
// properties.
MainChar* stagePlayer()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetPlayer() : nullptr;
}

// The senders' parameters: blocks of the property layout, points, matrices
// and reaction requests that live only for the call.
const EnemyProperties* paramBlock(GameMessageParam param)
{
    return reinterpret_cast<const EnemyProperties*>(param);
}

// The slot keeps the matrix as 16 plain reals. They are copied as bytes, and the assertion stops
// the build if the two sizes ever differ.
RwMatrix matrixOf(const EnemyMessage& slot)
{
    RwMatrix m;
    static_assert(sizeof m == sizeof slot.matrix, "a matrix is 16 words");
    std::memcpy(&m, slot.matrix, sizeof m);
    return m;
}

void playAt(RwInt32 sound, RwReal* position)
{
    if (AudioPlayer* audio = GetAudioPlayer()) audio->PlaySE(sound, 0, position);
}
} // namespace

// The halving comes last, so it applies to whichever amount the sender's type chose: sender 241
// does 80, or 40 to kind 16. A type not listed does 20, or 10 when halved. Sender 624 does 0 to
// either, though processOne still raises the hit.
RwInt32 EnemyMessages::HitDamage(RwInt32 enemyKind, RwInt32 senderType)
{
    const bool halved = enemyKind == 7 || enemyKind == 16 || enemyKind == 25;
    RwInt32 full = 20;
    switch (senderType)
    {
        case 624: full = 0; break;
        case 222: full = 40; break;
        case 241: full = 80; break;
        case 626: full = 40; break;
        default: full = 20; break;
    }
    return halved ? full / 2 : full;
}

// Notes a hit while the sender is still calling, before the queue is played. Strength goes to the
// target block and damage to the enemy's own properties, so the two can differ. A second hit
// before the first is taken up overwrites these words.
void SmallEnemyObject::directHit(RwInt32 kind, RwInt32 strength, bool word96, RwInt32 damage)
{
    ownTarget.Int(EnemyWord::ObjectType) = 1;
    ownTarget.Int(EnemyWord::Attacking) = 1;
    ownTarget.Int(EnemyWord::AttackKind) = kind;
    ownTarget.Int(EnemyWord::Str) = strength;
    // Set but not cleared: with word96 false, a value left by an earlier hit stays.
    if (word96) ownTarget.Int(96) = 1;
    hitPending = 1.0f;
    runner.Props().Int(EnemyWord::HitKind) = kind;
    runner.Props().Int(EnemyWord::HitDamage) = damage;
}

// Undoes a defeat for the two messages that a defeated enemy still accepts, 103 and 108. The state
// code is written straight into the properties; entering a real state is left to what follows,
// state 60 for 108 or the queued reaction for 103.
void SmallEnemyObject::revive()
{
    EnemyProperties& p = runner.Props();
    p.Int(EnemyWord::HP) = p.Int(EnemyWord::MaxHP);
    p.Int(EnemyWord::Defeated) = 0;
    p.Int(EnemyWord::StateCode) = 127;
    timeScale = 1.0f;
    SetActive(1);
}

void SmallEnemyObject::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                                 GameMessageParam param)
{
    if (!initialised) return;
    EnemyProperties& p = runner.Props();
    // Messages 103 and 108 pass because they can bring a defeated or inactive enemy back.
    if ((p.Int(EnemyWord::Defeated) != 0 || !active) && message != 103 && message != 108)
        return;
    // Tested before the message is looked at, so a full queue also drops messages that would have
    // been handled at once. With the limit at 29, the last slot written is 28.
    if (messageCount >= EnemyMessages::QueueLimit) return;

    EnemyMessage& slot = messages[messageCount];
    // The slot may still hold a message from an earlier pass, or one handled at once and not
    // counted, so all of it is reset first.
    slot = EnemyMessage{};
    slot.message = message;
    slot.senderType = senderType;
    slot.sender = sender;
    slot.param = param;

    MainChar* player = stagePlayer();
    const RwInt32 playerAttack = player != nullptr ? player->GetAttackNumber() : 0;
    // Marks a new hit just when the player's attack number differs from the last one noted. If
    // attack 7 reports twice, the second report leaves NewHit as it is.
    const auto noteAttack = [&]() {
        if (lastPlayerAttackId != playerAttack)
        {
            p.Int(EnemyWord::NewHit) = 1;
            lastPlayerAttackId = playerAttack;
        }
    };
    // Must come before handleAtOnce, whose case 20 tests NewHit. Message 20 counts as new whenever
    // the player sends it; from another sender it needs a changed attack number.
    switch (message)
    {
        case 1: case 16: case 17: case 21: case 22: noteAttack(); break;
        case 20:
            if (senderType == EnemyMessages::FromPlayer)
                p.Int(EnemyWord::NewHit) = 1;
            else
                noteAttack();
            break;
        default: break;
    }

    // A message finished at once leaves messageCount alone, so the next message reuses its slot.
    bool queued = true;
    handleAtOnce(slot, message, senderType, sender, param, queued);
    if (queued) ++messageCount;
}

// Returning with queued still true keeps the message for processOne. A hit message such as 1 from
// a sender other than the player takes that way too, but processOne has no branch for it and it
// passes without effect.
void SmallEnemyObject::handleAtOnce(EnemyMessage& slot, RwInt32 message, RwInt32 senderType,
                                    GameObject* sender, GameMessageParam param, bool& queued)
{
    EnemyProperties& p = runner.Props();
    const bool fromPlayer = senderType == EnemyMessages::FromPlayer;
    const RwInt32 kind = GetKind();
    const RwInt32 senderObjectType = sender != nullptr ? sender->GetObjectType() : 0;
    switch (message)
    {
        case 1:
            if (!fromPlayer) return;
            queued = false;
            directHit(1, 20, true, 20);
            return;
        case 17:
            if (!fromPlayer) return;
            queued = false;
            // The sending object decides the damage: 30 from object type 101, otherwise 40.
            // Without a sender the type reads as 0 and gives 40.
            directHit(9, 20, true, senderObjectType == 101 ? 30 : 40);
            return;
        case 16:
            if (!fromPlayer) return;
            queued = false;
            directHit(2, 30, true, senderObjectType == 101 ? 20 : 40);
            return;
        case 20:
        {
            // This hit goes by NewHit, not by the sender. The damage likewise follows the stage's
            // player, 30 for object type 101 and 40 otherwise, even when something else sent the
            // message.
            if (p.Int(EnemyWord::NewHit) == 0) return;
            queued = false;
            MainChar* player = stagePlayer();
            const bool first = player != nullptr && player->GetObjectType() == 101;
            directHit(11, 30, true, first ? 30 : 40);
            return;
        }
        case 21:
            if (!fromPlayer) return;
            queued = false;
            directHit(12, 20, true, 10);
            return;
        case 22:
            if (!fromPlayer) return;
            queued = false;
            directHit(13, 20, true, 10);
            return;
        case 23:
            if (!fromPlayer) return;
            queued = false;
            directHit(14, 60, false, 80);
            return;
        case 25:
            if (!fromPlayer) return;
            queued = false;
            // Strength 60 with no damage, where message 23 has the same strength and does 80.
            directHit(15, 60, false, 0);
            return;
        case 103:
        {
            // A request that cannot be read is dropped rather than played.
            const auto* request = reinterpret_cast<const ReactionRequest*>(param);
            if (request == nullptr)
            {
                queued = false;
                return;
            }
            // Mode 6 starts inside the sender's call and returns before the revival below. Other
            // modes wait for ProcessMessages.
            if (request->GetMode() == 6)
            {
                queued = false;
                GetEnemyCompanions()->StartReaction(*this, *request);
                return;
            }
            // The request is copied whole because processOne starts the reaction after the
            // sender's own record may be gone.
            slot.request = *request;
            if (anim != nullptr) anim->SetBlendTime(0.0f);
            // Reviving now rather than when the queue is played lets later messages of the same
            // frame pass OnMessage's test for defeat. HP of 0 is enough, even if Defeated is not
            // set yet.
            if (p.Int(EnemyWord::Defeated) == 1 || p.Int(EnemyWord::HP) == 0) revive();
            return;
        }
        case 108:
            queued = false;
            revive();
            EnterLocalState(60);
            // The parameter is a plain number here, the event for the gift, and not a pointer. If
            // no gift is made, the earlier extra procedure stays.
            if (void* gift = GetEnemyCompanions()->CreateHeadGift(*this, static_cast<RwInt32>(param)))
            {
                extraProc = gift;
                p.SetExtraProc(gift);
            }
            return;
        case 4:
            queued = false;
            if (GetExtraFlag() == 1 && kind == 40)
            {
                const RwInt32 state = runner.GetState();
                RwV3d position = p.GetV3d(EnemyWord::Position);
                RwReal* at = &position.x;
                if (state == 4006)
                {
                    EnterLocalState(4);
                    playAt(221, at);
                    playAt(213, at);
                }
                else if (state == 4004)
                {
                    // State 4004 is not entered again: its timer is handed to state 3's
                    // GetDuration and the clip is replayed. Index 3 needs at least four states,
                    // hence the count test.
                    if (fsm->GetStateCount() > 3) fsm->GetState(3)->GetDuration(&runner.StateTimer());
                    if (anim != nullptr) anim->Replay(nullptr, 0.1f, nullptr, 1.0f);
                    playAt(221, at);
                    playAt(213, at);
                    if (PadService* pads = RequirePadService("enemy hit vibration"))
                        pads->StartVibration(4, 3, -1);
                }
            }
            if (kind == 12) EnterLocalState(5);
            return;
        case 1001:
        {
            // The attack number is read while the sender is at hand; processOne compares it for
            // sender type 615.
            if (sender != nullptr) slot.attackId = sender->GetAttackNumber();
            const auto* point = reinterpret_cast<const RwV3d*>(param);
            if (point != nullptr) slot.point = *point;
            return;
        }
        case 2002:
            if (senderType == EnemyMessages::FromBossPart && kind == 40 && param != 0)
                std::memcpy(slot.matrix, reinterpret_cast<const void*>(param), sizeof slot.matrix);
            return;
        case 10000:
            if (param == 0) return;
            // Three sender types pass a bare point, while 205 passes a property block, from which
            // both position and forward are taken.
            if (senderType == 209 || senderType == 306 || senderType == 219)
                slot.point = *reinterpret_cast<const RwV3d*>(param);
            else if (senderType == 205)
            {
                slot.point = paramBlock(param)->GetV3d(EnemyWord::Position);
                slot.vector = paramBlock(param)->GetV3d(EnemyWord::Forward);
            }
            return;
        case 109:
            // The point it is pulled toward, which the puller may move on.
            if (param != 0) slot.point = *reinterpret_cast<const RwV3d*>(param);
            return;
        case 10003:
            if (senderType == 219 && param != 0)
                std::memcpy(slot.matrix, reinterpret_cast<const void*>(param), sizeof slot.matrix);
            return;
        case 2100:
            if (sender != nullptr)
            {
                if (const RwV3d* at = sender->GetPosition()) slot.point = *at;
                slot.senderAttackId = sender->GetAttackNumber();
                if (auto* partner = dynamic_cast<StagePartner*>(sender))
                {
                    // For message 2100 attackId carries the damage, which processOne writes to
                    // HitDamage: a level parameter of 3 gives 30. The real attack number is in
                    // senderAttackId. A sender that is no StagePartner leaves the damage at 0.
                    slot.attackId = 10 * partner->GetLevelParam3();
                    slot.senderValue = partner->GetAttackValue();
                }
            }
            return;
        default:
            return;
    }
}

void SmallEnemyObject::ProcessMessages()
{
    // The count is read again on each turn, so a message queued while another is being played
    // still gets its turn in this pass. Hits share ownTarget, so a later one overwrites the words
    // of an earlier one.
    for (RwInt32 i = 0; i < messageCount; ++i)
        processOne(messages[i]);
    messageCount = 0;
}

// Notes a hit that comes from a point. The code tells the sources apart, for example 5 for sender
// 209 and 8 for message 1001. The enemy's own hit words are not touched, so a caller that wants
// damage sets them itself.
void SmallEnemyObject::targetHit(const EnemyMessage& slot, RwInt32 code, RwInt32 strength)
{
    ownTarget.Int(EnemyWord::AttackKind) = 2;
    ownTarget.SetV3d(EnemyWord::Position, slot.point);
    ownTarget.Int(EnemyWord::ObjectType) = code;
    ownTarget.Int(80) = 0;
    ownTarget.Int(EnemyWord::Attacking) = 1;
    ownTarget.Int(EnemyWord::Str) = strength;
    hitPending = 1.0f;
}

// Handles message 2100 from senders other than shot, freeze and pull, by choosing the state the
// enemy reacts with.
void SmallEnemyObject::senderHit(const EnemyMessage& slot)
{
    EnemyProperties& p = runner.Props();
    // Done before the immunity test, so even an immune enemy uses up the attack number and has
    // NewHit set.
    if (slot.senderAttackId != lastPlayerAttackId)
    {
        p.Int(EnemyWord::NewHit) = 1;
        lastPlayerAttackId = slot.senderAttackId;
    }
    if (IsImmuneTo(slot.senderType)) return;
    const RwInt32 kind = GetKind();
    const auto noteSource = [&]() {
        p.SetV3d(EnemyWord::SourcePoint, slot.point);
        p.Int(20) = slot.attackId;
    };
    if (kind == 20)
    {
        EnterLocalState(7);
        return;
    }
    if (kind == 14)
    {
        noteSource();
        EnterLocalState(5);
        return;
    }
    // These kinds have a fixed state each and react to a new attack alone. While held they skip
    // this and take the general path below.
    if (!held && (kind == 7 || kind == 16 || kind == 25 || kind == 12))
    {
        if (p.Int(EnemyWord::NewHit) == 0) return;
        noteSource();
        EnterLocalState(kind == 7 ? 52 : kind == 16 ? 40 : kind == 25 ? 46 : 30);
        return;
    }
    // A result of -1 means that no local state has action 113. State 99 is then the fallback, and
    // the source point is not noted.
    const RwInt32 local = FindLocalStateWithAction(113, -1);
    if (local != -1) noteSource();
    if (!held && kind == 40)
    {
        // Kind 40, unless held, reacts just in states that have a hit condition.
        if (fsm != nullptr && fsm->HasHitCondition(runner.GetState()))
            EnterLocalState(local != -1 ? local : 99);
        return;
    }
    EnterLocalState(local != -1 ? local : 99);
}

// Plays one queued message; most branches return once they match. The state is read once at the
// top, so later tests see the state from before any change made here.
void SmallEnemyObject::processOne(EnemyMessage& slot)
{
    EnemyProperties& p = runner.Props();
    const RwInt32 kind = GetKind();
    const RwInt32 m = slot.message;
    const RwInt32 from = slot.senderType;
    const RwInt32 state = runner.GetState();

    if (kind == 40)
    {
        if (m == 112 && state == 4006) EnterLocalState(99);
        if (m == 2002 && from == EnemyMessages::FromBossPart)
        {
            p.SetJumpPlan(matrixOf(slot));
            EnterLocalState(22);
        }
        if (m == 115 && from == EnemyMessages::FromBossPart) EnterLocalState(24);
        if (m == 110 && from == EnemyMessages::FromBossPart)
        {
            EnterLocalState(25);
            return;
        }
    }

    const bool fromPlayer = from == EnemyMessages::FromPlayer;
    if (m == 10115)
    {
        runner.StateTimer() = 9999.0f;
        return;
    }
    if (m == 109 && (kind == 11 || kind == 13))
    {
        // The other kinds have no branch for message 109 and ignore it.
        EnterLocalState(kind == 11 ? 37 : 39);
        p.SetV3d(EnemyWord::SourcePoint, slot.point);
        return;
    }
    if ((m == 14 || m == 13) && fromPlayer)
    {
        MainChar* player = stagePlayer();
        const EnemyProperties* block = player != nullptr ? player->GetProperties() : nullptr;
        ownTarget.Int(EnemyWord::ObjectType) = 1;
        ownTarget.Int(87) = 1;
        ownTarget.Int(EnemyWord::AttackKind) = m == 14 ? 2 : 1;
        // The strength comes from the player's own properties, or is 20 when there is no player or
        // no block.
        ownTarget.Int(EnemyWord::Str) = block != nullptr ? block->Int(EnemyWord::Str) : 20;
        hitPending = 1.0f;
        return;
    }
    // Kind 10 accepts both messages from sender type 10, kind 11 just 102 from sender type 11.
    if ((m == 101 || m == 102) &&
        ((kind == 10 && from == 10) || (m == 102 && kind == 11 && from == 11)))
    {
        if (slot.param != 0)
        {
            ownTarget.SetV3d(EnemyWord::Position, paramBlock(slot.param)->GetV3d(EnemyWord::Position));
            ownTarget.SetV3d(EnemyWord::Forward, paramBlock(slot.param)->GetV3d(EnemyWord::Forward));
        }
        ownTarget.Int(EnemyWord::ObjectType) = 2;
        hitPending = 1.0f;
        return;
    }
    if (m == 107 && kind == 39)
    {
        EnterLocalState(6);
        return;
    }
    if (m == 10 && fromPlayer)
    {
        ownTarget.Int(EnemyWord::ObjectType) = 1;
        if (slot.param != 0)
        {
            ownTarget.SetV3d(EnemyWord::Position, paramBlock(slot.param)->GetV3d(EnemyWord::Position));
            ownTarget.SetV3d(EnemyWord::Forward, paramBlock(slot.param)->GetV3d(EnemyWord::Forward));
        }
        ownTarget.Int(84) = 1;
        hitPending = 1.0f;
        return;
    }
    if (m == 106 && from == 24)
    {
        const RwInt32 counter = GetEnemyCompanions()->GetSweepCounter();
        // One sweep hits an enemy once. With the mark at 3 and the counter at 4 the hit is noted
        // and the mark becomes 4; another message during that sweep finds them equal and does
        // nothing.
        if (lastSweepMark != counter)
        {
            p.Int(EnemyWord::NewHit) = 1;
            p.Int(EnemyWord::HitDamage) = 20;
            p.Int(EnemyWord::HitKind) = 1;
            ownTarget.Int(EnemyWord::ObjectType) = 1;
            ownTarget.Int(94) = 1;
            hitPending = 1.0f;
            lastSweepMark = counter;
            return;
        }
    }
    if (m == 10108 && fromPlayer)
    {
        ownTarget.Int(EnemyWord::ObjectType) = 1;
        ++lastSweepMark;
        p.Int(95) = 1;
        hitPending = 1.0f;
        return;
    }
    if (m == 10000 && from == 209)
    {
        targetHit(slot, 5, 0);
        return;
    }
    if (m == 1001)
    {
        // Sender type 615 may report one attack repeatedly, so a number equal to the last is
        // dropped. Other senders of 1001 are not checked and each message counts as new.
        if (from == 615)
        {
            if (kind == 21 || slot.attackId == lastPlayerAttackId) return;
            lastPlayerAttackId = slot.attackId;
        }
        p.Int(EnemyWord::NewHit) = 1;
        p.Int(EnemyWord::HitKind) = 17;
        p.Int(EnemyWord::HitDamage) = EnemyMessages::HitDamage(kind, from);
        targetHit(slot, 8, 20);
        return;
    }
    if (m == 2100)
    {
        // Written before the tests below, so these two words change even when the enemy turns out
        // to be immune or is in action 77.
        p.Int(EnemyWord::HitKind) = 16;
        p.Int(EnemyWord::HitDamage) = slot.attackId;
        if (fsm != nullptr && fsm->GetAction(state) == 77) return;
        EnemyCompanions* companions = GetEnemyCompanions();
        // Kind 19 can take an effect slot in these six states alone, kind 20 in none, and other
        // kinds in any state.
        const bool slotKinds =
            (kind == 19 && (state == 1907 || state == 1908 || state == 1909 || state == 1931 ||
                            state == 1932 || state == 1933)) ||
            (kind != 19 && kind != 20);
        if (from == EnemyMessages::FromPartnerShot)
        {
            if (!IsImmuneTo(109) && slotKinds) companions->StartEffectSlot(*this, 2, 10.0f);
        }
        else if (from == EnemyMessages::FromPartnerFreeze)
        {
            if (!IsImmuneTo(113) && slotKinds)
                companions->StartEffectSlot(*this, 1,
                                            slot.senderValue == 1   ? 10.0f
                                            : slot.senderValue == 2 ? 12.0f
                                                                    : 14.0f);
        }
        else if (from == EnemyMessages::FromPartnerPull)
        {
            // A carried or immune enemy is not pulled. The others enter their state with action
            // 112, with 99 passed as the fallback.
            if (!companions->IsCarried(*this) && !IsImmuneTo(111))
                EnterLocalState(FindLocalStateWithAction(112, 99));
        }
        else
            senderHit(slot);
        return;
    }
    if (m == 10000 && from == 306)
    {
        targetHit(slot, 7, 0);
        return;
    }
    if (m == 10000 && from == 219)
    {
        targetHit(slot, 9, 20);
        return;
    }
    if (m == 10003 && from == 219)
    {
        // The notices share one flag and one code, so of several in a pass the last one stands.
        p.Int(EnemyWord::NotifyFlag) = 1;
        p.Int(EnemyWord::NotifyCode) = 3;
        p.SetJumpPlan(matrixOf(slot));
        return;
    }
    if (m == 10004 && from == 219)
    {
        p.Int(EnemyWord::NotifyFlag) = 1;
        p.Int(EnemyWord::NotifyCode) = 4;
        return;
    }
    if (m == 1003 && from == 610)
    {
        p.Int(EnemyWord::NotifyFlag) = 1;
        p.Int(EnemyWord::NotifyCode) = 1;
        return;
    }
    if (m == 10000 && from == 205)
    {
        targetHit(slot, 6, 20);
        // Added after targetHit, which fills in the position but not the direction.
        ownTarget.SetV3d(EnemyWord::Forward, slot.vector);
        return;
    }
    if (m == 103)
    {
        // Uses the copy made in handleAtOnce; requests of mode 6 do not get this far.
        GetEnemyCompanions()->StartReaction(*this, slot.request);
        return;
    }
}
