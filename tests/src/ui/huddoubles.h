// Doubles of the player, partner, boss, stage world, stage event manager, pad
// service and sound for the HUD's suites, and a texture dictionary holding
// every picture the HUD reads by name, so that its sprites draw.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "src/common/bossservices.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/ui/uiservices.h"
#include "tests/support/servicedoubles.h"

#include <map>
#include <string>
#include <vector>

// A namespace of their own: other suites of the folder have doubles of the
// same names in the same executable.
namespace hudtest
{

// Each getter reads a public field at the moment of the call, so a test can change a value between
// two draws and the next query sees it.
struct FakePlayer : MainCharDouble
{
    RwInt32 type = 100;
    RwInt32 hp = 6, maxHp = 6, power = 0, money = 0, batteries = 0;
    std::map<RwInt32, RwInt32> keys;
    RwV3d position{0, 0, 0};
    // Null until a test supplies a frame. The double does not own it, so whoever made the frame
    // destroys it.
    RwFrame* facing = nullptr;
    int frozenCalls = 0;
    RwInt32 frozen = 0;

    RwInt32 GetObjectType() override { return type; }
    // Hands out the address of the field itself: a write through the pointer moves this double,
    // and the pointer lasts only as long as it does.
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetHitPoints() override { return hp; }
    RwInt32 GetMaxHitPoints() override { return maxHp; }
    RwInt32 GetPowerLevel() override { return power; }
    RwInt32 GetMoney() override { return money; }
    // The count check comes first because operator[] alone would insert an entry for an unknown
    // type. With keys {3: 2}, type 3 gives 2, while type 4 gives 0 and leaves the map as it was.
    RwInt32 GetKeyCount(RwInt32 t) override { return keys.count(t) ? keys[t] : 0; }
    RwInt32 GetBatteryCount() override { return batteries; }
    RwFrame* GetFacingFrame() override { return facing; }
    void SetFrozen(RwInt32 on) override
    {
        // The counter shows repeats that the last value hides: two calls with 1 leave frozenCalls
        // at 2 and frozen at 1.
        ++frozenCalls;
        frozen = on;
    }
};

struct FakePartner : StagePartnerDouble
{
    RwInt32 type = 109;
    RwInt32 life = 15;
    RwInt32 GetObjectType() override { return type; }
    RwInt32 GetLife() override { return life; }
};

struct FakeRobot : RobotBossDouble
{
    RwInt32 life = 4;
    RwInt32 phase = 1;
    RwInt32 GetObjectType() override { return 512; }
    RwInt32 GetLife() override { return life; }
    RwInt32 GetHudPhase() override { return phase; }
};

// The player, partner and boss are borrowed pointers, null by default. The objects a test puts
// here must outlive their use through the stage.
struct FakeStage : StageWorldDouble
{
    RwInt32 stage = 1;
    RwInt32 partnerType = 0;
    FakePlayer* player = nullptr;
    FakePartner* partner = nullptr;
    BossObject* boss = nullptr;
    std::uint32_t paused = 0;

    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32 t) override
    {
        // Only the partner can be found, matched by its own type field. With a default partner
        // set, 109 returns it, but 100 returns null even when a player of type 100 is present.
        return partner != nullptr && partner->type == t ? partner : nullptr;
    }
    RwInt32 GetStageNumber() override { return stage; }
    MainChar* GetPlayer() override { return player; }
    // Independent of partner->type: a test that sets a partner must set this too if both are to
    // agree, since the defaults are 0 and 109.
    RwInt32 GetPartnerType() override { return partnerType; }
    BossObject* GetBoss() override { return boss; }
    std::uint32_t GetPauseFlag() override { return paused; }
};

// Events are only recorded, in call order and with repeats; none is carried out. QueueEvent drops
// its first argument.
struct FakeEvents : StageEventManagerDouble
{
    std::vector<RwInt32> queued, run;
    std::uint32_t freeze = 0;
    std::map<RwInt32, RwV3d> targets;
    void QueueEvent(RwInt32, RwInt32 n) override { queued.push_back(n); }
    void RunEvent(RwInt32 n) override { run.push_back(n); }
    std::uint32_t GetFreezeFlag() override { return freeze; }
    const RwV3d* GetMissionTargetPosition(RwInt32 m) override
    {
        // A lookup with find keeps an unknown mission null instead of inserting a target at the
        // origin. The returned pointer stays valid while other targets are added, until its own
        // entry is erased.
        auto it = targets.find(m);
        return it != targets.end() ? &it->second : nullptr;
    }
};

struct FakePads : PadServiceDouble
{
    int stops = 0;
    // Returns 0 and leaves the caller's record untouched, so the caller must not expect it to be
    // filled in.
    int Poll(PadRecord&) override { return 0; }
    void StopAllVibration() override { ++stops; }
};

struct FakeSound : UIGameServices
{
    std::vector<int> sounds;
    int frozen = 0;
    void PlaySE(std::int32_t s) override { sounds.push_back(s); }
    int IsStageFrozen() override { return frozen; }
};

// Every picture the HUD, its gauges and its Warning objects read, as small
// opaque textures in a current dictionary.
class HudPictures
{
public:
    // Needs a started engine, since it creates rasters and textures. The dictionary takes over
    // each texture, and each texture its raster, so no separate handles are kept.
    HudPictures()
    {
        dict_ = RwTexDictionaryCreate();
        for (const char* name : {"InGame", "ZQRadar", "HP1", "HP2", "PopNPC", "ZQPower", "ZQPower2",
                                 "AppleHP", "PUpStar1", "PUpStar2", "PUpStar3", "PUpStar4",
                                 "Warning", "RnkClear", "EnrgyBar", "Enrgy80", "Enrgy90",
                                 "Enrgy100", "BossBar", "BossBarf"})
        {
            RwRaster* raster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
            RwTexture* texture = RwTextureCreate(raster);
            RwTextureSetName(texture, name);
            RwTexDictionaryAddTexture(dict_, texture);
        }
        // Saved before the switch, so that the destructor can put it back.
        previous_ = RwTexDictionaryGetCurrent();
        RwTexDictionarySetCurrent(dict_);
    }
    ~HudPictures()
    {
        // The old dictionary becomes current before this one is destroyed, so the engine's current
        // pointer never refers to freed memory. Nested instances must go in reverse order of
        // creation.
        RwTexDictionarySetCurrent(previous_);
        RwTexDictionaryDestroy(dict_);
    }
    RwTexDictionary* dict() const { return dict_; }

private:
    RwTexDictionary* dict_ = nullptr;
    RwTexDictionary* previous_ = nullptr;
};

} // namespace hudtest
