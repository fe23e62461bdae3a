// Screen 20: three full-screen pictures after a stage ends, each faded in
// and held, then on to the home stage (the credits after the last stage)
// when the player came through the stage, else back to the title. The fades step one level per frame
// whatever the frame time; the hold clock runs on the frame time. The
// timeline is shared by every splash screen object and starts again only
// when a sequence has ended. It reads no input: it cannot be skipped.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class SplashScreen : public UIScreen
{
public:
    void Init() override;
    void Release() override;
    std::int16_t Update(float frameTime) override;
    void Render() override;
    void Layout() override;

    // Copies a finished stage's figures into the live progress record and,
    // after the last stage, the endings reached into the option block. The
    // sequence's end calls it for a stage the player came through.
    void CommitResults();

    std::int32_t GetShown() const { return m_nShown; }
    const UISprite& GetPicture(int i) const { return m_pictures[i]; }

    static constexpr const char* kTextureNames[3] = {"Pomely_splash_1", "Pomely_splash_2",
                                                     "Pomely_splash_legal"};

private:
    void show(int picture);

    UISprite m_pictures[3];
    RwTexture* m_textures[3] = {};
    std::int32_t m_nShown = 0;
};

// Starts the shared timeline (clock, fade level, phase flag) again.
void ResetSplashTimeline();
