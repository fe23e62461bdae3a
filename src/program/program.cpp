/*
 * Connects the game's separate parts to the framework and runs the game. Small adapter classes
 * translate the framework's and the screens' interfaces into calls on the managers, which they
 * look up on each call, so a missing manager is tolerated. Tables of function pointers tell the
 * framework how to make and destroy its objects. RunProgram checks the arguments, installs these
 * tables, stays in GameMain until the game ends, and then takes everything out again. The tables
 * have to be in place before GameMain starts, since the framework calls back through them.
 */
#include "src/program/program.h"

#include "platform/win32/winuser.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/bosses/BossFactory.h"
#include "src/effects/CseManager.h"
#include "src/effects/SpecEffBase.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/CharOverlay.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/GameStates.h"
#include "src/framework/StateServices.h"
#include "src/framework/SubStates.h"
#include "src/framework/VPKlib.h"
#include "src/framework/audioplay.h"
#include "src/framework/framework.h"
#include "src/frontend/DisplayModel.h"
#include "src/frontend/FrontEndScreens.h"
#include "src/objects/AmmoManager.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/objects/ItemManager.h"
#include "src/objects/ObjectKinds.h"
#include "src/player/PartnerFactory.h"
#include "src/player/mainchar.h"
#include "src/services/collisionregistry.h"
#include "src/stage/PathFinder.h"
#include "src/stage/StageModule.h"
#include "src/ui/InfoPrice.h"
#include "src/ui/UIManager.h"
#include "src/ui/uiservices.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace
{
// Borrowed, never closed here. It is null outside the span between InstallGameParts and
// RemoveGameParts, and the makers below then report nothing.
std::FILE* reportTo = nullptr;

// The handler only asks for the close, so GameMain can return and the clean-up in RunProgram still
// happens.
void onSignal(int)
{
    RequestCloseFromOutside();
}

// --- The game states, reported as they are made ---------------------------------

GameState* makeReportedState(std::int32_t id)
{
    // Made first, so that the report can tell whether it worked; a null is passed on to the
    // caller. The flush gets the line out even if the game dies soon afterwards.
    GameState* state = MakeGameState(id);
    if (reportTo != nullptr)
    {
        std::fprintf(reportTo, "pomel: game state %d%s\n", static_cast<int>(id),
                     state != nullptr ? "" : " (not built)");
        std::fflush(reportTo);
    }
    return state;
}

SubState* makeReportedSubState(std::int32_t id)
{
    SubState* state = MakeSubState(id);
    if (reportTo != nullptr)
    {
        std::fprintf(reportTo, "pomel: overlay %d\n", static_cast<int>(id));
        std::fflush(reportTo);
    }
    return state;
}

const GameStateFactory reportedStates = {makeReportedState, nullptr, makeReportedSubState, nullptr};

// --- The objects of the later folders that start-up makes ------------------------

// What the screens ask of the sound manager and the stage events.
class ProgramUIServices : public UIGameServices
{
public:
    void PlaySE(std::int32_t sound) override
    {
        if (AudioPlayer* audio = GetAudioPlayer()) audio->PlaySE(sound, 0);
    }
    int IsStageFrozen() override
    {
        StageEventManager* events = GetStageEventManager();
        return events != nullptr && events->GetFreezeFlag() != 0 ? 1 : 0;
    }
    void SetGamePaused(int paused) override
    {
        if (GameState* state = GetCurrentGameState())
        {
            // Any non-zero value is stored as 1, and the step starts again from 0 on pausing and
            // on resuming alike.
            state->pauseFlag = paused != 0 ? 1 : 0;
            state->pauseStep = 0;
        }
    }
} uiServices;

// The UI manager as the game states see it.
class ManagerScreens : public StateScreens
{
public:
    // The leading colons matter: without them the method would call itself without end.
    void ResetPrices() override { ::ResetPrices(); }
    void BuildScreenSet(std::int32_t set) override
    {
        if (UIManager* ui = GetUIManager()) ui->BuildScreenSet(set);
    }
    void FreeScreenSet() override
    {
        if (UIManager* ui = GetUIManager()) ui->FreeScreenSet();
    }
    void BuildOverlayScreenSet(std::int32_t set) override
    {
        if (UIManager* ui = GetUIManager()) ui->BuildOverlayScreenSet(set);
    }
    void FreeOverlayScreenSet(std::int32_t set) override
    {
        if (UIManager* ui = GetUIManager()) ui->FreeOverlayScreenSet(set);
    }
    void ShowScreen(std::int32_t screen, std::int32_t spare, std::int32_t eventNumber,
                    std::int32_t immediate) override
    {
        // The id is narrowed to 16 bits here, so only values from -32768 to 32767 arrive
        // unchanged.
        if (UIManager* ui = GetUIManager())
            ui->ShowScreen(static_cast<std::int16_t>(screen), spare, eventNumber, immediate);
    }
    void Update(float frameTime) override
    {
        if (UIManager* ui = GetUIManager()) ui->Update(frameTime);
    }
    void Render() override
    {
        if (UIManager* ui = GetUIManager()) ui->Render();
    }
    std::int32_t GetCurrentScreenId() override
    {
        UIManager* ui = GetUIManager();
        // Without a manager the answer is 65535, all sixteen bits set, and not 0.
        return ui != nullptr ? ui->GetCurrentScreenId() : 65535;
    }
    void UpdateLoadingClock(float frameTime) override
    {
        if (UIManager* ui = GetUIManager()) ui->UpdateLoadingClock(frameTime);
    }
    void RenderLoadingClock() override
    {
        if (UIManager* ui = GetUIManager()) ui->RenderLoadingClock();
    }
} managerScreens;

// Gives the framework an owning handle on a bitmap font: the font lives inside the wrapper and is
// released with it.
class ProgramFont : public FrameworkFont
{
public:
    void ClearGlyphCache() override { font.ClearGlyphCache(); }
    ~ProgramFont() override { font.Release(); }
    VoskBitmapFont font;
};

// Returns null when the image does not parse. The caller owns the result, and deleting it through
// the base pointer releases the font.
FrameworkFont* makeFont(const std::uint8_t* bytes, std::size_t size)
{
    auto* made = new ProgramFont;
    if (made->font.ParseImage(bytes, size) != 1)
    {
        delete made;
        return nullptr;
    }
    return made;
}

// The casts hold only for fonts that came from makeFont. What is published are pointers into the
// wrappers, so they must be replaced or cleared before the wrappers are deleted; a null argument
// clears its slot.
void publishFonts(FrameworkFont* large, FrameworkFont* small)
{
    SetFrameworkFonts(large != nullptr ? &static_cast<ProgramFont*>(large)->font : nullptr,
                      small != nullptr ? &static_cast<ProgramFont*>(small)->font : nullptr);
}

void createCollisionRegistry()
{
    SetCollisionRegistry(new CollisionRegistry);
}

void destroyCollisionRegistry()
{
    // The pointer is cleared before the delete, so nothing can reach a half-destroyed registry
    // through it.
    CollisionRegistry* registry = GetCollisionRegistry();
    SetCollisionRegistry(nullptr);
    delete registry;
}

// The UI manager (its Init reads the language table and installs it), the
// UI's hooks, and the manager as the states see it.
void createUIManager()
{
    // The order counts: the hooks and the manager's global pointer are set before Init runs, the
    // front-end's screens follow it, and the game states get their view only once all is ready.
    SetUIGameServices(&uiServices);
    auto* ui = new UIManager;
    SetUIManager(ui);
    ui->Init();
    // The front-end's screens join the manager's id table.
    RegisterFrontEndScreens();
    SetStateScreens(&managerScreens);
}

// Runs backwards through the set-up: the states lose their view first, and the screens leave the
// table while the manager still exists. The hooks go last, so they are still there while the
// screens are being freed.
void destroyUIManager()
{
    SetStateScreens(nullptr);
    if (UIManager* ui = GetUIManager())
    {
        UnregisterFrontEndScreens();
        ui->FreeAllScreens();
        ui->Free();
        SetUIManager(nullptr);
        delete ui;
    }
    SetUIGameServices(nullptr);
}

// Around a new engine: the manager stays, what it made on the old engine goes.
void freeUIForNewDevice()
{
    if (UIManager* ui = GetUIManager())
    {
        ui->FreeAllScreens();
        ui->Free();
    }
}

void initUIOnNewDevice(int language)
{
    if (UIManager* ui = GetUIManager())
    {
        // Init reads the language table afresh, so the language in use has to be set again after
        // it, and the front-end's screens have to join again.
        ui->Init();
        RegisterFrontEndScreens();
        if (MutiLanguage* table = GetUILanguage()) table->SetLanguage(language);
    }
}

// The stage's objects, items and projectiles, made when a stage loads.
::InteractiveObjectManager* makeObjectManager()
{
    return new objects::InteractiveObjectManager;
}

::ItemManager* makeItemManager()
{
    return new objects::ItemManager;
}

const ObjectMaker stageObjects = {makeObjectManager, makeItemManager, CreateStageAmmoManager};

// The objects and projectiles reach the stage's managers through their
// default outlets; each stage start and end puts those back in place.
void connectStageOutlets(bool)
{
    objects::SetObjectOutlets(nullptr);
    SetAmmoOutlets(nullptr);
}

// Entries are matched to the structure's members by position, so a new one must go in the same
// place in both.
const GameObjectMakers programMakers = {createCollisionRegistry,
                                        destroyCollisionRegistry,
                                        createUIManager,
                                        destroyUIManager,
                                        makeFont,
                                        publishFonts,
                                        freeUIForNewDevice,
                                        initUIOnNewDevice};
} // namespace

// Call this before GameMain. The framework is handed addresses of tables, not temporaries: they
// have static storage and stay valid for the whole run. The report stream must stay open until
// RemoveGameParts.
void InstallGameParts(std::FILE* report)
{
    reportTo = report;
    SetGameStateFactory(&reportedStates);
    SetGameObjectMakers(&programMakers);
    // The character pack and the menus make their models through it.
    InstallDisplayModelMaker();
    InstallCharOverlayMaker();
    // What a stage makes as it loads: the effect links' model effects, the
    // small enemies (their manager and arrays), its objects, items and
    // projectiles.
    RegisterCseManager();
    InstallSmallEnemyManager();
    SetObjectMaker(&stageObjects);
    objects::InstallObjectKinds();
    stage::InstallStageStateMaker();
    stage::InstallPathFinderMaker();
    stage::SetStageOutletsConnector(connectStageOutlets);
    player::InstallPlayerMaker();
    bosses::InstallBossMaker();
    player::InstallPartnerMaker();
}

// Clears the makers so that nothing is built through them after the game has ended. The report
// stream is only forgotten, and closing it is left to its owner.
void RemoveGameParts()
{
    SetGameStateFactory(nullptr);
    SetGameObjectMakers(nullptr);
    SetDisplayModelMaker(nullptr);
    SetCharacterPackMaker(nullptr);
    SetModelEffectEngineMaker(nullptr);
    RemoveSmallEnemyManager();
    SetObjectMaker(nullptr);
    stage::RemoveStageStateMaker();
    stage::RemovePathFinderMaker();
    stage::SetStageOutletsConnector(nullptr);
    player::RemovePlayerMaker();
    bosses::RemoveBossMaker();
    player::RemovePartnerMaker();
    reportTo = nullptr;
}

const char* const kUsage =
    "usage: pomel [nosound] [--help]\n"
    "Runs the game on the data files of the current folder (the save file is kept there too).\n"
    "  nosound   no sound (the word counts anywhere in an argument, as in -nosound)\n"
    "  --help    this text\n"
    "POMEL_PACK_TRACE=FILE (- for standard error) logs every read through the pack layer.\n";

int RunProgram(int argc, char** argv)
{
    return RunProgram(argc, argv, stdout, stderr);
}

// Returns 0 after the help text, 2 for an unknown word, and otherwise what GameMain returned. The
// first two leave before anything is installed, so they have nothing to undo. The two streams
// carry only the help and the option error; the state reports go to stdout and the trace messages
// to stderr.
int RunProgram(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    std::string commandLine;
    // Arguments are taken in order and the first that decides wins: "foo --help" ends with the
    // error, while "nosound --help" prints the help.
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h")
        {
            std::fputs(kUsage, out);
            return 0;
        }
        // Everything the game knows holds its one word; a word it does not
        // know would otherwise be taken silently.
        if (word.find("nosound") == std::string::npos)
        {
            std::fprintf(err, "pomel: unknown option \"%s\" (pomel --help lists the options)\n",
                         word.c_str());
            return 2;
        }
        // Every earlier argument was accepted if the loop got this far, so a space is due before
        // each word but the first.
        if (i > 1) commandLine += ' ';
        commandLine += word;
    }
    // Installed before the window opens, so that the video layer keeps them;
    // a host's own handler (the soak driver's, which ends its run) stays.
    for (const int signal : {SIGINT, SIGTERM})
        if (const auto previous = std::signal(signal, onSignal);
            previous != SIG_DFL && previous != SIG_IGN && previous != SIG_ERR &&
            previous != onSignal)
            std::signal(signal, previous);

    std::FILE* trace = nullptr;
    if (const char* path = std::getenv("POMEL_PACK_TRACE"); path != nullptr && *path != '\0')
    {
        // A lone "-" borrows stderr, which is why the closing code below leaves that stream open.
        trace = std::string(path) == "-" ? stderr : std::fopen(path, "w");
        if (trace == nullptr)
            std::fprintf(stderr, "pomel: cannot write the pack trace to %s\n", path);
        // Also reached when the file could not be opened; the null then leaves the trace off and
        // the game runs all the same.
        SetPackTraceFile(trace);
    }

    InstallGameParts(stdout);
    const int result = GameMain(commandLine.c_str());
    RemoveGameParts();
    // The pack layer must let go of the file before it is closed, or a later read would write to a
    // closed stream.
    SetPackTraceFile(nullptr);
    if (trace != nullptr && trace != stderr) std::fclose(trace);
    win32::shutdownWindows();
    return result;
}
