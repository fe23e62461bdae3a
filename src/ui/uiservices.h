// What the 2D layer asks of the game's sound manager and stage event data,
// which are built elsewhere: start-up installs the real ones, tests install
// doubles. Without one nothing plays and the stage is not frozen.
#pragma once

#include <cstdint>

class UIGameServices
{
public:
    virtual ~UIGameServices() = default;
    // The sound manager's one-shot effect by number.
    virtual void PlaySE(std::int32_t sound) = 0;
    // The stage event manager's freeze flag.
    virtual int IsStageFrozen() = 0;
    // The sound library's pause and resume of every sound (the pause menu).
    virtual void PauseSound();
    virtual void ResumeSound();
    // The current game state's pause flag (its pause step cleared with it).
    virtual void SetGamePaused(int paused) { (void)paused; }
};

UIGameServices* GetUIGameServices();
// The same calls whether or not services are installed: without them the
// sound library is called directly and the game-state flag is left alone.
void UIPlaySE(std::int32_t sound);
void UIPauseSound();
void UIResumeSound();
void UISetGamePaused(int paused);
void SetUIGameServices(UIGameServices* services);
