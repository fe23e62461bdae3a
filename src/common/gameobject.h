// The root of every actor of a stage, the integer class ids the actors answer
// and the ids of the messages they send one another. Messages are delivered by
// a direct call in the sender's own update; the pointed-to parameter belongs
// to the sender and lives only for the call.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstdint>

struct RwClump;
struct RwMatrix;

// The message parameter: an integer or a pointer to a record of the sender's,
// pointer-sized so that a pointer survives the trip.
using GameMessageParam = std::intptr_t;

class GameObject
{
public:
    virtual ~GameObject() = default;

    // Ignored unless the class handles the id; no result.
    virtual void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                           GameMessageParam param)
    {
        (void)message;
        (void)senderType;
        (void)sender;
        (void)param;
    }
    virtual RwInt32 GetObjectType() { return 0; }
    // A pointer to the world position that stays valid and current as long
    // as the object lives: the collision registry keeps it.
    virtual RwV3d* GetPosition() { return nullptr; }
    virtual RwClump* GetClump() { return nullptr; }

    // What a struck small enemy reads of its attacker: the number the sender
    // keeps for its current attack plus 100 x its object type, so that one
    // attack hits once. A sender that keeps no counter answers its type's.
    virtual RwInt32 GetAttackNumber() { return 100 * GetObjectType(); }
};

// Object type ids: what GetObjectType answers.
namespace ObjectType
{
constexpr RwInt32 None = 0;
constexpr RwInt32 EnemyFirst = 1; // small enemies: their kind
constexpr RwInt32 EnemyLast = 40;
constexpr RwInt32 EnemyMeshKind = 16;  // the one enemy kind with a mesh body
constexpr RwInt32 EnemyBody = 99;      // the second body of every mesh-kind enemy
constexpr RwInt32 CharacterSpecial = 100;
constexpr RwInt32 Character1 = 101;
constexpr RwInt32 Character2 = 102;
constexpr RwInt32 PartnerFirst = 103;
constexpr RwInt32 PartnerLast = 121;
constexpr RwInt32 HomeCharacter1 = 122;
constexpr RwInt32 HomeCharacter2 = 123;
constexpr RwInt32 MenuModel1 = 126;
constexpr RwInt32 MenuModel2 = 127;
constexpr RwInt32 InteractiveFirst = 201;
constexpr RwInt32 InteractiveLast = 251;
constexpr RwInt32 CarriedObjectA = 222;
constexpr RwInt32 CarriedObjectB = 223;
constexpr RwInt32 TalkPoint = 224;
constexpr RwInt32 ExtraInteractiveBody = 226;
constexpr RwInt32 CollisionProxy = 227;
constexpr RwInt32 KeyRed = 233;
constexpr RwInt32 KeyYellow = 234;
constexpr RwInt32 KeyBlue = 235;
constexpr RwInt32 CreamCake = 303;
constexpr RwInt32 BerryCake = 304;
constexpr RwInt32 Battery = 305;
constexpr RwInt32 Helmet = 306;
constexpr RwInt32 Glove = 308;
constexpr RwInt32 Coin1 = 309;
constexpr RwInt32 Coin5 = 311;
constexpr RwInt32 Coin10 = 312;
constexpr RwInt32 PowerStar = 313;
constexpr RwInt32 StageObjectFirst = 401;
constexpr RwInt32 StageObjectLast = 499;
constexpr RwInt32 TriggerBox = 403;
constexpr RwInt32 CameraManager = 408;
constexpr RwInt32 BossFirst = 501;
constexpr RwInt32 BossStage3 = 501;
constexpr RwInt32 BossTrack = 502;
constexpr RwInt32 BossTrain = 503;
constexpr RwInt32 BossUfo = 507;
constexpr RwInt32 BossTank = 508;
constexpr RwInt32 BossShip = 511;
constexpr RwInt32 BossRobot = 512;
constexpr RwInt32 BossLast = 529;
constexpr RwInt32 ProjectileFirst = 601;
constexpr RwInt32 ProjectileLast = 639;
constexpr RwInt32 WorldHit = 1000; // the collision registry's world proxies
} // namespace ObjectType

// Message ids. Attack moves of a playable character are sent with the move's
// number (1-3, 5, 9-12, 16, 17, 20-23, 25, 26).
namespace Message
{
constexpr RwInt32 AttackMove1 = 1;
constexpr RwInt32 AttackMove16 = 16;
constexpr RwInt32 AttackMove20 = 20;
constexpr RwInt32 RestingOn = 4;
constexpr RwInt32 StageGoal = 19;
constexpr RwInt32 PowerStarTaken = 24;
constexpr RwInt32 TargetPoint = 27;
constexpr RwInt32 EnemyNotice = 102;
constexpr RwInt32 StageCommand = 103;
constexpr RwInt32 EnemyAttack = 104;
constexpr RwInt32 Unsent105 = 105;
constexpr RwInt32 CarryNotice = 106;
constexpr RwInt32 StageCommand107 = 107;
constexpr RwInt32 StageCommand108 = 108;
constexpr RwInt32 ShotNotice = 109;
constexpr RwInt32 Notice110 = 110;
constexpr RwInt32 ObjectNotice = 112;
constexpr RwInt32 Unsent114 = 114;
constexpr RwInt32 BossNotice = 115;
constexpr RwInt32 Hit = 1001;
constexpr RwInt32 Hit2 = 1002;
constexpr RwInt32 Hit3 = 1003;
constexpr RwInt32 Hit4 = 1004;
constexpr RwInt32 ProjectileEnded = 1006;
constexpr RwInt32 StageObjectNotice1052 = 1052;
constexpr RwInt32 StageObjectNotice1053 = 1053;
constexpr RwInt32 BossOrder2001 = 2001;
constexpr RwInt32 BossOrder2002 = 2002;
constexpr RwInt32 BossOrder2003 = 2003;
constexpr RwInt32 BossOrder2004 = 2004;
constexpr RwInt32 BossOrder2005 = 2005;
constexpr RwInt32 BossOrder2006 = 2006;
constexpr RwInt32 PartnerAction = 2100;
constexpr RwInt32 PartnerNotice = 2101;
constexpr RwInt32 PartnerDirection = 2102;
constexpr RwInt32 SetProjectileOwner = 2103;
constexpr RwInt32 PartnerLevel = 2105;
constexpr RwInt32 HealthMaximumUp = 2107;
constexpr RwInt32 ObjectContact = 10000;
constexpr RwInt32 TurnOrReturn = 10001;
constexpr RwInt32 PairedObject = 10007;
constexpr RwInt32 ObjectNotice10009 = 10009;
constexpr RwInt32 HealingTaken = 10102;
constexpr RwInt32 CoinTaken = 10103;
constexpr RwInt32 HelmetTaken = 10104;
constexpr RwInt32 HelmetTaken2 = 10105;
constexpr RwInt32 BatteryTaken = 10106;
constexpr RwInt32 InteractionEnded = 10107;
constexpr RwInt32 TalkPointReached = 10108;
constexpr RwInt32 KeyTaken = 10110;
constexpr RwInt32 StageObjectNotice10111 = 10111;
constexpr RwInt32 GloveTaken = 10112;
constexpr RwInt32 GloveTaken2 = 10113;
constexpr RwInt32 ObjectNotice10114 = 10114;
constexpr RwInt32 ObjectNotice10115 = 10115;
constexpr RwInt32 HoldPlayer = 20000;
constexpr RwInt32 ReleasePlayer = 20001;

// What the player, the objects and the bosses send one another.
constexpr RwInt32 HitReachedPlayer = 9; // to the boss: parameter 0 or the projectile type
constexpr RwInt32 ThrowAtBoss = 11;     // parameter: the aim point
constexpr RwInt32 ManOrLeave = 12;      // parameter 1 mans a cannon, other values leave it
constexpr RwInt32 HeavyAreaAttack = 23;
constexpr RwInt32 StunAreaAttack = 25;
constexpr RwInt32 PullToward = 109;     // parameter: the point pulled toward
constexpr RwInt32 PullArrived = 110;
// parameter: a PushRecord; from the stage-16 robot (sender type 512) a plain
// push vector, which the player reads by that sender type
constexpr RwInt32 ContactPush = 2001;
constexpr RwInt32 JumpAtBoss = 2006;
constexpr RwInt32 BallFinished = 10000;
constexpr RwInt32 BallHitBack = 10001;  // parameter: the return target
} // namespace Message

// The parameter of a contact push (ContactPush) and of a laser hit
// (Hit2): the pusher's direction, matrix and motion this frame (a zero
// vector when it stands), and a word that is 0 from the stage-6 train and
// its cars, 1 from the rest.
struct PushRecord
{
    RwV3d* direction;
    RwMatrix* matrix;
    RwV3d* motion;
    RwInt32 word;
};
