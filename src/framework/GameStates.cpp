/*
 * Runs the menu, movie and title states and the pack loading they share. A state with a pack opens
 * it in Enter, loads its sounds and screens while texture lookups are redirected to the pack's
 * dictionaries, and closes it again; Leave frees the screens, sounds and textures. During a load
 * the hooks call LoadingFrame, which redraws the overlay and the loading clock. The pack owner,
 * the saved texture reader and the timers are shared by the whole file, so loads must not overlap.
 */
#include "src/framework/GameStates.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpworld.h"
#include "src/common/debugout.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MovieControl.h"
#include "src/framework/PadManager.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/StateServices.h"
#include "src/framework/SubStates.h"
#include "src/framework/VPKlib.h"
#include "src/framework/audioplay.h"
#include "src/framework/framework.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{
constexpr const char* kPackIndex = "HEADER.OSK";

GameState* packOwner = nullptr;
bool hooksInstalled = false;
// The texture reader that was in force before OpenPack installed its own; ClosePack puts it back.
RwTextureCallBackRead savedRead = nullptr;
// Seconds during which the title still ignores Start. TitleState::Enter sets it and phase 1 counts
// it down.
float inputLockTimer = 0.0f;

// The two loading clocks count the time that really passed between their
// steps: the frame clock's never-zero step would make a fast load draw the
// clock at every thirteenth step.
struct LoadingTimer
{
    float elapsed = 0.0f;
    DWORD last = 0;
    bool started = false;

    // Answers true when the period has passed. The first call only records the time, so a timer
    // never counts what went before it.
    bool advance(DWORD now)
    {
        // The signed difference survives the wrap of the millisecond counter: from 0xFFFFFFFB to 5
        // it is 10, which adds 0.01 seconds. A clock that stands still or steps back adds nothing.
        if (started && static_cast<std::int32_t>(now - last) > 0)
            elapsed += static_cast<float>(now - last) * 0.001f;
        last = now;
        started = true;
        if (elapsed <= kLoadingClockPeriod) return false;
        // The count restarts at zero and the surplus over the period is dropped, so one long read
        // brings one clock picture, not several in a row.
        elapsed = 0.0f;
        return true;
    }
};
LoadingTimer frameTimer;
LoadingTimer tickTimer;

// The loading overlay's picture is redrawn at most once a frame of the game's
// clock: a load reads hundreds of textures in a few milliseconds, and a
// full-screen software draw at each of them was most of a stage's load. Only
// the loading clock shows the picture, so nothing visible is lost; after the
// clock was shown the next step draws the picture again at once, so that a
// clock is never drawn over the one before it. Decisions follow the frame
// clock's readings alone (no reading of its own), so a fake clock gives the
// same pictures on every run.
struct OverlayPacer
{
    const SubState* drawn = nullptr;
    DWORD last = 0;
    bool shown = false;

    // A true answer already records the picture as drawn, so the caller has to draw it.
    bool due(const SubState* overlay, DWORD now)
    {
        const auto elapsed = static_cast<std::int32_t>(now - last);
        // Skips only when the same overlay was drawn less than a period ago and no clock has been
        // shown since. A negative difference, from a clock set back, counts as due, so the overlay
        // cannot stall.
        if (overlay == drawn && !shown && elapsed >= 0 &&
            elapsed < static_cast<std::int32_t>(kLoadingOverlayPeriodMs))
            return false;
        drawn = overlay;
        last = now;
        shown = false;
        return true;
    }
};
OverlayPacer overlayPacer;

StateDate systemDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm_mon counts from 0, so December arrives as 11 and leaves as 12. The date is UTC, so the
    // title's theme changes at midnight UTC, not local midnight.
    return StateDate{utc.tm_mon + 1, utc.tm_mday};
}
StateDateSource dateSource = systemDate;

StateScreens* screens()
{
    return GetStateScreens();
}

void showScreen(std::int32_t screen)
{
    if (StateScreens* s = screens()) s->ShowScreen(screen, -1, -1, 0);
}

void uiUpdate(float dt)
{
    if (StateScreens* s = screens()) s->Update(dt);
}

void uiRender()
{
    if (StateScreens* s = screens()) s->Render();
}

void requestState(std::int32_t id)
{
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestState(id);
}

int bgmOptionLevel()
{
    const OptionBlock* options = GetOptionBlock();
    // Without an option block movies play at level 2.
    return options != nullptr ? options->bgmLevel : 2;
}

void playMovie(const char* name, int level)
{
    if (MovieControl* movies = GetMovieControl())
    {
        movies->Play(name, nullptr, 0, 0, 0);
        movies->SetVolumeLevel(level);
    }
}

// A movie that is missing or cannot play has ended.
bool movieEnded()
{
    MovieControl* movies = GetMovieControl();
    // Asking also calls the movie control's Update, so a state should ask once per frame. With no
    // movie control the answer is true at once, and the movie states move on at their first
    // Update.
    return movies == nullptr || movies->Update() == 0;
}

void movieRender()
{
    if (MovieControl* movies = GetMovieControl()) movies->Render();
}

// Finds textures only in the current dictionary while a pack is open, never
// in a file, and lets the loading clock run at every texture asked for.
RwTexture* dictionaryFinder(const RwChar* name, const RwChar*)
{
    LoadingFrame();
    RwTexDictionary* current = RwTexDictionaryGetCurrent();
    RwTexture* found = current != nullptr ? RwTexDictionaryFindTexture(current, name) : nullptr;
    // The caller gets a reference of its own, as from an ordinary texture read. Without it, the
    // caller's later destroy would use up the dictionary's reference. A name that is not found
    // answers null; the mask name is ignored.
    return found != nullptr ? RwTextureAddRef(found) : nullptr;
}

// Until the pack's dictionaries are current: the clock, then the engine's
// own reader.
RwTexture* loadingReader(const RwChar* name, const RwChar* mask)
{
    LoadingFrame();
    return savedRead != nullptr ? savedRead(name, mask) : nullptr;
}

RwTexture* countHeld(RwTexture* texture, void* data)
{
    // The dictionary itself accounts for one reference, so a count above 1 means someone else
    // holds the texture too.
    if (texture->refCount > 1) ++*static_cast<int*>(data);
    // Returning the texture keeps RwTexDictionaryForAllTextures going; null would end the walk
    // early.
    return texture;
}

// Drops the dictionary's own reference to each of its textures. A texture
// another holder still has (a screen that outlives the state, a model of the
// character pack) stays alive, detached, until that holder lets it go.
void destroyDictionary(RwTexDictionary*& dict, const char* stateName)
{
    if (dict == nullptr) return;
    int held = 0;
    RwTexDictionaryForAllTextures(dict, countHeld, &held);
    if (held > 0)
        DebugPrintf("%s: %d textures are still held when the state frees its dictionary\n",
                    stateName, held);
    RwTexDictionaryDestroy(dict);
    // The parameter is a reference, so this clears the state's own member: a second FreeTextures
    // skips it and a later OpenPack reads the dictionary afresh.
    dict = nullptr;
}

void drawLoadingClock()
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    StateScreens* s = screens();
    // The clock moves a fixed 0.05 per picture, however long the read took, and moves even when
    // there is no camera to draw with.
    if (s != nullptr) s->UpdateLoadingClock(0.05f);
    if (camera == nullptr) return;
    if (RwCameraBeginUpdate(camera) != nullptr)
    {
        if (s != nullptr) s->RenderLoadingClock();
        RwCameraEndUpdate(camera);
    }
    HWND window = framework->GetWindow();
    RwCameraShowRaster(camera, &window, 1);
    // Makes the overlay due at the next loading step, whatever its period.
    overlayPacer.shown = true;
}

// --- The menu states ----------------------------------------------------------

// Enter: pack, sound list, screen set; Leave: the screens, the sounds and
// the textures go.
class MenuState : public GameState
{
public:
    MenuState(std::int32_t stateId, const char* stateName, const char* soundList)
        : stateId_(stateId), stateName_(stateName), soundList_(soundList)
    {
    }
    void Init() override { InitFields(stateId_, stateName_); }
    void Term() override {}
    void Enter() override
    {
        OpenPack();
        if (AudioPlayer* audio = GetAudioPlayer()) audio->LoadAudioListFile(soundList_);
        if (StateScreens* s = screens()) s->BuildScreenSet(GetId());
        // Runs while the pack is still open, so whatever a derived state loads here still finds
        // its textures in the pack.
        enterMore();
        ClosePack();
    }
    void Leave() override
    {
        // The screens go before FreeTextures so that they give up their texture references first;
        // otherwise destroyDictionary would report those textures as still held.
        if (StateScreens* s = screens()) s->FreeScreenSet();
        if (AudioPlayer* audio = GetAudioPlayer()) audio->UnloadAllSounds();
        FreeTextures();
    }
    void Render() override { uiRender(); }
    int Update(float dt) override
    {
        uiUpdate(dt);
        if (AudioPlayer* audio = GetAudioPlayer()) audio->Idle();
        return 1;
    }

protected:
    virtual void enterMore() {}

private:
    std::int32_t stateId_;
    // Only the pointers are kept, so the strings must outlive the state; the classes here pass
    // literals.
    const char* stateName_;
    const char* soundList_;
};

class SelStageState : public MenuState
{
public:
    SelStageState() : MenuState(StateId::SelStage, "SELSTAGE", "SELSTAGE") {}
};

class SelNpcState : public MenuState
{
public:
    SelNpcState() : MenuState(StateId::SelNpc, "SELNPC", "SELNPC") {}
    // Replaces the shared Enter because the music has to be requested before the screens are
    // built, whereas enterMore runs only after them. RestartBGM follows once the screens are
    // ready.
    void Enter() override
    {
        OpenPack();
        AudioPlayer* audio = GetAudioPlayer();
        if (audio != nullptr)
        {
            audio->LoadAudioListFile("SELNPC");
            audio->PlayBGM(400000);
        }
        if (StateScreens* s = screens()) s->BuildScreenSet(GetId());
        if (audio != nullptr) audio->RestartBGM();
        ClosePack();
    }
    int Update(float dt) override
    {
        if (AudioPlayer* audio = GetAudioPlayer())
        {
            audio->Idle();
            audio->UpdateBGM();
        }
        uiUpdate(dt);
        return 1;
    }
};

class SelCharState : public MenuState
{
public:
    SelCharState() : MenuState(StateId::SelChar, "SELCHAR", "SELCHAR") {}

protected:
    void enterMore() override
    {
        if (AudioPlayer* audio = GetAudioPlayer())
        {
            audio->PlayBGM(300000);
            audio->RestartBGM();
        }
    }
};

class SelLanState : public MenuState
{
public:
    SelLanState() : MenuState(StateId::SelLan, "SELLAN", "SELLAN") {}
    int Update(float dt) override
    {
        uiUpdate(dt);
        return 1;
    }

protected:
    void enterMore() override { showScreen(FrontEndScreen::SelLanScreen); }
};

// The ranking shows the splash screen; the one after an ending movie keeps
// the sounds and textures it has and opens no pack.
class RankingState : public MenuState
{
public:
    explicit RankingState(bool withPack)
        : MenuState(withPack ? StateId::Ranking : StateId::RankingNoPack, "RANKING", "RANK"),
          withPack_(withPack)
    {
    }
    void Enter() override
    {
        id = withPack_ ? StateId::Ranking : StateId::RankingNoPack;
        if (withPack_)
        {
            OpenPack();
            if (AudioPlayer* audio = GetAudioPlayer()) audio->LoadAudioListFile("RANK");
        }
        // Both variants build the set of StateId::Ranking, so the one without a pack shows the
        // same screens although its own id differs.
        if (StateScreens* s = screens()) s->BuildScreenSet(StateId::Ranking);
        if (GameFlowData* flow = GetGameFlowData())
        {
            flow->skipRender = 0;
            flow->stageMovie = 0;
        }
        if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->clearFlag = 1;
        showScreen(FrontEndScreen::SplashScreen);
        if (withPack_) ClosePack();
    }
    void Leave() override
    {
        if (StateScreens* s = screens()) s->FreeScreenSet();
        if (withPack_)
            if (AudioPlayer* audio = GetAudioPlayer()) audio->UnloadAllSounds();
        // Called in both variants. Without a pack both dictionaries are null and nothing is
        // destroyed, but the glyph caches and free lists are still cleared.
        FreeTextures();
    }
    int Update(float dt) override
    {
        if (!withPack_)
            if (AudioPlayer* audio = GetAudioPlayer()) audio->UpdateBGM();
        uiUpdate(dt);
        return 1;
    }

private:
    bool withPack_;
};

// --- The movie states ---------------------------------------------------------

class MovieState : public GameState
{
public:
    MovieState(std::int32_t stateId, const char* stateName)
        : stateId_(stateId), stateName_(stateName)
    {
    }
    void Init() override { InitFields(stateId_, stateName_); }
    void Term() override {}
    // Nothing to undo: the movie states open no pack and load no sounds or screen sets.
    void Leave() override {}
    void Render() override { movieRender(); }

private:
    std::int32_t stateId_;
    const char* stateName_;
};

class LogoState : public MovieState
{
public:
    LogoState() : MovieState(StateId::Logo, "LOGO") {}
    void Enter() override { playMovie("LOGO", 2); }
    int Update(float) override
    {
        if (movieEnded())
        {
            requestState(StateId::SelLan);
            showScreen(FrontEndScreen::SelLanScreen);
        }
        return 1;
    }
};

class NewGameState : public MovieState
{
public:
    NewGameState() : MovieState(StateId::NewGame, "NEWGAME") {}
    void Init() override
    {
        MovieState::Init();
        // Runs in Init, before Enter starts the opening movie, so prices are back at their start
        // before the first stage is requested.
        if (StateScreens* s = screens()) s->ResetPrices();
    }
    void Enter() override
    {
        playMovie("OPENING", bgmOptionLevel());
        if (GameFlowData* flow = GetGameFlowData()) flow->newGame = 1;
    }
    int Update(float) override
    {
        // GoToStage turns the 0 into stage 1.
        if (movieEnded()) GoToStage(0);
        return 1;
    }
};

class EndVideoState : public MovieState
{
public:
    EndVideoState() : MovieState(StateId::EndVideo, "ENDVIDEO") {}
    void Enter() override { playMovie("CREDIT", bgmOptionLevel()); }
    int Update(float) override
    {
        if (movieEnded())
        {
            requestState(StateId::Title);
            showScreen(FrontEndScreen::TitleScreen);
        }
        return 1;
    }
};

class EndStageVideoState : public MovieState
{
public:
    EndStageVideoState() : MovieState(StateId::EndStageVideo, "ENDSTGVDO") {}
    void Enter() override
    {
        GameFlowData* flow = GetGameFlowData();
        if (flow == nullptr) return;
        flow->stageMovie = 1;
        // The name is filled in elsewhere; forcing a 0 into its last byte keeps a name that takes
        // up the whole buffer from being read past its end.
        flow->movieName[sizeof(flow->movieName) - 1] = '\0';
        playMovie(flow->movieName, bgmOptionLevel());
    }
    int Update(float) override
    {
        if (movieEnded())
        {
            GameFlowData* flow = GetGameFlowData();
            // Without flow data the ranking that opens its own pack is chosen. The variant without
            // a pack is taken only when goToRanking is 0.
            requestState(flow == nullptr || flow->goToRanking != 0 ? StateId::Ranking
                                                                   : StateId::RankingNoPack);
            if (flow != nullptr)
            {
                flow->stageMovie = 0;
                flow->skipRender = 0;
            }
        }
        return 0;
    }
};

GameState* makeState(std::int32_t id)
{
    return MakeGameState(id);
}

SubState* makeSubState(std::int32_t id)
{
    return MakeSubState(id);
}

const GameStateFactory gameFactory = {makeState, nullptr, makeSubState, nullptr};
} // namespace

// --- The base -----------------------------------------------------------------

void GameState::InitFields(std::int32_t stateId, const char* stateName)
{
    id = stateId;
    // The pointers are dropped, not freed, so call this only on a state that holds no
    // dictionaries.
    commonDictionary = nullptr;
    languageDictionary = nullptr;
    std::snprintf(name, sizeof(name), "%s", stateName != nullptr ? stateName : "NONE");
    pauseFlag = 0;
    pauseStep = 0;
}

// Redirects texture reads first, then finds the pack by the state's id, reads its dictionaries and
// begins it. A null answer can leave the hooks installed, so ClosePack must follow whatever the
// answer is.
void* GameState::OpenPack()
{
    // Set before anything can fail, so GetPackOwner names this state even when its pack is not
    // found.
    packOwner = this;
    // The guard matters when a pack is opened again before ClosePack: saving the reader then would
    // store one of this file's own hooks, and loadingReader could end up calling itself without
    // end.
    if (!hooksInstalled)
    {
        SetPackProgressHook(LoadingFrame);
        // A new load draws its overlay at its first step, and its clock
        // counts from there: the time since the last read (a movie, a menu)
        // is no loading, and counted it showed the clock at the first step,
        // over black, before the loading picture was read.
        overlayPacer = OverlayPacer{};
        frameTimer = LoadingTimer{};
        savedRead = RwTextureGetReadFunction();
        RwTextureSetReadFunction(loadingReader);
        hooksInstalled = true;
    }
    if (!ReadPackHeader(kPackIndex))
    {
        DebugPrintf("%s: the pack index %s cannot be read\n", name, kPackIndex);
        return nullptr;
    }
    char key[16];
    MakePackKey(GetId(), key);
    const auto number = static_cast<std::uint32_t>(std::atoi(key));
    const int record = FindPackRecord(number);
    if (record == kPackRecordNotFound)
    {
        DebugPrintf("%s: no pack has the key %s\n", name, key);
        return nullptr;
    }
    if (!OpenPackFile(PackRecordFile(record)))
    {
        DebugPrintf("%s: the pack file of the key %s cannot be opened\n", name, key);
        return nullptr;
    }
    // A state that opens its pack again keeps the dictionaries it has.
    if (commonDictionary == nullptr) commonDictionary = ReadPackCommonTexDict(record);
    if (languageDictionary == nullptr) languageDictionary = ReadPackLanguageTexDict(record);
    SetPackTextureOwner(commonDictionary, languageDictionary);
    // dictionaryFinder searches the current dictionary only. A texture that exists only in the
    // language dictionary is found after SelectLanguageTexDict, not before.
    RwTexDictionarySetCurrent(commonDictionary);
    // Switched only after both dictionaries are read, so the reads above still run with the
    // earlier reader.
    RwTextureSetReadFunction(dictionaryFinder);
    return BeginPack(record);
}

void GameState::ClosePack()
{
    // A pack that could not be opened was never begun.
    if (VpkReader::Instance().IsBegun()) EndPack();
    // Separate from the test above because a failed OpenPack leaves hooks without a begun pack.
    // Left in place, they would send every later texture read through the loading code.
    if (hooksInstalled)
    {
        SetPackProgressHook(nullptr);
        RwTextureSetReadFunction(savedRead);
        hooksInstalled = false;
    }
    ClosePackFiles();
}

void GameState::FreeTextures()
{
    // Another state may have opened a pack since; its dictionaries must then stay registered as
    // the texture source when this state frees its own.
    const bool owner = packOwner == this;
    destroyDictionary(commonDictionary, name);
    destroyDictionary(languageDictionary, name);
    if (owner) SetPackTextureOwner(nullptr, nullptr);
    if (Framework* framework = GetFramework()) framework->ClearGlyphCaches();
    // Comes after the dictionaries are destroyed, so that the free-list blocks they emptied can go
    // back to the heap as well.
    RwFreeListPurgeAll();
    packOwner = nullptr;
}

void GameState::SelectCommonTexDict()
{
    RwTexDictionarySetCurrent(commonDictionary);
}

void GameState::SelectLanguageTexDict()
{
    RwTexDictionarySetCurrent(languageDictionary);
}

GameState* GetPackOwner()
{
    return packOwner;
}

// --- The title ------------------------------------------------------------------

int DateThemeFor(int month, int day)
{
    // Both ends of each range count: 8 November gives 3 and 9 November gives 1; 24 and 31 December
    // give 2, and 1 January gives 1 again.
    if (month == 11 && day >= 1 && day <= 8) return 3;
    if (month == 12 && day >= 24 && day <= 31) return 2;
    return 1;
}

void SetStateDateSource(StateDateSource source)
{
    // TitleState::Init reads the date once, so a new source takes effect at the next title, not in
    // the running one. Null brings back the system date.
    dateSource = source != nullptr ? source : systemDate;
}

void TitleState::Init()
{
    // Every new title resets the live progress record, so progress worth keeping must be saved
    // before the title state is made.
    if (ProgressRecord* progress = GetProgressRecord()) progress->Reset();
    InitFields(StateId::Title, "TITLE");
    // Phase 1 is the title waiting for Start, 2 the demo movie and 4 the time after Start was
    // accepted; phase 0 waits for the title screen to become current again.
    phase = 1;
    idleTime = 0.0f;
    const StateDate date = dateSource();
    // Must be set before Enter, because the pack keys depend on the theme and Enter opens the
    // pack.
    SetDateTheme(DateThemeFor(date.month, date.day));
}

void TitleState::Enter()
{
    OpenPack();
    AudioPlayer* audio = GetAudioPlayer();
    if (audio != nullptr) audio->LoadAudioListFile("TITLE");
    if (StateScreens* s = screens()) s->BuildScreenSet(StateId::Title);
    if (audio != nullptr) audio->PlayBGM(kTitleMusic);
    ClosePack();
    if (GameFlowData* flow = GetGameFlowData())
        std::memset(flow->unlockCounters, 0, sizeof(flow->unlockCounters));
    if (PadService* pads = RequirePadService("title state")) pads->Restart();
    // The press that left the screen before (YES to quit, a choice on the
    // language screen) is often still held: PRESS START waits for a new one.
    HoldBackButtonsDown({int(kPadCross), int(kPadStart), int(ButtonRoleTable[7])});
    showScreen(FrontEndScreen::TitleScreen);
    if (audio != nullptr) audio->RestartBGM();
    inputLockTimer = kTitleInputLock;
}

void TitleState::Leave()
{
    if (StateScreens* s = screens()) s->FreeScreenSet();
    if (AudioPlayer* audio = GetAudioPlayer()) audio->UnloadAllSounds();
    FreeTextures();
}

void TitleState::Render()
{
    // In these phases the movie replaces the screens; both are never drawn in the same frame.
    if (phase == 2 || phase == 3)
        movieRender();
    else
        uiRender();
}

int TitleState::Update(float dt)
{
    AudioPlayer* audio = GetAudioPlayer();
    PadService* pads = RequirePadService("title state");
    // Without a pad service every button reads as not pressed, so the title still runs and reaches
    // its demo.
    const auto edge = [pads](int word) -> std::uint32_t
    { return pads != nullptr ? pads->GetEdge(word) : 0; };
    switch (phase)
    {
        case 0:
        {
            uiUpdate(dt);
            StateScreens* s = screens();
            if (s != nullptr && s->GetCurrentScreenId() == FrontEndScreen::TitleScreen)
            {
                phase = 1;
                if (audio != nullptr) audio->RestartBGM();
                idleTime = 0.0f;
            }
            if (audio != nullptr) audio->Idle();
            break;
        }
        case 1:
            // Counted down before the test, so a press in the frame that uses up the lock is
            // accepted: 0.01 seconds left and a frame of 0.02 leave -0.01, which passes.
            if (inputLockTimer > 0.0f) inputLockTimer -= dt;
            if (edge(kPadStart) != 0 && inputLockTimer <= 0.0f && pads != nullptr &&
                pads->GetActivePad() != -1)
            {
                phase = 4;
                pads->LockActivePad();
            }
            uiUpdate(dt);
            if (audio != nullptr) audio->UpdateBGM();
            idleTime += dt;
            // The phase is tested again because Start may have been accepted a few lines above;
            // without that, the demo could start in the same frame and overwrite phase 4.
            if (phase == 1 && idleTime >= kTitleIdleToDemo)
            {
                if (MovieControl* movies = GetMovieControl())
                {
                    movies->Play("demo", nullptr, 0, 0, 0);
                    // The demo plays at level 2 whatever the music option says, unlike the opening
                    // and ending movies.
                    movies->SetVolumeLevel(2);
                }
                phase = 2;
            }
            break;
        case 2:
            if (edge(ButtonRoleTable[7]) == 0 && edge(kPadStart) == 0)
            {
                if (movieEnded())
                {
                    phase = 1;
                    idleTime = 0.0f;
                }
            }
            else
            {
                // The press that stops the demo only brings the title back. Start is not tested
                // for phase 4 until a later Update, and the idle time begins again from zero.
                if (MovieControl* movies = GetMovieControl()) movies->Stop();
                phase = 1;
                idleTime = 0.0f;
            }
            break;
        // Update has no way out of this phase; it keeps the screens and music going until
        // something else changes the state.
        case 4:
            uiUpdate(dt);
            if (audio != nullptr) audio->UpdateBGM();
            break;
        default:
            break;
    }
    return 1;
}

int TitleIsPlayingDemo()
{
    GameState* current = GetCurrentGameState();
    if (current == nullptr || current->GetId() != StateId::Title) return 0;
    // The id alone does not prove the class, so the cast is checked and an object of another class
    // answers 0.
    auto* title = dynamic_cast<TitleState*>(current);
    return title != nullptr && title->phase == 2 ? 1 : 0;
}

float GetInputLockTimer()
{
    // Can be slightly below zero, since phase 1 takes off a whole frame at a time; compare with 0
    // by order, not equality.
    return inputLockTimer;
}

// --- Loading hooks ------------------------------------------------------------

void LoadingFrame()
{
    // Called at each pack progress step and each texture lookup of a load, so it must stay cheap:
    // the overlay and the clock each decide for themselves whether a picture is due.
    Framework* framework = GetFramework();
    if (framework == nullptr) return;
    framework->UpdateFrameTime();
    // The frame clock's reading is the one UpdateFrameTime just took.
    if (SubState* overlay = GetCurrentSubState();
        overlay != nullptr && overlayPacer.due(overlay, framework->lastTime))
        overlay->Draw(framework->GetFrameTime());
    framework->UpdateFrameTime();
    if (frameTimer.advance(framework->ReadClock())) drawLoadingClock();
}

// Runs the loading clock outside a pack load and draws no overlay. Its timer is separate from the
// one OpenPack restarts, so a load does not disturb its count.
void TickLoadingClock()
{
    Framework* framework = GetFramework();
    if (framework == nullptr || framework->GetCamera() == nullptr) return;
    framework->UpdateFrameTime();
    if (tickTimer.advance(framework->ReadClock())) drawLoadingClock();
}

// Puts the loading state back as it was at program start. Unlike ClosePack, it neither ends a
// begun pack nor closes the pack files, and it frees no dictionaries.
void ResetLoadingHooks()
{
    if (hooksInstalled)
    {
        SetPackProgressHook(nullptr);
        RwTextureSetReadFunction(savedRead);
        hooksInstalled = false;
    }
    frameTimer = LoadingTimer{};
    tickTimer = LoadingTimer{};
    overlayPacer = OverlayPacer{};
    packOwner = nullptr;
    inputLockTimer = 0.0f;
}

// --- Factory and helpers ------------------------------------------------------

GameState* MakeGameState(std::int32_t id)
{
    switch (id)
    {
        case StateId::Title:
            return new TitleState;
        case StateId::HomeStage:
        case StateId::Stage:
            // One maker serves both stage ids and is told which was asked for.
            return MakeStageState(id);
        case StateId::SelStage:
            return new SelStageState;
        case StateId::SelNpc:
            return new SelNpcState;
        case StateId::NewGame:
            return new NewGameState;
        case StateId::SelChar:
            return new SelCharState;
        case StateId::SelLan:
            return new SelLanState;
        case StateId::Ranking:
            return new RankingState(true);
        case StateId::Logo:
            return new LogoState;
        case StateId::EndVideo:
            return new EndVideoState;
        case StateId::EndStageVideo:
            return new EndStageVideoState;
        case StateId::RankingNoPack:
            return new RankingState(false);
        default:
            return nullptr;
    }
}

void InstallGameStateFactory()
{
    SetGameStateFactory(&gameFactory);
}

void GoToStage(std::int32_t stage)
{
    GameFlowData* flow = GetGameFlowData();
    if (flow != nullptr) flow->stageNumber = stage;
    if (stage != 0)
    {
        requestState(StateId::Stage);
        return;
    }
    // Stage 0 means starting from the first stage: GoToStage(0) ends with stage number 1 and also
    // changes the screen, while GoToStage(3) keeps 3 and leaves the screen alone. The home stage
    // has its own function below.
    if (flow != nullptr) flow->stageNumber = 1;
    requestState(StateId::Stage);
    showScreen(-1);
}

void GoToHomeStage()
{
    if (GameFlowData* flow = GetGameFlowData()) flow->stageNumber = 0;
    requestState(StateId::HomeStage);
    showScreen(-1);
}

std::int32_t PartnerPreviewCharacter(std::int32_t screenId)
{
    static constexpr std::int32_t characters[] = {101, 100, 105, 106, 111, 103, 104,
                                                  109, 117, 114, 116, 113, 107, 118,
                                                  120, 110, 108, 112, 119, 115, 102};
    // The 21 entries belong to screens 26 to 46 in order: 26 gives 101, 30 gives 111 and 46 gives
    // 102. The bounds and the table must change together, or the index runs off its end.
    if (screenId < 26 || screenId > 46) return 0;
    return characters[screenId - 26];
}

PartnerPreview* CreatePartnerPreview(std::int32_t screenId)
{
    auto* preview = new PartnerPreview;
    // The screen id serves as the state id, so OpenPack looks up the pack belonging to that
    // screen.
    preview->InitFields(screenId, "INTROWIX");
    preview->model = nullptr;
    preview->OpenPack();
    if (const std::int32_t character = PartnerPreviewCharacter(screenId); character != 0)
        preview->model = CreateDisplayModel(character, 0);
    // Needed even when the pack did not open, to take the hooks out again. The dictionaries stay
    // with the preview, which the caller owns and must hand to DestroyPartnerPreview.
    preview->ClosePack();
    return preview;
}

void DestroyPartnerPreview(PartnerPreview* preview)
{
    if (preview == nullptr) return;
    // The model goes first so that it lets go of its textures before the dictionaries that hold
    // them are destroyed.
    DestroyDisplayModel(preview->model);
    preview->model = nullptr;
    preview->FreeTextures();
    delete preview;
}

RwWorldSector* RaiseSectorValue(RwWorldSector* sector, void*)
{
    // Each call adds to the current top of the box: a top of 10 becomes 60 and, after a second
    // call, 110. Run it once per loaded sector.
    if (sector != nullptr) sector->boundingBox.sup.y += 50.0f;
    // Returning the sector lets a walk over all sectors that uses this as its callback continue.
    return sector;
}
