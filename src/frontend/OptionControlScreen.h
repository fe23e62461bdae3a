// A control-layout screen of four rows over the option frame: each row
// shows one of the four pictures of "OptCtrl", every picture on exactly one
// row. Up and down move the row cursor (0 to 3, no wrap); right and left
// step the cursor row's picture round 0 to 3, and the row that showed the
// new picture takes the one the cursor row gave up. Cancel goes to the key
// configuration. No screen set builds it and it has no slot of its own:
// Update answers the screen it opens (0 on cancel), else -1.
#pragma once

#include "src/frontend/OptionMenuScreen.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <array>
#include <cstdint>

struct RwTexture;

class OptionControlScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    std::int16_t ProcessInput();

    static constexpr int kRows = 4;
    // The pictures' cells in "OptCtrl" (256 x 256): picture k is the band
    // v = 64 k, 256 x 48; the rows stand 64 apart inside the panel.
    static constexpr float kSheetSize = 256, kCellW = 256, kCellH = 48, kCellStep = 64;
    static constexpr float kRowX = 192, kRowY = 120, kRowStep = 64;
    // The rows away from the cursor are drawn at this grey.
    static constexpr std::uint8_t kDimmed = 128;

    std::int16_t GetCursor() const { return m_nCursor; }
    int GetPicture(int row) const { return m_pictures[static_cast<std::size_t>(row)]; }
    const UISprite& GetRow(int row) const { return m_rows[row]; }

private:
    void placeRows();

    OptionFrame m_frame;
    UISprite m_rows[kRows];
    RwTexture* m_background = nullptr;
    RwTexture* m_frameTexture = nullptr;
    RwTexture* m_controls = nullptr;
    std::array<int, kRows> m_pictures = {2, 3, 0, 1};
    std::int16_t m_nCursor = 0;
};
