// The overlay sub-states over the current game state: the doctor talk, the
// partner introduction, the options, the clothes, the music jukebox, the
// animation gallery, the stage loading picture, the stage-failed overlay,
// saving and loading. Each opens the pack of its id, builds its overlay
// screen set and frees it when it leaves; the state below keeps running.
#pragma once

#include "engine/d3d8/rwd3d8im2d.h"
#include "src/framework/GameState.h"

#include <cstdint>

struct RwTexture;

namespace SubStateId
{
constexpr std::int32_t Doctor = 11;
constexpr std::int32_t IntroWix = 12;
constexpr std::int32_t Option = 13;
constexpr std::int32_t Clothing = 14;
constexpr std::int32_t Music = 15;
constexpr std::int32_t Anim = 16;
constexpr std::int32_t Loading = 17;
constexpr std::int32_t Fail = 18;
constexpr std::int32_t MemSave = 19;
constexpr std::int32_t MemLoad = 20;
} // namespace SubStateId

// An overlay: Draw is its picture at each loading step; Render and Update are
// never called.
class OverlayState : public GameState
{
public:
    void Init() override;
    void Term() override {}
    void Enter() override;
    void Leave() override;
    void Render() override {}
    int Update(float) override { return 1; }
    int Draw(float) override { return 1; }
    // Nothing calls them.
    virtual void Hook9(std::int32_t) {}
    virtual void Hook10() {}

protected:
    OverlayState(std::int32_t overlayId, const char* overlayName)
        : overlayId_(overlayId), overlayName_(overlayName)
    {
    }
    std::int32_t overlayId_;
    const char* overlayName_;
};

// The plain overlays (every id but the loading and the fail overlay).
class PlainOverlay : public OverlayState
{
public:
    PlainOverlay(std::int32_t overlayId, const char* overlayName)
        : OverlayState(overlayId, overlayName)
    {
    }
};

// The stage loading picture over the whole screen, chosen by the date theme,
// the selected character and the loading variant byte.
class LoadingSubState : public OverlayState
{
public:
    LoadingSubState() : OverlayState(SubStateId::Loading, "LOAD1K") {}
    void Init() override;
    void Enter() override;
    void Leave() override;
    int Draw(float frameTime) override;

    RwTexture* texture = nullptr;
    RwIm2DVertex vertices[4] = {};
};

// The state name and the picture's texture name of the loading overlay.
const char* LoadingOverlayName(int dateTheme, std::int32_t character, int variant);
const char* LoadingTextureName(int dateTheme, std::int32_t character, int variant);

class FailSubState : public OverlayState
{
public:
    FailSubState() : OverlayState(SubStateId::Fail, "FAIL") {}
    void Init() override;
    // Over a stage the player lost (the player down, no hit points left) the
    // overlay opens the stage-failed menu (retry, home, title) in place of
    // the stage-end card, with the failed stage behind it; a stage the
    // player came through keeps the card, which leads on to the ranking.
    void Enter() override;
    void Leave() override;
    // Shows the failed stage behind the fail screens: the camera and the
    // stage's two lights move into the framework's world. Acts once; the game
    // never calls it.
    void MoveViewToFrameworkWorld();

    std::uint32_t viewMoved = 0;
    // 1 while the stage-failed menu of this overlay is open.
    std::uint32_t failMenu = 0;
};

// The overlay of an id 11 to 20 (not yet initialised), null for other ids.
SubState* MakeSubState(std::int32_t id);
