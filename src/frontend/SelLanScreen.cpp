/*
 * Runs a five-item list whose highlight follows the cursor. Update first dresses the selected item
 * and the one just left, then calls ProcessInput, so a cursor move shows on the next Update. A
 * decision writes the language to several places, reloads the fonts and opens the title.
 */
#include "src/frontend/SelLanScreen.h"

#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/frontend/FrontEndHost.h"
#include "src/ui/MutiLanguage.h"

namespace
{
constexpr std::int32_t kTitleState = 2;
constexpr std::int32_t kSoundDecide = 10002;
constexpr float kItemX = 78, kItemWidth = 256, kItemHeight = 57;
} // namespace

void SelLanScreen::Init()
{
    frontend::UseLanguageFolder();
    m_itemsTexture = frontend::ReadTexture("SelLan");
    m_backgroundTexture = frontend::ReadTexture("SelLanBG");
    m_background.Init(m_backgroundTexture);
    frontend::InitSprites(nullptr, m_items);
    Layout();
    m_nCursor = 0;
    m_nPrevCursor = 0;
    m_pulse.Reset();
    m_bDecideArmed = 0;
}

void SelLanScreen::Layout()
{
    m_background.SetRect(0, 0, 640, 480, 0, 0, 512, 480, 512, 512, frontend::SpriteDepth());
    for (int i = 0; i < kItems; ++i)
    {
        frontend::SetRowSprite(m_items[i], kItemRow[i]);
        // Item 0 stays at full size because Init starts the cursor there.
        if (i > 0)
        {
            m_items[i].SetAlpha(127);
            m_items[i].SetScale(0.8f, 0.8f, 0, 0);
        }
    }
}

void SelLanScreen::Release()
{
    m_background.Release();
    frontend::ReleaseSprites(m_items);
    frontend::DestroyTexture(m_itemsTexture);
    frontend::DestroyTexture(m_backgroundTexture);
}

std::int16_t SelLanScreen::Update(float frameTime)
{
    const float pulse = m_pulse.Step(frameTime);

    UISprite& selected = m_items[m_nCursor];
    selected.SetAlpha(255);
    selected.SetPosition(kItemX, kItemY[m_nCursor], kItemWidth, kItemHeight);
    selected.SetScale(pulse, pulse, 0, 0);

    // At either end the item left can only be the neighbour, so m_nPrevCursor is needed just for
    // the middle: moving from 1 to 2 leaves 1. At the start, with both cursors 0, this gives item
    // 1 and not the selected item itself.
    const int left = m_nCursor == 0 ? 1 : m_nCursor == kItems - 1 ? kItems - 2 : m_nPrevCursor;
    if (left != m_nCursor)
    {
        UISprite& rest = m_items[left];
        rest.SetPosition(kItemX, kItemY[left], kItemWidth, kItemHeight);
        rest.SetScale(0.8f, 0.8f, 0, 0);
        rest.SetAlpha(127);
    }
    ProcessInput();
    return FrontEndScreen::SelLanScreen;
}

void SelLanScreen::ProcessInput()
{
    if (m_nCursor < kItems - 1 && frontend::MenuDown())
    {
        m_nPrevCursor = m_nCursor;
        ++m_nCursor;
        m_pulse.Restart();
    }
    else if (frontend::MenuUp() && m_nCursor > 0)
    {
        m_nPrevCursor = m_nCursor;
        --m_nCursor;
        m_pulse.Restart();
    }
    // The highlight may already move above; only deciding waits until both words are up, and that
    // frame goes straight on to the test below.
    if (!m_bDecideArmed)
    {
        if (frontend::PadWordDown(kPadCross) || frontend::PadWordDown(kPadStart)) return;
        m_bDecideArmed = 1;
    }
    if (frontend::DecidePressed())
    {
        frontend::PlaySE(kSoundDecide);
        // The item's position is not the language number: cursor 1 gives 3.
        const std::int16_t language = kItemLanguage[m_nCursor];
        if (GameFlowData* flow = GetGameFlowData())
            flow->language = static_cast<std::uint16_t>(language);
        SetLanguageNumber(language);
        if (MutiLanguage* table = GetUILanguage()) table->SetLanguage(language);
        if (FrontEndHost* host = GetFrontEndHost()) host->LoadFonts(language);
        frontend::RequestState(kTitleState);
        frontend::ShowScreen(FrontEndScreen::TitleScreen);
    }
}

void SelLanScreen::Render()
{
    m_background.Render();
    for (UISprite& item : m_items)
        item.Render();
}
