// Screen 24 (set 5, game state SELSTAGE): the map on which the next stage is
// chosen. The map is larger than the screen and scrolls between nine areas;
// a marker walks along the drawn paths from stage to stage; stages up to the
// one after the last cleared stage are open. Deciding starts the stage or
// first asks whether a partner goes along; cancel asks whether to return to
// the home stage.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class StageSelectScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    static constexpr int kStages = 17; // 0, the home stage, is not offered
    static constexpr int kAreas = 9;
    static constexpr int kTextures = 13;
    static constexpr float kSpeed = 300.0f; // pixels per second, scrolling and walking

    struct Vec
    {
        float x, y;
    };

    static int FindArea(int stage);
    static Vec AreaOffset(int area);
    // Segment k leads from stage k to stage k + 1 (1 to 15).
    static Vec SegmentStart(int k);
    static Vec SegmentEnd(int k);

    void JumpToArea(int area);
    void ScrollToArea(int area);
    void ScrollStep(float dt);
    void MoveMap(float dx, float dy);
    void StepStage();
    void BeginWalk(int from, int to);
    void WalkStep(float dt);
    void UpdateStrip();
    void ProcessInput();

    std::int16_t GetStage() const { return m_nStage; }
    std::int16_t GetArea() const { return m_nArea; }
    bool IsScrolling() const { return m_scroll.running != 0; }
    bool IsWalking() const { return m_walk.running != 0; }
    bool IsPartnerDialogOpen() const { return m_bPartnerDialog != 0; }
    bool IsHomeDialogOpen() const { return m_bHomeDialog != 0; }
    std::int32_t GetDialogChoice() const { return m_nDialogChoice; }
    const UISprite& GetMarker() const { return m_marker; }
    const UISprite& GetBackground() const { return m_background; }
    const UISprite& GetStripSlot(int slot) const { return m_strip[slot]; }
    const UISprite& GetOpenPicture(int stage) const { return m_open[stage]; }
    const UISprite& GetArrow(bool right) const { return right ? m_right[0] : m_left[0]; }
    // The last cleared stage, from the live progress record.
    static int LastCleared();

private:
    // One axis pair of a scroll or a walk: total, done and velocity.
    struct Motion
    {
        Vec total{0, 0}, done{0, 0}, velocity{0, 0};
        std::int32_t running = 0;
        void Begin(Vec shift);
        // The step of this frame by the shared arrival rule; ends the
        // motion when both axes have arrived.
        Vec Step(float dt);
    };

    bool isOpen(int stage) const { return stage <= LastCleared() + 1; }

    RwTexture* m_textures[kTextures] = {};
    UISprite m_background;
    UISprite m_open[kStages];
    UISprite m_locked[kStages];
    UISprite m_lockedSecond; // the shared place of stages 7-9 once stage 7 is open
    UISprite m_paths[16];
    UISprite m_names[kStages];
    UISprite m_marker;
    UISprite m_frame[3];
    UISprite m_nameBar;
    UISprite m_controller;
    UISprite m_left[2], m_right[2]; // plain, pressed
    UISprite m_strip[5];
    UISprite m_partnerDialog[3], m_homeDialog[3]; // panel, yes, no

    std::int16_t m_nStage = 1;
    std::int16_t m_nArea = 0;
    Motion m_scroll, m_walk;
    std::int32_t m_bPartnerDialog = 0;
    std::int32_t m_bHomeDialog = 0;
    std::int32_t m_nDialogChoice = 0;
    DecidePulse m_answerPulse;
    DecidePulse m_picturePulse;
};
