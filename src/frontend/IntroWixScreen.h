// The partner gallery of the home stage: screen 14, a grid of the 21
// partners (locked, for sale or bought) with the player's money and a buy
// dialog, and screen 15, a bought partner's turning model in a preview
// window beside a page of text about it.
#pragma once

#include "src/frontend/OverlayScreenKit.h"
#include "src/ui/UINumber.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

class DisplayModel;
class PartnerPreview;
class textMsg;
struct RwCamera;
struct RwLight;
struct RwMatrix;
struct RwTexture;

// One partner of the gallery.
struct IntroWixPartner
{
    int atlas;  // 1 WixHead1 / LockWix1, 2 WixHead2 / LockWix2
    float u, v; // the 56 x 49 head cell
    float right, up, forward;
    // Extra turns about the model's own axes, in order (0: none).
    float turnRight, turnUp;
};

class IntroWixScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;
    void LayoutHeads(std::int16_t topRow);
    void ProcessInput();

    static constexpr int kPartnerCount = 21;
    static const IntroWixPartner& Partner(int i);
    // 0 not met, 1 met, 2 bought (0 without a progress record).
    static std::uint8_t PartnerFlag(int i);

    std::int16_t GetCursor() const { return m_nCursor; }
    std::int16_t GetTopRow() const { return m_nTopRow; }
    std::int32_t IsUpperRow() const { return m_bUpperRow; }
    const overlay::BuyDialog& GetDialog() const { return m_dialog; }
    const UISprite& GetHead(int k) const { return m_heads[k]; }
    const UISprite& GetCursorFrame() const { return m_cursorFrame; }
    const UINumber& GetMoneyNumber() const { return m_money; }
    const UINumber& GetPriceNumber(int k) const { return m_prices[k]; }

private:
    void showPartner();

    UISprite m_background;
    UISprite m_titles[2];
    UISprite m_cellFrames[8];
    UISprite m_cursorFrame;
    UISprite m_heads[8];
    UISprite m_borders[4]; // top, bottom, right, left
    UISprite m_moneyPanel;
    UISprite m_coins[8];
    overlay::BuyDialog m_dialog;
    RwTexture* m_textures[7] = {};
    std::int16_t m_nCursor = 0;
    std::int16_t m_nTopRow = 0;
    std::int32_t m_bUpperRow = 1;
    UINumber m_money;
    UINumber m_prices[8];
};

class IntroWix2Screen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;
    void OnOpen() override {}
    void ShowPartner(std::int32_t partner);
    void ProcessInput();
    void PlacePartnerModel(std::int32_t previewId, RwMatrix* matrix);
    void FreePreview();

    static constexpr std::int32_t kFirstPreviewId = 26;

    std::int32_t GetMessage() const { return m_nMessage; }
    DisplayModel* GetModel() const { return m_pModel; }
    PartnerPreview* GetPreview() const { return m_pPreview; }
    RwCamera* GetPreviewCamera() const { return m_page.camera; }
    const textMsg* GetText() const { return m_page.text; }
    const UISprite& GetPreviewSprite() const { return m_page.preview; }

private:
    overlay::PreviewPage m_page;
    DisplayModel* m_pModel = nullptr;
    std::int32_t m_nMessage = -1;
    PartnerPreview* m_pPreview = nullptr;
    std::int32_t m_previewId = 0;
};
