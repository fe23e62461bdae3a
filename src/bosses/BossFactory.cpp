/*
 * Builds the boss object for a numeric type and refuses it when the stage data holds too few boss
 * points. MakeBoss and DestroyBoss are handed out through the maker table that InstallBossMaker
 * registers. Retired bosses wait in one shared list, which is emptied at the next make or destroy,
 * or when the maker is removed.
 */
#include "src/bosses/BossFactory.h"

#include "src/bosses/Stage15Boss.h"
#include "src/bosses/Stage16Boss.h"
#include "src/bosses/Stage3Boss.h"
#include "src/bosses/Stage6Boss.h"
#include "src/bosses/Stage9Boss.h"
#include "src/bosses/UfoBoss.h"
#include "src/common/debugout.h"
#include "src/common/stageservices.h"

#include <memory>
#include <vector>

namespace bosses
{
namespace
{
std::vector<std::unique_ptr<BossObject>>& retired()
{
    // The list owns its bosses, so clearing it deletes them.
    static std::vector<std::unique_ptr<BossObject>> bosses;
    return bosses;
}

const BossMaker maker = {MakeBoss, DestroyBoss};
} // namespace

RwInt32 RequiredBossPoints(RwInt32 type)
{
    switch (type)
    {
        case Stage3Boss::Type:
            return Stage3Boss::CoursePoints;
        case UfoBoss::Type:
            return 0;
        case TrackBoss::Type:
            return TrackBoss::CoursePoints;
        case TrainBoss::Type:
            return TrainBoss::CoursePoints;
        case TankBoss::Type:
            return TankBoss::Waypoints;
        case Stage15Boss::Type:
            return Stage15Boss::RequiredPoints;
        case RobotBoss::Type:
            return RobotBoss::PathPoints;
        default:
            // Negative marks an unknown type, since 0 is a valid answer for a boss that needs no
            // points.
            return -1;
    }
}

BossObject* MakeBoss(RwInt32 type)
{
    FreeRetiredBosses();
    const RwInt32 needed = RequiredBossPoints(type);
    if (needed < 0) return nullptr;
    BossObject* boss = nullptr;
    // A type added to RequiredBossPoints needs a branch here too, or the final else makes it a
    // UfoBoss.
    if (type == Stage3Boss::Type)
        boss = new Stage3Boss;
    else if (type == TrackBoss::Type)
        boss = new TrackBoss;
    else if (type == TrainBoss::Type)
        boss = new TrainBoss;
    else if (type == TankBoss::Type)
        boss = new TankBoss;
    else if (type == Stage15Boss::Type)
        boss = new Stage15Boss;
    else if (type == RobotBoss::Type)
        boss = new RobotBoss;
    else
        boss = new UfoBoss;
    // Init reads the boss's models in their turn, so that the loaders after
    // the boss find theirs in the pack's stream even when the boss is
    // refused.
    boss->Init();
    StageEventManager* events = GetStageEventManager();
    // Without an event manager the count is 0, so a boss that needs any points is refused.
    const RwInt32 points = events != nullptr ? events->GetBossPointCount() : 0;
    if (points < needed)
    {
        DebugPrintf("boss %d needs %d boss points; the stage data has %d: no boss\n",
                    static_cast<int>(type), static_cast<int>(needed), static_cast<int>(points));
        boss->Release();
        delete boss;
        return nullptr;
    }
    return boss;
}

void DestroyBoss(BossObject* boss)
{
    FreeRetiredBosses();
    if (boss == nullptr) return;
    boss->Release();
    delete boss;
}

void InstallBossMaker()
{
    SetBossMaker(&maker);
}

void RemoveBossMaker()
{
    SetBossMaker(nullptr);
    FreeRetiredBosses();
}

void RetireBoss(BossObject* boss)
{
    // Ownership passes to the list: retire a boss only once, and don't hand it to DestroyBoss
    // afterwards, or it is deleted twice.
    if (boss != nullptr) retired().emplace_back(boss);
}

void FreeRetiredBosses()
{
    retired().clear();
}

RwInt32 RetiredBossCount()
{
    return static_cast<RwInt32>(retired().size());
}

} // namespace bosses
