/*
 * Makes the game's states through a replaceable factory, gives the current one an update and a
 * picture each frame, and tears it down again. The live state and overlay sit in two file-level
 * pointers that the free functions share with the switcher, which itself holds the ids and
 * requests. A change of state runs in a fixed order: last pictures of the old state, overlay
 * closed, stage results copied, state destroyed, camera renewed, next state prepared and made. The
 * virtual hooks and camera steps let a subclass replace parts of that path.
 */
#include "src/framework/SceneSwitcher.h"

#include "engine/core/rwcamera.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/framework.h"

#include <cstring>

const RwColorRGBA kSceneClearColour = {0, 0, 0, 0};

namespace
{
GameState* currentState = nullptr;
SubState* currentSubState = nullptr;

GameState* noState(std::int32_t)
{
    return nullptr;
}

void destroyPlainly(GameState* state)
{
    if (state == nullptr) return;
    state->Leave();
    state->Term();
    delete state;
}

// In force until a factory is set: creating then yields null, and no caller has to test the
// function pointers.
const GameStateFactory emptyFactory = {noState, destroyPlainly, noState, destroyPlainly};
GameStateFactory factory = emptyFactory;

RwCamera* mainCamera()
{
    Framework* framework = GetFramework();
    return framework != nullptr ? framework->GetCamera() : nullptr;
}
} // namespace

void SetGameStateFactory(const GameStateFactory* f)
{
    // The table is copied, so the caller's need not outlive the call. Null entries get the
    // defaults, so a factory may supply just some of the four functions.
    factory = f != nullptr ? *f : emptyFactory;
    if (factory.createState == nullptr) factory.createState = noState;
    if (factory.createSubState == nullptr) factory.createSubState = noState;
    if (factory.destroyState == nullptr) factory.destroyState = destroyPlainly;
    if (factory.destroySubState == nullptr) factory.destroySubState = destroyPlainly;
}

GameState* GetCurrentGameState()
{
    return currentState;
}

SubState* GetCurrentSubState()
{
    return currentSubState;
}

GameState* CreateGameState(std::int32_t id)
{
    // Takes 2 to 10 and 22 to 25. The ids 11 to 20 between them belong to CreateSubState; 21 is
    // refused by both.
    if (id < 2 || (id > 10 && id < 22) || id > 25) return nullptr;
    GameState* state = factory.createState(id);
    if (state == nullptr) return nullptr;
    state->Init();
    // Set before Enter, so that Enter already finds this state through GetCurrentGameState.
    // CreateSubState sets its pointer after Enter instead.
    currentState = state;
    state->Enter();
    return state;
}

void DestroyGameState(GameState* state)
{
    factory.destroyState(state);
}

SubState* CreateSubState(std::int32_t id)
{
    if (id < 11 || id > 20) return nullptr;
    SubState* state = factory.createSubState(id);
    if (state == nullptr) return nullptr;
    state->Init();
    state->Enter();
    currentSubState = state;
    return state;
}

void DestroySubState(SubState* state)
{
    factory.destroySubState(state);
}

// Asks the live object. The switcher's currentStateId can differ: it takes the requested id even
// when the factory made nothing.
std::int32_t GetCurrentStateId()
{
    return currentState != nullptr ? currentState->GetId() : kNoState;
}

SceneSwitcher::SceneSwitcher() : clearColour(kSceneClearColour) {}

// Needs a current state; both callers test for one. It clears to the fixed colour, whatever
// clearColour and clearFlag say.
void SceneSwitcher::renderTwice()
{
    for (int i = 0; i < 2; ++i)
    {
        ClearCamera(kSceneClearColour);
        if (BeginCameraUpdate())
        {
            currentState->Render();
            EndCameraUpdate();
        }
        ShowCamera();
    }
}

void SceneSwitcher::ApplyRequests()
{
    // The id is not compared with the current one, so requesting the running state destroys it and
    // makes it anew.
    if (requestedStateId != kNoRequest)
    {
        const GameFlowData* flow = GetGameFlowData();
        if (currentState != nullptr && (flow == nullptr || flow->skipRender == 0)) renderTwice();
        if (currentSubState != nullptr)
        {
            SubState* leaving = currentSubState;
            currentSubState = nullptr;
            DestroySubState(leaving);
            currentSubStateId = kNoState;
        }
        if (currentState != nullptr)
        {
            GameState* leaving = currentState;
            const std::int32_t oldId = leaving->GetId();
            // Has to come before the destruction, while the stage can still give its results, and
            // before requestedStateId is reset, because the hook reads the target from it.
            CopyStageResults(oldId);
            DestroyGameState(leaving);
            AfterDestroyState(oldId);
            currentState = nullptr;
        }
        const std::int32_t requested = requestedStateId;
        if (requested > kNoState)
        {
            BeforeCreateState(requested);
            currentState = CreateGameState(requested);
            AfterCreateState(requested);
        }
        currentStateId = requested;
        // Reset after the new state was made, so a state request stored by its Init or Enter is
        // dropped. An overlay request from there survives and is applied just below.
        requestedStateId = kNoRequest;
        if (Framework* framework = GetFramework())
            std::memset(&framework->padCopy, 0, sizeof(framework->padCopy));
    }

    if (requestedSubStateId != kNoRequest && requestedSubStateId != currentSubStateId)
    {
        if (currentState != nullptr) renderTwice();
        if (currentSubState != nullptr)
        {
            SubState* leaving = currentSubState;
            currentSubState = nullptr;
            DestroySubState(leaving);
        }
        const std::int32_t requested = requestedSubStateId;
        if (requested > kNoState) currentSubState = CreateSubState(requested);
        currentSubStateId = requested;
        requestedSubStateId = kNoRequest;
    }
}

void SceneSwitcher::Frame(float frameTime)
{
    ApplyRequests();
    if (currentState == nullptr) return;
    currentState->Update(frameTime);
    // A playing movie draws the frame instead of the state: no clear, no state render and no
    // ShowCamera here.
    if (MovieService* movies = GetMovieService(); movies != nullptr && movies->IsPlaying())
    {
        movies->Render();
        return;
    }
    if (clearFlag != 0) ClearCamera(clearColour);
    if (BeginCameraUpdate())
    {
        currentState->Render();
        EndCameraUpdate();
    }
    ShowCamera();
}

// The short way out: no last pictures, no results copy and no new camera, and the id fields stay
// as they are. CloseAll goes through ApplyRequests and does all of that.
void SceneSwitcher::Release()
{
    if (currentSubState != nullptr)
    {
        SubState* leaving = currentSubState;
        currentSubState = nullptr;
        DestroySubState(leaving);
    }
    if (currentState != nullptr)
    {
        GameState* leaving = currentState;
        currentState = nullptr;
        DestroyGameState(leaving);
    }
}

void SceneSwitcher::CloseAll()
{
    requestedStateId = kNoState;
    requestedSubStateId = kNoState;
    ApplyRequests();
}

void SceneSwitcher::BeforeCreateState(std::int32_t newId)
{
    if (newId == 3 || newId == 4)
        if (GameFlowData* flow = GetGameFlowData()) flow->ApplyCharacter();
}

void SceneSwitcher::AfterCreateState(std::int32_t) {}

void SceneSwitcher::CopyStageResults(std::int32_t oldId)
{
    if (oldId != 4 || requestedStateId != 10) return;
    GameFlowData* flow = GetGameFlowData();
    StageResultsSource* stage = GetStageResults();
    if (flow != nullptr && stage != nullptr)
        stage->GetRankingResults(flow->partnerFlags, flow->stageTallies);
}

void SceneSwitcher::AfterDestroyState(std::int32_t oldId)
{
    // The camera is renewed after the old state is gone and before the next is made, so the new
    // state starts on the fresh one.
    if (oldId != 3 && oldId != 4 && oldId != 6) return;
    if (Framework* framework = GetFramework())
    {
        framework->DestroyMainCamera();
        framework->CreateMainCamera();
    }
}

void SceneSwitcher::ClearCamera(const RwColorRGBA& colour)
{
    if (RwCamera* camera = mainCamera())
    {
        RwColorRGBA c = colour;
        RwCameraClear(camera, &c, rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
    }
}

bool SceneSwitcher::BeginCameraUpdate()
{
    RwCamera* camera = mainCamera();
    return camera != nullptr && RwCameraBeginUpdate(camera) != nullptr;
}

void SceneSwitcher::EndCameraUpdate()
{
    if (RwCamera* camera = mainCamera()) RwCameraEndUpdate(camera);
}

void SceneSwitcher::ShowCamera()
{
    Framework* framework = GetFramework();
    RwCamera* camera = mainCamera();
    if (camera == nullptr) return;
    // The framework is not null here, since mainCamera could only get a camera through it.
    HWND window = framework->GetWindow();
    RwCameraShowRaster(camera, &window, 1);
}
