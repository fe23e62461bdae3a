// The scene switcher: the game's top-level state machine. At most one game
// state is current, and over it at most one overlay sub-state. Requests are
// stored by anyone during a frame and applied at the start of the next one.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/framework/GameState.h"

#include <cstdint>

// Request and current-id values.
constexpr std::int32_t kNoRequest = 0;
constexpr std::int32_t kNoState = 1; // as a current id: none; as a request: close

// The colour the last renders of a leaving state clear to.
extern const RwColorRGBA kSceneClearColour;

class SceneSwitcher
{
public:
    SceneSwitcher();
    virtual ~SceneSwitcher() = default;

    // A later request in the same frame replaces an earlier one.
    void RequestState(std::int32_t id) { requestedStateId = id; }
    void RequestSubState(std::int32_t id) { requestedSubStateId = id; }

    // Applies the pending requests: the game-state layer first, then the
    // overlay layer.
    void ApplyRequests();
    // One frame: the requests, the state's update, then its picture (unless
    // a movie plays).
    void Frame(float frameTime);
    // Destroys the current overlay and state.
    void Release();
    // Closes both layers at once.
    void CloseAll();

    std::int32_t currentStateId = kNoState;
    std::int32_t currentSubStateId = kNoState;
    std::int32_t requestedStateId = kNoState;
    std::int32_t requestedSubStateId = kNoState;
    std::uint32_t clearFlag = 1;
    RwColorRGBA clearColour;

protected:
    // Before a stage state is made: the selected character's pack.
    virtual void BeforeCreateState(std::int32_t newId);
    virtual void AfterCreateState(std::int32_t newId);
    // Leaving a stage for the ranking: the stage's results into the flow data.
    virtual void CopyStageResults(std::int32_t oldId);
    // After the stage states and the partner selection: a fresh main camera.
    virtual void AfterDestroyState(std::int32_t oldId);

    // The main camera's steps of a frame.
    virtual void ClearCamera(const RwColorRGBA& colour);
    virtual bool BeginCameraUpdate();
    virtual void EndCameraUpdate();
    virtual void ShowCamera();

private:
    void renderTwice();
};

// GameState::GetId of the current state, 1 when there is none.
std::int32_t GetCurrentStateId();
