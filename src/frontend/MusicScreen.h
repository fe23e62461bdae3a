// Screen 19 (overlay set 15): the jukebox of the home stage. Nine tracks,
// two shown at a time; a track for sale is bought with the progress
// record's money, a bought one plays at once. Leaving puts the home stage's
// music back.
#pragma once

#include "src/frontend/MenuKit.h"
#include "src/ui/UINumber.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"
#include "src/ui/textMsg.h"

#include <cstdint>

struct RwTexture;

class MusicScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    static constexpr int kTracks = 9;
    static constexpr std::int32_t kTrackMusic[kTracks] = {600000, 100003, 100001, 100004, 100007,
                                                          100010, 100013, 100015, 100016};
    static constexpr std::int32_t kHomeMusic = 100000;

    enum TrackState : std::uint8_t
    {
        kLocked = 0,
        kForSale = 1,
        kBought = 2,
    };

    void UpdateCursor();
    void Wobble(float dt);
    void ProcessInput();

    std::int16_t GetTop() const { return m_nTop; }
    std::int16_t GetRow() const { return m_nRow; }
    int GetTrack() const { return m_nTop + m_nRow; }
    bool IsPlaying() const { return m_bPlaying != 0; }
    bool IsDialogOpen() const { return m_bDialog != 0; }
    std::int32_t GetDialogChoice() const { return m_nDialogChoice; }
    std::int16_t GetShownMoney() const { return m_money.GetValue(); }
    const UISprite& GetRowFrame(int row) const { return m_rowFrames[row]; }

private:
    static int trackState(int track);
    static int money();
    // Whether the record's balance pays the price.
    static bool canPay(int price);

    std::int16_t m_nTop = 0;
    std::int16_t m_nRow = 0;
    std::int32_t m_bPlaying = 0;
    float m_wobbleClock = 0.0f;
    std::int32_t m_wobbleSide = 0;
    std::int32_t m_bDialog = 0;
    std::int32_t m_nDialogChoice = 0;
    frontend::MenuPulse m_pulse;
    RwTexture* m_textures[5] = {};
    UINumber m_money, m_prices[2];
    textMsg m_text;
    UISprite m_window, m_top, m_bottom, m_left, m_right, m_title, m_icon, m_pressed;
    UISprite m_rowFrames[2], m_note, m_moneyLabel, m_priceLabels[2], m_locks[2];
    UISprite m_dialog[3]; // panel, yes, no
};
