// The top-level game states: the logo movie, the title, the language,
// character, partner and stage selections, the opening movie, the ranking and
// the ending movies. The two stage states come from the stage subsystem
// through its maker (src/common/stageservices.h). Each state opens the pack
// its id keys while it enters, builds its screen set and loads its sounds,
// and frees them when it leaves.
#pragma once

#include "src/common/stageentry.h"
#include "src/framework/GameState.h"

#include <cstdint>

class DisplayModel;
struct RwWorldSector;

// The state ids.
namespace StateId
{
constexpr std::int32_t Title = 2;
constexpr std::int32_t HomeStage = 3;
constexpr std::int32_t Stage = 4;
constexpr std::int32_t SelStage = 5;
constexpr std::int32_t SelNpc = 6;
constexpr std::int32_t NewGame = 7;
constexpr std::int32_t SelChar = 8;
constexpr std::int32_t SelLan = 9;
constexpr std::int32_t Ranking = 10;
constexpr std::int32_t Logo = 22;
constexpr std::int32_t EndVideo = 23;
constexpr std::int32_t EndStageVideo = 24;
constexpr std::int32_t RankingNoPack = 25;
} // namespace StateId

// The state of an id (not yet initialised), or null for an id without one
// (the stage ids without an installed stage maker included).
GameState* MakeGameState(std::int32_t id);
// Installs the game's factory (the states here and the overlays of
// SubStates.h) into the scene switcher.
void InstallGameStateFactory();

// The date theme of a UTC month (1 to 12) and day: 3 from 1 to 8 November,
// 2 from 24 to 31 December, 1 otherwise.
int DateThemeFor(int month, int day);
// Where the title reads the date (UTC) and the states their seconds; tests
// install fakes, null restores the system's.
struct StateDate
{
    int month;
    int day;
};
using StateDateSource = StateDate (*)();
void SetStateDateSource(StateDateSource source);

// The title's numbers.
constexpr float kTitleIdleToDemo = 75.0f;
constexpr float kTitleInputLock = 0.3f;
constexpr std::int32_t kTitleMusic = 200000;
// The loading clock is drawn at most this often while packs load.
constexpr float kLoadingClockPeriod = 0.4f;
// The loading overlay's picture is drawn at most once in this many
// milliseconds of the frame clock (a 60 Hz frame, rounded up).
constexpr std::uint32_t kLoadingOverlayPeriodMs = 17;

class TitleState : public GameState
{
public:
    void Init() override;
    void Term() override {}
    void Enter() override;
    void Leave() override;
    void Render() override;
    int Update(float frameTime) override;

    std::int32_t phase = 1;
    float idleTime = 0.0f;
};

// 1 while the title plays its demo movie.
int TitleIsPlayingDemo();
// The program-wide input-lock timer the title counts down.
float GetInputLockTimer();

// The loading hooks: LoadingFrame runs at each progress step of pack reading
// and at each texture read while a pack is open (it draws the loading
// overlay at most once a frame, and again after each showing of the clock);
// TickLoadingClock is the stage's step between its loading steps.
void LoadingFrame();
void TickLoadingClock();
// The hooks' timers back to 0 and the hooks uninstalled (for tests).
void ResetLoadingHooks();

// The partner introduction's model over the pack of its screen id.
class PartnerPreview : public GameState
{
public:
    void Init() override {}
    void Term() override {}
    void Enter() override {}
    void Leave() override {}
    void Render() override {}
    int Update(float) override { return 1; }

    DisplayModel* model = nullptr;
};
// The character shown for a partner introduction screen (26 to 46), 0 for
// other ids.
std::int32_t PartnerPreviewCharacter(std::int32_t screenId);
PartnerPreview* CreatePartnerPreview(std::int32_t screenId);
void DestroyPartnerPreview(PartnerPreview* preview);

// The stage's callback over its world's sectors: raises the top of the
// sector's bounding box by 50.
RwWorldSector* RaiseSectorValue(RwWorldSector* sector, void* data);
