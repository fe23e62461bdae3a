// The records of the messages a small enemy queues between two move passes
// (the request record by which stage gimmicks and events take an enemy over
// for a scripted move, ReactionRequest, is in src/common/enemyservices.h). The handling itself is SmallEnemyObject's
// OnMessage (at once or queued) and ProcessMessages (the queue, at the start
// of the move pass).
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/enemyservices.h"
#include "src/common/gameobject.h"

#include <cstdint>
#include <cstring>

// One queued message: what the sender gave, and what the enemy copied out of
// the sender's parameter at once (the parameter lives only for the call).
struct EnemyMessage
{
    RwInt32 message = 0;
    RwInt32 senderType = 0;
    RwInt32 attackId = 0;
    RwInt32 senderValue = 0;    // a value of a partner sender (message 2100)
    RwInt32 senderAttackId = 0; // the partner sender's attack number (2100)
    RwV3d vector{0, 0, 0};
    RwV3d point{0, 0, 0};
    RwReal matrix[16] = {};
    ReactionRequest request;
    GameObject* sender = nullptr;
    GameMessageParam param = 0;
};

namespace EnemyMessages
{
constexpr int SlotCount = 30;
// Messages beyond this many in one frame are dropped.
constexpr int QueueLimit = 29;

// Sender type ids the enemy tells apart.
constexpr RwInt32 FromPlayer = 101;
constexpr RwInt32 FromPartnerShot = 109;
constexpr RwInt32 FromPartnerPull = 111;
constexpr RwInt32 FromPartnerFreeze = 113;
constexpr RwInt32 FromHydrant = 209;
constexpr RwInt32 FromAreaBomb = 241;
constexpr RwInt32 FromBossPart = 508;

// The damage of a hit message (1001) by the sender's type, for the enemy's
// kind: kinds 7, 16 and 25 take half.
RwInt32 HitDamage(RwInt32 enemyKind, RwInt32 senderType);
} // namespace EnemyMessages
