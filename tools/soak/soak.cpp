#include "tools/soak/soak.h"

#include "engine/d3d8/rwd3d8cache.h"
#include "platform/win32/windebug.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/dinput8/dinput8script.h"
#include "src/common/debugout.h"
#include "src/common/gameobject.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/ButtonConfig.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/GameStates.h"
#include "src/framework/GameState.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/SubStates.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/program/program.h"
#include "src/stage/StageEventManager.h"
#include "src/ui/UIManager.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define POMEL_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POMEL_SOAK_SANITIZED 1
#endif
#endif
#ifdef POMEL_SOAK_SANITIZED
#include <sanitizer/common_interface_defs.h>
// The sanitizer runtimes answer it; not every compiler ships the header
// that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak
{

namespace fs = std::filesystem;

namespace
{

constexpr std::int32_t kTitleState = StateId::Title;
constexpr std::int32_t kHomeStageState = StateId::HomeStage;
constexpr std::int32_t kStageState = StateId::Stage;
constexpr std::int32_t kStageSelectState = StateId::SelStage;
constexpr std::int16_t kStageSelectScreen = UIScreenId::StageSelect;
// The load-game overlay and its screen, whose cancel goes back to the title's
// screen.
constexpr std::int32_t kLoadOverlay = SubStateId::MemLoad;
constexpr std::int16_t kLoadScreen = UIScreenId::MemCardLoad;
// The stage's clear: the stage-clear screen over the closing overlay, shown
// by a screen event (type 460) of the stage's script.
constexpr RwInt32 kScreenEventType = 460;
constexpr RwInt32 kStageClearScreen = UIScreenId::StageClear;
// The home stage's own talks: a message of the stage's table.
constexpr RwInt32 kMessageEventType = 444;
// The kind of hit a crushing boulder deals: the player's life goes to zero.
constexpr RwInt32 kCrushingHit = 467;
constexpr std::uint16_t kKeyConfigScreen = UIScreenId::KeyCfOpt;
constexpr std::uint16_t kNoScreen = 65535;
constexpr std::uint16_t kTitleScreen = UIScreenId::Title;
// Stages 0 (home) to 16.
constexpr std::uint32_t kStages = 17;
// Percent of the returns to the title that go to the stage select: most, as
// the title's own ways lead to stage 1 (a new game) or out of the program.
constexpr std::uint32_t kStageSelectChance = 90;
// Frames the keys planned for the home stage's question or the stage-failed
// menu wait for it before the random spells take over.
constexpr unsigned kPlannedKeyWaitFrames = 1500;
constexpr std::uint16_t kGoStageSelectScreen = UIScreenId::GoStageSelect;
constexpr std::uint16_t kStageFailScreen = UIScreenId::StageFail;
// The fake clock's step: the frame clock's cap, so every frame runs as much
// game time as the game allows in one step.
constexpr unsigned kStepMs = 33;

// Keys as the keyboard map's defaults read them: start, select and the left
// stick's four directions.
int defaultKey(ButtonMapWord word)
{
    return static_cast<int>(DefaultKeyboardMap().word[word]);
}
const int kEnterKey = defaultKey(kMapStart);
const int kEscapeKey = defaultKey(kMapSelect);
const int kLeftArrowKey = defaultKey(kMapLeftXNegative);
const int kArrowKeys[] = {defaultKey(kMapLeftYNegative), defaultKey(kMapLeftY), kLeftArrowKey,
                          defaultKey(kMapLeftX)};

// What the crash and stall reports print; plain numbers, so that a signal
// handler may read them.
std::atomic<std::uint64_t> currentSeed{0};
std::atomic<std::uint64_t> currentFrame{0};
// The signal that asked the soak to stop; the frame clock answers it.
volatile std::sig_atomic_t stopSignal = 0;

void onStop(int signal)
{
    // A second one, when the first is not answered (a frame that does not
    // return), ends the process at once.
    if (stopSignal != 0)
    {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    stopSignal = signal;
    // The program ends as when its window is closed; the soak does not
    // start it again.
    RequestCloseFromOutside();
}

void writeNumber(std::uint64_t value)
{
    char digits[24];
    int n = 0;
    do
    {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[24];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    [[maybe_unused]] ssize_t w = ::write(2, text, static_cast<std::size_t>(n));
}

void writeText(const char* text)
{
    [[maybe_unused]] ssize_t w = ::write(2, text, std::strlen(text));
}

// The game's debug text, counted into the report and written on to
// standard error as without the soak.
Report* countedReport = nullptr;
std::string pendingLine;

void countGameText(const char* text)
{
    OutputDebugStringA(text);
    if (countedReport != nullptr) CountGameLines(*countedReport, pendingLine, text);
}

// Async-signal-safe: names the seed and the frame to replay.
void reportWhere(const char* what)
{
    writeText("soak: ");
    writeText(what);
    writeText(" at seed ");
    writeNumber(currentSeed.load());
    writeText(" frame ");
    writeNumber(currentFrame.load());
    writeText(" (pomel_soak --seed ");
    writeNumber(currentSeed.load());
    writeText(" --frames ");
    writeNumber(currentFrame.load() + 1);
    writeText(" replays it)\n");
}

void onCrash(int signal)
{
    reportWhere(signal == SIGABRT ? "aborted (an assertion?)" : "crashed");
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

#ifdef POMEL_SOAK_SANITIZED
void onSanitizerDeath()
{
    reportWhere("sanitizer report");
}
#endif

void installCrashReports()
{
    ::signal(SIGABRT, onCrash);
#ifdef POMEL_SOAK_SANITIZED
    // The sanitizer reports faults itself; it names the seed after its report.
    __sanitizer_set_death_callback(onSanitizerDeath);
#else
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        ::signal(s, onCrash);
#endif
}

std::size_t heapInUse()
{
#ifdef POMEL_SOAK_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::uint64_t fnv(std::uint64_t hash, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// One soak run's moving parts, reached from the frame clock (a plain
// function).
struct Session
{
    const Options* options = nullptr;
    Report* report = nullptr;
    dinput8::ScriptedInput* input = nullptr;
    int pad = 0;
    Random random{1};
    DWORD now = 1000;
    int segmentLeft = 0;
    bool releasing = false;
    bool closing = false;
    std::int32_t state = -1;
    std::uint64_t framesInState = 0;
    // A trip to the stage select planned at this visit of the title, and the
    // stage it aims at.
    bool stageSelectPlanned = false;
    // Otherwise, at this visit, the load-game screen over the title; drawn
    // from a generator of its own, so that the input's numbers and the
    // assists' stay those of a run without it until it opens.
    bool loadScreenPlanned = false;
    Random titleRandom{3};
    std::int32_t targetStage = 1;
    // The keys a trip to the stage select presses first (one spell each),
    // each once its screen is open: the home stage's question (yes), then
    // the stage select's own; random menu spells take over after them.
    struct PlannedKey
    {
        std::uint16_t screen;
        int key;
    };
    std::vector<PlannedKey> selectKeys;
    // Frames the planned keys have waited for their screen.
    unsigned selectWait = 0;
    // The direction the stick leans in a stage, kept over a few spells.
    int heading = 0;
    // The assists draw from a generator of their own, so that the input's
    // numbers stay those of a run without them until the first assist.
    Random assistRandom{2};
    // Frames of play in this visit of a stage state, and when the next
    // assist may come.
    AssistSchedule assists;
    unsigned presented = 0;
    std::uint64_t framesThisRun = 0;
    std::atomic<std::int64_t> lastTickMs{0};
    std::int64_t startMs = 0;
};
Session* session = nullptr;

std::int64_t wallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void releaseAll(Session& s)
{
    for (int key :
         {kEnterKey, kEscapeKey, kArrowKeys[0], kArrowKeys[1], kArrowKeys[2], kArrowKeys[3]})
        s.input->setKey(key, false);
    for (int b = 0; b < 12; ++b)
        s.input->setButton(s.pad, b, false);
    for (int a = 0; a < 4; ++a)
        s.input->setAxis(s.pad, a, 0);
    s.input->setHat(s.pad, 0, 0xFFFFFFFFu);
}

// Where the input goes: menus want presses that lead onward, a running stage
// wants the stick held and the attack buttons pressed. In a stage the play
// goes on under no screen, the HUD, the stage's title card, its message
// windows and the explanation; any other screen (the pause menu, the key
// configuration and the mission opened from it, the home stage's questions)
// is a menu.
bool playing(std::int32_t state)
{
    if (state != kStageState && state != kHomeStageState) return false;
    if (GetCurrentSubState() != nullptr) return false;
    const UIManager* ui = GetUIManager();
    if (ui == nullptr) return true;
    static constexpr std::uint16_t kPlayScreens[] = {kNoScreen, 3, 11, 12, 27, 38};
    const std::uint16_t open = ui->GetCurrentScreenId();
    return std::find(std::begin(kPlayScreens), std::end(kPlayScreens), open) !=
           std::end(kPlayScreens);
}

// The stick's directions, forward (up on the keyboard's arrows) first.
constexpr LONG kHeadings[8][2] = {{0, -32768}, {23170, -23170}, {32767, 0},  {23170, 23170},
                                  {0, 32767},  {-23170, 23170}, {-32768, 0}, {-23170, -23170}};

void playSpell(Session& s)
{
    Random& r = s.random;
    s.segmentLeft = 3 + static_cast<int>(r.below(10));
    // Mostly forward, now and then another way, so that the player reaches
    // what is ahead, falls off edges and meets the enemies.
    if (r.below(100) < 25) s.heading = r.below(100) < 50 ? 0 : static_cast<int>(r.below(8));
    const std::uint32_t lean = r.below(100);
    const LONG scale = lean < 80 ? 1 : 0;
    const LONG half = lean >= 80 && lean < 90 ? 2 : 1;
    for (int a = 0; a < 2; ++a)
        s.input->setAxis(s.pad, a, scale * kHeadings[s.heading][a] / half);
    // The face buttons attack and jump; the shoulders, start and select
    // seldom (select pauses).
    for (int b = 0; b < 4; ++b)
        s.input->setButton(s.pad, b, r.below(100) < 35);
    for (int b = 4; b < 10; ++b)
        s.input->setButton(s.pad, b, r.below(100) < 8);
    s.input->setButton(s.pad, 10, r.below(100) < 1);
    s.input->setButton(s.pad, 11, r.below(100) < 2);
    // Enter closes the stage's messages; Escape pauses.
    s.input->setKey(kEnterKey, r.below(100) < 10);
    s.input->setKey(kEscapeKey, r.below(100) < 1);
    s.input->setHat(s.pad, 0, 0xFFFFFFFFu);
}

// --- Assists ------------------------------------------------------------------

// The stage fails as when a boulder crushes the player: the game's own hit
// takes the life to zero, the down and the stage-failed overlay follow.
bool failStage()
{
    StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    if (player == nullptr || player->GetHitPoints() <= 0) return false;
    const RwV3d* at = player->GetPosition();
    if (at == nullptr) return false;
    RwV3d from{at->x + 10.0f, at->y, at->z};
    player->OnMessage(Message::Hit, kCrushingHit, nullptr,
                      reinterpret_cast<GameMessageParam>(&from));
    return true;
}

// The stage clears by its own script: the event that leads to the
// stage-clear screen is taken as done, so that the manager's next update
// runs the screen event as the stage's end would; a stage that ends by a
// follow-up of -1 instead has that event taken as done.
bool clearStage()
{
    auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
    if (events == nullptr) return false;
    const auto& records = events->GetEvents().GetRecords();
    RwInt32 clear = 0;
    for (const auto& [n, e] : records)
        if (e.type == kScreenEventType && e.p[0] == kStageClearScreen)
        {
            clear = n;
            break;
        }
    if (clear != 0)
        for (const auto& [n, e] : records)
            if (e.followUp == clear)
            {
                events->QueueEvent(0, n);
                return true;
            }
    for (const auto& [n, e] : records)
        if (e.followUp < 0)
        {
            events->QueueEvent(0, n);
            return true;
        }
    if (clear == 0) return false;
    events->RunEvent(clear);
    return true;
}

// What the home stage's talks open when they end, as the message window does
// (the overlay only with its screen; overlay 0: a screen alone), with the
// chance each gets. Nothing else reaches the save and the options, so they
// weigh more than the other overlays; the stage select's question weighs
// five times as much as all of them together, since it is the home stage's
// way on to the stages, where most of the game is. The load-game overlay
// (20), which nothing in the game opens, belongs over the title (its cancel
// shows the title's screen): opened here it left the title's screen over the
// home stage, so it is not among them; the soak opens it over the title
// instead (openLoadScreen).
struct TalkEnding
{
    std::int32_t overlay;
    std::int16_t screen;
    std::int32_t immediate;
    std::uint32_t weight;
};
constexpr TalkEnding kTalkEndings[] = {
    {11, 6, 1, 1},  {12, 14, 0, 1}, {13, 23, 0, 3}, {14, 26, 0, 1},
    {15, 19, 0, 1}, {16, 18, 0, 1}, {19, 31, 0, 3}, {0, kGoStageSelectScreen, 0, 60},
};
// The clothes only for the first character, as the talk's end allows.
constexpr std::int32_t kClothesOverlay = SubStateId::Clothing;

// A trip to the stage select, counted by the stage it aims at.
void noteTrip(Session& s)
{
    ++s.report->stageSelectTrips[s.targetStage];
    if (s.options->log != nullptr)
        std::fprintf(s.options->log, "soak: frame %llu trip to the stage select for stage %d\n",
                     static_cast<unsigned long long>(s.report->framesRun), s.targetStage);
}

// The stage select's question over the home stage: yes (left, then Enter),
// and the stage select set to offer the numbered stage the run has entered
// least, picked by Enter; the stage select's screen is built when the
// question is answered, so the progress given now is the one it shows.
void planQuestionTrip(Session& s)
{
    ProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    s.targetStage = LeastEnteredStage(s.report->stageEntries, s.report->stageSelectTrips, 1,
                                      kStages, s.assistRandom);
    record->stagesOpened = s.targetStage - 1;
    noteTrip(s);
    s.selectWait = 0;
    s.selectKeys = {{kGoStageSelectScreen, kLeftArrowKey},
                    {kGoStageSelectScreen, kEnterKey},
                    {kStageSelectScreen, kEnterKey}};
}

// In the home stage: one of the stage's own talks (a message event of its
// script), or the end of a talk.
std::string homeAssist(Session& s)
{
    Random& r = s.assistRandom;
    if (r.below(4) == 0)
    {
        auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
        if (events == nullptr) return {};
        std::vector<RwInt32> talks;
        for (const auto& [n, e] : events->GetEvents().GetRecords())
            if (e.type == kMessageEventType) talks.push_back(n);
        if (talks.empty()) return {};
        events->RunEvent(talks[r.below(static_cast<std::uint32_t>(talks.size()))]);
        return "home talk";
    }
    std::uint32_t total = 0;
    for (const TalkEnding& e : kTalkEndings)
        total += e.weight;
    std::uint32_t pick = r.below(total);
    const TalkEnding* chosen = &kTalkEndings[0];
    for (const TalkEnding& e : kTalkEndings)
    {
        if (pick < e.weight)
        {
            chosen = &e;
            break;
        }
        pick -= e.weight;
    }
    const GameFlowData* flow = GetGameFlowData();
    if (chosen->overlay == kClothesOverlay && (flow == nullptr || flow->selectedCharacter != 1))
        return {};
    UIManager* ui = GetUIManager();
    if (ui == nullptr || ui->ShowScreen(chosen->screen, -1, -1, chosen->immediate) == 0) return {};
    if (chosen->overlay != 0)
        if (SceneSwitcher* switcher = GetSceneSwitcher())
            switcher->RequestSubState(chosen->overlay);
    if (chosen->screen == kGoStageSelectScreen) planQuestionTrip(s);
    return "talk end " + std::to_string(chosen->overlay) + "/" + std::to_string(chosen->screen);
}

// The stage-failed menu (retry, home, title; each asks yes or no, no
// first): in a quarter of the fails random menu spells answer it, and pick
// the retry most, which plays the same stage again; otherwise the soak
// answers title (five in eight fails), from where a trip goes on to the
// stage entered least, or home (one in eight), from where the stage
// select's question takes longer.
void planFailAnswer(Session& s)
{
    const std::uint32_t way = s.assistRandom.below(8);
    if (way < 2) return;
    const int down = kArrowKeys[1];
    s.selectWait = 0;
    s.selectKeys = {{kStageFailScreen, down}};
    if (way >= 3) s.selectKeys.push_back({kStageFailScreen, down});
    for (int key : {kEnterKey, kLeftArrowKey, kEnterKey})
        s.selectKeys.push_back({kStageFailScreen, key});
}

// Now and then, after a while of play, the game is driven to a stage's end
// or to a talk's overlay (see kAssistPerMille); never while a pack is read.
void maybeAssist(Session& s, std::int32_t state)
{
    if (!s.options->assists) return;
    if (!s.assists.Due()) return;
    if (s.assistRandom.below(1000) >= kAssistPerMille) return;
    if (VpkReader::Instance().IsBegun()) return;
    // Another try later when the game did not follow.
    s.assists.Tried();
    const GameFlowData* flow = GetGameFlowData();
    const std::int32_t stage = flow != nullptr ? flow->stageNumber : -1;
    std::string what;
    if (state == kHomeStageState || stage == 0)
        what = homeAssist(s);
    else if (s.assistRandom.below(2) == 0)
    {
        what = failStage() ? "stage failed" : "";
        if (!what.empty()) planFailAnswer(s);
    }
    else
        what = clearStage() ? "stage cleared" : "";
    if (what.empty()) return;
    ++s.report->assists[what];
    if (s.options->log != nullptr)
        std::fprintf(s.options->log, "soak: frame %llu assist in stage %d: %s\n",
                     static_cast<unsigned long long>(s.report->framesRun), stage, what.c_str());
}

void menuSpell(Session& s)
{
    Random& r = s.random;
    s.segmentLeft = 3 + static_cast<int>(r.below(28));
    // The key configuration waits for a key after each Enter, and only
    // Escape (twice: the wait, then the screen) leaves it: the usual odds
    // kept the soak there for thousands of frames.
    const UIManager* ui = GetUIManager();
    const bool keyConfiguration = ui != nullptr && ui->GetCurrentScreenId() == kKeyConfigScreen;
    s.input->setKey(kEnterKey, r.below(100) < (keyConfiguration ? 10u : 35u));
    // Escape seldom elsewhere: it leaves screens and, from the title, the
    // program.
    s.input->setKey(kEscapeKey, r.below(100) < (keyConfiguration ? 25u : 4u));
    for (int key : kArrowKeys)
        s.input->setKey(key, r.below(100) < 20);
    for (int b = 0; b < 12; ++b)
        s.input->setButton(s.pad, b, r.below(100) < 6);
    static constexpr LONG kPositions[] = {-32768, -16000, 0, 0, 16000, 32767};
    for (int a = 0; a < 2; ++a)
        s.input->setAxis(s.pad, a, kPositions[r.below(6)]);
    s.input->setHat(s.pad, 0, r.below(100) < 80 ? 0xFFFFFFFFu : r.below(8) * 4500u);
}

// A new spell of input: held for a few frames, then everything let go for a
// frame or a few, so that menus see presses and releases.
void nextInput(Session& s)
{
    Random& r = s.random;
    if (!s.releasing)
    {
        releaseAll(s);
        s.releasing = true;
        s.segmentLeft = 1 + static_cast<int>(r.below(5));
        return;
    }
    const std::int32_t state = GetCurrentStateId();
    if (!s.selectKeys.empty() &&
        (state == kStageSelectState || state == kHomeStageState || state == kStageState))
    {
        const UIManager* ui = GetUIManager();
        const std::uint16_t open = ui != nullptr ? ui->GetCurrentScreenId() : kNoScreen;
        const Session::PlannedKey next = s.selectKeys.front();
        const std::int32_t answeredIn = next.screen == kStageSelectScreen     ? kStageSelectState
                                        : next.screen == kGoStageSelectScreen ? kHomeStageState
                                                                              : kStageState;
        if (state == answeredIn && open == next.screen)
        {
            s.selectWait = 0;
            s.releasing = false;
            s.segmentLeft = 3;
            s.input->setKey(next.key, true);
            s.selectKeys.erase(s.selectKeys.begin());
            return;
        }
        // The stage select's screen is waited for in its own state however
        // long its pack takes, and over the home stage while the question
        // hands over to it (the screen opens before the state changes); the
        // question and the stage-failed menu for a while. A screen that
        // does not come (closed by the game) or keys left from a trip that
        // went elsewhere give the input back to the random spells.
        const bool handOver = state == kHomeStageState && open == kStageSelectScreen;
        bool wait = (state == kStageSelectState && answeredIn == kStageSelectState) || handOver;
        if (!wait && state == answeredIn)
        {
            s.selectWait += 2;
            wait = s.selectWait <= kPlannedKeyWaitFrames;
        }
        if (wait)
        {
            s.segmentLeft = 2;
            return;
        }
        s.selectKeys.clear();
    }
    s.releasing = false;
    if (playing(state))
    {
        maybeAssist(s, state);
        if (!s.selectKeys.empty())
        {
            // The question or the stage-failed menu is coming: the stick
            // and the buttons of play would answer it; its planned keys come
            // after a gap.
            releaseAll(s);
            s.releasing = true;
            s.segmentLeft = 2;
            return;
        }
        playSpell(s);
    }
    else
        menuSpell(s);
}

// At a return to the title, now and then: the stage select, set to offer a
// stage drawn at random (the progress as if the stages before it were
// cleared), and the keys that pick it: Enter for stages 1 to 16; for the
// home stage, the cancel's question and its yes.
void planStageSelect(Session& s)
{
    if (!s.options->assists)
    {
        s.stageSelectPlanned = s.loadScreenPlanned = false;
        return;
    }
    Random& r = s.random;
    s.stageSelectPlanned = r.below(100) < kStageSelectChance;
    s.loadScreenPlanned = !s.stageSelectPlanned && s.titleRandom.below(100) < kLoadScreenChance;
    if (!s.stageSelectPlanned) return;
    s.targetStage =
        LeastEnteredStage(s.report->stageEntries, s.report->stageSelectTrips, 0, kStages, r);
    s.selectWait = 0;
    if (s.targetStage == 0)
        s.selectKeys = {{kStageSelectScreen, kEscapeKey},
                        {kStageSelectScreen, kLeftArrowKey},
                        {kStageSelectScreen, kEnterKey}};
    else
        s.selectKeys = {{kStageSelectScreen, kEnterKey}};
}

void goToStageSelect(Session& s)
{
    s.stageSelectPlanned = false;
    ProgressRecord* record = GetProgressRecord();
    SceneSwitcher* switcher = GetSceneSwitcher();
    UIManager* ui = GetUIManager();
    if (record == nullptr || switcher == nullptr || ui == nullptr)
    {
        s.selectKeys.clear();
        return;
    }
    // A player reaches the stage select with a character chosen; a fresh
    // start of the program has none.
    if (GameFlowData* flow = GetGameFlowData(); flow != nullptr && flow->selectedCharacter == 0)
        flow->selectedCharacter = 1;
    record->stagesOpened = s.targetStage > 0
                               ? s.targetStage - 1
                               : static_cast<std::int32_t>(s.random.below(kStages - 1));
    noteTrip(s);
    switcher->RequestState(kStageSelectState);
    ui->ShowScreen(kStageSelectScreen, -1, -1, 0);
    releaseAll(s);
    s.releasing = true;
    s.segmentLeft = 2;
}

// The load-game screen over the title, as the title's item 1 would open it:
// its overlay and screen; its cancel shows the title's screen again, a saved
// slot (one written earlier in this start of the program) leads to the home
// stage.
void openLoadScreen(Session& s)
{
    s.loadScreenPlanned = false;
    SceneSwitcher* switcher = GetSceneSwitcher();
    UIManager* ui = GetUIManager();
    if (switcher == nullptr || ui == nullptr) return;
    if (ui->ShowScreen(kLoadScreen, -1, -1, 0) == 0) return;
    switcher->RequestSubState(kLoadOverlay);
    ++s.report->assists["load screen at the title"];
    if (s.options->log != nullptr)
        std::fprintf(s.options->log, "soak: frame %llu the load-game screen over the title\n",
                     static_cast<unsigned long long>(s.report->framesRun));
}

// Neither the pause menu nor the stage's end came in time: named in the
// report, then the title is requested as the pause menu's quit does.
void leaveStuckStage(Session& s)
{
    const GameFlowData* flow = GetGameFlowData();
    UIManager* ui = GetUIManager();
    const std::int32_t stage = flow != nullptr ? flow->stageNumber : -1;
    const std::int32_t screen = ui != nullptr ? ui->GetCurrentScreenId() : -1;
    s.report->stuck.emplace_back(stage, screen);
    if (s.options->log != nullptr)
        std::fprintf(s.options->log,
                     "soak: frame %llu stage %d ran %llu frames without being left (screen %d "
                     "open); the soak requests the title\n",
                     static_cast<unsigned long long>(s.report->framesRun), stage,
                     static_cast<unsigned long long>(kStuckFrames), screen);
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestState(kTitleState);
    if (ui != nullptr) ui->ShowScreen(static_cast<std::int16_t>(kTitleScreen), -1, -1, 0);
}

// A menu or the title that random keys did not leave in the same time: named
// in the report, then the title is requested (a fresh one from the title).
void leaveStuckMenu(Session& s, std::int32_t state)
{
    UIManager* ui = GetUIManager();
    const std::int32_t screen = ui != nullptr ? ui->GetCurrentScreenId() : -1;
    s.report->stuckMenus.emplace_back(state, screen);
    if (s.options->log != nullptr)
        std::fprintf(s.options->log,
                     "soak: frame %llu state %d ran %llu frames without being left (screen %d "
                     "open); the soak requests the title\n",
                     static_cast<unsigned long long>(s.report->framesRun), state,
                     static_cast<unsigned long long>(kStuckFrames), screen);
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestState(kTitleState);
}

// What the soak's own record holds on the heap: the frame checksums alone
// grow by about a megabyte an hour, which is not the game's.
std::size_t recordBytes(const Report& report)
{
    return report.road.capacity() * sizeof(report.road[0]) +
           report.frameChecksums.capacity() * sizeof(report.frameChecksums[0]) +
           report.heapAtTitle.capacity() * sizeof(report.heapAtTitle[0]) +
           report.exitCodes.capacity() * sizeof(report.exitCodes[0]) +
           report.stuck.capacity() * sizeof(report.stuck[0]) +
           report.stuckMenus.capacity() * sizeof(report.stuckMenus[0]);
}

void recordFrame(Session& s)
{
    Report& report = *s.report;
    const std::int32_t state = GetCurrentStateId();
    if (state != s.state)
    {
        s.state = state;
        s.framesInState = 0;
        report.road.push_back(state);
        if (state == kTitleState)
        {
            // The device's storage for kept draws is a cache sized by the
            // frames of a moment ago (a stage's, at a return), given back
            // after some small frames: not the game's growth either.
            IDirect3DDevice8* device = RwD3D8ResetCacheGetD3DDevice();
            const std::size_t kept = device != nullptr ? d3d8::keptDrawsStorageBytes(device) : 0;
            report.heapAtTitle.push_back(heapInUse() - recordBytes(report) - kept);
            s.selectKeys.clear();
            planStageSelect(s);
        }
        const GameFlowData* flow = GetGameFlowData();
        const bool stage = state == kStageState || state == kHomeStageState;
        if (stage && flow != nullptr) ++report.stageEntries[flow->stageNumber];
        if (s.options->log != nullptr)
        {
            if (stage && flow != nullptr)
                std::fprintf(s.options->log, "soak: frame %llu state %d (stage %d)\n",
                             static_cast<unsigned long long>(report.framesRun), state,
                             flow->stageNumber);
            else
                std::fprintf(s.options->log, "soak: frame %llu state %d\n",
                             static_cast<unsigned long long>(report.framesRun), state);
        }
    }
    ++s.framesInState;
    s.assists.Frame(state, playing(state));
    ++report.stateFrames[state];
    if (const SubState* overlay = GetCurrentSubState(); overlay != nullptr)
        ++report.overlayFrames[overlay->id];
    if (const UIManager* ui = GetUIManager(); ui != nullptr)
        ++report.screenFrames[ui->GetCurrentScreenId()];
    switch (TrapAt(state, s.framesInState, kStageState, kHomeStageState))
    {
        case Trap::Stage:
            leaveStuckStage(s);
            break;
        case Trap::Menu:
            leaveStuckMenu(s, state);
            break;
        case Trap::None:
            break;
    }
    // Once the title's screen is open: a request made while the title is
    // still entering would be dropped when its creation ends.
    if (state == kTitleState && (s.stageSelectPlanned || s.loadScreenPlanned) &&
        s.framesInState >= 10)
        if (const UIManager* ui = GetUIManager();
            ui != nullptr && ui->GetCurrentScreenId() == kTitleScreen)
        {
            if (s.stageSelectPlanned)
                goToStageSelect(s);
            else if (GetCurrentSubState() == nullptr)
                openLoadScreen(s);
        }
    IDirect3DDevice8* device = RwD3D8ResetCacheGetD3DDevice();
    if (device == nullptr) return;
    const unsigned presented = d3d8::presentedFrames(device);
    if (presented == s.presented) return;
    s.presented = presented;
    if (const d3d8::Frame* frame = d3d8::lastFrame(device); frame != nullptr)
    {
        std::uint64_t hash = 0xCBF29CE484222325ull;
        hash = fnv(hash, &state, sizeof state);
        hash = fnv(hash, frame->pixels.data(), frame->pixels.size() * sizeof(std::uint32_t));
        report.frameChecksums.push_back(hash);
    }
}

DWORD soakClock()
{
    Session& s = *session;
    s.lastTickMs = wallMs();
    s.now += kStepMs;
    recordFrame(s);
    if (--s.segmentLeft <= 0) nextInput(s);
    ++s.report->framesRun;
    ++s.framesThisRun;
    currentFrame = s.report->framesRun;
    if (stopSignal != 0 && !s.closing)
    {
        s.report->stoppedBy = stopSignal;
        s.closing = true;
        RequestCloseFromOutside();
    }
    const bool outOfTime =
        s.options->wallSeconds > 0 && s.lastTickMs - s.startMs > s.options->wallSeconds * 1000.0;
    if ((s.report->framesRun >= s.options->frames || outOfTime) && !s.closing)
    {
        s.closing = true;
        RequestCloseFromOutside();
    }
    return s.now;
}

unsigned soakSeed()
{
    return session != nullptr ? static_cast<unsigned>(session->options->seed) : 1u;
}

bool copyFolder(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::create_directories(to, ec);
    if (!ec) fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) error = "cannot copy the data set to " + to.string() + ": " + ec.message();
    return !ec;
}

} // namespace

void InstallStopHandlers()
{
    // The program keeps a handler it finds (its own would only close the
    // window, and the soak would start it again); so does the video layer.
    struct sigaction action = {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // No restart: a wait for the replay's process returns to see the stop.
    action.sa_flags = 0;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

int StopSignal()
{
    return stopSignal;
}

bool BuildDataSet(const fs::path& folder, std::string& error)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
    {
        error = "cannot make " + folder.string() + ": " + ec.message();
        return false;
    }
    // Written in a child process, so that the builder's heap (twice the data
    // set at its peak) is neither the soak's peak memory nor kept by it.
    int reason[2];
    if (::pipe(reason) != 0)
    {
        error = "cannot make a pipe for the data builder";
        return false;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close(reason[0]);
        ::close(reason[1]);
        error = "cannot start the data builder's process";
        return false;
    }
    if (child == 0)
    {
        ::close(reason[0]);
        std::string failure;
        const bool written = databuilder::WriteDataSet(folder, failure);
        databuilder::StopSharedEngine();
        if (!written && ::write(reason[1], failure.data(), failure.size()) < 0) ::_exit(2);
        ::_exit(written ? 0 : 1);
    }
    ::close(reason[1]);
    std::string failure;
    char buffer[256];
    for (ssize_t n; (n = ::read(reason[0], buffer, sizeof buffer)) != 0;)
    {
        if (n > 0)
            failure.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(reason[0]);
    int status = -1; // not an exit, should the wait fail
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) break;
    const bool written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!written)
        error = "data set step " + (failure.empty() ? std::string("ended abnormally") : failure);
    return written;
}

bool Run(const Options& options, Report& report, std::string& error)
{
    report = Report{};
    const fs::path saved = fs::current_path();
    const fs::path scratch =
        fs::temp_directory_path() /
        ("pomel_soak_" + std::to_string(::getpid()) + "_" + std::to_string(options.seed));
    fs::path data = options.data;
    if (data.empty() || !fs::exists(data) || fs::is_empty(data))
    {
        if (data.empty()) data = scratch / "data";
        if (!BuildDataSet(data, error)) return false;
    }

    Session s;
    s.options = &options;
    s.report = &report;
    s.random = Random(options.seed);
    s.assistRandom = Random(options.seed ^ 0x5A17u);
    s.titleRandom = Random(options.seed ^ 0x71A3u);
    s.startMs = wallMs();
    dinput8::ScriptedInput input;
    s.input = &input;
    s.pad = input.addPad();
    session = &s;
    currentSeed = options.seed;
    currentFrame = 0;
    installCrashReports();
    InstallStopHandlers();

    std::atomic<bool> watching{true};
    s.lastTickMs = wallMs();
    std::thread watchdog(
        [&]
        {
            while (watching)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (watching && wallMs() - s.lastTickMs > options.stallSeconds * 1000.0)
                {
                    reportWhere("stall (a frame did not return)");
                    std::_Exit(kExitStall);
                }
            }
        });

    SetFrameClockSource(&soakClock);
    SetRandomSeedSource(&soakSeed);
    countedReport = &report;
    pendingLine.clear();
    SetDebugOutputHook(&countGameText);
    bool ok = true;
    while (report.framesRun < options.frames && !s.closing && stopSignal == 0)
    {
        const fs::path run = scratch / ("run" + std::to_string(report.programRuns));
        if (!copyFolder(data, run, error))
        {
            ok = false;
            break;
        }
        fs::current_path(run);
        s.framesThisRun = 0;
        s.state = -1;
        s.assists = AssistSchedule{};
        s.stageSelectPlanned = false;
        s.loadScreenPlanned = false;
        s.selectKeys.clear();
        s.presented = 0;
        releaseAll(s);
        char name[] = "pomel";
        char nosound[] = "nosound";
        char* argv[] = {name, options.sound ? nullptr : nosound, nullptr};
        const int code = RunProgram(options.sound ? 1 : 2, argv);
        ++report.programRuns;
        report.exitCodes.push_back(code);
        fs::current_path(saved);
        std::error_code ec;
        fs::remove_all(run, ec);
        if (stopSignal != 0) break;
        if (s.framesThisRun == 0)
        {
            error = "the program stopped before its first frame (exit code " +
                    std::to_string(code) + ")";
            ok = false;
            break;
        }
        if (options.log != nullptr && report.framesRun < options.frames)
            std::fprintf(options.log, "soak: the program ended at frame %llu (code %d); again\n",
                         static_cast<unsigned long long>(report.framesRun), code);
    }
    // A stop before the first frame (while the data set was built).
    if (stopSignal != 0) report.stoppedBy = stopSignal;
    SetFrameClockSource(nullptr);
    SetRandomSeedSource(nullptr);
    SetDebugOutputHook(nullptr);
    countedReport = nullptr;
    watching = false;
    watchdog.join();
    session = nullptr;
    report.peakResidentKb = peakResidentKb();
    std::error_code ec;
    fs::current_path(saved, ec);
    fs::remove_all(scratch, ec);
    return ok;
}

long long FirstDifference(const Report& a, const Report& b)
{
    const std::size_t n = std::min(a.frameChecksums.size(), b.frameChecksums.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a.frameChecksums[i] != b.frameChecksums[i]) return static_cast<long long>(i);
    return -1;
}

std::string Describe(const Options& options, const Report& report)
{
    std::ostringstream out;
    out << "seed " << options.seed << ": " << report.framesRun << " frames in "
        << report.programRuns << " run(s) of the program, " << report.frameChecksums.size()
        << " presented" << (options.assists ? "" : ", random keys alone (assists off)") << "\n";
    const auto counts = [&out](const char* title, const std::map<std::int32_t, std::uint64_t>& map)
    {
        out << title << ':';
        for (const auto& [key, count] : map)
            out << ' ' << key << " (" << count << ")";
    };
    counts("states visited (frames)", report.stateFrames);
    counts("\noverlays (frames)", report.overlayFrames);
    counts("\nscreens open (frames)", report.screenFrames);
    counts("\nstages entered (times)", report.stageEntries);
    counts("\ntrips to the stage select by the stage aimed at", report.stageSelectTrips);
    out << "\nassists:";
    if (report.assists.empty()) out << " none";
    for (const auto& [what, count] : report.assists)
        out << ' ' << what << " (" << count << ")";
    out << "\nstages left by the soak after " << kStuckFrames << " frames (stage/open screen):";
    if (report.stuck.empty()) out << " none";
    for (const auto& [stage, screen] : report.stuck)
        out << ' ' << stage << '/' << screen;
    out << "\nmenus and titles left by the soak after " << kStuckFrames
        << " frames (state/open screen):";
    if (report.stuckMenus.empty()) out << " none";
    for (const auto& [state, screen] : report.stuckMenus)
        out << ' ' << state << '/' << screen;
    out << "\nroad:";
    for (std::size_t i = 0; i < report.road.size() && i < 64; ++i)
        out << ' ' << report.road[i];
    if (report.road.size() > 64) out << " ... (" << report.road.size() << " in all)";
    out << "\nheap in use at each return to the title (KB):";
    for (std::size_t bytes : report.heapAtTitle)
        out << ' ' << bytes / 1024;
    out << "\nthe game's debug lines: " << report.gameLinesInAll << " in all, "
        << report.gameLines.size() << (report.gameLines.size() < kGameLineKinds ? "" : " or more")
        << " different";
    const auto [line, count] = MostRepeatedGameLine(report);
    if (count > 0) out << "; the most repeated (" << count << " times): \"" << line << '"';
    out << "\npeak resident memory: " << report.peakResidentKb / 1024 << " MB\n";
    out << "exit codes:";
    for (int code : report.exitCodes)
        out << ' ' << code;
    out << '\n';
    if (report.stoppedBy != 0)
        out << "stopped by signal " << report.stoppedBy << " at frame " << report.framesRun << '\n';
    return out.str();
}

} // namespace soak
