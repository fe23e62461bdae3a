#include "src/frontend/IntroWixScreen.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/frontendservices.h"
#include "src/framework/GameStates.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/ui/InfoPrice.h"
#include "src/ui/UIManager.h"
#include "src/ui/textMsg.h"
#include "src/ui/uidraw.h"

#include <cmath>

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundCancel = 10003;
constexpr std::int32_t kSoundBuy = 10023;
constexpr int kLastPartner = 20;
constexpr int kLastTopRow = 4;

// Head atlas and cell, placement (right, up, forward) and the
// extra turns about right and then up.
constexpr IntroWixPartner kPartners[IntroWixScreen::kPartnerCount] = {
    {1, 0, 0, 1, -13, 0, 0, 0},      {1, 56, 0, 1, -9, 0, 0, 0},
    {1, 112, 0, 0, -14, -4, 0, -10}, {1, 168, 0, 2, -15, -7, 0, 0},
    {1, 224, 0, 1, -11.5f, 0, 0, 0}, {1, 280, 0, 1, -11.5f, 0, 0, 0},
    {1, 336, 0, 1, -11.5f, 0, 0, 0}, {1, 392, 0, 0, -13.5f, -4.5f, 0, 0},
    {1, 448, 0, 1, -13, 0, 0, 0},    {1, 56, 49, 1, -13, 0, 0, 0},
    {1, 0, 49, 1, -13, 0, 0, 0},     {1, 112, 49, 2, -13.5f, -4, 0, 0},
    {1, 168, 49, 1, -14, -4, 0, 0},  {1, 224, 49, 1, -13, -2, 0, 0},
    {1, 280, 49, 1, -10, 3, 0, 0},   {1, 336, 49, -3, -11, -6, 0, -40},
    {1, 392, 49, 2, -15, -7, 0, 0},  {1, 448, 49, 0, -13, -4, 0, 0},
    {2, 0, 0, 1, -12, 0, 0, 0},      {2, 56, 0, 2, -9, -1, 10, -50},
    {2, 112, 0, 1, -15, -4, 0, 0},
};

enum Texture : int
{
    kIntrWix,
    kWixHead1,
    kWixHead2,
    kLockWix1,
    kLockWix2,
    kIntrFrm,
    kBuyNum,
};
constexpr const char* kTextureNames[7] = {"IntrWix",  "WixHead1", "WixHead2", "LockWix1",
                                          "LockWix2", "IntrFrm",  "BuyNum"};

constexpr float kCoinX[4] = {163, 248, 336, 421};
constexpr float kCoinY[2] = {269, 347};
constexpr float kPriceX[4] = {176, 261, 349, 434};
constexpr float kPriceY[2] = {271, 349};

std::uint16_t lowMoney()
{
    return static_cast<std::uint16_t>(overlay::Money() & 0xFFFF);
}

void normalise(RwV3d& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length <= 0.0f) return;
    v.x /= length;
    v.y /= length;
    v.z /= length;
}
} // namespace

// --- Screen 14: the grid -------------------------------------------------------

const IntroWixPartner& IntroWixScreen::Partner(int i)
{
    return kPartners[i >= 0 && i < kPartnerCount ? i : 0];
}

std::uint8_t IntroWixScreen::PartnerFlag(int i)
{
    const ProgressRecord* record = GetProgressRecord();
    return record != nullptr && i >= 0 && i < kPartnerCount ? record->partnerFlags[i] : 0;
}

void IntroWixScreen::Init()
{
    frontend::UseLanguageFolder();
    for (int i = 0; i < 7; ++i)
        m_textures[i] = frontend::ReadTexture(kTextureNames[i]);
    m_background.Init(m_textures[kIntrWix]);
    frontend::InitSprites(nullptr, m_titles);
    overlay::InitGrid(m_cellFrames, m_cursorFrame, m_heads, m_textures[kIntrFrm],
                      m_textures[kWixHead1]);
    frontend::InitSprites(m_textures[kIntrFrm], m_borders);
    m_moneyPanel.Init(m_textures[kBuyNum]);
    frontend::InitSprites(m_textures[kBuyNum], m_coins);
    m_dialog.Init();
    m_money.Init(static_cast<std::int16_t>(lowMoney()), 9999, 4, 2, m_textures[kBuyNum], 0, 0);
    for (UINumber& n : m_prices)
        n.Init(1000, 1000, 4, 2, m_textures[kBuyNum], 0, 0);
    m_nCursor = 0;
    m_nTopRow = 0;
    m_bUpperRow = 1;
    Layout();
}

void IntroWixScreen::Layout()
{
    const float d = frontend::SpriteDepth();
    m_background.SetRect(108, 73, 422, 324, 0, 0, 420, 256, 512, 512, d);
    overlay::LayoutGridFrame(m_borders[0], m_borders[1], m_cursorFrame, d);
    // Mirrored top to bottom: the rectangle read from its bottom edge up.
    m_borders[2].SetRect(530, 73, 38, 324, 410, 260, 29, -260, 512, 512, d);
    m_borders[3].SetRect(56, 72, 54, 325, 0, 274, 252, 44, 512, 512, d);
    m_borders[3].SetQuarterTurn(1, 54, 325);
    m_moneyPanel.SetRect(378, 366, 136, 42, 0, 27, 136, 37, 256, 64, d);
    m_money.SetRect(419, 370, 25, 27, 126, 0, 25, 27, 256, 64, 20, d);
    for (int k = 0; k < 8; ++k)
    {
        const int column = k % 4, row = k / 4;
        m_coins[k].SetRect(kCoinX[column], kCoinY[row], 13, 19, 136, 27, 21, 32, 256, 64, d);
        m_prices[k].SetRect(kPriceX[column], kPriceY[row], 15, 16.2f, 126, 0, 25, 27, 256, 64, 12,
                            d);
    }
    overlay::SetRowSprite(m_titles[0], 73);
    overlay::SetRowSprite(m_titles[1], 74);
    m_dialog.Layout();
    LayoutHeads(0);
}

void IntroWixScreen::LayoutHeads(std::int16_t topRow)
{
    const float d = frontend::SpriteDepth();
    for (int k = 0; k < overlay::kGridCells; ++k)
    {
        const int i = 4 * topRow + k;
        if (i > kLastPartner)
        {
            overlay::LayoutGridCell(m_cellFrames[k], m_heads[k], k, 112, 98, 512, 128, d);
            m_heads[k].SetUV(112, 98, 56, 49, 512, 128, 0, m_textures[kWixHead2]);
            m_prices[k].SetValue(0);
            continue;
        }
        const IntroWixPartner& p = kPartners[i];
        const float width = p.atlas == 1 ? 512.0f : 256.0f;
        const float height = p.atlas == 1 ? 128.0f : 64.0f;
        overlay::LayoutGridCell(m_cellFrames[k], m_heads[k], k, p.u, p.v, width, height, d);
        RwTexture* head = m_textures[p.atlas == 1 ? kWixHead1 : kWixHead2];
        RwTexture* lock = m_textures[p.atlas == 1 ? kLockWix1 : kLockWix2];
        m_heads[k].SetUV(p.u, p.v, 56, 49, width, height, 0, PartnerFlag(i) == 0 ? lock : head);
        m_prices[k].SetValue(static_cast<std::int16_t>(GetPartnerPrice(i)));
    }
}

void IntroWixScreen::Release()
{
    for (UISprite* s : {&m_background, &m_cursorFrame, &m_moneyPanel})
        s->Release();
    frontend::ReleaseSprites(m_titles, m_cellFrames, m_heads, m_borders, m_coins);
    m_dialog.Release();
    m_money.Release();
    for (UINumber& n : m_prices)
        n.Release();
    for (RwTexture*& t : m_textures)
        frontend::DestroyTexture(t);
}

std::int16_t IntroWixScreen::Update(float seconds)
{
    overlay::PlaceGridCursor(m_cursorFrame, m_nCursor, m_bUpperRow != 0);
    m_dialog.Pulse(seconds);
    ProcessInput();
    return static_cast<std::int16_t>(FrontEndScreen::IntroWixScreen);
}

void IntroWixScreen::showPartner()
{
    if (auto* detail =
            dynamic_cast<IntroWix2Screen*>(overlay::Screen(FrontEndScreen::IntroWix2Screen)))
        detail->ShowPartner(m_nCursor);
    overlay::ShowScreenNow(FrontEndScreen::IntroWix2Screen);
}

void IntroWixScreen::ProcessInput()
{
    if (!m_dialog.open && frontend::MenuDown())
    {
        m_bUpperRow = 0;
        if (m_nCursor < kLastPartner)
        {
            m_nCursor = static_cast<std::int16_t>(m_nCursor + 4);
            frontend::PlaySE(kSoundMove);
        }
        if (m_nCursor > kLastPartner) m_nCursor = kLastPartner;
        if (m_nCursor >= 4 * m_nTopRow + 8 && m_nTopRow < kLastTopRow) LayoutHeads(++m_nTopRow);
    }
    else if (!m_dialog.open && frontend::MenuUp())
    {
        if (m_nCursor >= 4)
        {
            m_nCursor = static_cast<std::int16_t>(m_nCursor - 4);
            frontend::PlaySE(kSoundMove);
        }
        if (m_nCursor < 4 * m_nTopRow && m_nTopRow > 0) LayoutHeads(--m_nTopRow);
        m_bUpperRow = 1;
    }
    else if (frontend::MenuRight())
    {
        if (m_dialog.open)
        {
            if (m_dialog.ChooseNo()) frontend::PlaySE(kSoundMove);
        }
        else if (m_nCursor % 4 != 3 && m_nCursor < kLastPartner)
        {
            ++m_nCursor;
            frontend::PlaySE(kSoundMove);
        }
    }
    else if (frontend::MenuLeft())
    {
        if (m_dialog.open)
        {
            if (m_dialog.ChooseYes()) frontend::PlaySE(kSoundMove);
        }
        else if (m_nCursor % 4 != 0)
        {
            --m_nCursor;
            frontend::PlaySE(kSoundMove);
        }
    }
    else if (frontend::DecidePressed())
    {
        const std::uint8_t flag = PartnerFlag(m_nCursor);
        const std::int32_t price = GetPartnerPrice(m_nCursor);
        ProgressRecord* record = GetProgressRecord();
        if (record == nullptr || !(flag == 2 || (flag == 1 && price <= record->money)))
        {
            frontend::PlaySE(kSoundCancel);
            return;
        }
        m_dialog.yes.SetScale(1.0f, 1.0f, 0.0f, 0.0f);
        if (flag == 2)
        {
            frontend::PlaySE(kSoundDecide);
            showPartner();
        }
        else if (!m_dialog.open)
        {
            m_dialog.open = 1;
            frontend::PlaySE(kSoundDecide);
        }
        else if (m_dialog.choice == 1)
        {
            record->money -= price;
            record->partnerFlags[m_nCursor] = 2;
            frontend::PlaySE(kSoundBuy);
            frontend::PlaySE(kSoundDecide);
            m_money.SetValue(static_cast<std::int16_t>(lowMoney()));
            showPartner();
            m_dialog.Close();
        }
        else
        {
            m_dialog.Close();
            frontend::PlaySE(kSoundDecide);
        }
    }
    else if (frontend::CancelPressed() || frontend::PausePressed())
    {
        frontend::PlaySE(kSoundCancel);
        if (m_dialog.open)
            m_dialog.Close();
        else
        {
            overlay::ShowScreenNow(-1);
            overlay::RequestSubState(kNoState);
        }
    }
}

void IntroWixScreen::Render()
{
    m_background.Render();
    for (UISprite& s : m_borders)
        s.Render();
    overlay::RenderGrid(m_cellFrames, m_cursorFrame, m_heads);
    for (UISprite& s : m_titles)
        s.Render();
    m_moneyPanel.Render();
    m_money.Render();
    for (int k = 0; k < 8; ++k)
    {
        const int i = 4 * m_nTopRow + k;
        if (i > kLastPartner || PartnerFlag(i) != 1 || m_prices[k].GetValue() <= 0) continue;
        m_coins[k].Render();
        m_prices[k].Render();
    }
    m_dialog.Render();
}

// --- Screen 15: one partner ----------------------------------------------------

void IntroWix2Screen::Init()
{
    m_page.Init("IntrWix2", "intro\\IntroWix.TXT");
    Layout();
    m_nMessage = -1;
    m_pPreview = nullptr;
    m_pModel = nullptr;
}

void IntroWix2Screen::Layout()
{
    m_page.Layout();
}

void IntroWix2Screen::FreePreview()
{
    DestroyPartnerPreview(m_pPreview);
    m_pPreview = nullptr;
    m_pModel = nullptr;
    m_previewId = 0;
}

void IntroWix2Screen::PlacePartnerModel(std::int32_t previewId, RwMatrix* matrix)
{
    if (matrix == nullptr) return;
    normalise(matrix->right);
    normalise(matrix->up);
    normalise(matrix->at);
    const int i = previewId - kFirstPreviewId;
    if (i < 0 || i >= IntroWixScreen::kPartnerCount) return;
    const IntroWixPartner& p = IntroWixScreen::Partner(i);
    if (p.turnRight != 0.0f)
    {
        const RwV3d axis{1.0f, 0.0f, 0.0f};
        RwMatrixRotate(matrix, &axis, p.turnRight, rwCOMBINEPRECONCAT);
    }
    if (p.turnUp != 0.0f)
    {
        const RwV3d axis{0.0f, 1.0f, 0.0f};
        RwMatrixRotate(matrix, &axis, p.turnUp, rwCOMBINEPRECONCAT);
    }
    const RwV3d r = matrix->right, u = matrix->up, f = matrix->at;
    matrix->pos.x += r.x * p.right + u.x * p.up + f.x * p.forward;
    matrix->pos.y += r.y * p.right + u.y * p.up + f.y * p.forward;
    matrix->pos.z += r.z * p.right + u.z * p.up + f.z * p.forward;
    RwMatrixMarkChanged(matrix);
}

void IntroWix2Screen::ShowPartner(std::int32_t partner)
{
    if (partner < 0 || partner >= IntroWixScreen::kPartnerCount) return;
    const std::int32_t previewId = partner + kFirstPreviewId;
    RwMatrix matrix{};
    RwFrame* frame = m_page.camera != nullptr ? RwCameraGetFrame(m_page.camera) : nullptr;
    if (frame != nullptr)
        matrix = *RwFrameGetWorldMatrix(frame);
    else
        _rwMatrixSetIdentity(&matrix);
    overlay::FaceCamera(&matrix, 40.0f);

    if (m_pPreview != nullptr && m_previewId != previewId) FreePreview();
    if (m_pPreview == nullptr)
    {
        m_pPreview = CreatePartnerPreview(previewId);
        m_previewId = previewId;
        m_pModel = m_pPreview != nullptr ? m_pPreview->model : nullptr;
        RwMatrixOrthonormalize(&matrix, &matrix);
        PlacePartnerModel(previewId, &matrix);
        if (m_pModel != nullptr) m_pModel->Place(&matrix);
    }

    textMsg* text = m_page.text;
    if (text == nullptr) return;
    text->Clear();
    UISetRenderState(rwRENDERSTATESRCBLEND, 5);
    UISetRenderState(rwRENDERSTATEDESTBLEND, 6);
    m_nMessage = partner + 1;
    text->Add(static_cast<std::uint32_t>(m_nMessage), frontend::CurrentLanguage() == 2 ? 306 : 309,
              100, 40, 90, 180, 10, 0, 0, 0, 0, 27);
}

void IntroWix2Screen::Release()
{
    m_page.Release();
    FreePreview();
}

std::int16_t IntroWix2Screen::Update(float seconds)
{
    if (m_pModel != nullptr) m_pModel->Animate(seconds);
    m_page.DrawPreview(
        [this]
        {
            if (m_pModel != nullptr) m_pModel->Render();
        });
    ProcessInput();
    return static_cast<std::int16_t>(FrontEndScreen::IntroWix2Screen);
}

void IntroWix2Screen::ProcessInput()
{
    if (frontend::CancelPressed() || frontend::PausePressed())
    {
        frontend::PlaySE(kSoundCancel);
        overlay::ShowScreenNow(FrontEndScreen::IntroWixScreen);
        if (m_page.text != nullptr) m_page.text->Clear();
        m_nMessage = -1;
    }
    else if (frontend::DecidePressed())
    {
        const auto message = static_cast<std::uint32_t>(m_nMessage);
        textMsg* text = m_page.text;
        if (text != nullptr && m_nMessage > 0 && !text->IsLastPage(message))
        {
            text->PageDown(message);
            frontend::PlaySE(kSoundDecide);
        }
        else
            frontend::PlaySE(kSoundCancel);
    }
}

void IntroWix2Screen::Render()
{
    m_page.Render();
}
