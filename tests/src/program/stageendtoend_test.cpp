// The whole road into stage 1 in this process, headless, on the data
// builder's data set: start-up, the logo (no movie: on at once), Enter on the
// language screen, Enter twice on the title (the prompt, then "new game"),
// the new-game state, the character pack and the stage load. In the stage
// the script checks what the load made (the start event made the player
// appear), pushes the stick, walks the player to the coin with the arrow
// keys, breaks the wood box and picks up the coin it releases, fights the
// kind-2 enemy until it is defeated, pauses while the stick is held and quits
// to the title from the pause menu. All the while it notes when the kind-1
// enemy changes state. The frame clock's source is the script's
// frame hook: every read advances a fake clock by one capped frame step, so
// that game time runs as fast as the frames can be drawn.
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/world/rpclump.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/dinput8/dinput8script.h"
#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/enemyproperties.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/framework/GameState.h"
#include "src/framework/MovieControl.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/SubStates.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/objects/ItemManager.h"
#include "src/program/program.h"
#include "src/player/FollowerPartner.h"
#include "src/player/mainchar.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageModule.h"
#include "src/services/CameraManager.h"
#include "src/ui/UIManager.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stageeffects.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stageonefollower.h"
#include "tests/support/datasetcache.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace stageendtoend_test {

namespace
{
namespace fs = std::filesystem;

using testkeys::kAttackKey;
using testkeys::kDownKey;
using testkeys::kEnterKey;
using testkeys::kEscapeKey;
using testkeys::kLeftKey;
using testkeys::kRightKey;
using testkeys::kUpKey;

constexpr std::int32_t kLogoState = 22;
constexpr std::int32_t kNewGameState = 7;
constexpr std::int32_t kLanguageState = 9;
constexpr std::int32_t kTitleState = 2;
constexpr std::int32_t kStageState = 4;
constexpr int kLanguageScreen = 36;
constexpr int kTitleScreen = 9;
constexpr RwInt32 kWoodBox = 211;
// The stage's coin stands there (the data set's stage 1).
constexpr RwV3d kCoinAt{-100, 10, 150};
// The wood box, and the fighter (enemy kind 2, its first enemy) where it
// waits.
constexpr RwV3d kBoxAt{150, 0, 150};
constexpr RwInt32 kWatcherId = 100000;
constexpr RwInt32 kFighterId = 200000;
// The fighter's state while the follower's stomp squashes it.
constexpr std::int32_t kFighterSquash = 200 + databuilder::EnemyKindState::stomped;
constexpr RwV3d kFighterAt{databuilder::StageOneFighterStart[0],
                           databuilder::StageOneFighterStart[1],
                           databuilder::StageOneFighterStart[2]};

// One step of the fake clock: the frame clock's cap, so that every frame
// runs as much game time as the game allows in one step.
constexpr DWORD kStepMs = 33;
// Game time after which the script gives up (well above the road's need;
// the stage's load alone takes some 15 s of the fake clock, which steps at
// every read of a pack file, and the stage reads every sound the game plays).
constexpr DWORD kGiveUpMs = 120000;

// What the script saw in the stage, checked after the run.
struct StageSeen
{
    bool loaded = false;
    std::int32_t stageNumber = 0;
    std::int32_t playerType = 0;
    std::int32_t enemyCount = -1;
    std::int32_t enemyState = 0;
    std::int32_t boxes = -1;
    std::int32_t shownCoins = -1;
    // Where the player stands two seconds after the load: the stage places
    // it 10 units above its start, and only a player that has appeared falls.
    RwV3d settled{0, 10, 0};
    bool effectHandle = false;
    // The stage's title card: open a second after the load with the HUD
    // hidden; once it has gone no screen is open and the HUD shows.
    std::int32_t screenAtStart = -1;
    std::int32_t hudAtStart = -1;
    std::int32_t screenAfterCard = -1;
    std::int32_t hudAfterCard = -1;
    // The effect numbers of the data set's table that the stage's effect
    // manager does not hold.
    std::vector<std::int32_t> effectsNotLoaded;
    bool broken = false;
    std::string missing;
    // Pixels of the floor's part of the frame that are not the clear colour.
    std::size_t floorPixels = 0;
    std::size_t floorSampled = 0;
    RwV3d before{0, 0, 0};
    RwV3d after{0, 0, 0};
    std::int32_t midStick = -1;
    std::int32_t midState = -1;
    std::int32_t midCamera = -1;
    // The walk to the coin: the player's money before and after, when the
    // walk ended (0: it gave up) and the coins still shown after it.
    std::int32_t moneyBefore = -1;
    std::int32_t moneyAfter = -1;
    DWORD reachedCoinAt = 0;
    std::int32_t shownCoinsAfter = -1;
    // The box: how many there were before the strikes, the attack presses
    // it took, the boxes left, and the money once its coin was picked up.
    std::int32_t boxesBeforeStrike = -1;
    int strikes = 0;
    std::int32_t boxesAfterStrike = -1;
    DWORD boxBrokenAt = 0;
    std::int32_t moneyAfterBox = -1;
    DWORD reachedBoxCoinAt = 0;
    // The fight: the fighter's state while the player was far, whether it
    // left its wait and came to the player, the player's hit points before
    // and after its attack, the fighter's hit points at each change from the
    // first walk on (with whether the follower's stomp had squashed it), and
    // whether it was defeated (and left play).
    std::int32_t fighterWaiting = 0;
    std::int32_t fighterChased = 0;
    float fighterClosedIn = 0;
    std::int32_t lifeBefore = -1;
    std::int32_t lifeAfterHit = -1;
    DWORD hitAt = 0;
    std::vector<std::pair<std::int32_t, bool>> fighterHp;
    int blows = 0;
    bool fighterDefeated = false;
    bool fighterGone = false;
    DWORD defeatedAt = 0;
    // The kind-1 enemy's states and the game time (ms) each began, from the
    // first look to the pause.
    std::vector<std::pair<std::int32_t, DWORD>> watcherStates;
    bool paused = false;
    bool pauseScreen = false;
    // The player (running: the stick is held through the pause) and the
    // enemy when the pause began and a second later.
    RwV3d pausedPlayer{0, 0, 0};
    RwV3d pausedEnemy{0, 0, 0};
    bool stoodWhilePaused = false;
    bool runningIntoPause = false;
    // The follower ch11: where the start events put it, and how far it
    // stood from the player (on the ground) at the end of each walk: after
    // the stick's push, at the coin, at the box's coin, before the fighter.
    bool followerFound = false;
    RwV3d followerPlaced{0, 0, 0};
    std::vector<float> followerGaps;
    // The farthest it was left behind from the first walk to the fighter's
    // end, how far it went from its pose, and its gap once the fight ended.
    float followerMaxGap = 0;
    float followerTravel = 0;
    float followerGapAfterFight = -1;
    bool leftForTitle = false;
    bool stageGone = false;
};

// What the game wrote to the debug output during the run.
std::string& debugText()
{
    static std::string text;
    return text;
}

struct Script
{
    dinput8::ScriptedInput* input = nullptr;
    DWORD now = 1000;
    std::vector<std::int32_t> states;
    DWORD enteredAt = 0;
    int screen = -1;
    int step = 0;
    DWORD pressStart = 0;
    DWORD holdStart = 0;
    DWORD waitStart = 0;
    DWORD walkStart = 0;
    DWORD fightStart = 0;
    bool lined = false;
    StageSeen seen;
};
Script* script = nullptr;

// One key press at a time: down for 100 ms, then up for 300 ms. A press
// once begun runs to its end whatever the state does meanwhile.
bool press(int key)
{
    Script& s = *script;
    if (s.pressStart == 0) s.pressStart = s.now;
    const DWORD t = s.now - s.pressStart;
    s.input->setKey(key, t < 100);
    if (t < 400) return false;
    s.pressStart = 0;
    return true;
}

// Holds the key for the given time; true once it is let go again.
bool hold(int key, DWORD ms)
{
    Script& s = *script;
    if (s.holdStart == 0) s.holdStart = s.now;
    const bool down = s.now - s.holdStart < ms;
    s.input->setKey(key, down);
    if (down) return false;
    s.holdStart = 0;
    return true;
}

RwV3d playerPosition()
{
    StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    return at != nullptr ? *at : RwV3d{0, 0, 0};
}

GameObject* follower()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->FindPartner(databuilder::stageOneFollowerType) : nullptr;
}

RwV3d followerPosition()
{
    GameObject* partner = follower();
    RwV3d* at = partner != nullptr ? partner->GetPosition() : nullptr;
    return at != nullptr ? *at : RwV3d{0, 0, 0};
}

// The follower's ground distance to the player, noted in the run's record.
void noteFollowerGap(StageSeen& seen)
{
    const RwV3d f = followerPosition(), p = playerPosition();
    seen.followerGaps.push_back(std::hypot(f.x - p.x, f.z - p.z));
}

SmallEnemy* stageEnemy(RwInt32 id)
{
    StageWorld* world = GetStageWorld();
    SmallEnemyManager* enemies = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
    return enemies != nullptr ? enemies->FindEnemy(id) : nullptr;
}

std::int32_t enemyWord(RwInt32 id, RwInt32 word)
{
    SmallEnemy* enemy = stageEnemy(id);
    EnemyProperties* properties = enemy != nullptr ? enemy->GetProperties() : nullptr;
    return properties != nullptr ? properties->Int(word) : -1;
}

std::int32_t playerLife()
{
    StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    return player != nullptr ? player->GetHitPoints() : -1;
}

std::int32_t liveBoxes()
{
    InteractiveObjectManager* objects = GetInteractiveObjectManager();
    RwInt32 count = -1;
    if (objects != nullptr) objects->GetLiveObjects(kWoodBox, &count);
    return count;
}

float groundDistance(const RwV3d& a, const RwV3d& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

void releaseArrows(dinput8::ScriptedInput& input)
{
    for (int key : {kUpKey, kDownKey, kLeftKey, kRightKey})
        input.setKey(key, false);
}

RwV3d enemyPosition(RwInt32 id)
{
    SmallEnemy* enemy = stageEnemy(id);
    RwV3d* at = enemy != nullptr ? enemy->GetPosition() : nullptr;
    return at != nullptr ? *at : RwV3d{0, 0, 0};
}

std::int32_t playerMoney()
{
    StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    return player != nullptr ? player->GetMoney() : -1;
}

// The arrow keys that push the stick toward a point: the stick's forward
// axis runs along the main camera's at axis and its sideways axis against
// the camera's right axis; a key is down when the point lies within about
// 67 degrees of its direction, so that diagonals take two keys.
void steerToward(dinput8::ScriptedInput& input, const RwV3d& target)
{
    const RwV3d at = playerPosition();
    RwV3d d{target.x - at.x, 0, target.z - at.z};
    const RwReal length = std::hypot(d.x, d.z);
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->mainCamera : nullptr;
    RwReal forward = 0, side = 0;
    if (camera != nullptr && length > 0)
    {
        const RwMatrix* view = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
        forward = (d.x * view->at.x + d.z * view->at.z) / length;
        side = -(d.x * view->right.x + d.z * view->right.z) / length;
    }
    input.setKey(kUpKey, forward > 0.38f);
    input.setKey(kDownKey, forward < -0.38f);
    input.setKey(kRightKey, side > 0.38f);
    input.setKey(kLeftKey, side < -0.38f);
}

// What the load made, read while the stage runs.
void checkStage(StageSeen& seen)
{
    auto* state = dynamic_cast<stage::StageModule*>(GetCurrentGameState());
    StageWorld* world = GetStageWorld();
    seen.loaded = true;
    if (state != nullptr)
    {
        seen.broken = state->IsBroken();
        seen.missing = state->GetMissing();
    }
    if (world == nullptr) return;
    seen.stageNumber = world->GetStageNumber();
    seen.followerFound = follower() != nullptr;
    seen.followerPlaced = followerPosition();
    if (UIManager* ui = GetUIManager())
    {
        seen.screenAtStart = ui->GetCurrentScreenId();
        seen.hudAtStart = ui->IsHudShown();
    }
    if (MainChar* player = world->GetPlayer()) seen.playerType = player->GetObjectType();
    if (SmallEnemyManager* enemies = world->GetSmallEnemyManager())
    {
        seen.enemyCount = enemies->GetEnemyCount();
        if (SmallEnemy* enemy = enemies->FindEnemy(kWatcherId))
            if (EnemyProperties* properties = enemy->GetProperties())
                seen.enemyState = properties->Int(EnemyWord::State);
    }
    seen.boxes = liveBoxes();
    if (auto* items = dynamic_cast<objects::ItemManager*>(GetItemManager()))
    {
        seen.shownCoins = 0;
        for (RwInt32 g = 0; g < objects::ItemManager::GroupSlots; ++g)
            for (RwInt32 i = 0; i < items->GetGroupCount(g); ++i)
                if (objects::PickupItem* item = items->GetGroupItem(g, i))
                    if (item->GetItemId() == 309 && item->IsShown() != 0) ++seen.shownCoins;
    }
    if (SpecEffMan* effects = GetSpecEffMan())
    {
        RwMatrix at;
        std::memset(&at, 0, sizeof at);
        at.right.x = at.up.y = at.at.z = 1.0f;
        if (SpecEffHandle* handle = effects->PlaySpecEff(0, &at))
        {
            seen.effectHandle = true;
            handle->Stop();
        }
        for (const databuilder::StageEffect& e : databuilder::StageEffects())
        {
            if (!databuilder::LoadedInStage(e, 1)) continue;
            bool held = false;
            for (int i = 0; i < effects->GetEntryCount() && !held; ++i)
                held = effects->GetEffectNumber(i) == e.number && effects->GetHandleCount(i) > 0;
            if (!held) seen.effectsNotLoaded.push_back(e.number);
        }
    }
    // The last frame presented: the floor fills the lower part of the view
    // (the camera looks down on it from behind the player); the clear colour
    // is black.
    if (const d3d8::Frame* frame = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice()))
        for (UINT y = frame->height * 3 / 5; y < frame->height * 9 / 10; y += 4)
            for (UINT x = frame->width / 5; x < frame->width * 4 / 5; x += 4)
            {
                ++seen.floorSampled;
                if ((frame->at(x, y) & 0xffffffu) != 0) ++seen.floorPixels;
            }
}

// How squarely the player faces a point: the cosine between its facing and
// the ground direction to the point (-2 without a player).
float facingToward(const RwV3d& target)
{
    StageWorld* world = GetStageWorld();
    auto* player = world != nullptr ? dynamic_cast<player::MainChar*>(world->GetPlayer()) : nullptr;
    if (player == nullptr || player->frame == nullptr) return -2.0f;
    const RwV3d at = RwFrameGetWorldMatrix(player->frame)->at;
    const RwV3d from = playerPosition();
    const float dx = target.x - from.x, dz = target.z - from.z;
    const float d = std::hypot(dx, dz), a = std::hypot(at.x, at.z);
    return d > 0 && a > 0 ? (at.x * dx + at.z * dz) / (d * a) : 1.0f;
}

// One frame of striking at a point: a press once begun runs to its end;
// otherwise the arrows walk the player up to the point until it stands
// within reach and faces it, and then the attack key is pressed.
void strikeAt(const RwV3d& target, float reach, int& presses)
{
    Script& s = *script;
    if (s.pressStart != 0)
    {
        press(kAttackKey);
        return;
    }
    if (groundDistance(playerPosition(), target) > reach || facingToward(target) < 0.95f)
    {
        steerToward(*s.input, target);
        return;
    }
    releaseArrows(*s.input);
    ++presses;
    press(kAttackKey);
}

// One frame of a walk to a point until the money rises above what it was
// (or the time runs out): false while it goes on; at its end the arrows are
// let go and, when the money rose, the time it took is noted.
bool walkForMoney(const RwV3d& target, std::int32_t moneyWas, DWORD giveUpMs, DWORD& tookMs)
{
    Script& s = *script;
    const bool picked = playerMoney() > moneyWas;
    if (!picked && s.now - s.walkStart < giveUpMs)
    {
        steerToward(*s.input, target);
        return false;
    }
    releaseArrows(*s.input);
    if (picked) tookMs = s.now - s.walkStart;
    return true;
}

DWORD scriptClock()
{
    Script& s = *script;
    s.now += kStepMs;
    const std::int32_t state = GetCurrentStateId();
    if (s.states.empty() || s.states.back() != state)
    {
        s.states.push_back(state);
        s.enteredAt = s.now;
    }
    UIManager* ui = GetUIManager();
    const int screen = ui != nullptr ? ui->GetCurrentScreenId() : -1;
    if (screen != s.screen)
    {
        s.screen = screen;
        s.enteredAt = s.now;
    }
    const DWORD inState = s.now - s.enteredAt;
    // The logo and the opening movies: Enter, held while one plays and no
    // other press is under way, skips it as a player would.
    if ((state == kLogoState || state == kNewGameState) && s.pressStart == 0)
    {
        MovieControl* movies = GetMovieControl();
        s.input->setKey(kEnterKey, movies != nullptr && movies->IsPlaying());
    }
    StageSeen& seen = s.seen;
    // The follower's gap all the way from the first walk to the fighter's end.
    if ((s.step == 5 || (s.step >= 51 && s.step <= 57)) && GetStageWorld() != nullptr)
    {
        const RwV3d f = followerPosition(), p = playerPosition();
        seen.followerMaxGap = std::max(seen.followerMaxGap, std::hypot(f.x - p.x, f.z - p.z));
    }
    // The fighter's hit points, which the follower's stomps take too.
    if (s.step >= 5 && s.step <= 57 && stageEnemy(kFighterId) != nullptr)
    {
        const std::int32_t hp = enemyWord(kFighterId, EnemyWord::HP);
        if (seen.fighterHp.empty() || seen.fighterHp.back().first != hp)
            seen.fighterHp.emplace_back(hp,
                                        enemyWord(kFighterId, EnemyWord::State) == kFighterSquash);
    }
    // The kind-1 enemy's state changes, from the first look to the pause.
    if (s.step >= 4 && s.step != 6 && !seen.paused && GetStageWorld() != nullptr)
    {
        const std::int32_t watcher = enemyWord(kWatcherId, EnemyWord::State);
        if (seen.watcherStates.empty() || seen.watcherStates.back().first != watcher)
            seen.watcherStates.emplace_back(watcher, s.now);
    }
    switch (s.step)
    {
        case 0: // the language screen: decide English
            if ((s.pressStart != 0 ||
                 (state == kLanguageState && screen == kLanguageScreen && inState > 300)) &&
                press(kEnterKey))
                s.step = 1;
            break;
        case 1: // the title: dismiss the prompt
            if ((s.pressStart != 0 ||
                 (state == kTitleState && screen == kTitleScreen && inState > 500)) &&
                press(kEnterKey))
                s.step = 2;
            break;
        case 2: // the title: decide item 0, a new game
            if (press(kEnterKey)) s.step = 3;
            break;
        case 3: // the stage runs: let it settle for a second, then look
            // The clock is read while the stage loads too: wait for the
            // load to end (the pack closed, the loading overlay gone).
            if (state != kStageState || GetStageEventManager() == nullptr ||
                VpkReader::Instance().IsBegun() || GetCurrentSubState() != nullptr)
                break;
            if (s.waitStart == 0) s.waitStart = s.now;
            if (s.now - s.waitStart > 1000)
            {
                s.waitStart = 0;
                checkStage(seen);
                s.step = 4;
            }
            break;
        case 4: // the title card gone, let it land, then push the stick to the
                // right for a second
            if (screen == UIScreenId::StageTitle) break;
            if (seen.screenAfterCard == -1)
            {
                seen.screenAfterCard = screen;
                seen.hudAfterCard = GetUIManager()->IsHudShown();
            }
            if (s.waitStart == 0) s.waitStart = s.now;
            if (s.now - s.waitStart < 1000) break;
            if (s.holdStart == 0) seen.before = seen.settled = playerPosition();
            if (s.holdStart != 0 && s.now - s.holdStart > 500 && seen.midStick == -1)
            {
                seen.midStick = GetFramework()->padCopy.words[kPadLeftStickX];
                if (StageWorld* world = GetStageWorld())
                {
                    if (MainChar* player = world->GetPlayer())
                        seen.midState = player->GetStateNumber();
                    if (CameraManager* cameras = world->GetCameraManager())
                        seen.midCamera =
                            cameras->GetActiveCameraId() * 10 + cameras->IsActiveCameraDone();
                }
            }
            if (hold(kRightKey, 1000))
            {
                s.waitStart = 0;
                s.step = 5;
            }
            break;
        case 5: // let the player come to a stop
            if (s.waitStart == 0) s.waitStart = s.now;
            if (s.now - s.waitStart < 500) break;
            s.waitStart = 0;
            seen.after = playerPosition();
            seen.moneyBefore = playerMoney();
            noteFollowerGap(seen);
            s.walkStart = s.now;
            s.step = 51;
            break;
        case 51: // walk to the coin until the money goes up (or give up)
        {
            if (!walkForMoney(kCoinAt, seen.moneyBefore, 15000, seen.reachedCoinAt)) break;
            seen.moneyAfter = playerMoney();
            seen.shownCoinsAfter = 0;
            noteFollowerGap(seen);
            if (auto* items = dynamic_cast<objects::ItemManager*>(GetItemManager()))
                for (RwInt32 g = 0; g < objects::ItemManager::GroupSlots; ++g)
                    for (RwInt32 i = 0; i < items->GetGroupCount(g); ++i)
                        if (objects::PickupItem* item = items->GetGroupItem(g, i))
                            if (item->GetItemId() == 309 && item->IsShown() != 0)
                                ++seen.shownCoinsAfter;
            seen.fighterWaiting = enemyWord(kFighterId, EnemyWord::State);
            s.walkStart = s.now;
            s.step = 53;
            break;
        }
        case 53: // walk up to the box and strike it until it breaks (or give up)
        {
            if (seen.boxesBeforeStrike == -1) seen.boxesBeforeStrike = liveBoxes();
            const bool broken = liveBoxes() == 0;
            if (broken || s.now - s.walkStart > 15000)
            {
                if (s.pressStart != 0 && !press(kAttackKey)) break;
                releaseArrows(*s.input);
                seen.boxesAfterStrike = liveBoxes();
                if (broken) seen.boxBrokenAt = s.now - s.walkStart;
                s.walkStart = s.now;
                s.step = 54;
                break;
            }
            // Come in along the box's row from its left, so that the player
            // stops square in front of it.
            if (!s.lined && s.pressStart == 0)
            {
                const RwV3d lineUp{kBoxAt.x - 60, 0, kBoxAt.z};
                if (groundDistance(playerPosition(), lineUp) > 8.0f)
                {
                    steerToward(*s.input, lineUp);
                    break;
                }
                s.lined = true;
            }
            strikeAt(kBoxAt, 32.0f, seen.strikes);
            break;
        }
        case 54: // walk to where the box stood until its coin is picked up
        {
            if (!walkForMoney(kBoxAt, seen.moneyAfter, 10000, seen.reachedBoxCoinAt)) break;
            seen.moneyAfterBox = playerMoney();
            noteFollowerGap(seen);
            s.walkStart = s.now;
            s.step = 55;
            break;
        }
        case 55: // walk toward the fighter until it notices the player and comes
        {
            const std::int32_t state = enemyWord(kFighterId, EnemyWord::State);
            if (state == 201 && s.now - s.walkStart < 15000)
            {
                steerToward(*s.input, kFighterAt);
                break;
            }
            releaseArrows(*s.input);
            seen.fighterChased = state;
            noteFollowerGap(seen);
            seen.lifeBefore = playerLife();
            s.fightStart = s.now;
            s.step = 56;
            break;
        }
        case 56: // stand until the fighter's attack takes a hit point (or give up)
        {
            const RwV3d fighter = enemyPosition(kFighterId);
            seen.fighterClosedIn = groundDistance(fighter, kFighterAt);
            if (playerLife() < seen.lifeBefore)
            {
                seen.lifeAfterHit = playerLife();
                seen.hitAt = s.now - s.fightStart;
                s.fightStart = s.now;
                s.step = 57;
            }
            else if (s.now - s.fightStart > 10000)
            {
                s.fightStart = s.now;
                s.step = 57;
            }
            break;
        }
        case 57: // strike the fighter until it is defeated (or give up)
        {
            const bool defeated = enemyWord(kFighterId, EnemyWord::Defeated) == 1;
            if (defeated || s.now - s.fightStart > 30000)
            {
                if (s.pressStart != 0 && !press(kAttackKey)) break;
                releaseArrows(*s.input);
                seen.fighterDefeated = defeated;
                {
                    const RwV3d f = followerPosition(), p = playerPosition();
                    seen.followerTravel =
                        std::hypot(f.x - seen.followerPlaced.x, f.z - seen.followerPlaced.z);
                    seen.followerGapAfterFight = std::hypot(f.x - p.x, f.z - p.z);
                }
                if (defeated) seen.defeatedAt = s.now - s.fightStart;
                if (SmallEnemy* enemy = stageEnemy(kFighterId))
                    seen.fighterGone = enemy->IsNotDefeated() == 0;
                s.step = 52;
                break;
            }
            strikeAt(enemyPosition(kFighterId), 35.0f, seen.blows);
            break;
        }
        case 52: // run to the right and pause while running
        {
            s.input->setKey(kRightKey, true);
            if (s.waitStart == 0) s.waitStart = s.now;
            // Half a second at least, and until the run is under way (a blow
            // of the fight may still be ending), up to three seconds.
            StageWorld* world = GetStageWorld();
            MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
            const bool running = player != nullptr &&
                                 (player->GetStateNumber() == 5 || player->GetStateNumber() == 104);
            const DWORD held = s.now - s.waitStart;
            if (s.pressStart == 0 && (held < 500 || (!running && held < 3000))) break;
            if (s.pressStart == 0) seen.runningIntoPause = running;
            if (press(kEscapeKey))
            {
                s.waitStart = 0;
                s.step = 6;
            }
            break;
        }
        case 6: // paused: the menu is up; a second on, nothing of the stage moved
        {
            GameState* current = GetCurrentGameState();
            if (!seen.paused && screen == UIScreenId::Pause && current != nullptr &&
                current->pauseFlag == 1)
            {
                seen.paused = true;
                seen.pauseScreen = true;
                seen.pausedPlayer = playerPosition();
                seen.pausedEnemy = enemyPosition(kWatcherId);
                s.waitStart = s.now;
            }
            if (!seen.paused || s.now - s.waitStart < 1000) break;
            const RwV3d player = playerPosition();
            const RwV3d enemy = enemyPosition(kWatcherId);
            seen.stoodWhilePaused =
                player.x == seen.pausedPlayer.x && player.y == seen.pausedPlayer.y &&
                player.z == seen.pausedPlayer.z && enemy.x == seen.pausedEnemy.x &&
                enemy.y == seen.pausedEnemy.y && enemy.z == seen.pausedEnemy.z;
            s.input->setKey(kRightKey, false);
            s.waitStart = 0;
            s.step = 7;
            break;
        }
        case 7: // down twice: resume, missions, then "title"
            if (press(kDownKey)) s.step = 8;
            break;
        case 8:
            if (press(kDownKey)) s.step = 9;
            break;
        case 9: // decide: the question; left: yes; decide
            if (press(kEnterKey)) s.step = 10;
            break;
        case 10:
            if (press(kLeftKey)) s.step = 11;
            break;
        case 11:
            if (press(kEnterKey)) s.step = 12;
            break;
        case 12: // back on the title: the stage is gone
            if (state == kTitleState && inState > 200)
            {
                seen.leftForTitle = true;
                seen.stageGone = GetStageWorld() == nullptr && GetStageEventManager() == nullptr &&
                                 GetSpecEffMan() == nullptr;
                s.step = 13;
                RequestCloseFromOutside();
            }
            break;
        default:
            break;
    }
    if (s.now > kGiveUpMs) RequestCloseFromOutside();
    return s.now;
}

TEST(StageEndToEnd, NewGameLoadsStageOnePlaysPausesAndQuitsToTheTitle)
{
    const fs::path saved = fs::current_path();
    const fs::path folder =
        fs::temp_directory_path() / ("pomel_stage_e2e_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    std::string error;
    ASSERT_TRUE(testsupport::WriteCachedDataSet(folder, error)) << error;
    databuilder::StopSharedEngine();

    const fs::path trace = folder / "pack_trace.txt";
    setenv("POMEL_PACK_TRACE", trace.c_str(), 1);
    dinput8::ScriptedInput input;
    Script s;
    s.input = &input;
    script = &s;
    SetFrameClockSource(&scriptClock);
    char name[] = "pomel";
    char nosound[] = "nosound";
    char* argv[] = {name, nosound, nullptr};
    debugText().clear();
    SetDebugOutputHook([](const char* text) { debugText() += text; });
    testing::internal::CaptureStdout();
    const int code = RunProgram(2, argv);
    const std::string report = testing::internal::GetCapturedStdout();
    SetDebugOutputHook(nullptr);
    SetFrameClockSource(nullptr);
    script = nullptr;
    unsetenv("POMEL_PACK_TRACE");

    EXPECT_EQ(code, 0);
    EXPECT_EQ(s.step, 13) << "the script stopped there; the program said:\n" << report;
    EXPECT_LT(s.now, kGiveUpMs);
    // The road: logo, language, title, new game, the stage (the character
    // pack and the loading overlay are no game states of their own), and
    // the title again.
    std::vector<std::int32_t> road;
    for (std::int32_t state : s.states)
        if (state != kNoState) road.push_back(state);
    EXPECT_EQ(road,
              (std::vector<std::int32_t>{kLogoState, kLanguageState, kTitleState, kNewGameState,
                                         kStageState, kTitleState}))
        << report;
    EXPECT_NE(report.find("pomel: overlay 17\n"), std::string::npos) << report;

    const StageSeen& seen = s.seen;
    ASSERT_TRUE(seen.loaded) << report;
    EXPECT_FALSE(seen.broken) << seen.missing;
    EXPECT_EQ(seen.stageNumber, 1);
    EXPECT_EQ(seen.playerType, 101);
    EXPECT_EQ(seen.enemyCount, 2);
    EXPECT_TRUE(seen.enemyState == 101 || seen.enemyState == 102) << seen.enemyState;
    // The wood box exists once its kind is built; until then the manager
    // makes nothing (and reads no model) for it.
    const bool woodBoxBuilt = objects::FindObjectMaker(kWoodBox) != nullptr;
    EXPECT_EQ(seen.boxes, woodBoxBuilt ? 1 : 0);
    EXPECT_EQ(seen.shownCoins, 1);
    // The start event's partner call made the player appear: it fell from
    // its raised start onto the floor.
    EXPECT_NEAR(seen.settled.y, 0.0f, 2.0f) << "the player has not appeared";
    // The start event opened the stage's title card; the HUD came after it.
    EXPECT_EQ(seen.screenAtStart, UIScreenId::StageTitle);
    EXPECT_EQ(seen.hudAtStart, 0);
    EXPECT_EQ(seen.screenAfterCard, kNoScreen);
    EXPECT_EQ(seen.hudAfterCard, 1);
    EXPECT_TRUE(seen.effectHandle);
    // The effect table holds every effect the stage's player, objects and
    // enemies ask for: none was asked for in vain all the way.
    EXPECT_EQ(seen.effectsNotLoaded, std::vector<std::int32_t>{});
    EXPECT_EQ(debugText().find("Can't find the requested SpecEff"), std::string::npos)
        << debugText();
    ASSERT_GT(seen.floorSampled, 0u);
    EXPECT_GT(seen.floorPixels, seen.floorSampled * 9 / 10)
        << seen.floorPixels << " of " << seen.floorSampled;
    // The start events put the follower ch11 at its pose beside the player's
    // start and stopped it there; from then on it follows the player: it
    // left its pose and stood near the player at the end of every walk.
    ASSERT_TRUE(seen.followerFound) << "no follower ch11 in the stage";
    EXPECT_NEAR(seen.followerPlaced.x, -30.0f, 1.0f);
    EXPECT_NEAR(seen.followerPlaced.z, -10.0f, 1.0f);
    ASSERT_EQ(seen.followerGaps.size(), 4u);
    for (std::size_t i = 0; i < seen.followerGaps.size(); ++i)
        EXPECT_LT(seen.followerGaps[i], 150.0f) << "walk " << i;
    EXPECT_LT(seen.followerMaxGap, 200.0f) << "the follower was left behind";
    // The fight ends well away from the start, the follower beside the
    // player (a follower left at its pose travels nothing).
    EXPECT_GT(seen.followerTravel, 100.0f) << "the follower stayed at its pose";
    EXPECT_GE(seen.followerGapAfterFight, 0.0f);
    EXPECT_LT(seen.followerGapAfterFight, player::FollowerPartner::kLeftBehind);
    ::testing::Test::RecordProperty("follower_max_gap", std::to_string(seen.followerMaxGap));
    // A second of the stick to the right (screen right: the camera looks
    // along +z from behind the start, so toward -x) turns the player and
    // runs it across the floor: the run start moves 70 units a second, the
    // run 90, so well over 40 units; it ends on the floor.
    EXPECT_EQ(seen.midStick, 1000);
    EXPECT_TRUE(seen.midState == 104 || seen.midState == 5) << seen.midState;
    const float moved = std::hypot(seen.after.x - seen.before.x, seen.after.z - seen.before.z);
    EXPECT_GT(moved, 40.0f);
    EXPECT_LT(seen.after.x, seen.before.x - 0.8f * moved) << "moved toward the screen's right";
    EXPECT_NEAR(seen.after.y, 0.0f, 2.0f) << "the collision world holds the player up";
    ::testing::Test::RecordProperty("moved_by_stick", std::to_string(moved));
    ::testing::Test::RecordProperty("camera_mid_push", seen.midCamera);
    // The arrow keys walk the player to the coin, which it picks up: the
    // money the HUD shows goes up by one and the coin is no longer shown.
    EXPECT_EQ(seen.moneyBefore, 0);
    EXPECT_EQ(seen.moneyAfter, 1);
    EXPECT_GT(seen.reachedCoinAt, 0u) << "the walk to the coin gave up";
    EXPECT_EQ(seen.shownCoinsAfter, 0);
    ::testing::Test::RecordProperty("ms_to_coin", static_cast<int>(seen.reachedCoinAt));
    // The player walks up to the wood box and strikes it: it breaks (one
    // box before, none after) and the coin it releases is picked up.
    EXPECT_EQ(seen.boxesBeforeStrike, 1);
    EXPECT_EQ(seen.boxesAfterStrike, 0) << "the box stood through " << seen.strikes << " strikes";
    EXPECT_GT(seen.boxBrokenAt, 0u);
    EXPECT_GE(seen.strikes, 1);
    EXPECT_EQ(seen.moneyAfterBox, 2) << "the box's coin was not picked up";
    EXPECT_GT(seen.reachedBoxCoinAt, 0u);
    ::testing::Test::RecordProperty("ms_to_break_box", static_cast<int>(seen.boxBrokenAt));
    // The fighter waits while the player is far; once the player comes
    // within its alert range it walks up and tackles: the player loses a hit
    // point. Blows of 20 take its 80 hit points and defeat it, four of them
    // but for the follower's stomps, which squash it and take their own.
    EXPECT_EQ(seen.fighterWaiting, 201);
    EXPECT_TRUE(seen.fighterChased == 202 || seen.fighterChased == 203) << seen.fighterChased;
    EXPECT_GT(seen.fighterClosedIn, 20.0f) << "the fighter did not come";
    EXPECT_GT(seen.lifeBefore, 0);
    EXPECT_EQ(seen.lifeAfterHit, seen.lifeBefore - 1) << "the fighter's tackle did not hit";
    ASSERT_FALSE(seen.fighterHp.empty());
    EXPECT_EQ(seen.fighterHp.front().first, 80);
    std::string drops;
    int landed = 0, stomps = 0;
    for (std::size_t i = 1; i < seen.fighterHp.size(); ++i)
    {
        const auto [hp, squashed] = seen.fighterHp[i];
        const std::int32_t drop = seen.fighterHp[i - 1].first - hp;
        drops += " " + std::to_string(drop) + (squashed ? "s" : "");
        EXPECT_GT(drop, 0) << "its hit points rose";
        if (squashed)
            ++stomps;
        else
        {
            ++landed;
            EXPECT_EQ(drop, 20) << "not a blow's:" << drops;
        }
    }
    EXPECT_LE(seen.fighterHp.back().first, 0) << drops;
    EXPECT_GE(landed, 1) << "the follower's stomps alone felled it:" << drops;
    EXPECT_LE(landed, 4) << drops;
    ::testing::Test::RecordProperty("follower_stomps", stomps);
    EXPECT_TRUE(seen.fighterDefeated);
    EXPECT_TRUE(seen.fighterGone);
    ::testing::Test::RecordProperty("ms_to_defeat", static_cast<int>(seen.defeatedAt));
    // The kind-1 enemy alternates its two states: two seconds in 101, one in
    // 102 (the first change of the record came at a time the script did not
    // see begin, so its length is not known).
    ASSERT_GE(seen.watcherStates.size(), 4u);
    for (std::size_t i = 1; i + 1 < seen.watcherStates.size(); ++i)
    {
        const auto& [state, began] = seen.watcherStates[i];
        const DWORD lasted = seen.watcherStates[i + 1].second - began;
        ASSERT_TRUE(state == 101 || state == 102) << state;
        EXPECT_EQ(seen.watcherStates[i + 1].first, state == 101 ? 102 : 101);
        const int wanted = state == 101 ? 2000 : 1000;
        EXPECT_NEAR(static_cast<int>(lasted), wanted, static_cast<int>(kStepMs) + 1)
            << "state " << state << " from " << began;
    }
    // Paused while running with the stick held: for a second nothing of the
    // stage moves, neither the player nor the enemy.
    EXPECT_TRUE(seen.runningIntoPause);
    EXPECT_TRUE(seen.paused && seen.pauseScreen);
    EXPECT_TRUE(seen.stoodWhilePaused);
    EXPECT_TRUE(seen.leftForTitle);
    EXPECT_TRUE(seen.stageGone);

    // The stage load's reads from the pack stream, object by object, are
    // the golden trace's.
    const std::vector<std::string> loaded = stagetest::linesOf(trace, "4 object ");
    std::vector<std::string> golden = stagetest::fixtureLines("stage01_pack_trace.txt");
    ASSERT_FALSE(golden.empty());
    ASSERT_NE(golden.back().find("WoodBox\\int11.dff"), std::string::npos) << golden.back();
    if (!woodBoxBuilt) golden.pop_back();
    EXPECT_EQ(loaded.size(), golden.size());
    for (std::size_t i = 0; i < std::min(loaded.size(), golden.size()); ++i)
        EXPECT_EQ(loaded[i], golden[i]) << "read " << i + 1;

    fs::current_path(saved);
    // POMEL_E2E_KEEP=1 keeps the data set and the pack trace for a look.
    if (std::getenv("POMEL_E2E_KEEP") != nullptr)
    {
        std::printf("kept %s\n", folder.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}
} // namespace
}  // namespace stageendtoend_test
