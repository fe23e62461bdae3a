// The boss factory the stage reaches through CreateBoss and DeleteBoss, and
// the retirement of a boss that removes itself from the stage in the middle
// of a message: it is released at once, and the object is freed only when no
// caller can still hold it (the next creation or deletion of a boss, or the
// program's end).
#pragma once

#include "src/common/bossservices.h"

namespace bosses
{

// The boss points a boss class's course reads (0 for a boss that walks no
// course, -1 for a type without a class).
RwInt32 RequiredBossPoints(RwInt32 type);

// The factory: a boss of one of the built classes with Init run; null for
// other types and for a boss stage whose data holds fewer boss points than
// the boss's course needs (said in the debug text).
BossObject* MakeBoss(RwInt32 type);
void DestroyBoss(BossObject* boss);

void InstallBossMaker();
void RemoveBossMaker();

// Takes a boss that has been released; it is deleted later.
void RetireBoss(BossObject* boss);
void FreeRetiredBosses();
RwInt32 RetiredBossCount();

} // namespace bosses
