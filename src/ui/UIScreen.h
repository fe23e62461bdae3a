// The base of every 2D screen: the front-end and menu screens, the in-game
// screens, the message windows, the HUD and the loading clock. A screen is
// passive: the UI manager builds it, calls Init at once, updates and draws it
// while it is the open screen, and calls Release before deleting it through
// this base. Everything a screen owns is freed in Release.
#pragma once

#include <cstdint>

// The five operations that a screen defines for itself: building, freeing,
// the frame step, drawing, and placing its sprites.
#define POMEL_UI_SCREEN_OPERATIONS                                                                 \
    void Init() override;                                                                          \
    void Release() override;                                                                       \
    std::int16_t Update(float dt) override;                                                        \
    void Render() override;                                                                        \
    void Layout() override

class UIScreen
{
public:
    UIScreen() = default;
    // Virtual, so that deleting a derived screen through the base is sound;
    // Release stays the place where a screen frees what it owns.
    virtual ~UIScreen() = default;

    virtual void Init() {}                                                          // 0
    virtual void Release() {}                                                       // 1
    virtual std::int16_t Update(float frameTime);                                   // 2
    virtual void Render() {}                                                        // 3
    virtual void Layout() {}                                                        // 4
    virtual std::int16_t HandleInput(std::int32_t a, std::int32_t b);               // 5
    virtual std::int16_t HandleInputTimed(std::int32_t a, std::int32_t b);          // 6
    virtual void SetAnimFrame(std::uint16_t /*frame*/) {}                           // 7
    virtual void Hook8(std::int32_t /*value*/) {}                                   // 8
    virtual void Hook9() {}                                                         // 9
    virtual std::int32_t SlidePanels(std::uint16_t panels, std::int16_t direction); // 10
    virtual void OnCloseRequest() {}                                                // 11
    virtual void OnOpen() {}                                                        // 12
    virtual std::int32_t KeepOpen() { return 0; }                                   // 13
    virtual std::int32_t IsWaiting() { return 0; }                                  // 14
    virtual void SetLetterbox(std::int32_t /*in*/) {}                               // 15
    virtual void ShowItemPopup(std::int32_t /*itemType*/) {}                        // 16
    virtual std::int32_t SetEventMark(std::int32_t /*value*/) { return 0; }         // 17
    virtual std::int32_t SendEventCode(std::int32_t /*code*/) { return 0; }         // 18
    virtual void OnPauseClose() {}                                                  // 19
    virtual void OnLeave() {}                                                       // 20
};
