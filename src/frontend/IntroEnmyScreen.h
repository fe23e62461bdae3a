// The enemy gallery: screen 13, an extras menu of two items (the partner
// gallery and nothing yet); screen 16, a grid of twelve enemies and bosses
// with the chosen one turning in a preview window; screen 17, the chosen
// enemy's page. No screen set builds them: they stand ready for a set that
// opens them.
#pragma once

#include "src/frontend/MenuKit.h"
#include "src/frontend/OverlayScreenKit.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

class DisplayModel;
class EnemyIntroViewer;
class textMsg;
struct RwCamera;
struct RwLight;
struct RwTexture;

namespace EnemyGallery
{
constexpr std::int32_t GalleryMenuScreen = 13;
constexpr std::int32_t IntroEnmyScreen = 16;
constexpr std::int32_t ItrEmyInScreen = 17;

// What entry e of the grid shows: an enemy kind of the viewer or a boss's
// display model.
struct Entry
{
    std::int32_t id;
    bool boss;
};
constexpr int kEntryCount = 12;
const Entry& GetEntry(int e);
constexpr int kBossCount = 6;
// The boss display models the grid makes, in the order it makes them.
extern const std::int32_t kBossIds[kBossCount];
} // namespace EnemyGallery

class GalleryMenuScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    std::int32_t GetChoice() const { return m_choice; }
    const UISprite& GetItem(int i) const { return m_items[i]; }

private:
    UISprite m_background;
    UISprite m_items[2];
    RwTexture* m_backgroundTexture = nullptr;
    RwTexture* m_frameTexture = nullptr;
    std::int32_t m_choice = 0;
    frontend::MenuPulse m_pulse{1.2f};
};

class IntroEnmyScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;
    void ProcessInput();
    // The preview shows grid entry e (its model placed and started).
    void ShowEntry(int e);
    // Draws the entry shown into the camera that has begun its update.
    void RenderShown();
    void AnimateShown(float seconds);

    std::int16_t GetCursor() const { return m_nCursor; }
    std::int16_t GetTopRow() const { return m_nTopRow; }
    std::int32_t GetShownEntry() const { return m_shown; }
    EnemyIntroViewer* GetViewer() const { return m_pViewer; }
    DisplayModel* GetBoss(int b) const { return m_bosses[b]; }
    RwCamera* GetPreviewCamera() const { return m_pPreviewCamera; }
    const textMsg* GetText() const { return m_pText; }
    const UISprite& GetCursorFrame() const { return m_cursorFrame; }
    const UISprite& GetHead(int k) const { return m_heads[k]; }
    const UISprite& GetPreviewSprite() const { return m_preview; }

private:
    void layoutHeads();
    DisplayModel* bossModel(std::int32_t id) const;

    UISprite m_backdrop;   // IntrMainBG over the whole screen
    UISprite m_background; // IntrEnmy
    UISprite m_borders[2]; // IntrMainFrm: top, bottom
    UISprite m_cellFrames[8];
    UISprite m_cursorFrame;
    UISprite m_heads[8];
    UISprite m_title; // Option
    UISprite m_preview;
    UISprite m_mask; // IEmyMask over the preview
    RwTexture* m_textures[6] = {};
    textMsg* m_pText = nullptr;
    EnemyIntroViewer* m_pViewer = nullptr;
    DisplayModel* m_bosses[EnemyGallery::kBossCount] = {};
    RwCamera* m_pPreviewCamera = nullptr;
    RwLight* m_pPreviewLight = nullptr;
    RwLight* m_pPreviewAmbient = nullptr;
    std::int16_t m_nCursor = 0;
    std::int16_t m_nTopRow = 0;
    std::int32_t m_shown = -1;
};

class ItrEmyInScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;
    // The page of grid entry e: its text; the model is the grid's.
    void ShowEnemy(int e);

    std::int32_t GetMessage() const { return m_nMessage; }
    RwCamera* GetPreviewCamera() const { return m_page.camera; }
    const UISprite& GetPreviewSprite() const { return m_page.preview; }

private:
    overlay::PreviewPage m_page;
    std::int32_t m_nMessage = -1;
};
