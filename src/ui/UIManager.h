// The single owner of every 2D screen: a table of screen slots by screen id,
// the open screen and the one requested (switched to once more than 0.1 s has
// passed), the screen sets built per game state and overlay sub-state, the
// UI's own copy of the pad record with hold and repeat timers for the menus,
// the pause menu of the stages, the stage's instruction text box, the mission
// text, the multi-language table and the loading clock.
//
// Screens are made through an id-to-maker table: the in-game screens of this
// folder register themselves, the HUD and the front-end screens register
// theirs at start-up (RegisterUIScreenMaker). A set builder only names ids;
// an id without a maker leaves its slot empty. A request for a screen of
// another set whose slot is empty now is accepted (nothing is updated or drawn
// until its set is built), but a request for an id that nothing can make is
// refused with a debug text: opened, it would hold the pad from the game for
// good. The message-window ids are always accepted.
#pragma once

#include "src/common/padrecord.h"
#include "src/ui/MutiLanguage.h"

#include <cstdint>

class UIScreen;
class SymbolTextBox;
class MissionText;
class LoadingClock;
struct RwCamera;
struct RwLight;

// Screen table size and the "no screen" id.
constexpr int kUIScreenCount = 100;
constexpr std::uint16_t kNoScreen = 65535;

// Screen ids the manager itself knows by number.
namespace UIScreenId
{
constexpr std::uint16_t KeyCfOpt = 0;
constexpr std::uint16_t Pause = 1;
constexpr std::uint16_t OptionScreen = 2;
constexpr std::uint16_t Hud = 3;
constexpr std::uint16_t StageFail = 4;
constexpr std::uint16_t Loading = 5;
constexpr std::uint16_t DoctorTalk = 6;
constexpr std::uint16_t Title = 9;
constexpr std::uint16_t MessageSpare = 10; // a message-window id with no screen
constexpr std::uint16_t MsgNPC = 11;
constexpr std::uint16_t MsgEvent = 12;
constexpr std::uint16_t IntroWix = 14;
constexpr std::uint16_t IntroWix2 = 15;
constexpr std::uint16_t AnimGallery = 18;
constexpr std::uint16_t Music = 19;
constexpr std::uint16_t Splash = 20;
constexpr std::uint16_t OptionMenu = 23;
constexpr std::uint16_t StageSelect = 24;
constexpr std::uint16_t Clothes = 26;
constexpr std::uint16_t StageTitle = 27;
constexpr std::uint16_t SelChar = 28;
constexpr std::uint16_t Mission = 29;
constexpr std::uint16_t MemCardSave = 31;
constexpr std::uint16_t MemCardLoad = 32;
constexpr std::uint16_t SelNpc = 33;
constexpr std::uint16_t StageClear = 34;
constexpr std::uint16_t SelLan = 36;
constexpr std::uint16_t GoStageSelect = 37;
constexpr std::uint16_t Explanation = 38;
} // namespace UIScreenId

// Indices of the UI's hold timers.
enum UIHoldTimer : int
{
    kHoldDecide = 0,
    kHoldCancel = 1,
    kHoldWord4 = 2,
    kHoldWord8 = 3,
    kHoldPause = 4,
    kHoldUp = 5,
    kHoldDown = 6,
    kHoldRight = 7,
    kHoldLeft = 8,
    kHoldEnter = 9,
    kHoldTimerCount = 10,
};

// Indices of the stick repeat timers and flags.
enum UIStickDirection : int
{
    kStickUp = 0,
    kStickDown = 1,
    kStickRight = 2,
    kStickLeft = 3,
};

// Input words as the UI reads them.
constexpr int kUIDecideWord = 1;
constexpr int kUICancelWord = 2;
constexpr int kUIPauseWord = 11;
constexpr int kUIEnterWord = 12;

// Clears the pad manager's pressed flags of the decide button: its own word
// and the Enter word, through which the keyboard decides. A screen that
// closes on a decide calls it, so that the same press does not reach the
// stage on the frame the screen closes (at a home-stage spot it would open
// the talk again at once).
void ClearDecidePresses();

// A screen maker: a new screen of the id's class, not yet initialised (the
// manager calls Init at once), or null.
using UIScreenMaker = UIScreen* (*)();

// Installs (or with null removes) the maker of a screen id; ids of 100 or
// more are refused (answer 0). The makers are shared by every manager.
int RegisterUIScreenMaker(std::uint16_t id, UIScreenMaker maker);
UIScreenMaker GetUIScreenMaker(std::uint16_t id);
// Installs the makers of this folder's in-game screens (pause, message
// windows, stage title, mission, explanation, prompt, stage fail, stage
// clear) for the ids that have no maker yet. UIManager::Init calls it.
void RegisterInGameScreenMakers();

class UIManager
{
public:
    UIManager();
    ~UIManager();
    UIManager(const UIManager&) = delete;
    UIManager& operator=(const UIManager&) = delete;

    // --- Set-up and teardown ---
    void Init();
    void Free();
    void FreeAllScreens();
    // The screen set of a game state (called with the state's id when it
    // enters) and its freeing (when it leaves). A pending switch survives both.
    void BuildScreenSet(std::int32_t set);
    void FreeScreenSet();
    // Overlay sub-states 11 to 20.
    void BuildOverlayScreenSet(std::int32_t set);
    void FreeOverlayScreenSet(std::int32_t set);

    // --- Per frame ---
    void Update(float dt);
    void Render();
    void UpdateLoadingClock(float dt);
    void RenderLoadingClock();

    // --- Screen requests ---
    // id -1 closes; spare is not read; a positive eventNumber becomes the
    // pending stage event; immediate switches at once. 0 when the request is
    // refused (an id out of range or one that no maker can build), and then
    // nothing changes; 1 otherwise.
    int ShowScreen(std::int16_t id, std::int32_t spare, std::int32_t eventNumber,
                   std::int32_t immediate);
    // Makes id the open screen at once (65535 closes), with the pause
    // screen's sound rule.
    void SetScreen(std::uint16_t id);
    // Message n of the stage's instruction table, with the stage event to
    // run when the conversation ends.
    void ShowMessage(std::int16_t message, std::int32_t eventNumber);
    void ShowStageTitle(std::int32_t eventNumber);
    std::uint16_t GetCurrentScreenId() const { return m_openScreen; }
    std::uint16_t GetRequestedScreenId() const { return m_requestedScreen; }
    int IsSwitchPending() const { return m_switchPending; }
    void OpenPause();
    void ClosePause();
    void BlockDecideInput(float seconds) { m_decideBlockTimer = seconds; }

    // --- Menu input tests (the UI's copy of this frame) ---
    int IsDecidePressed() const;
    int IsEnterPressed() const;
    int IsCancelPressed() const;
    int IsPausePressed() const;
    int IsDecideDown() const;
    int IsDecideState2() const;
    int IsStickUp() const;
    int IsStickRight() const;
    int IsStickLeft() const;
    int IsStickDown() const;
    int IsEnterDown() const;
    int IsCancelDown() const;
    // A menu step in a direction: the direction word went down this frame
    // (word 1 with its hold timer 0, which also repeats every 0.3 s while
    // held) or the left stick's repeat flag fired (past 400).
    int IsMenuUp() const;
    int IsMenuDown() const;
    int IsMenuLeft() const;
    int IsMenuRight() const;
    void ForceDecideState(std::int16_t state);

    // --- Forwarders to the HUD (screen 3) and the explanation screen ---
    void SetLetterbox(std::int32_t on);
    void ShowItemPopup(std::int32_t type);
    std::int32_t SetHudEventMark(std::int32_t value);
    std::int32_t SendHudEventCode(std::int32_t code);
    // Tells the HUD that the stage has its boss; the HUD does nothing with
    // it. GetHudHook9Calls counts the calls that found a HUD (read by the
    // tests).
    void CallHudHook9();
    std::int32_t GetHudHook9Calls() const { return m_hudHook9Calls; }
    std::int32_t HudNoOp(std::int32_t value);
    void SetWarningFrame(std::int32_t n);
    void StartWarningFlash();
    void ShowRankClear(std::int32_t eventNumber);
    void SetEnergyBarEvent(std::int32_t eventNumber);
    void ShowExplanationPage(std::int32_t page);
    void HideExplanation();

    // --- Operations nothing in the program calls ---
    void ReloadTextBox(std::int32_t table);
    void BuildLoadingScreen();
    void FreeLoadingScreen();
    void StartLoadingScreenClock();
    void TickLoadingScreen();
    std::int32_t SlideHudPanels(std::uint16_t which, std::int16_t direction);
    void CallScreen6Hook8(std::int32_t value);
    void SetInputBlockTimer(float seconds, std::int32_t code);
    void UpdateInputBlocks(float dt);
    void PresetEnterHold(std::int32_t code);
    void EmptyOperation1(std::int32_t a);
    void EmptyOperation2(std::int32_t a, std::int32_t b);

    // --- What the screens read and write ---
    // The slot of id; null for an empty slot or an id of 100 or more.
    UIScreen* GetScreen(std::uint16_t id) const;
    SymbolTextBox* GetTextBox() const { return m_textBox; }
    MissionText* GetMissionText() const { return m_missionText; }
    MutiLanguage& GetLanguage() { return m_language; }
    LoadingClock* GetLoadingClock() const { return m_loadingClock; }
    // The stage event kept for the end of the current screen or conversation.
    std::int32_t GetPendingEvent() const { return m_pendingEvent; }
    void SetPendingEvent(std::int32_t eventNumber) { m_pendingEvent = eventNumber; }
    // Queues the kept event (when above 0 and the stage event manager
    // exists) and clears it.
    void QueuePendingEvent();
    std::int16_t GetMessageNumber() const { return m_messageNumber; }
    void SetMessageNumber(std::int16_t message) { m_messageNumber = message; }
    int IsHudShown() const { return m_hudShown; }
    void SetHudShown(int shown) { m_hudShown = shown; }
    int IsSwallowingDecide() const { return m_swallowDecide; }
    float GetDecideBlockTimer() const { return m_decideBlockTimer; }
    // Word w (0 to 20) of the UI's input copy; 0 outside.
    std::int32_t GetInputWord(int w) const;
    const PadRecord& GetInput() const { return m_input; }
    float GetHoldTimer(UIHoldTimer timer) const { return m_holdTimers[timer]; }
    int GetStickFlag(UIStickDirection d) const { return m_stickFlags[d]; }
    float GetStickTimer(UIStickDirection d) const { return m_stickTimers[d]; }

    // One step of the hold, repeat and stick timers (Update's step 8).
    void UpdateInputTimers(float dt);

private:
    void placeScreen(std::uint16_t id);
    void releaseSlot(std::uint16_t id);
    // Forgets a pending switch to a screen of the overlay set (any overlay
    // set for 0).
    void dropPendingOverlaySwitch(std::int32_t set);
    void freeTextBox();
    void freeMissionText();
    void makeTextBox();
    void clearGamePadWord(int word);
    void clearGamePad();
    void stepStickAxis(std::int32_t value, int positive, int negative, float dt);
    UIScreen* hud() const;

    std::int32_t m_pendingEvent = 0;
    SymbolTextBox* m_textBox = nullptr;
    std::int16_t m_messageNumber = 0;
    float m_holdTimers[kHoldTimerCount] = {};
    PadRecord m_input = {};
    std::int32_t m_switchPending = 0;
    float m_switchDelay = 0.1f;
    MissionText* m_missionText = nullptr;
    MutiLanguage m_language;
    std::int32_t m_swallowDecide = 0;
    std::int32_t m_hudShown = 0;
    std::int16_t m_screenCount = 0;
    std::uint16_t m_openScreen = kNoScreen;
    std::uint16_t m_requestedScreen = kNoScreen;
    UIScreen** m_screens = nullptr;
    float m_switchTimer = 0.0f;
    std::int32_t m_loadingPeriod = 10000;
    std::uint32_t m_loadingStart = 0;
    std::int32_t m_loadingLastTick = -10;
    std::int32_t m_loadingPreviousTick = 0;
    float m_decideBlockTimer = 0.0f;
    LoadingClock* m_loadingClock = nullptr;
    float m_stickTimers[4] = {};
    std::int32_t m_stickFlags[4] = {};
    float m_inputBlockTimers[4] = {};
    std::int32_t m_hudHook9Calls = 0;
};

// The one manager, once start-up has made it (null before and after).
UIManager* GetUIManager();
void SetUIManager(UIManager* manager);

// The preview camera of the menu screens that show a turning model: a
// camera with 256x256 colour and depth rasters in the framework's world and
// two lights. Outputs are null when the camera cannot be made.
void CreatePreviewCamera(RwCamera** camera, RwLight** directional, RwLight** ambient);
void DestroyPreviewCamera(RwCamera* camera, RwLight* directional, RwLight* ambient);
