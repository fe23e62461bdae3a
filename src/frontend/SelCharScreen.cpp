/*
 * Runs the two-way character choice as one flag, m_bLeftChosen. Update flips the flag and, with
 * it, the background texture and the alpha of the two plain plates; Render reads the flag to pick
 * between the plain and the chosen pictures, which Layout put on the same rectangles. A decision
 * goes out through the game flow data, the progress record and a state request.
 */
#include "src/frontend/SelCharScreen.h"

#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/ProgressRecord.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"

namespace
{
constexpr std::int32_t kTitleState = 2;
constexpr std::int32_t kNewGameState = 7;
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundCancel = 10003;
} // namespace

void SelCharScreen::Init()
{
    frontend::UseLanguageFolder();
    m_elements = frontend::ReadTexture("SelChar");
    m_centreTexture = frontend::ReadTexture("SCCenter");
    m_leftBackground = frontend::ReadTexture("SelChrB1");
    m_rightBackground = frontend::ReadTexture("SelChrB2");
    m_background.Init(m_leftBackground);
    m_centre.Init(m_centreTexture);
    m_caption.Init(nullptr);
    for (UISprite* sprite : {&m_leftFrame, &m_rightFrame, &m_leftPlate, &m_leftPlateChosen,
                             &m_rightPlate, &m_rightPlateChosen, &m_leftFigure, &m_leftFigureChosen,
                             &m_rightFigure, &m_rightFigureChosen})
        sprite->Init(m_elements);
    // Layout dims the right plate, which fits the left choice set on the next line and the left
    // background given above.
    Layout();
    m_bLeftChosen = 1;
}

void SelCharScreen::Layout()
{
    const float d = frontend::SpriteDepth();
    m_background.SetRect(0, 0, 640, 480, 0, 0, 512, 480, 512, 512, d);
    m_centre.SetRect(176, 98, 307, 308, 0, 0, 256, 256, 256, 256, d);
    frontend::SetRowSprite(m_caption, 212);
    m_leftFrame.SetRect(27, 250, 189, 130, 357, 25, 65, 95, 512, 512, d);
    // The region is 65 by 95, taller than wide, while the frame on screen is 189 by 130, hence the
    // quarter turn.
    m_leftFrame.SetQuarterTurn(1, 189, 130);
    m_rightFrame.SetRect(427, 250, 187, 129, 422, 25, 65, 93, 512, 512, d);
    m_rightFrame.SetQuarterTurn(1, 187, 129);
    m_leftPlate.SetRect(39, 264, 193, 95, 357, 167, 155, 76, 512, 512, d);
    m_leftPlateChosen.SetRect(39, 264, 193, 95, 354, 243, 155, 76, 512, 512, d);
    m_rightPlate.SetRect(402, 269, 193, 103, 0, 216, 177, 83, 512, 512, d);
    m_rightPlate.SetAlpha(127);
    m_rightPlateChosen.SetRect(402, 269, 193, 103, 177, 217, 177, 83, 512, 512, d);
    m_leftFigure.SetRect(162, 87, 185, 227, 167, 307, 167, 205, 512, 512, d);
    m_leftFigureChosen.SetRect(162, 87, 185, 227, 0, 307, 167, 205, 512, 512, d);
    m_rightFigure.SetRect(313, 176, 158, 214, 334, 320, 142, 192, 512, 512, d);
    m_rightFigureChosen.SetRect(313, 176, 158, 214, 215, 25, 142, 192, 512, 512, d);
}

void SelCharScreen::Release()
{
    for (UISprite* sprite :
         {&m_background, &m_centre, &m_caption, &m_leftFrame, &m_rightFrame, &m_leftPlate,
          &m_leftPlateChosen, &m_rightPlate, &m_rightPlateChosen, &m_leftFigure,
          &m_leftFigureChosen, &m_rightFigure, &m_rightFigureChosen})
        sprite->Release();
    frontend::DestroyTexture(m_elements);
    frontend::DestroyTexture(m_centreTexture);
    frontend::DestroyTexture(m_leftBackground);
    frontend::DestroyTexture(m_rightBackground);
}

std::int16_t SelCharScreen::Update(float)
{
    // One action a frame at most: a left press while left is already chosen fails this test and
    // falls through to the tests below, so decide can still act in that frame.
    if (!m_bLeftChosen && frontend::MenuLeft())
    {
        m_background.SetUV(0, 0, 0, 0, 0, 0, 0, m_leftBackground);
        m_bLeftChosen = 1;
        m_leftPlate.SetAlpha(255);
        m_rightPlate.SetAlpha(127);
        frontend::PlaySE(kSoundMove);
    }
    else if (m_bLeftChosen && frontend::MenuRight())
    {
        m_background.SetUV(0, 0, 0, 0, 0, 0, 0, m_rightBackground);
        m_bLeftChosen = 0;
        m_leftPlate.SetAlpha(127);
        m_rightPlate.SetAlpha(255);
        frontend::PlaySE(kSoundMove);
    }
    else if (frontend::DecidePressed())
    {
        // Left is stored as 1 and right as 2; either store is skipped when its record does not
        // exist.
        if (GameFlowData* flow = GetGameFlowData()) flow->selectedCharacter = m_bLeftChosen ? 1 : 2;
        if (ProgressRecord* record = GetProgressRecord())
            record->characterKind = m_bLeftChosen ? kCharacterKind1 : kCharacterKind2;
        frontend::PlaySE(kSoundDecide);
        // Cleared before the state request so that a later reader of this word does not take the
        // same press as its own.
        frontend::ClearPadWord(kPadCross);
        frontend::RequestState(kNewGameState);
        frontend::ShowScreen(-1);
    }
    else if (frontend::CancelPressed() || frontend::PausePressed())
    {
        frontend::PlaySE(kSoundCancel);
        frontend::RequestState(kTitleState);
        frontend::ShowScreen(-1);
    }
    return FrontEndScreen::SelCharScreen;
}

void SelCharScreen::Render()
{
    m_background.Render();
    m_centre.Render();
    m_caption.Render();
    m_leftFrame.Render();
    m_rightFrame.Render();
    // The chosen pair is drawn first and the other figure after it, so the strip the two figures
    // share, x 313 to 347, is painted last by the unchosen one.
    if (m_bLeftChosen)
    {
        m_leftFigureChosen.Render();
        m_leftPlateChosen.Render();
        m_rightFigure.Render();
    }
    else
    {
        m_rightFigureChosen.Render();
        m_rightPlateChosen.Render();
        m_leftFigure.Render();
    }
    // Both plain plates come last, over the chosen plate; the unchosen side is at alpha 127.
    m_leftPlate.Render();
    m_rightPlate.Render();
}
