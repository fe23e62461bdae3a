// Screen 5: the loading screen. The loading picture over the whole screen,
// the thirteen letters of "NOWLOADING..." under it and a small emblem; each
// step of the loading clock (SetAnimFrame) enlarges the next letter, makes
// the emblem beat and draws and shows a whole frame itself, since nothing
// else draws while a stage loads. It keeps the base's frame step.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class LoadingScreen : public UIScreen
{
public:
    void Init() override;
    void Release() override;
    void Render() override;
    void Layout() override;
    void SetAnimFrame(std::uint16_t frame) override;

    static constexpr int kLetters = 13;
    // Where the letters and the emblem sit and how the beat enlarges them.
    static constexpr float kLetterX = 190, kLetterStep = 22, kLetterY = 430;
    static constexpr float kLetterW = 20, kLetterH = 24;
    static constexpr float kBigLetter = 1.7f;
    static constexpr float kBigLetterShift = 4; // up and left, in pixels
    static constexpr float kEmblemX = 560, kEmblemY = 400, kEmblemSize = 48;
    static constexpr float kEmblemBeat = 1.1f;
    // The letter sheet: thirteen 32 x 32 cells across its top row, the emblem
    // in the 64 x 64 cell at its right end.
    static constexpr const char* kSheet = "NowLoad";
    static constexpr float kSheetW = 512, kSheetH = 64;

    int GetLetterIndex() const { return m_letter; }
    bool IsEmblemBig() const { return m_emblemBig; }
    const UISprite& GetLetter(int i) const { return m_letters[i]; }
    const UISprite& GetEmblem() const { return m_emblem; }
    const UISprite& GetPicture() const { return m_picture; }

private:
    void drawSprites();

    UISprite m_picture;
    UISprite m_letters[kLetters];
    UISprite m_emblem;
    RwTexture* m_pictureTexture = nullptr;
    RwTexture* m_sheet = nullptr;
    int m_letter = 0;
    bool m_emblemBig = false;
};
