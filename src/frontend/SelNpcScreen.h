// Screen 33 (set 6, game state SELNPC): the partner that goes along into
// the chosen stage. The partners that may enter stand as animated models in
// a row; a panel shows the selected one's picture, level figures, rating
// pips and two lines of text; cancel asks whether to go back to the stage
// select.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"
#include "src/ui/textMsg.h"

#include <cstdint>

class StagePartner;
struct RwTexture;
struct RwWorld;
struct RwLight;

class SelNpcScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    static constexpr int kKinds = 7;
    static constexpr int kPipRows = 3;
    static constexpr int kPips[kPipRows] = {19, 7, 13};

    void ShowFigures();
    void ProcessInput();

    // The kind and the place in the row of the partners, in fixed order.
    static constexpr std::int32_t kKindOrder[kKinds] = {111, 109, 114, 113, 110, 112, 115};
    struct Place
    {
        float x, y, z;
    };
    // Partner i of n in the row.
    static Place RowPlace(int i, int n);

    std::int16_t GetCount() const { return m_nCount; }
    std::int16_t GetCursor() const { return m_nCursor; }
    std::int32_t GetKind(int i) const { return m_kinds[i]; }
    bool IsDialogOpen() const { return m_bDialog != 0; }
    std::int32_t GetDialogChoice() const { return m_nDialogChoice; }
    const UISprite& GetLevelFigure() const { return m_levelFigure; }
    // Pips shown of a row for the selected partner.
    int ShownPips(int row) const;

private:
    void queueTexts(int fixedIndex);
    StagePartner* selected() const { return m_nCount > 0 ? m_partners[m_nCursor] : nullptr; }

    std::int16_t m_nCount = 0;
    StagePartner* m_partners[kKinds] = {};
    std::int32_t m_kinds[kKinds] = {};
    std::int32_t m_fixed[kKinds] = {};
    Place m_places[kKinds] = {};
    std::int16_t m_nCursor = 0;
    std::int16_t m_nPrevCursor = 0;
    std::int32_t m_bShowModels = 0;
    std::int32_t m_bDialog = 0;
    std::int32_t m_nDialogChoice = 0;
    DecidePulse m_pulse;
    RwWorld* m_world = nullptr;
    RwLight* m_ambient = nullptr;
    RwLight* m_directional = nullptr;
    textMsg m_text;
    RwTexture* m_background = nullptr;
    RwTexture* m_elements = nullptr;

    UISprite m_backgroundSprite, m_caption, m_barLeft, m_barRight, m_barMiddle;
    UISprite m_labels[5];
    UISprite m_pictures[kKinds];
    UISprite m_frame, m_levelFigure, m_secondLabel, m_secondFigure;
    UISprite m_dialog[3]; // panel, yes, no
    UISprite m_pipSprites0[19], m_pipSprites1[7], m_pipSprites2[13];
};
