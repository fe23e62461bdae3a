// The scene switcher's order of work with recording states, and the game flow
// data it hands the stage results and the character to.
#include "src/framework/SceneSwitcher.h"

#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/framework.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace sceneswitcher_test {

namespace
{
// Every recording class below appends to this one list, so the position of an entry gives the
// order of calls across states, switcher and movies. It outlives a test, which is why the fixture
// clears it before each one.
std::vector<std::string> events;

void note(const std::string& what)
{
    events.push_back(what);
}

// Each entry starts with the state's id, so one log can follow several states. No expected log
// holds Init with "!", so a state that became current before Init had run would fail the
// comparison.
class RecordingState : public GameState
{
public:
    explicit RecordingState(std::int32_t stateId) { id = stateId; }
    void* OpenPack() override { return nullptr; }
    void ClosePack() override {}
    void FreeTextures() override {}
    void Init() override
    {
        // Sees itself made, not yet current.
        note(std::to_string(id) + ":Init" + (GetCurrentGameState() == this ? "!" : ""));
    }
    void Term() override { note(std::to_string(id) + ":Term"); }
    void Enter() override
    {
        // An overlay counts as current through GetCurrentSubState. The "?" marks an Enter that ran
        // while the object was neither the state nor the overlay, as the logs expect for overlay
        // 12 and for the character pack.
        const bool current = GetCurrentGameState() == this || GetCurrentSubState() == this;
        note(std::to_string(id) + ":Enter" + (current ? "" : "?"));
    }
    void Leave() override { note(std::to_string(id) + ":Leave"); }
    void Render() override { note(std::to_string(id) + ":Render"); }
    int Update(float) override
    {
        note(std::to_string(id) + ":Update");
        return 1;
    }
};

GameState* makeState(std::int32_t id)
{
    // 7 stands for an id the game's factory does not know.
    return id == 7 ? nullptr : new RecordingState(id);
}

// The same maker stands in both filled slots, so states and overlays are both RecordingState
// objects and differ in the log by id alone.
const GameStateFactory recordingFactory = {makeState, nullptr, makeState, nullptr};

// Records the switcher's hooks in the shared log. BeforeCreateState and CopyStageResults also run
// the base's work, because tests check what it leaves in the flow data. The camera hooks only
// record, so no engine is needed.
class RecordingSwitcher : public SceneSwitcher
{
protected:
    void BeforeCreateState(std::int32_t id) override
    {
        note("BeforeCreate:" + std::to_string(id));
        SceneSwitcher::BeforeCreateState(id);
    }
    void AfterCreateState(std::int32_t id) override { note("AfterCreate:" + std::to_string(id)); }
    void CopyStageResults(std::int32_t id) override
    {
        note("CopyResults:" + std::to_string(id));
        SceneSwitcher::CopyStageResults(id);
    }
    void AfterDestroyState(std::int32_t id) override
    {
        // The camera it would make again needs an engine: its own test has one.
        note("AfterDestroy:" + std::to_string(id));
    }
    void ClearCamera(const RwColorRGBA&) override { note("Clear"); }
    bool BeginCameraUpdate() override
    {
        // Answering true lets the drawing go on, which is why the state's Render appears between
        // Begin and End in the logs.
        note("Begin");
        return true;
    }
    void EndCameraUpdate() override { note("End"); }
    void ShowCamera() override { note("Show"); }
};

struct Movies : MovieService
{
    bool playing = false;
    bool IsPlaying() override { return playing; }
    void Render() override { note("Movie"); }
    void RequestStop() override { note("StopMovie"); }
};

struct Stage : StageResultsSource
{
    void GetRankingResults(std::uint32_t flags[3], std::uint32_t tallies[7]) override
    {
        // Every word gets a different value, so a copied word tells its source and index: flags
        // are 10 to 12 and tallies 20 to 26.
        for (int i = 0; i < 3; ++i)
            flags[i] = 10 + i;
        for (int i = 0; i < 7; ++i)
            tallies[i] = 20 + i;
    }
};

class Switching : public ::testing::Test
{
protected:
    // The framework reaches these objects through global pointers, so each test installs its own
    // fixture's members before it uses the switcher.
    void SetUp() override
    {
        events.clear();
        SetGameStateFactory(&recordingFactory);
        SetGameFlowData(&flow);
        SetMovieService(&movies);
        SetStageResults(&stage);
        SetFramework(&framework);
    }
    void TearDown() override
    {
        // Release comes first, while the factory, flow data and services are still installed for
        // whatever closing the states calls. The globals are cleared afterwards because they point
        // at members that end with the fixture.
        switcher.Release();
        SetGameStateFactory(nullptr);
        SetGameFlowData(nullptr);
        SetMovieService(nullptr);
        SetStageResults(nullptr);
        SetFramework(nullptr);
    }
    // Empties the log while returning it, so each check sees only what happened since the previous
    // take.
    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }

    Framework framework;
    GameFlowData flow;
    Movies movies;
    Stage stage;
    RecordingSwitcher switcher;
};

using Log = std::vector<std::string>;
// The expected log of two complete draws with no Update between them, as the switcher makes before
// it changes a state or overlay.
const Log renderTwice(const std::string& id)
{
    return {"Clear", "Begin", id + ":Render", "End", "Show",
            "Clear", "Begin", id + ":Render", "End", "Show"};
}
// Joins expected logs. The left one is taken by value, so the named constants and temporaries can
// be chained without being changed.
Log operator+(Log a, const Log& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Switching, RequestsApplyAtTheStartOfTheNextFrameInTheirOrder)
{
    // Nothing exists until the first frame makes the requested state.
    switcher.RequestState(22);
    EXPECT_EQ(GetCurrentStateId(), kNoState);
    EXPECT_TRUE(take().empty());
    switcher.Frame(0.016f);
    EXPECT_EQ(take(), (Log{"BeforeCreate:22", "22:Init", "22:Enter", "AfterCreate:22",
                           "22:Update", "Clear", "Begin", "22:Render", "End", "Show"}));
    EXPECT_EQ(GetCurrentStateId(), 22);

    // A state and an overlay asked in one frame: the state first, then the
    // overlay over it, each after the old picture was drawn twice more.
    framework.padCopy.words[kPadCross] = 1;
    switcher.RequestSubState(12);
    // The overlay was requested first, yet the state is applied first: the two requests are stored
    // apart and the order of asking does not matter.
    switcher.RequestState(4);
    switcher.Frame(0.016f);
    // The second pair of draws shows state 4, because it is already current when the overlay is
    // opened. The frame's single Update and its normal draw follow only after both requests are
    // done.
    const Log both = renderTwice("22") +
                     Log{"CopyResults:22", "22:Leave", "22:Term", "AfterDestroy:22",
                         "BeforeCreate:4", "4:Init", "4:Enter", "AfterCreate:4"} +
                     renderTwice("4") + Log{"12:Init", "12:Enter?"} + // current once entered
                     Log{"4:Update", "Clear", "Begin", "4:Render", "End", "Show"};
    EXPECT_EQ(take(), both);
    EXPECT_EQ(framework.padCopy.words[kPadCross], 0); // the pressing button acts no more
    EXPECT_EQ(switcher.currentSubStateId, 12);

    // Leaving the stage for the ranking: the overlay goes first, the stage's
    // results are taken before the stage goes.
    switcher.RequestState(10);
    // ApplyRequests alone runs no Update and no closing draw, so this log ends with
    // AfterCreate:10.
    switcher.ApplyRequests();
    // One pair of draws serves for closing both the overlay and the state. Nobody asked to close
    // overlay 12; leaving the state under it is enough.
    const Log ranking = renderTwice("4") +
                        Log{"12:Leave", "12:Term", "CopyResults:4", "4:Leave", "4:Term",
                            "AfterDestroy:4", "BeforeCreate:10", "10:Init", "10:Enter",
                            "AfterCreate:10"};
    EXPECT_EQ(take(), ranking);
    EXPECT_EQ(switcher.currentSubStateId, kNoState);
    // Flag 2 is 10 + 2 = 12 and tally 6 is 20 + 6 = 26, so the last word of each array arrived in
    // its own place.
    EXPECT_EQ(flow.partnerFlags[2], 12u);
    EXPECT_EQ(flow.stageTallies[6], 26u);
}

TEST_F(Switching, StageResultsAreCopiedOnlyOnTheWayToTheRanking)
{
    switcher.RequestState(4);
    switcher.ApplyRequests();
    // The CopyStageResults hook is also called for changes that do not lead to the ranking, as the
    // first test's log shows for 22 to 4. The zeros below show that the base then copies nothing.
    switcher.RequestState(2);
    switcher.ApplyRequests();
    EXPECT_EQ(flow.partnerFlags[0], 0u);
    EXPECT_EQ(flow.stageTallies[0], 0u);
}

TEST_F(Switching, TheLastRequestOfAFrameWinsAndUnknownIdsLeaveNoState)
{
    switcher.RequestState(5);
    switcher.RequestState(6);
    switcher.ApplyRequests();
    EXPECT_EQ(GetCurrentStateId(), 6);
    // Request 7 is replaced by 11 before it is applied. The recording factory would make a state
    // for 11, so the missing state comes from the switcher's own handling of that id.
    switcher.RequestState(7);
    switcher.RequestState(11); // not a game state's id
    switcher.Frame(0.016f);
    take();
    EXPECT_EQ(GetCurrentGameState(), nullptr);
    // The id is stored even though no object exists, so currentStateId alone does not prove that
    // there is a state to use.
    EXPECT_EQ(switcher.currentStateId, 11);
    switcher.Frame(0.016f);
    EXPECT_TRUE(take().empty()); // nothing is drawn without a state
}

TEST_F(Switching, AnOverlayRequestEqualToTheCurrentOneWaits)
{
    switcher.RequestState(2);
    switcher.RequestSubState(15);
    switcher.ApplyRequests();
    take();
    switcher.RequestSubState(15);
    switcher.ApplyRequests();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(switcher.requestedSubStateId, 15); // stays stored
    // As an overlay request, kNoState means close. It differs from the current 15, so it is
    // applied, unlike the repeated request before it.
    switcher.RequestSubState(kNoState);
    switcher.ApplyRequests();
    const Log closed = renderTwice("2") + Log{"15:Leave", "15:Term"};
    EXPECT_EQ(take(), closed);
    EXPECT_EQ(switcher.currentSubStateId, kNoState);
}

TEST_F(Switching, TheSkipRenderFlagDropsTheLastRendersOfAStateOnly)
{
    switcher.RequestState(4);
    switcher.ApplyRequests();
    // Set only once state 4 is current, so that it affects the change away from 4 and not the one
    // that made it.
    flow.skipRender = 1;
    switcher.RequestState(10);
    switcher.RequestSubState(13);
    take();
    switcher.ApplyRequests();
    const Log log = take();
    ASSERT_GE(log.size(), 2u);
    // Without the flag the log would begin with "Clear" from the two draws of state 4.
    EXPECT_EQ(log[0], "CopyResults:4");
    // The overlay layer draws twice all the same.
    EXPECT_EQ(std::count(log.begin(), log.end(), "10:Render"), 2);
}

TEST_F(Switching, WhileAMoviePlaysTheStateUpdatesButNothingIsDrawn)
{
    switcher.RequestState(22);
    switcher.ApplyRequests();
    take();
    movies.playing = true;
    switcher.Frame(0.016f);
    EXPECT_EQ(take(), (Log{"22:Update", "Movie"}));
    movies.playing = false;
    // With clearFlag at zero only the Clear entry disappears; Begin, Render, End and Show stay.
    switcher.clearFlag = 0;
    switcher.Frame(0.016f);
    EXPECT_EQ(take(), (Log{"22:Update", "Begin", "22:Render", "End", "Show"}));
}

TEST_F(Switching, CloseAllAndReleaseLeaveNothing)
{
    switcher.RequestState(3);
    switcher.RequestSubState(17);
    switcher.ApplyRequests();
    switcher.CloseAll();
    EXPECT_EQ(GetCurrentGameState(), nullptr);
    EXPECT_EQ(GetCurrentSubState(), nullptr);
    EXPECT_EQ(switcher.currentStateId, kNoState);
    switcher.RequestState(2);
    switcher.RequestSubState(11);
    switcher.ApplyRequests();
    take();
    switcher.Release();
    // Release closes the overlay before the state beneath it, and neither draws the old picture
    // nor reports AfterDestroy, unlike a requested change.
    EXPECT_EQ(take(), (Log{"11:Leave", "11:Term", "2:Leave", "2:Term"}));
}

// --- Game flow data ----------------------------------------------------------

struct Progress : ProgressLink
{
    // Starts at a value that no check expects, so 101 or 102 can only come from a SetCharacterKind
    // call.
    std::int32_t kind = -1;
    void GetPartnerValues(std::uint8_t levels[8], std::uint8_t steps[8]) override
    {
        for (int i = 0; i < 8; ++i)
        {
            // Levels run from 1 to 8 and steps from 11 to 18, so swapped arrays or shifted indices
            // would show: levels[7] is 8 and steps[0] is 11.
            levels[i] = static_cast<std::uint8_t>(i + 1);
            steps[i] = static_cast<std::uint8_t>(i + 11);
        }
    }
    void SetCharacterKind(std::int32_t k) override { kind = k; }
};

GameState* makeCharacterPack()
{
    return new RecordingState(21);
}

TEST(GameFlow, StartsWithTheRankingWordSetAndTheCurrentLanguage)
{
    SetLanguageNumber(3);
    GameFlowData flow;
    // The language is changed back before the checks, so the 3 in flow was taken when it was
    // constructed and is not read again later.
    SetLanguageNumber(0);
    EXPECT_EQ(flow.goToRanking, 1u);
    EXPECT_EQ(flow.language, 3);
    EXPECT_EQ(flow.selectedCharacter, 0);
    EXPECT_EQ(flow.movieName[0], '\0');
    EXPECT_EQ(flow.fadeQuad[1].y, 480.0f);
    EXPECT_EQ(flow.fadeQuad[2].x, 640.0f);
    EXPECT_EQ(flow.fadeQuad[3].emissiveColor, 0xffffffffu);
}

TEST(GameFlow, BeginStageClearsTheStageWordsAndTakesThePartnersFromProgress)
{
    Progress progress;
    SetProgressLink(&progress);
    GameFlowData flow;
    flow.stageFlags[6] = flow.partnerFlags[1] = flow.skipRender = flow.stageMovie = 1;
    flow.inputLock = flow.specialCondition = flow.specialItemNumber = flow.furtherResults[0] = 1;
    flow.resultMoney = 500; // a result on its way to the stage-clear screen stays
    flow.BeginStage();
    SetProgressLink(nullptr);
    // Each of these words was set to 1 above, so a single one left uncleared makes the sum differ
    // from zero.
    EXPECT_EQ(flow.stageFlags[6] + flow.partnerFlags[1] + flow.skipRender + flow.stageMovie +
                  flow.inputLock + flow.specialCondition + flow.specialItemNumber +
                  flow.furtherResults[0],
              0u);
    EXPECT_EQ(flow.resultMoney, 500);
    EXPECT_EQ(flow.partnerLevels[7], 8);
    EXPECT_EQ(flow.partnerSteps[0], 11);
}

// The kind handed to progress is 100 plus the selected character. The second character brings
// Leave and Enter without Term or Init, so the same pack object is reused and not made again.
TEST(GameFlow, TheCharacterPackFollowsTheSelectedCharacter)
{
    events.clear();
    Progress progress;
    SetProgressLink(&progress);
    SetCharacterPackMaker(makeCharacterPack);
    {
        // The inner block ends the flow data while the progress link and the log are still there,
        // so the pack's release can be checked afterwards.
        GameFlowData flow;
        flow.selectedCharacter = 1;
        flow.ApplyCharacter();
        EXPECT_EQ(events, (Log{"21:Init", "21:Enter?"}));
        EXPECT_EQ(progress.kind, 101);
        flow.ApplyCharacter(); // the same character: nothing to do
        flow.selectedCharacter = 2;
        flow.ApplyCharacter();
        EXPECT_EQ(progress.kind, 102);
        EXPECT_EQ(flow.currentPackCharacter, 2);
        EXPECT_EQ(events, (Log{"21:Init", "21:Enter?", "21:Leave", "21:Enter?"}));
        events.clear();
    } // released with the flow data
    EXPECT_EQ(events, (Log{"21:Leave", "21:Term"}));
    SetCharacterPackMaker(nullptr);
    SetProgressLink(nullptr);
}

TEST_F(Switching, AStageStateIsPrecededByTheSelectedCharactersPack)
{
    SetCharacterPackMaker(makeCharacterPack);
    flow.selectedCharacter = 2;
    // State 9 leaves the pack at 0 although character 2 is selected; state 3 brings it in. The
    // pack therefore depends on which state is requested, not on every change.
    switcher.RequestState(9);
    switcher.ApplyRequests();
    EXPECT_EQ(flow.currentPackCharacter, 0);
    switcher.RequestState(3);
    switcher.ApplyRequests();
    EXPECT_EQ(flow.currentPackCharacter, 2);
    // The flow data here belongs to the fixture, so the pack is released by hand before the maker
    // is taken away.
    flow.ReleaseCharacter();
    SetCharacterPackMaker(nullptr);
}
} // namespace
}  // namespace sceneswitcher_test
