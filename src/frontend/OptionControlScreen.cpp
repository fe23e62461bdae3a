/*
 * Lets the player reorder four pictures over the shared option frame. Update hands over to
 * ProcessInput, which moves m_nCursor or swaps two entries of m_pictures and then has placeRows
 * rebuild the row sprites that Render draws. The arrangement lives in this object alone, and Init
 * puts it back to the starting order.
 */
#include "src/frontend/OptionControlScreen.h"

#include "src/common/frontendservices.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/ui/uidraw.h"

#include "engine/d3d8/rwd3d8renderstate.h"

#include <algorithm>

namespace
{
constexpr std::int32_t kSoundCancel = 10003;
constexpr std::array<int, OptionControlScreen::kRows> kFirstPictures = {2, 3, 0, 1};
} // namespace

void OptionControlScreen::Init()
{
    frontend::UseLanguageFolder();
    m_frameTexture = frontend::ReadTexture("OptFrame");
    m_background = frontend::ReadTexture("OptBG");
    m_controls = frontend::ReadTexture("OptCtrl");
    m_frame.Init(m_background, m_frameTexture);
    frontend::InitSprites(m_controls, m_rows);
    // Set before Layout, because placeRows reads both the pictures and the cursor.
    m_pictures = kFirstPictures;
    m_nCursor = 0;
    Layout();
}

void OptionControlScreen::Layout()
{
    m_frame.Layout();
    placeRows();
}

void OptionControlScreen::placeRows()
{
    const float depth = frontend::SpriteDepth();
    for (int row = 0; row < kRows; ++row)
    {
        const float v = kCellStep * static_cast<float>(m_pictures[static_cast<std::size_t>(row)]);
        m_rows[row].SetRect(kRowX, kRowY + kRowStep * static_cast<float>(row), kCellW, kCellH, 0, v,
                            kCellW, kCellH, kSheetSize, kSheetSize, depth);
        const std::uint8_t grey = row == m_nCursor ? 255 : kDimmed;
        m_rows[row].SetColor(grey, grey, grey, 255);
    }
}

void OptionControlScreen::Release()
{
    m_frame.Release();
    frontend::ReleaseSprites(m_rows);
    frontend::DestroyTexture(m_background);
    frontend::DestroyTexture(m_frameTexture);
    frontend::DestroyTexture(m_controls);
}

std::int16_t OptionControlScreen::Update(float)
{
    return ProcessInput();
}

std::int16_t OptionControlScreen::ProcessInput()
{
    if (frontend::MenuDown())
    {
        if (m_nCursor < kRows - 1) ++m_nCursor;
    }
    else if (frontend::MenuUp())
    {
        if (m_nCursor > 0) --m_nCursor;
    }
    else if (frontend::MenuRight() || frontend::MenuLeft())
    {
        // The pictures stay a permutation: the row that showed the new
        // picture takes the cursor row's old one.
        int& mine = m_pictures[static_cast<std::size_t>(m_nCursor)];
        // Stepping left adds 3 instead of taking 1 away, so the remainder cannot go negative:
        // picture 0 gives (0 + 3) % 4 = 3. Right wins if both directions are reported.
        const int next = (mine + (frontend::MenuRight() ? 1 : kRows - 1)) % kRows;
        // The search has to come before mine changes, or it could find the cursor row itself. From
        // {2, 3, 0, 1} with the cursor on row 0, right gives next = 3, row 1 takes 2 and the order
        // becomes {3, 2, 0, 1}.
        const auto other = std::find(m_pictures.begin(), m_pictures.end(), next);
        if (other != m_pictures.end()) *other = mine;
        mine = next;
    }
    placeRows();
    if (frontend::CancelPressed())
    {
        frontend::PlaySE(kSoundCancel);
        frontend::ShowScreen(FrontEndScreen::KeyCfOpt);
        return FrontEndScreen::KeyCfOpt;
    }
    return -1;
}

void OptionControlScreen::Render()
{
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_frame.Render();
    for (UISprite& row : m_rows)
        row.Render();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}
