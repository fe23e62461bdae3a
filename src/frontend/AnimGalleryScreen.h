// Screen 18, the movie gallery of the home stage: sixteen movies in a list
// the player steps through, bought with money once unlocked and watched once
// bought. Which entries the list offers depends on the playable character.
#pragma once

#include "src/frontend/OverlayScreenKit.h"
#include "src/ui/UINumber.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

class textMsg;
struct RwTexture;

class AnimGalleryScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;
    void ProcessInput();
    void PlayMovie();
    void CheckMovieEnd();
    void AnimateArrows(float seconds);

    static constexpr int kMovieCount = 16;
    static const char* MovieName(int i);
    // 0 locked, 1 for sale, 2 bought (0 without a progress record).
    static std::uint8_t MovieState(int i);
    // The playable character the list is for: 1, 2 or 0 (every entry).
    static int ListCharacter();

    std::int16_t GetMovie() const { return m_nMovie; }
    std::int32_t IsPlaying() const { return m_bPlaying; }
    std::int32_t IsPlayPending() const { return m_bPlayPending; }
    const overlay::BuyDialog& GetDialog() const { return m_dialog; }
    const UINumber& GetMoneyNumber() const { return m_money; }
    const UINumber& GetPriceNumber() const { return m_price; }
    const textMsg* GetText() const { return m_pText; }
    const UISprite& GetThumbnail() const { return m_sprites[kThumbnail]; }
    const UISprite& GetSprite(int i) const { return m_sprites[i]; }
    std::int16_t GetUpBarFrame() const { return m_nUpBarFrame; }
    std::int16_t GetDownBarFrame() const { return m_nDownBarFrame; }

    enum Sprite : int
    {
        kBackground,
        kTopBorder,
        kBottomBorder,
        kLeftBorder,
        kRightBorder,
        kTitle,
        kThumbPanel,
        kTextPanel,
        kPressedPanel,
        kUpArrow,
        kUpBar,
        kDownArrow,
        kDownBar,
        kDecoration1,
        kDecoration2,
        kMoneyPanel,
        kCoin,
        kLock,
        kThumbnail,
        kSpriteCount,
    };

private:
    void showThumbnail();
    void queueDescription();
    void buyOrWatch();

    std::int32_t m_bPlaying = 0;
    UISprite m_sprites[kSpriteCount];
    overlay::BuyDialog m_dialog;
    RwTexture* m_textures[9] = {};
    float m_fUpBarTime = 0.0f;
    float m_fDownBarTime = 0.0f;
    std::int16_t m_nMovie = 0;
    std::int16_t m_nUpBarFrame = 0;
    std::int16_t m_nDownBarFrame = 0;
    UINumber m_money;
    UINumber m_price;
    textMsg* m_pText = nullptr;
    std::int32_t m_bPlayPending = 0;
    float m_fPlayDelay = 0.0f;
    // The keys that may have skipped the movie, still down after it: 2 on
    // the frame it stopped (the skip took its press from the pad there),
    // 1 until they are all up; no input counts meanwhile.
    std::int32_t m_nHeldPastMovie = 0;
};
