/*
 * Keeps a table of UI screens with at most one of them open, and runs it once per frame. Screens
 * are built by set number: each set lists ids, and the maker registered for an id creates its
 * object. A request usually just records a target id, and Update carries it out after a short
 * delay, while SetScreen changes the open id at once. Init has to run before sets are built,
 * because nothing is placed without the table. Menu tests read the manager's own pad copy with
 * hold timers that advance after the open screen has run, so a zero timer marks a new press. Two
 * free functions at the end build and destroy a preview camera with its lights.
 */
#include "src/ui/UIManager.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"
#include "platform/win32/winuser.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/framework.h"
#include "src/ui/InGameHud.h"
#include "src/ui/InGameScreens.h"
#include "src/ui/LoadingClock.h"
#include "src/ui/MessageWindows.h"
#include "src/ui/PauseScreen.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/UIScreen.h"
#include "src/ui/textMsg.h"
#include "src/ui/uidraw.h"
#include "src/ui/uiservices.h"
#include "src/common/worldlights.h"

#include <cstring>

namespace
{
// A plain pointer, not owned: SetUIManager just stores it and does not delete the manager it
// replaces.
UIManager* g_manager = nullptr;
// A null entry means the id cannot be built: placeScreen skips it, and ShowScreen refuses it
// unless it is a message window.
UIScreenMaker g_makers[kUIScreenCount] = {};

// Seconds a held direction waits before it counts as pressed again, for both the direction buttons
// and the stick.
constexpr float kMenuRepeat = 0.3f;
// The stick has to go past this value, so a reading of exactly 400 or -400 does not count as a
// push.
constexpr std::int32_t kStickThreshold = 400;

// These ids take their own path: a switch to one calls OnOpen on the new window instead of OnLeave
// on the old screen, and closing one asks KeepOpen first.
bool isMessageWindow(std::uint16_t id)
{
    return id == UIScreenId::MessageSpare || id == UIScreenId::MsgNPC || id == UIScreenId::MsgEvent;
}

std::int32_t stageNumberOrMinus()
{
    // The -1 for a missing stage world matches no stage number tested here, so the checks for
    // stage 16 fail without a separate null test.
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetStageNumber() : -1;
}

// A stage world that is not the home stage: where the pause menu stops the sound.
bool inPlayedStage()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr && world->GetStageNumber() != 0;
}

// Returns the framework's own record rather than a duplicate, so clearing words through it takes
// the input away from the game. Null when there is no framework.
PadRecord* gamePadCopy()
{
    Framework* framework = GetFramework();
    return framework != nullptr ? &framework->padCopy : nullptr;
}

// The screens' own operations the manager forwards to (filled in as the
// screens arrive).
bool ExplanationVisible(UIScreen* screen)
{
    // The cast gives null both for an empty slot and for a screen of another type put there by a
    // different maker; in either case the call is quietly dropped. The helpers below rely on the
    // same rule.
    auto* page = dynamic_cast<ExplanationScreen*>(screen);
    return page != nullptr && page->IsVisible() != 0;
}
void ExplanationShowPage(UIScreen* screen, std::int32_t page)
{
    if (auto* s = dynamic_cast<ExplanationScreen*>(screen)) s->ShowPage(page);
}
void ExplanationHide(UIScreen* screen)
{
    if (auto* s = dynamic_cast<ExplanationScreen*>(screen)) s->Hide();
}
// Gives each screen class a plain function that fits the maker table. The new object belongs to
// the table, and releaseSlot deletes it.
template <class T> UIScreen* make()
{
    return new T;
}
void HudSetWarningFrame(UIScreen* screen, std::int32_t n)
{
    if (auto* h = dynamic_cast<InGameHud*>(screen)) h->SetWarningFrame(n);
}
void HudStartWarningFlash(UIScreen* screen)
{
    if (auto* h = dynamic_cast<InGameHud*>(screen)) h->StartWarningFlash();
}
void HudShowRankClear(UIScreen* screen, std::int32_t eventNumber)
{
    if (auto* h = dynamic_cast<InGameHud*>(screen)) h->ShowRankClear(eventNumber);
}
void HudSetEnergyBarEvent(UIScreen* screen, std::int32_t eventNumber)
{
    if (auto* h = dynamic_cast<InGameHud*>(screen)) h->SetEnergyBarEvent(eventNumber);
}
// Input words with a plain hold timer, in timer order.
constexpr int kPlainHoldWords[5] = {kUIDecideWord, kUICancelWord, 4, 8, kUIPauseWord};
} // namespace

// Replaces whatever maker the id had, and a null maker makes the id unbuildable again. Screens
// already built are not touched. Returns 0 for an id outside the table.
int RegisterUIScreenMaker(std::uint16_t id, UIScreenMaker maker)
{
    if (id >= kUIScreenCount) return 0;
    g_makers[id] = maker;
    return 1;
}

// The lambda hides the global function of the same name, so the calls below go to it. It has no
// range check, which is enough for the fixed ids passed here. Ids not listed need a maker
// registered separately, or their sets leave the slots empty.
void RegisterInGameScreenMakers()
{
    // Only ids without a maker: one installed earlier (a test's double) stays.
    auto RegisterUIScreenMaker = [](std::uint16_t id, UIScreenMaker maker)
    {
        if (g_makers[id] == nullptr) g_makers[id] = maker;
    };
    RegisterUIScreenMaker(UIScreenId::Pause, make<PauseScreen>);
    RegisterUIScreenMaker(UIScreenId::Hud, make<InGameHud>);
    RegisterUIScreenMaker(UIScreenId::StageFail, make<StageFailScreen>);
    RegisterUIScreenMaker(UIScreenId::MsgNPC, make<MsgNPC>);
    RegisterUIScreenMaker(UIScreenId::MsgEvent, make<MsgEvent>);
    RegisterUIScreenMaker(UIScreenId::StageTitle, make<StageTitleScreen>);
    RegisterUIScreenMaker(UIScreenId::Mission, make<MissionScreen>);
    RegisterUIScreenMaker(UIScreenId::StageClear, make<StageClearScreen>);
    RegisterUIScreenMaker(UIScreenId::GoStageSelect, make<GoStageSelectScreen>);
    RegisterUIScreenMaker(UIScreenId::Explanation, make<ExplanationScreen>);
}

UIScreenMaker GetUIScreenMaker(std::uint16_t id)
{
    return id < kUIScreenCount ? g_makers[id] : nullptr;
}

UIManager* GetUIManager()
{
    return g_manager;
}

void SetUIManager(UIManager* manager)
{
    g_manager = manager;
}

UIManager::UIManager() = default;

UIManager::~UIManager()
{
    // Free sets the pointers it deletes to null, so an explicit Free before destruction leaves
    // nothing to be deleted twice.
    Free();
}

// --- Set-up and teardown -----------------------------------------------------

void UIManager::Init()
{
    // Makers have to be in place before the first set is built, since placeScreen silently skips
    // an id without one.
    RegisterInGameScreenMakers();
    std::memset(m_holdTimers, 0, sizeof(m_holdTimers));
    m_input = PadRecord{};
    m_switchPending = 0;
    std::memset(m_stickTimers, 0, sizeof(m_stickTimers));
    std::memset(m_stickFlags, 0, sizeof(m_stickFlags));
    std::memset(m_inputBlockTimers, 0, sizeof(m_inputBlockTimers));
    m_switchDelay = 0.1f;
    m_missionText = nullptr;
    SetScreen(kNoScreen);
    m_requestedScreen = kNoScreen;
    m_pendingEvent = 0;
    m_textBox = nullptr;
    m_messageNumber = 0;
    // Milliseconds for 100 ticks of the loading animation, so one tick lasts 100 ms. It is used as
    // a divisor and must not be zero.
    m_loadingPeriod = 10000;
    m_loadingStart = 0;
    // Any value away from 0 would do: the first tick is normally 0, and the difference of 10 makes
    // TickLoadingScreen send that frame instead of taking it as unchanged.
    m_loadingLastTick = -10;
    m_loadingPreviousTick = 0;
    m_screenCount = kUIScreenCount;
    delete[] m_screens;
    // The trailing parentheses zero the table. GetScreen and releaseSlot take null as an empty
    // slot.
    m_screens = new UIScreen*[kUIScreenCount]();
    m_decideBlockTimer = 0.0f;
    m_language.Load("global\\MutiLang.csv");
    m_language.SetLanguage(GetLanguageNumber());
    // Hands out the address of a member, which is why Free withdraws it again.
    SetUILanguage(&m_language);
    // The clock is kept when Init runs again, and goes only in Free.
    if (m_loadingClock == nullptr)
    {
        m_loadingClock = new LoadingClock;
        m_loadingClock->Init();
    }
    m_swallowDecide = 0;
    m_hudShown = 0;
}

void UIManager::Free()
{
    freeTextBox();
    freeMissionText();
    if (m_screens != nullptr)
    {
        // The table owns its screens only through the set operations; any
        // left here are released so that nothing leaks at shutdown.
        for (std::uint16_t id = 0; id < kUIScreenCount; ++id)
            releaseSlot(id);
        delete[] m_screens;
        m_screens = nullptr;
    }
    m_language.Free();
    // Withdrawn only while it is still this manager's table, so a language set by someone else
    // stays in place.
    if (GetUILanguage() == &m_language) SetUILanguage(nullptr);
    if (m_loadingClock != nullptr)
    {
        m_loadingClock->Release();
        delete m_loadingClock;
        m_loadingClock = nullptr;
    }
}

// Spares the loading screen so that it can stay up while the rest is freed. Unlike FreeScreenSet,
// it leaves the open id, the HUD flag and a pending switch as they are.
void UIManager::FreeAllScreens()
{
    freeTextBox();
    for (std::uint16_t id = 0; id < kUIScreenCount; ++id)
        if (id != UIScreenId::Loading) releaseSlot(id);
    freeMissionText();
}

void UIManager::freeTextBox()
{
    // Returning on null lets the set operations call this whether or not a box exists.
    if (m_textBox == nullptr) return;
    m_textBox->FreeTable();
    m_textBox->Release();
    delete m_textBox;
    m_textBox = nullptr;
}

void UIManager::freeMissionText()
{
    delete m_missionText;
    m_missionText = nullptr;
}

// Release runs while the screen is still in its slot, then the object is deleted and the slot
// emptied, so later lookups get null rather than a dangling pointer. An empty slot or a bad id is
// ignored.
void UIManager::releaseSlot(std::uint16_t id)
{
    if (m_screens == nullptr || id >= kUIScreenCount || m_screens[id] == nullptr) return;
    m_screens[id]->Release();
    delete m_screens[id];
    m_screens[id] = nullptr;
}

void UIManager::placeScreen(std::uint16_t id)
{
    if (m_screens == nullptr || id >= kUIScreenCount) return;
    UIScreenMaker maker = g_makers[id];
    if (maker == nullptr) return;
    // The new screen is made before the old one goes, so a maker that returns null leaves the
    // existing screen in place.
    UIScreen* screen = maker();
    if (screen == nullptr) return;
    // A set built twice replaces its screens; the old one is freed rather
    // than lost.
    releaseSlot(id);
    // Stored before Init, so a lookup of this id during Init already finds the new screen.
    m_screens[id] = screen;
    screen->Init();
}

void UIManager::makeTextBox()
{
    freeTextBox();
    m_textBox = new SymbolTextBox;
    StageWorld* world = GetStageWorld();
    // Without a stage world the table of stage 0, the home stage, is loaded.
    m_textBox->LoadStage(world != nullptr ? world->GetStageNumber() : 0);
}

// Adds the screens of one set without freeing those of another; FreeScreenSet does that. Ids that
// lack a maker are skipped, and an unlisted set number builds nothing.
void UIManager::BuildScreenSet(std::int32_t set)
{
    // A box left from an earlier set goes back to message 0. This matters for the sets that do not
    // make a new box.
    if (m_textBox != nullptr) m_textBox->BeginMessage(0);
    switch (set)
    {
        case 2:
            placeScreen(UIScreenId::Title);
            break;
        case 3:
            placeScreen(UIScreenId::Pause);
            placeScreen(UIScreenId::MsgNPC);
            placeScreen(UIScreenId::MsgEvent);
            placeScreen(UIScreenId::GoStageSelect);
            makeTextBox();
            break;
        case 4:
        {
            placeScreen(UIScreenId::KeyCfOpt);
            placeScreen(UIScreenId::Pause);
            // The old text has to go first, because the next line overwrites the only pointer to
            // it.
            freeMissionText();
            m_missionText = new MissionText;
            // The mission list's left edge on the mission screen; the file
            // is the stage's own.
            m_missionText->Load(135, 125, 0);
            placeScreen(UIScreenId::Hud);
            placeScreen(UIScreenId::MsgNPC);
            placeScreen(UIScreenId::MsgEvent);
            placeScreen(UIScreenId::StageTitle);
            placeScreen(UIScreenId::Mission);
            // ShowExplanationPage and HideExplanation test for the same stage number, so the three
            // places have to change together.
            if (stageNumberOrMinus() == 16) placeScreen(UIScreenId::Explanation);
            makeTextBox();
            break;
        }
        case 5:
            placeScreen(UIScreenId::StageSelect);
            break;
        case 6:
            placeScreen(UIScreenId::SelNpc);
            placeScreen(UIScreenId::GoStageSelect);
            break;
        case 8:
            placeScreen(UIScreenId::SelChar);
            break;
        case 9:
            placeScreen(UIScreenId::SelLan);
            break;
        case 10:
            placeScreen(UIScreenId::Splash);
            break;
        case 25:
            placeScreen(UIScreenId::StageFail);
            break;
        default:
            break;
    }
}

namespace
{
// The screens of each overlay set 11 to 20; -1 ends a list.
constexpr std::int16_t kOverlaySets[10][4] = {
    {UIScreenId::DoctorTalk, -1},
    {UIScreenId::IntroWix, UIScreenId::IntroWix2, -1},
    {UIScreenId::OptionMenu, UIScreenId::KeyCfOpt, UIScreenId::OptionScreen, -1},
    {UIScreenId::Clothes, -1},
    {UIScreenId::Music, -1},
    {UIScreenId::AnimGallery, -1},
    {UIScreenId::Loading, -1},
    {UIScreenId::StageClear, -1},
    {UIScreenId::MemCardSave, -1},
    {UIScreenId::MemCardLoad, -1},
};

// Whether the screen is one that overlay set builds (any overlay set for
// set 0).
bool isOverlayScreen(std::uint16_t screen, std::int32_t set)
{
    // Set 0 searches all ten lists, any other number just its own. For example, MemCardSave
    // matches for set 0 and for set 19, but not for set 20.
    for (std::int32_t s = 11; s <= 20; ++s)
    {
        if (set != 0 && s != set) continue;
        // The stage-failed menu is not in list 18, since building that set does not create it, yet
        // it belongs to the overlay and is closed and freed with it.
        if (s == 18 && screen == UIScreenId::StageFail) return true;
        for (std::int16_t id : kOverlaySets[s - 11])
        {
            // Leaving before the cast keeps the end mark, which would turn into 65535, from being
            // compared as a screen id.
            if (id < 0) break;
            if (static_cast<std::uint16_t>(id) == screen) return true;
        }
    }
    return false;
}
} // namespace

void UIManager::dropPendingOverlaySwitch(std::int32_t set)
{
    // A pending switch to any other screen is kept, and so is the open screen; this cancels just
    // the request.
    if (m_switchPending == 0 || !isOverlayScreen(m_requestedScreen, set)) return;
    m_requestedScreen = kNoScreen;
    m_switchPending = 0;
    m_switchTimer = 0.0f;
}

// Clears every slot, the loading screen included, then resets what referred to the screens.
void UIManager::FreeScreenSet()
{
    for (std::uint16_t id = 0; id < kUIScreenCount; ++id)
        releaseSlot(id);
    freeTextBox();
    freeMissionText();
    // Works with the slots already empty, because SetScreen changes the id and the sound but calls
    // nothing on a screen.
    SetScreen(kNoScreen);
    m_hudShown = 0;
    // A switch to a state's screen outlives the change of set (the pause
    // menu's quit asks for the title's screen before the stage is left); a
    // switch to an overlay's screen, asked for in the frame the state is left,
    // would open it over the next state and hold back that state's own first
    // screen.
    dropPendingOverlaySwitch(0);
}

void UIManager::BuildOverlayScreenSet(std::int32_t set)
{
    if (m_textBox != nullptr) m_textBox->BeginMessage(0);
    // Set before the screens are placed, since placeScreen runs their Init and images read there
    // are searched for in this folder.
    RwImageSetSearchPath(m_language.GetFolder());
    // Keeps the row index in range: set 11 uses row 0 and set 20 uses row 9.
    if (set < 11 || set > 20) return;
    for (std::int16_t id : kOverlaySets[set - 11])
    {
        if (id < 0) break;
        placeScreen(static_cast<std::uint16_t>(id));
    }
}

void UIManager::FreeOverlayScreenSet(std::int32_t set)
{
    if (set < 11 || set > 20) return;
    // The fail overlay may have opened the stage-failed menu over a lost
    // stage; it goes with the overlay, whose pack holds its pictures.
    if (set == 18) releaseSlot(UIScreenId::StageFail);
    for (std::int16_t id : kOverlaySets[set - 11])
    {
        if (id < 0) break;
        releaseSlot(static_cast<std::uint16_t>(id));
    }
    // Its screens close with it: left open, an id without a screen would keep
    // the pad from the game and from the state under it.
    if (isOverlayScreen(m_openScreen, set)) SetScreen(kNoScreen);
    // Limited to this set, so a switch already requested to another overlay's screen still goes
    // through.
    dropPendingOverlaySwitch(set);
}

// Clears both words because IsDecidePressed accepts either one. Only the pad service's edges
// change; the manager's own copy keeps its values.
void ClearDecidePresses()
{
    if (PadService* pads = GetPadService())
        for (int word : {kUIDecideWord, kUIEnterWord})
            pads->ClearEdge(word);
}

// --- Per frame -----------------------------------------------------------------

void UIManager::clearGamePadWord(int word)
{
    // The game can read held words from the framework copy and fresh presses from the service's
    // edges, so both are cleared. m_input is left alone, which lets the UI go on using the same
    // press.
    if (PadRecord* pad = gamePadCopy()) pad->words[word] = 0;
    if (PadService* pads = GetPadService()) pads->ClearEdge(word);
}

void UIManager::clearGamePad()
{
    // Same rule as for a single word: the UI's own copy survives, so an open screen can still read
    // input that the game no longer gets.
    if (PadRecord* pad = gamePadCopy()) *pad = PadRecord{};
    if (PadService* pads = GetPadService())
        for (int w = 0; w < kPadWordCount; ++w)
            pads->ClearEdge(w);
}

// Gives null for an empty slot and for any id beyond the table, kNoScreen among them, so callers
// can pass m_openScreen unchecked. The table keeps ownership, so do not hold the pointer across a
// rebuild or release of a set.
UIScreen* UIManager::GetScreen(std::uint16_t id) const
{
    if (m_screens == nullptr || id >= kUIScreenCount) return nullptr;
    return m_screens[id];
}

UIScreen* UIManager::hud() const
{
    return GetScreen(UIScreenId::Hud);
}

// The order of steps matters. The open screen runs before the input timers advance, so it sees a
// new press while the hold timer is still 0, and the pad is cleared for the game only after the UI
// has taken its copy.
void UIManager::Update(float dt)
{
    // 1. Input: a pending switch holds the UI's copy and hides the pad from
    //    the game.
    if (m_switchPending != 0)
        clearGamePad();
    else if (PadRecord* pad = gamePadCopy())
        m_input = *pad;

    // 2. Decide block.
    if (m_decideBlockTimer > 0.0f)
    {
        // m_input was copied just above, so the UI still sees decide during the block, while the
        // game does not.
        m_decideBlockTimer -= dt;
        clearGamePadWord(kUIDecideWord);
    }

    // 3. Pause.
    PadService* pads = GetPadService();
    // The pause word is ignored while any screen is open or a switch is waiting; otherwise the
    // menu could be requested over another screen.
    if (pads != nullptr && pads->GetEdge(kUIPauseWord) != 0 && m_openScreen == kNoScreen &&
        GetStageWorld() != nullptr && m_switchPending == 0)
    {
        const std::int32_t state = GetCurrentStateId();
        if (state == 3 || state == 4) OpenPause();
    }

    // 4. The open screen.
    if (UIScreen* open = GetScreen(m_openScreen)) open->Update(dt);

    // 5. Switch.
    if (m_switchPending != 0)
    {
        // A request made earlier in this same frame already counts this frame's time. With a delay
        // of 0.1 and frames of 0.03 s, the timer runs 0.03, 0.06, 0.09, 0.12, and the switch
        // happens on the fourth.
        m_switchTimer += dt;
        if (m_switchTimer > m_switchDelay)
        {
            // Leaving the stage title by a switch is what turns the HUD on; it stays on until
            // FreeScreenSet or Init clears the flag.
            if (m_openScreen == UIScreenId::StageTitle) m_hudShown = 1;
            if (!isMessageWindow(m_requestedScreen))
            {
                // A switch to no screen also comes this way, so the screen being closed gets its
                // OnLeave.
                if (UIScreen* old = GetScreen(m_openScreen)) old->OnLeave();
                // Stored directly rather than through SetScreen, so no sound is paused or resumed
                // here; OpenPause does that itself.
                m_openScreen = m_requestedScreen;
            }
            else
            {
                m_openScreen = m_requestedScreen;
                if (UIScreen* window = GetScreen(m_openScreen)) window->OnOpen();
            }
            m_switchTimer = 0.0f;
            m_switchPending = 0;
            m_requestedScreen = kNoScreen;
        }
    }

    // 6. The stage's text box and HUD.
    const std::int32_t state = GetCurrentStateId();
    if (state == 3 || state == 4)
    {
        // The box is updated even when no message window is open; Render decides whether it is
        // drawn.
        if (m_textBox != nullptr) m_textBox->Update(dt);
        if (m_hudShown != 0)
            if (UIScreen* h = hud()) h->Update(dt);
    }

    // 7. The mission text.
    if (m_missionText != nullptr) m_missionText->Update(dt);

    // 8. Input timers.
    UpdateInputTimers(dt);

    // 9. An open screen keeps its input from the game.
    if (m_openScreen != kNoScreen) clearGamePad();

    // 10. Swallow decide until it is released.
    if (m_swallowDecide != 0)
    {
        // Tests m_input because the step above may already have zeroed the game's copy. Any value
        // other than 1 counts as released and ends the swallowing.
        if (m_input.words[kUIDecideWord] == 1)
            clearGamePadWord(kUIDecideWord);
        else
            m_swallowDecide = 0;
    }

    // 11. The explanation pages.
    if (UIScreen* page = GetScreen(UIScreenId::Explanation))
        if (ExplanationVisible(page)) page->Update(dt);
}

// Keeps the timers that tell a press from a hold. With frames of 0.02 s, a newly held word is seen
// with timer 0, then gets 0.02, 0.04 and so on, so the press tests are true for one frame until
// the word is let go and the timer returns to 0.
void UIManager::UpdateInputTimers(float dt)
{
    const std::int32_t* w = m_input.words;
    // 1. Plain hold timers.
    for (int i = 0; i < 5; ++i)
        m_holdTimers[i] = w[kPlainHoldWords[i]] == 1 ? m_holdTimers[i] + dt : 0.0f;

    // 2. Direction repeat timers: 0 on the press and again once 0.3 s passed.
    auto repeat = [&](int word, UIHoldTimer timer)
    {
        // False tells the caller that this direction is not held, so the opposite one may be
        // stepped instead.
        if (w[word] != 1) return false;
        m_holdTimers[timer] += dt;
        // Back at 0 the direction counts as pressed once more. With frames of 0.125 s the timer
        // goes 0.125, 0.25, then 0.375 is wrapped to 0, giving a press every third frame.
        if (m_holdTimers[timer] > kMenuRepeat) m_holdTimers[timer] = 0.0f;
        return true;
    };
    // Up goes before down and right before left: the second of a pair is stepped only when the
    // first is not held.
    if (!repeat(kPadUp, kHoldUp)) repeat(kPadDown, kHoldDown);
    if (!repeat(kPadRight, kHoldRight)) repeat(kPadLeft, kHoldLeft);
    const std::pair<int, UIHoldTimer> directions[4] = {
        {kPadUp, kHoldUp}, {kPadDown, kHoldDown}, {kPadRight, kHoldRight}, {kPadLeft, kHoldLeft}};
    // A released direction starts again from 0, so its next press counts at once instead of going
    // on from the old time.
    for (const auto& [word, timer] : directions)
        if (w[word] == 0 || w[word] == 2) m_holdTimers[timer] = 0.0f;

    // 3. Enter, only while a game state runs.
    if (GetCurrentGameState() != nullptr)
        m_holdTimers[kHoldEnter] = w[kUIEnterWord] == 1 ? m_holdTimers[kHoldEnter] + dt : 0.0f;

    // 4 and 5. The left stick.
    stepStickAxis(w[kPadLeftStickY], kStickUp, kStickDown, dt);
    stepStickAxis(w[kPadLeftStickX], kStickRight, kStickLeft, dt);
}

// Turns one stick axis into single-frame pulses. With frames of 0.125 s, the flag is 1 on the
// first frame, 0 while the timer climbs through 0.25 to 0.375, still 0 on the frame that resets
// the timer, and 1 again on the fifth.
void UIManager::stepStickAxis(std::int32_t value, int positive, int negative, float dt)
{
    auto held = [&](int on, int off)
    {
        // A zero timer means the push is new or the repeat time has run out; both raise the flag
        // for one frame.
        if (m_stickTimers[on] == 0.0f)
        {
            m_stickFlags[on] = 1;
            m_stickTimers[on] += dt;
        }
        else if (m_stickTimers[on] < kMenuRepeat)
        {
            m_stickFlags[on] = 0;
            m_stickTimers[on] += dt;
        }
        else
        {
            // Only the timer is reset here; the flag rises on the next frame through the first
            // branch.
            m_stickTimers[on] = 0.0f;
        }
        m_stickTimers[off] = 0.0f;
        m_stickFlags[off] = 0;
    };
    if (value > kStickThreshold)
        held(positive, negative);
    else if (value > 0)
    {
        // A partial push clears just the opposite side. Its own timer and flag stay, so easing
        // back from beyond 400 and pushing again continues the repeat instead of starting a new
        // press.
        m_stickTimers[negative] = 0.0f;
        m_stickFlags[negative] = 0;
    }
    else if (value == 0)
    {
        // Only a centred axis clears both sides, after which the next full push counts at once.
        m_stickTimers[positive] = m_stickTimers[negative] = 0.0f;
        m_stickFlags[positive] = m_stickFlags[negative] = 0;
    }
    else if (value >= -kStickThreshold)
    {
        m_stickTimers[positive] = 0.0f;
        m_stickFlags[positive] = 0;
    }
    else
        held(negative, positive);
}

void UIManager::Render()
{
    if (UIScreen* open = GetScreen(m_openScreen)) open->Render();
    // The HUD is hidden behind any open screen, although Update goes on running it in states 3 and
    // 4.
    if (m_openScreen == kNoScreen && m_hudShown != 0)
        if (UIScreen* h = hud()) h->Render();
    // Drawn after the open window so that the text lies over it. Opening a window without a
    // message number above 0 shows no text.
    if (m_messageNumber > 0 &&
        (m_openScreen == UIScreenId::MsgNPC || m_openScreen == UIScreenId::MsgEvent) &&
        m_textBox != nullptr)
        m_textBox->Render();
    if (m_openScreen == UIScreenId::Mission && m_missionText != nullptr) m_missionText->Render();
    if (UIScreen* page = GetScreen(UIScreenId::Explanation))
        if (ExplanationVisible(page)) page->Render();
}

void UIManager::UpdateLoadingClock(float dt)
{
    if (m_loadingClock != nullptr) m_loadingClock->Update(dt);
}

void UIManager::RenderLoadingClock()
{
    if (m_loadingClock == nullptr) return;
    // Without the depth test the clock is not hidden by depth values already in the buffer, and
    // without depth writes it leaves those values unchanged.
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_loadingClock->Render();
    // Both states are set to 1 rather than to their former values, so a caller that had them off
    // must switch them off again.
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

// --- Screen requests -------------------------------------------------------

void UIManager::QueuePendingEvent()
{
    // An event passed with a screen waits here until the next request. For example, a screen shown
    // with event 7 has 7 queued when the following ShowScreen, ShowMessage or ShowStageTitle call
    // arrives. Without an event manager the number is simply dropped.
    if (m_pendingEvent > 0)
        if (StageEventManager* events = GetStageEventManager())
            events->QueueEvent(0, m_pendingEvent);
    m_pendingEvent = 0;
}

// Opens a screen by id, or closes the open one for -1. It returns 0 only for a refused id; 1 does
// not prove a change, since a request made while a switch is pending also returns 1 without
// replacing its target.
int UIManager::ShowScreen(std::int16_t id, std::int32_t spare, std::int32_t eventNumber,
                          std::int32_t immediate)
{
    (void)spare;
    // Ids beyond the table come from stage data: refused before they can
    // reach a slot.
    if (id != -1 && (id < 0 || id >= kUIScreenCount))
    {
        DebugPrintf("UIManager: screen id %d out of range refused\n", static_cast<int>(id));
        return 0;
    }
    // An id that no maker can build would open an empty slot for good, and
    // an open screen keeps the pad from the game: the caller stays where it
    // is, its input working.
    if (id != -1 && !isMessageWindow(static_cast<std::uint16_t>(id)) && g_makers[id] == nullptr)
    {
        DebugPrintf("UIManager: screen %d is not built; request refused\n", static_cast<int>(id));
        return 0;
    }
    // Comes after the refusals, so a refused request leaves the waiting event untouched.
    QueuePendingEvent();
    if (eventNumber > 0) m_pendingEvent = eventNumber;

    const std::uint16_t target = static_cast<std::uint16_t>(id);
    if (immediate != 0)
    {
        // The immediate path calls neither OnLeave nor OnOpen, and it cancels any switch still
        // waiting.
        SetScreen(target);
        m_requestedScreen = kNoScreen;
        m_switchPending = 0;
        m_switchTimer = 0.0f;
        return 1;
    }
    if (id != -1)
    {
        // The first request wins: until its switch is done, later ids are ignored, though their
        // event number has already been taken over above.
        if (m_switchPending == 0)
        {
            m_requestedScreen = target;
            m_switchPending = 1;
            m_switchTimer = 0.0f;
        }
        return 1;
    }
    if (m_switchPending != 0) return 1;
    UIScreen* open = GetScreen(m_openScreen);
    // An ordinary screen closes at once, with no delay and no OnLeave.
    if (!isMessageWindow(m_openScreen) || open == nullptr)
    {
        SetScreen(kNoScreen);
        return 1;
    }
    // A window that need not stay closes now, and decide is kept from the game until released, so
    // the press that closed it has no second effect. Otherwise the window stays the open screen
    // and is only told that closing was requested.
    if (open->KeepOpen() == 0)
    {
        SetScreen(kNoScreen);
        m_swallowDecide = 1;
    }
    else
        open->OnCloseRequest();
    return 1;
}

// Changes the open id at once, touching no slot and calling no screen. Sound stops on entering the
// pause screen and resumes on leaving it, in a played stage only. An id outside the table leaves
// the current screen open.
void UIManager::SetScreen(std::uint16_t id)
{
    if (id != kNoScreen && id >= kUIScreenCount)
    {
        DebugPrintf("UIManager: screen id %d out of range refused\n", static_cast<int>(id));
        return;
    }
    const bool played = inPlayedStage();
    if (id == UIScreenId::Pause && played) UIPauseSound();
    // The partner introduction's second screen has a show step too, but it
    // prepares nothing that is drawn, so nothing runs for it here.
    if (m_openScreen == UIScreenId::Pause && id != UIScreenId::Pause && played) UIResumeSound();
    m_openScreen = id;
}

// Unlike ShowScreen, this overrides a switch already waiting and restarts its delay. The message
// kind picks the window: 150 gives MsgNPC, 440 gives MsgEvent, 470 gives GoStageSelect, and 300
// gives no screen, so the switch closes what is open.
void UIManager::ShowMessage(std::int16_t message, std::int32_t eventNumber)
{
    QueuePendingEvent();
    m_pendingEvent = eventNumber;
    m_messageNumber = message;
    const std::int32_t kind = m_textBox != nullptr ? m_textBox->GetMessageKind(message) : 0;
    m_switchTimer = 0.0f;
    if ((kind >= 101 && kind <= 200) || kind == 469)
        m_requestedScreen = UIScreenId::MsgNPC;
    else if (kind == 440)
        m_requestedScreen = UIScreenId::MsgEvent;
    else if (kind == 470)
    {
        // Leaves before BeginMessage, so no text is started in the box for this kind.
        m_requestedScreen = UIScreenId::GoStageSelect;
        m_switchPending = 1;
        return;
    }
    else
        m_requestedScreen = kNoScreen;
    m_switchPending = 1;
    if (m_textBox != nullptr) m_textBox->BeginMessage(message);
}

void UIManager::ShowStageTitle(std::int32_t eventNumber)
{
    QueuePendingEvent();
    if (eventNumber > 0) m_pendingEvent = eventNumber;
    // A switch still waiting would replace the title once its delay had passed, so it is cancelled
    // before the title opens.
    m_requestedScreen = kNoScreen;
    m_switchPending = 0;
    m_switchTimer = 0.0f;
    SetScreen(UIScreenId::StageTitle);
}

void UIManager::OpenPause()
{
    // Done here because the delayed switch stores the id without SetScreen, where the sound would
    // otherwise be stopped.
    if (inPlayedStage()) UIPauseSound();
    if (PadService* pads = GetPadService()) pads->PauseVibration();
    UISetGamePaused(1);
    // A decide button still held from play is kept from the game until it is let go.
    m_swallowDecide = 1;
    UIPlaySE(10020);
    ShowScreen(UIScreenId::Pause, -1, -1, 0);
}

void UIManager::ClosePause()
{
    if (inPlayedStage()) UIResumeSound();
    if (PadService* pads = GetPadService()) pads->ResumeVibration();
    UISetGamePaused(0);
    // Called before the close request, because closing the pause screen that way does not run
    // OnLeave.
    if (UIScreen* pause = GetScreen(UIScreenId::Pause)) pause->OnPauseClose();
    ShowScreen(-1, -1, -1, 0);
    // The decide press that may have closed the menu must be released before the game can see
    // decide again.
    m_swallowDecide = 1;
}

// --- Menu input tests --------------------------------------------------------

int UIManager::IsDecidePressed() const
{
    // Either decide or enter will do, each with its own timer, so holding one does not hide a new
    // press of the other.
    if (m_input.words[kUIDecideWord] == 1 && m_holdTimers[kHoldDecide] == 0.0f) return 1;
    return m_holdTimers[kHoldEnter] == 0.0f && m_input.words[kUIEnterWord] == 1 ? 1 : 0;
}

int UIManager::IsEnterPressed() const
{
    return m_input.words[kUIEnterWord] == 1 && m_holdTimers[kHoldEnter] == 0.0f ? 1 : 0;
}

int UIManager::IsCancelPressed() const
{
    return m_input.words[kUICancelWord] == 1 && m_holdTimers[kHoldCancel] == 0.0f ? 1 : 0;
}

int UIManager::IsPausePressed() const
{
    return m_input.words[kUIPauseWord] == 1 && m_holdTimers[kHoldPause] == 0.0f ? 1 : 0;
}

// True on every frame the word is held, with no timer test, and it does not look at enter.
int UIManager::IsDecideDown() const
{
    return m_input.words[kUIDecideWord] == 1 ? 1 : 0;
}

int UIManager::IsDecideState2() const
{
    // Value 2 is kept apart from held: the hold timers fall back to 0 for it just as they do for
    // 0.
    return m_input.words[kUIDecideWord] == 2 ? 1 : 0;
}

// Reports the stick on every frame it is pushed, while IsMenuUp gives pulses with a repeat.
int UIManager::IsStickUp() const
{
    return m_input.words[kPadLeftStickY] > kStickThreshold ? 1 : 0;
}

int UIManager::IsStickRight() const
{
    return m_input.words[kPadLeftStickX] > kStickThreshold ? 1 : 0;
}

int UIManager::IsStickLeft() const
{
    return m_input.words[kPadLeftStickX] < -kStickThreshold ? 1 : 0;
}

int UIManager::IsStickDown() const
{
    return m_input.words[kPadLeftStickY] < -kStickThreshold ? 1 : 0;
}

int UIManager::IsEnterDown() const
{
    return m_input.words[kUIEnterWord] == 1 ? 1 : 0;
}

int UIManager::IsCancelDown() const
{
    return m_input.words[kUICancelWord] == 1 ? 1 : 0;
}

int UIManager::IsMenuUp() const
{
    // Button and stick reach the same result differently: the button by its timer being at 0, on
    // the press and after each 0.3 s wrap, the stick by a flag raised for one frame.
    return (m_input.words[kPadUp] == 1 && m_holdTimers[kHoldUp] == 0.0f) ||
                   m_stickFlags[kStickUp] != 0
               ? 1
               : 0;
}

int UIManager::IsMenuDown() const
{
    return (m_input.words[kPadDown] == 1 && m_holdTimers[kHoldDown] == 0.0f) ||
                   m_stickFlags[kStickDown] != 0
               ? 1
               : 0;
}

int UIManager::IsMenuLeft() const
{
    return (m_input.words[kPadLeft] == 1 && m_holdTimers[kHoldLeft] == 0.0f) ||
                   m_stickFlags[kStickLeft] != 0
               ? 1
               : 0;
}

int UIManager::IsMenuRight() const
{
    return (m_input.words[kPadRight] == 1 && m_holdTimers[kHoldRight] == 0.0f) ||
                   m_stickFlags[kStickRight] != 0
               ? 1
               : 0;
}

void UIManager::ForceDecideState(std::int16_t state)
{
    // Changes only the UI's copy, which Update overwrites from the pad unless a switch is pending.
    // With a zero timer, state 1 reads as a new press.
    if (state >= 0 && state <= 2)
        m_input.words[kUIDecideWord] = state;
    else if (state == 3)
    {
        // State 3 means already held: the added frame time moves the timer off 0, so IsDecideDown
        // is true while the decide word no longer counts as a new press.
        m_input.words[kUIDecideWord] = 1;
        if (Framework* framework = GetFramework())
            m_holdTimers[kHoldDecide] += framework->GetRawFrameTime();
    }
}

std::int32_t UIManager::GetInputWord(int w) const
{
    // An index outside the record reads as 0, the same as a word not pressed.
    return w >= 0 && w < kPadWordCount ? m_input.words[w] : 0;
}

// --- Forwarders --------------------------------------------------------------

void UIManager::SetLetterbox(std::int32_t on)
{
    // The HUD is placed by set 4, so with other sets this and the following HUD calls do nothing
    // or return 0.
    if (UIScreen* h = hud()) h->SetLetterbox(on);
}

void UIManager::ShowItemPopup(std::int32_t type)
{
    if (UIScreen* h = hud()) h->ShowItemPopup(type);
}

std::int32_t UIManager::SetHudEventMark(std::int32_t value)
{
    UIScreen* h = hud();
    return h != nullptr ? h->SetEventMark(value) : 0;
}

std::int32_t UIManager::SendHudEventCode(std::int32_t code)
{
    UIScreen* h = hud();
    return h != nullptr ? h->SendEventCode(code) : 0;
}

void UIManager::CallHudHook9()
{
    UIScreen* h = hud();
    if (h == nullptr) return;
    // Counts only the calls that reach a HUD.
    ++m_hudHook9Calls;
    h->Hook9();
}

std::int32_t UIManager::HudNoOp(std::int32_t value)
{
    return value;
}

void UIManager::SetWarningFrame(std::int32_t n)
{
    if (UIScreen* h = hud()) HudSetWarningFrame(h, n);
}

void UIManager::StartWarningFlash()
{
    if (UIScreen* h = hud()) HudStartWarningFlash(h);
}

void UIManager::ShowRankClear(std::int32_t eventNumber)
{
    if (UIScreen* h = hud()) HudShowRankClear(h, eventNumber);
}

void UIManager::SetEnergyBarEvent(std::int32_t eventNumber)
{
    if (UIScreen* h = hud()) HudSetEnergyBarEvent(h, eventNumber);
}

void UIManager::ShowExplanationPage(std::int32_t page)
{
    if (stageNumberOrMinus() != 16) return;
    if (UIScreen* s = GetScreen(UIScreenId::Explanation)) ExplanationShowPage(s, page);
}

void UIManager::HideExplanation()
{
    if (stageNumberOrMinus() != 16) return;
    if (UIScreen* s = GetScreen(UIScreenId::Explanation)) ExplanationHide(s);
}

// --- Operations nothing calls ------------------------------------------------

void UIManager::ReloadTextBox(std::int32_t table)
{
    // Reuses an existing box and loads the given table into it, whereas makeTextBox replaces the
    // box and takes the number from the stage world.
    if (m_textBox == nullptr) m_textBox = new SymbolTextBox;
    m_textBox->LoadStage(table);
}

void UIManager::BuildLoadingScreen()
{
    RwImageSetSearchPath(m_language.GetFolder());
    // Does nothing when the screen exists, so an animation already running is not restarted.
    if (GetScreen(UIScreenId::Loading) == nullptr) placeScreen(UIScreenId::Loading);
}

void UIManager::FreeLoadingScreen()
{
    releaseSlot(UIScreenId::Loading);
}

void UIManager::StartLoadingScreenClock()
{
    m_loadingStart = timeGetTime();
}

void UIManager::TickLoadingScreen()
{
    const std::uint32_t now = timeGetTime();
    // The unsigned subtraction stays right when the millisecond counter wraps past 32 bits, and
    // the 64-bit type keeps the product from overflowing. With a period of 10000, 2500 ms gives
    // 2500 * 100 / 10000 = tick 25.
    const std::int32_t tick = static_cast<std::int32_t>(
        static_cast<std::int64_t>(now - m_loadingStart) * 100 / m_loadingPeriod);
    const std::int32_t delta = tick - m_loadingLastTick;
    // Negative steps count too: restarting the clock leaves the last tick alone, so going from 80
    // back to 0 still sends a frame.
    if (delta >= 1 || delta <= -1)
    {
        if (UIScreen* loading = GetScreen(UIScreenId::Loading))
            loading->SetAnimFrame(static_cast<std::uint16_t>(tick & 0xFFFF));
        m_loadingPreviousTick = m_loadingLastTick;
        m_loadingLastTick = tick;
    }
}

std::int32_t UIManager::SlideHudPanels(std::uint16_t which, std::int16_t direction)
{
    UIScreen* h = hud();
    return h != nullptr ? h->SlidePanels(which, direction) : 0;
}

void UIManager::CallScreen6Hook8(std::int32_t value)
{
    if (UIScreen* s = GetScreen(UIScreenId::DoctorTalk)) s->Hook8(value);
}

void UIManager::SetInputBlockTimer(float seconds, std::int32_t code)
{
    // The four direction words are consecutive, so the subtraction gives the slot: kPadUp goes to
    // 0 and kPadRight to 3. Other codes are ignored.
    if (code >= kPadUp && code <= kPadRight) m_inputBlockTimers[code - kPadUp] = seconds;
}

void UIManager::UpdateInputBlocks(float dt)
{
    // Block timers are kept in word order (up, down, left, right); the
    // hold timers and stick flags have their own orders.
    const UIHoldTimer holds[4] = {kHoldUp, kHoldDown, kHoldLeft, kHoldRight};
    const UIStickDirection sticks[4] = {kStickUp, kStickDown, kStickLeft, kStickRight};
    for (int i = 0; i < 4; ++i)
    {
        // A timer that has dropped below 0 counts as run out, and the frame that takes it there is
        // still blocked.
        if (m_inputBlockTimers[i] <= 0.0f) continue;
        m_inputBlockTimers[i] -= dt;
        m_input.words[kPadUp + i] = 0;
        // With the timer held at 0, a direction still down when the block ends counts as a new
        // press.
        m_holdTimers[holds[i]] = 0.0f;
        m_stickFlags[sticks[i]] = 0;
    }
}

void UIManager::PresetEnterHold(std::int32_t code)
{
    // Any non-zero time makes enter look already held, so the press tests ignore it until
    // UpdateInputTimers finds it released.
    if (code == kUIEnterWord) m_holdTimers[kHoldEnter] = 0.1f;
}

void UIManager::EmptyOperation1(std::int32_t a)
{
    (void)a;
}

void UIManager::EmptyOperation2(std::int32_t a, std::int32_t b)
{
    (void)a;
    (void)b;
}

// --- Preview camera ----------------------------------------------------------

void CreatePreviewCamera(RwCamera** camera, RwLight** directional, RwLight** ambient)
{
    // Cleared first so that each early return leaves the caller with nulls rather than stale
    // pointers.
    if (camera != nullptr) *camera = nullptr;
    if (directional != nullptr) *directional = nullptr;
    if (ambient != nullptr) *ambient = nullptr;
    Framework* framework = GetFramework();
    RwWorld* world = framework != nullptr ? framework->world : nullptr;
    if (camera == nullptr || directional == nullptr || ambient == nullptr) return;

    RwCamera* cam = RwCameraCreate();
    if (cam == nullptr) return;
    RwFrame* frame = RwFrameCreate();
    RwRaster* colour = RwRasterCreate(256, 256, 32, 0x505);
    RwRaster* depth = RwRasterCreate(256, 256, 0, 1);
    // All three parts are needed. If one is missing, those that were made are destroyed
    // separately, which works because none is attached to the camera yet.
    if (frame == nullptr || colour == nullptr || depth == nullptr)
    {
        if (colour != nullptr) RwRasterDestroy(colour);
        if (depth != nullptr) RwRasterDestroy(depth);
        if (frame != nullptr) RwFrameDestroy(frame);
        RwCameraDestroy(cam);
        return;
    }
    RwCameraSetFrame(cam, frame);
    RwCameraSetRaster(cam, colour);
    RwCameraSetZRaster(cam, depth);
    // In RenderWare the view window holds half extents at distance 1, so 0.5 on both axes gives a
    // square view of about 53 degrees, which suits the square raster.
    const RwV2d view{0.5f, 0.5f};
    RwCameraSetViewWindow(cam, &view);
    RwCameraSetFarClip(cam, 200.0f);
    RwCameraSetNearClip(cam, 1.0f);
    if (world != nullptr) RwWorldAddCamera(world, cam);

    // Only the directional light needs a frame to point along.
    const RwRGBAReal grey{0.5f, 0.5f, 0.5f, 1.0f};
    // A light that cannot be created does not undo the camera, so the caller may get a valid
    // camera along with a null light.
    RwLight* ambLight = RwLightCreate(rwLIGHTAMBIENT);
    RwLight* dirLight = RwLightCreate(rwLIGHTDIRECTIONAL);
    if (dirLight != nullptr)
    {
        if (RwFrame* lightFrame = RwFrameCreate()) RwLightSetFrame(dirLight, lightFrame);
        RwLightSetColor(dirLight, &grey);
        if (world != nullptr) RwWorldAddLight(world, dirLight);
    }
    if (ambLight != nullptr)
    {
        RwLightSetColor(ambLight, &grey);
        if (world != nullptr) RwWorldAddLight(world, ambLight);
    }
    // Places the camera at the origin without rotation, for the caller to move from there.
    _rwMatrixSetIdentity(RwFrameGetMatrix(frame));
    *camera = cam;
    *directional = dirLight;
    *ambient = ambLight;
}

void DestroyPreviewCamera(RwCamera* camera, RwLight* directional, RwLight* ambient)
{
    if (camera != nullptr)
    {
        // Asks the camera for its world, so one that was created without a world just skips the
        // removal.
        if (RwWorld* world = RwCameraGetWorld(camera)) RwWorldRemoveCamera(world, camera);
        if (RwRaster* colour = RwCameraGetRaster(camera)) RwRasterDestroy(colour);
        if (RwRaster* depth = RwCameraGetZRaster(camera)) RwRasterDestroy(depth);
        // The rasters are already gone, so the camera's pointers to them are cleared before it is
        // destroyed.
        RwCameraSetRaster(camera, nullptr);
        RwCameraSetZRaster(camera, nullptr);
        // Fetched before detaching, since afterwards the camera no longer knows its frame and it
        // could not be freed.
        RwFrame* frame = RwCameraGetFrame(camera);
        RwCameraSetFrame(camera, nullptr);
        if (frame != nullptr) RwFrameDestroy(frame);
        RwCameraDestroy(camera);
    }
    // Outside the camera test, so the lights are handed on for destruction even when there is no
    // camera.
    DestroyWorldLight(directional);
    DestroyWorldLight(ambient);
}
