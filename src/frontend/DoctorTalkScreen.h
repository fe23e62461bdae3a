// Screen 6, the doctor's talk over the home stage: the computer picture, the
// doctor standing in front of the camera and a talk window that pages
// through the doctor's message for the player's progress. Paging never
// closes it; cancel or pause ends the doctor's sub-state.
#pragma once

#include "src/framework/audioplay.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

class StagePartner;
class textMsg;
struct RwTexture;

class DoctorTalkScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;
    std::int16_t ProcessInput();

    static constexpr std::int32_t kDoctorType = 103;
    static constexpr std::int32_t kLoopSound = 1121;

    // The message the progress record selects (stage progress + 1).
    static std::uint32_t MessageNumber();
    const textMsg* GetText() const { return m_text; }
    StagePartner* GetDoctor() const { return m_doctor; }
    const UISprite& GetBackground() const { return m_background; }
    const UISprite& GetWindow() const { return m_window; }
    const UISprite& GetPrompt() const { return m_prompt; }
    float GetPromptScale() const { return m_promptScale; }
    std::int32_t IsLastPage() const { return m_lastPage; }
    bool IsLoopSoundPlaying() const { return m_loopSound.IsValid(); }

private:
    UISprite m_background;
    UISprite m_window;
    UISprite m_prompt;
    RwTexture* m_computer = nullptr;
    RwTexture* m_talk = nullptr;
    StagePartner* m_doctor = nullptr;
    std::int32_t m_doctorShown = 0;
    textMsg* m_text = nullptr;
    float m_promptScale = 1.0f;
    std::int32_t m_promptGrowing = 1;
    SoundHandle m_loopSound;
    std::int32_t m_lastPage = 0;
};
