// The head-up display of a stage (screen 3 of the stage's screen set): the
// player's apples, portrait and money, the partner's portrait and life, the
// power bar, the key items and batteries, the radar with the mission target,
// the boss's life in boss stages and the energy bar in stage 16, and the
// passing pictures: the partner pop-up, the letterbox bars, the Warning panel
// and counter and the RnkClear banner.
//
// The HUD holds no pointer to a game actor: it looks the player, the partner
// and the boss up in the stage world on every frame. Nothing at all is drawn
// in stage 0.
#pragma once

#include "engine/core/rwmatrix.h"
#include "src/ui/UINumber.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;
class EnergyBar;
class WarningCounter;
class MissionText;

// The flashing Warning picture that enemies and projectiles keep up by asking
// for it on every frame.
class HudWarningPanel
{
public:
    void Init();
    void Release();
    // Drops the active flag when nobody asked since the last update.
    void Update(float dt);
    void Render();
    void Start();

    std::int32_t IsRunning() const { return m_running; }
    std::int32_t IsActive() const { return m_active; }
    const UISprite* GetSprite() const { return m_sprite; }

private:
    std::int32_t m_running = 0;
    std::int32_t m_active = 0;
    RwTexture* m_texture = nullptr;
    UISprite* m_sprite = nullptr;
    float m_frameTime = 0.0f;
    float m_blink = 0.0f;
};

// The stage's "rank clear" banner: shown for three seconds, after which it
// stops all pad vibration and queues its stage event.
class RankClearBanner
{
public:
    void Init();
    void Release();
    // Ignored while the banner runs.
    void Start(std::int32_t eventNumber);
    void Update(float dt);
    void Render();

    std::int32_t IsRunning() const { return m_running; }
    std::int32_t GetStep() const { return m_step; }
    const UISprite* GetSprite() const { return m_sprite; }

private:
    UISprite* m_sprite = nullptr;
    RwTexture* m_texture = nullptr;
    std::int32_t m_running = 0;
    std::int32_t m_step = 1;
    float m_timer = 0.0f;
    std::int32_t m_event = 0;
};

class InGameHud : public UIScreen
{
public:
    // Sprite counts the HUD has room for.
    static constexpr int kAppleSlots = 8;
    static constexpr int kPartnerAppleSlots = 3;
    static constexpr int kBossAppleSlots = 10;
    static constexpr float kPopupRestX = 650.0f;

    void Init() override;
    void Release() override;
    std::int16_t Update(float frameTime) override;
    void Render() override;
    void Layout() override;
    std::int32_t SlidePanels(std::uint16_t panels, std::int16_t direction) override;
    void SetLetterbox(std::int32_t in) override;
    void ShowItemPopup(std::int32_t partnerType) override;
    std::int32_t SetEventMark(std::int32_t value) override;
    std::int32_t SendEventCode(std::int32_t code) override;

    // Reached through the UI manager.
    void SetWarningFrame(std::int32_t frame);
    void StartWarningFlash();
    std::int32_t IsWarningActive() const;
    void ShowRankClear(std::int32_t eventNumber);
    void SetEnergyBarEvent(std::int32_t eventNumber);
    void ResetEnergyBar();
    void StartPartnerPanel();
    // The stage event executor shows the stage-16 energy bar when the boss
    // starts.
    void SetEnergyBarShown(std::int32_t shown) { m_energyBarShown = shown; }

    // What the HUD shows, for the screens' tests and tools.
    std::int32_t GetStageNumber() const { return m_stage; }
    int GetContainerCount() const { return m_containers; }
    int GetAppleCount() const { return m_apples; }
    int GetPartnerAppleCount() const { return m_partnerApples; }
    std::int32_t IsPartnerPresent() const { return m_partnerPresent; }
    int GetBossAppleCount() const { return m_bossApples; }
    const UISprite& GetApple(int i) const { return m_apple[i]; }
    const UISprite& GetContainer(int i) const { return m_container[i]; }
    const UISprite& GetPartnerApple(int i) const { return m_partnerApple[i]; }
    const UISprite& GetPartnerPortrait() const { return m_partnerPortrait; }
    const UISprite& GetPlayerPortrait() const { return m_playerPortrait; }
    const UISprite& GetPlayerFrame() const { return m_playerFrame; }
    const UISprite& GetLetterboxTop() const { return m_letterboxTop; }
    const UISprite& GetLetterboxBottom() const { return m_letterboxBottom; }
    std::int32_t IsLetterboxRunning() const { return m_letterboxRunning; }
    const UISprite& GetPopup() const { return m_popup; }
    const UISprite& GetPopupCaption() const { return m_popupCaption; }
    std::int32_t IsPopupRunning() const { return m_popupRunning; }
    std::int32_t IsPopupFinished() const { return m_popupFinished; }
    float GetPopupX() const { return m_popupX; }
    float GetWobbleAngle() const { return m_wobbleAngle; }
    std::int32_t GetShownPowerLevel() const { return m_powerLevel; }
    std::int32_t IsFlashRunning() const { return m_flashRunning; }
    const UISprite& GetPowerBand(int band) const { return band == 1 ? m_powerBand1 : m_powerBand2; }
    const UISprite& GetPowerCap() const { return m_powerCap; }
    const UISprite& GetPowerIcon(int icon) const;
    const UISprite& GetFlash(int which) const { return which == 0 ? m_flashA : m_flashB; }
    float GetPulseScale() const { return m_pulseScale; }
    std::int32_t IsRadarShown() const { return m_radarShown; }
    std::int32_t IsRadarDrawn() const;
    std::int32_t HasMissionTarget() const { return m_missionTarget != nullptr; }
    float GetBlipX() const { return m_blipX; }
    float GetBlipY() const { return m_blipY; }
    const UISprite& GetBlip() const { return m_blip; }
    const UISprite& GetPlayerArrow() const { return m_arrow; }
    float GetArrowAngle() const { return m_arrowAngle; }
    float GetRingAngle() const { return m_ringAngle; }
    std::int32_t GetEventMark() const { return m_eventMark; }
    std::int32_t GetCode305Flag() const { return m_code305; }
    std::int32_t ArePanelsIn() const { return m_panelsIn; }
    std::int32_t ArePanelsSliding() const { return m_panelsSliding; }
    std::int32_t IsPartnerPanelIn() const { return m_partnerIn; }
    std::int32_t IsPartnerPanelSliding() const { return m_partnerSliding; }
    EnergyBar* GetEnergyBar() const { return m_energyBar; }
    std::int32_t IsEnergyBarShown() const { return m_energyBarShown; }
    const RankClearBanner* GetRankClear() const { return m_rankClear; }
    const HudWarningPanel* GetWarningPanel() const { return m_warningPanel; }
    WarningCounter* GetWarningCounter() const { return m_warningCounter; }
    const UINumber& GetMoney() const { return m_money; }
    const RwMatrix& GetCameraAligned() const { return m_cameraAligned; }

private:
    void updateApples();
    void updatePartner();
    void updatePopup();
    void updateCameraAligned();
    void updateRadar();
    void updateLetterbox();
    void updatePower();
    void updatePulse(float dt);
    void updateFlash(float dt);
    void placePowerBar();
    void startFlash();
    RwTexture* readTexture(const char* name);
    void releaseTexture(RwTexture*& texture);

    // Sprites, in the order the HUD keeps them.
    UISprite m_radarBack, m_radarRing, m_radarFrame, m_arrow;
    UISprite m_battery[3];
    UISprite m_key[3];
    UISprite m_playerFrame, m_partnerFrame, m_playerPortrait, m_partnerPortrait, m_coin;
    UISprite m_apple[kAppleSlots];
    UISprite m_container[kAppleSlots];
    UISprite m_partnerApple[kPartnerAppleSlots];
    UINumber m_money;
    UISprite m_blip;
    UISprite m_letterboxTop, m_letterboxBottom;
    UISprite m_bossApple[kBossAppleSlots];
    UISprite* m_bossFrame = nullptr;
    UISprite* m_bossPortrait = nullptr;
    UISprite m_popup, m_popupCaption;
    UISprite m_powerIcon1, m_powerFrame, m_powerBand1, m_powerCap, m_powerBand2, m_powerIcon2,
        m_powerIcon3;
    UISprite m_flashA, m_flashB;

    WarningCounter* m_warningCounter = nullptr;
    HudWarningPanel* m_warningPanel = nullptr;
    RankClearBanner* m_rankClear = nullptr;

    RwTexture* m_texInGame = nullptr;
    RwTexture* m_texRadar = nullptr;
    RwTexture* m_texHP1 = nullptr;
    RwTexture* m_texHP2 = nullptr;
    RwTexture* m_texPopNPC = nullptr;
    RwTexture* m_texPower = nullptr;
    RwTexture* m_texPower2 = nullptr;
    RwTexture* m_texApple = nullptr;
    RwTexture* m_texFlash[4] = {};

    std::int32_t m_stage = 0;
    std::int32_t m_panelsIn = 1;
    std::int32_t m_panelsSliding = 0;
    RwMatrix m_matrix1{};
    RwMatrix m_matrix2{};
    std::int32_t m_missionCount = 0;
    const RwV3d* m_missionTarget = nullptr;
    float m_blipX = 543.5f, m_blipY = 384.5f;
    std::int32_t m_wobbleGrowing = 1;
    float m_wobbleAngle = 0.0f;
    float m_popupX = kPopupRestX;
    std::int32_t m_popupFinished = 0;
    std::int32_t m_popupEntering = 1;
    std::int32_t m_popupRunning = 0;
    std::int32_t m_partnerLastLife = 0;
    std::int32_t m_partnerSliding = 0;
    std::int32_t m_partnerIn = 1;
    std::int32_t m_bossLife = 0;
    std::int32_t m_eventMark = -1;
    float m_eventMarkTimer = 0.0f;
    float m_code305Timer = 0.0f;
    std::int32_t m_code305 = 0;
    std::int32_t m_draw = 1;
    std::int32_t m_letterboxRunning = 0;
    std::int32_t m_letterboxIn = 1;
    float m_letterboxSpeed = 2.0f;
    std::int32_t m_powerLevel = 0;
    float m_pulseTimer = 0.0f;
    float m_pulseScale = 1.0f;
    std::int32_t m_pulseGrowing = 1;
    std::int32_t m_radarShown = 1;
    std::int32_t m_radarToggle = 1;
    RwMatrix m_cameraAligned{};
    EnergyBar* m_energyBar = nullptr;
    std::int32_t m_energyBarShown = 0;
    std::int32_t m_flashRunning = 0;
    float m_flashTime = 0.0f;
    float m_flashScale = 0.0f;
    float m_flashAlpha = 0.0f;

    // Counts worked out by the last update, drawn by Render.
    int m_containers = 0;
    int m_apples = 0;
    int m_partnerApples = 0;
    std::int32_t m_partnerPresent = 0;
    int m_bossApples = 0;
    float m_arrowAngle = 0.0f;
    float m_ringAngle = 0.0f;
};
