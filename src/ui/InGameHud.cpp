#include "src/ui/InGameHud.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/bossservices.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/framework.h"
#include "src/ui/EnergyBar.h"
#include "src/ui/LoadingClock.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/UIManager.h"
#include "src/ui/textMsg.h"
#include "src/ui/uidraw.h"
#include "src/ui/uiservices.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kRadarCentreX = 543.5f;
constexpr float kRadarCentreY = 384.5f;
constexpr std::int32_t kWarningPanelSound = 10411;
constexpr std::int32_t kPauseScreen = 1;

// What the HUD reads of the UI manager: its mission text, the open screen and
// its copy of the pad (the radar button is pad word 8).
MissionText* HudMissionText()
{
    UIManager* ui = GetUIManager();
    return ui != nullptr ? ui->GetMissionText() : nullptr;
}

std::int32_t HudOpenScreenId()
{
    UIManager* ui = GetUIManager();
    return ui != nullptr ? ui->GetCurrentScreenId() : kNoScreen;
}

bool HudRadarPressed()
{
    UIManager* ui = GetUIManager();
    return ui != nullptr && ui->GetInputWord(kPadR2) == 1 && ui->GetHoldTimer(kHoldWord8) == 0.0f;
}

MainChar* player()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}

float rawFrameTime()
{
    Framework* framework = GetFramework();
    return framework != nullptr ? framework->GetRawFrameTime() : 0.0f;
}

bool isBossStage(std::int32_t stage)
{
    return stage == 3 || stage == 6 || stage == 9 || stage == 12 || stage == 15;
}

float bossAppleU(std::int32_t stage)
{
    switch (stage)
    {
        case 3: return 0.0f;
        case 6: return 37.0f;
        case 9: return 74.0f;
        case 12: return 111.0f;
        default: return 148.0f;
    }
}

struct PortraitPlace
{
    std::int32_t type;
    float x, y, u, v;
};
constexpr PortraitPlace kPartnerPortraits[] = {
    {109, 49, 99, 96, 44},  {110, 49, 99, 432, 52}, {111, 49, 99, 432, 0},
    {112, 49, 98, 376, 44}, {113, 49, 99, 320, 44}, {114, 49, 99, 264, 44},
    {115, 49, 98, 152, 44},
};

struct PopupPicture
{
    std::int32_t type;
    float u, v, w, h;
};
constexpr PopupPicture kPopupPictures[] = {
    {109, 0, 0, 133, 138},   {110, 0, 279, 103, 103}, {111, 149, 394, 100, 120},
    {112, 139, 146, 117, 172}, {113, 0, 138, 122, 141}, {114, 133, 0, 115, 146},
    {115, 0, 412, 143, 99},
};

// One step of a panel toward x: signed so that the sprite never jumps.
int slideTo(UISprite& sprite, float x, float step)
{
    const float s = x < sprite.GetX() ? -step : step;
    return sprite.MoveToward(x, sprite.GetY(), s, 0.0f);
}

void placeAt(UISprite& sprite, float cx, float cy, float angle)
{
    sprite.SetCenter(cx, cy);
    if (angle != 0.0f) sprite.SetRotation(angle < 0.0f ? angle + 360.0f : angle, 0);
}
} // namespace

// ---------------------------------------------------------------------------
// Warning panel

void HudWarningPanel::Init()
{
    RwImageSetSearchPath(GetUIFolder());
    m_texture = RwTextureRead("Warning", nullptr);
    m_sprite = new UISprite;
    m_sprite->Init(m_texture);
    m_sprite->SetRect(263, 88, 89, 82, 99, 0, 89, 82, 512, 128, UIMainCameraRhw());
    m_sprite->SetAlpha(200);
    m_running = m_active = 0;
    m_frameTime = m_blink = 0.0f;
}

void HudWarningPanel::Release()
{
    if (m_sprite != nullptr)
    {
        m_sprite->Release();
        delete m_sprite;
        m_sprite = nullptr;
    }
    if (m_texture != nullptr) RwTextureDestroy(m_texture);
    m_texture = nullptr;
}

void HudWarningPanel::Start()
{
    m_running = 1;
    m_active = 1;
}

void HudWarningPanel::Update(float dt)
{
    if (!m_running) m_active = 0;
    m_running = 0;
    m_frameTime = dt;
}

void HudWarningPanel::Render()
{
    if (!m_running || m_sprite == nullptr) return;
    m_blink += m_frameTime;
    if (m_blink < 0.05f) return;
    if (m_blink <= 0.2f)
    {
        m_sprite->Render();
        return;
    }
    if (UIGameServices* services = GetUIGameServices()) services->PlaySE(kWarningPanelSound);
    m_blink = 0.0f;
}

// ---------------------------------------------------------------------------
// RnkClear banner

void RankClearBanner::Init()
{
    RwImageSetSearchPath(GetUIFolder());
    m_texture = RwTextureRead("RnkClear", nullptr);
    m_sprite = new UISprite;
    m_sprite->Init(m_texture);
    if (MutiLanguage* language = GetUILanguage()) language->SetSprite(m_sprite, 190);
    m_running = 0;
    m_step = 1;
    m_timer = 0.0f;
    m_event = 0;
}

void RankClearBanner::Release()
{
    if (m_sprite != nullptr)
    {
        m_sprite->Release();
        delete m_sprite;
        m_sprite = nullptr;
    }
    if (m_texture != nullptr) RwTextureDestroy(m_texture);
    m_texture = nullptr;
}

void RankClearBanner::Start(std::int32_t eventNumber)
{
    if (m_running) return;
    m_running = 1;
    m_step = 1;
    m_timer = 0.0f;
    m_event = eventNumber;
}

void RankClearBanner::Update(float dt)
{
    if (!m_running) return;
    m_timer += dt;
    if (m_timer < 1.0f) return;
    if (m_step >= 3)
    {
        m_running = 0;
        if (PadService* pads = GetPadService()) pads->StopAllVibration();
        if (StageEventManager* events = GetStageEventManager()) events->QueueEvent(0, m_event);
        return;
    }
    ++m_step;
    m_timer = 0.0f;
}

void RankClearBanner::Render()
{
    if (!m_running || m_sprite == nullptr) return;
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_sprite->Render();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

// ---------------------------------------------------------------------------
// The HUD

RwTexture* InGameHud::readTexture(const char* name)
{
    return RwTextureRead(name, nullptr);
}

void InGameHud::releaseTexture(RwTexture*& texture)
{
    // Reads are not checked, so a missing picture leaves a null here.
    if (texture != nullptr) RwTextureDestroy(texture);
    texture = nullptr;
}

void InGameHud::Init()
{
    StageWorld* world = GetStageWorld();
    m_stage = world != nullptr ? world->GetStageNumber() : 0;
    MainChar* hero = player();

    RwImageSetSearchPath(GetUIFolder());
    m_texInGame = readTexture("InGame");
    m_texRadar = readTexture("ZQRadar");
    m_texHP1 = readTexture("HP1");
    m_texHP2 = readTexture("HP2");
    m_texPopNPC = readTexture("PopNPC");
    m_texPower = readTexture("ZQPower");
    m_texPower2 = readTexture("ZQPower2");
    m_texApple = readTexture("AppleHP");
    const bool firstKind = hero != nullptr && hero->GetObjectType() == 101;
    m_texFlash[0] = readTexture(firstKind ? "PUpStar1" : "PUpStar3");
    m_texFlash[1] = readTexture(firstKind ? "PUpStar2" : "PUpStar4");

    m_radarBack.Init(m_texRadar);
    m_radarRing.Init(m_texRadar);
    m_radarFrame.Init(m_texRadar);
    m_arrow.Init(m_texRadar);
    m_blip.Init(m_texRadar);
    for (int i = 0; i < 3; ++i)
    {
        m_battery[i].Init(m_texInGame);
        m_key[i].Init(m_texInGame);
    }
    m_letterboxTop.Init(m_texInGame);
    m_letterboxBottom.Init(m_texInGame);
    m_playerFrame.Init(m_texHP1);
    m_partnerFrame.Init(m_texHP1);
    m_playerPortrait.Init(m_texHP1);
    m_partnerPortrait.Init(m_texHP1);
    m_coin.Init(m_texHP1);
    for (int i = 0; i < kAppleSlots; ++i)
    {
        m_apple[i].Init(m_texApple);
        m_container[i].Init(m_texApple);
    }
    for (UISprite& apple : m_partnerApple)
        apple.Init(m_texApple);
    for (UISprite& apple : m_bossApple)
        apple.Init(m_texApple);
    m_popup.Init(m_texPopNPC);
    m_popupCaption.Init(nullptr);
    m_powerIcon1.Init(m_texPower);
    m_powerFrame.Init(m_texPower);
    m_powerBand1.Init(m_texPower);
    m_powerCap.Init(m_texPower);
    m_powerBand2.Init(m_texPower);
    m_powerIcon2.Init(m_texPower);
    m_powerIcon3.Init(m_texPower2);
    m_flashA.Init(m_texFlash[0]);
    m_flashB.Init(m_texFlash[1]);

    m_money.Init(0, 10000, 5, 3, m_texHP1, 1, 0);

    if (isBossStage(m_stage) || m_stage == 16)
    {
        RwTexture* portraitTexture = (m_stage == 6 || m_stage == 9) ? m_texHP2 : m_texHP1;
        float u = 0.0f, v = 104.0f;
        switch (m_stage)
        {
            case 3: u = 224.0f; break;
            case 6: u = 0.0f, v = 0.0f; break;
            case 9: u = 112.0f, v = 0.0f; break;
            case 12: u = 112.0f; break;
            default: break;
        }
        const float textureWidth = portraitTexture == m_texHP2 ? 256.0f : 512.0f;
        const float textureHeight = portraitTexture == m_texHP2 ? 128.0f : 256.0f;
        m_bossFrame = new UISprite;
        m_bossFrame->Init(m_texHP1);
        m_bossFrame->SetRect(47, 382, 63, 64, 410, 162, 63, 64, 512, 256, UIMainCameraRhw());
        m_bossPortrait = new UISprite;
        m_bossPortrait->Init(portraitTexture);
        m_bossPortrait->SetRect(28, 354, 112, 101, u, v, 112, 101, textureWidth, textureHeight,
                                UIMainCameraRhw());
    }
    if (m_stage == 16)
    {
        m_energyBar = new EnergyBar;
        m_energyBar->Init();
    }
    m_rankClear = new RankClearBanner;
    m_rankClear->Init();
    if (m_stage != 0)
    {
        m_warningCounter = new WarningCounter;
        m_warningCounter->Create();
        m_warningPanel = new HudWarningPanel;
        m_warningPanel->Init();
    }

    m_panelsIn = 1;
    m_panelsSliding = 0;
    _rwMatrixSetIdentity(&m_matrix1);
    _rwMatrixSetIdentity(&m_matrix2);
    RwMatrixOrthonormalize(&m_matrix2, &m_matrix2);
    _rwMatrixSetIdentity(&m_cameraAligned);
    MissionText* missions = HudMissionText();
    m_missionCount = missions != nullptr ? missions->GetCount() : 0;
    m_missionTarget = nullptr;
    m_blipX = kRadarCentreX;
    m_blipY = kRadarCentreY;
    m_wobbleGrowing = 1;
    m_wobbleAngle = 0.0f;
    m_popupX = kPopupRestX;
    m_popupFinished = 0;
    m_popupEntering = 1;
    m_popupRunning = 0;
    m_partnerLastLife = 0;
    m_partnerSliding = 0;
    m_partnerIn = 1;
    m_bossLife = isBossStage(m_stage) ? 1 : 0;
    m_eventMark = -1;
    m_eventMarkTimer = 0.0f;
    m_code305Timer = 0.0f;
    m_code305 = 0;
    m_draw = 1;
    m_letterboxRunning = 0;
    m_letterboxIn = 1;
    m_letterboxSpeed = 2.0f;
    m_powerLevel = hero != nullptr ? std::clamp<RwInt32>(hero->GetPowerLevel(), 0, 20) : 0;
    m_pulseTimer = 0.0f;
    m_pulseScale = 1.0f;
    m_pulseGrowing = 1;
    m_radarShown = 1;
    m_radarToggle = 1;
    m_energyBarShown = 0;
    m_flashRunning = 0;
    m_flashTime = m_flashScale = m_flashAlpha = 0.0f;
    m_containers = m_apples = m_partnerApples = m_bossApples = 0;
    m_partnerPresent = 0;
    m_arrowAngle = m_ringAngle = 0.0f;

    Layout();
    placePowerBar();
}

void InGameHud::Layout()
{
    const float rhw = UIMainCameraRhw();
    m_radarBack.SetRect(504, 344, 80, 80, 176, 0, 80, 80, 256, 128, rhw);
    m_radarRing.SetRect(503, 343, 82, 82, 94, 0, 82, 82, 256, 128, rhw);
    m_radarFrame.SetRect(497, 337, 94, 94, 0, 0, 94, 94, 256, 128, rhw);
    m_arrow.SetRect(533, 374, 21, 21, 176, 80, 21, 21, 256, 128, rhw);
    for (int i = 0; i < 3; ++i)
    {
        m_battery[i].SetRect(50.0f + 46.0f * i, 389, 46, 51, 0, 74, 46, 51, 256, 128, rhw);
        m_key[i].SetRect(50.0f + 45.0f * i, 389, 45, 52, 46.0f + 45.0f * i, 74, 45, 52, 256, 128,
                         rhw);
    }
    m_playerFrame.SetRect(47, 44, 59, 51, 336, 104, 59, 51, 512, 256, rhw);
    m_partnerFrame.SetRect(49, 102, 56, 52, 410, 104, 56, 52, 512, 256, rhw);
    const ProgressRecord* progress = GetProgressRecord();
    const float portraitU =
        progress != nullptr && progress->characterKind == kCharacterKind1 ? 48.0f : 0.0f;
    m_playerPortrait.SetRect(53, 47, 48, 44, portraitU, 44, 48, 44, 512, 256, rhw);
    m_partnerPortrait.SetRect(49, 99, 56, 52, 96, 44, 56, 52, 512, 256, rhw);
    m_coin.SetRect(430, 49, 44, 43, 336, 162, 44, 43, 512, 256, rhw);
    for (int k = 0; k < kAppleSlots; ++k)
    {
        m_apple[k].SetRect(108.0f + 39.0f * k, 39, 39, 39, 0, 0, 39, 39, 256, 128, rhw);
        m_container[k].SetRect(108.0f + 39.0f * k, 39, 39, 39, 78, 0, 39, 39, 256, 128, rhw);
        m_container[k].SetAlpha(178);
    }
    for (int k = 0; k < kPartnerAppleSlots; ++k)
        m_partnerApple[k].SetRect(108.0f + 39.0f * k, 120, 39, 39, 0, 39, 39, 39, 256, 128, rhw);
    m_money.SetRect(475, 58, 20, 22, 195, 0, 20, 22, 512, 256, 20, rhw);
    m_blip.SetRect(m_blipX - 13.5f, m_blipY - 12.5f, 27, 25, 170, 101, 27, 25, 256, 128, rhw);
    m_letterboxTop.SetRect(0, 0, 640, 0, 251, 123, 4, 4, 256, 128, rhw);
    m_letterboxBottom.SetRect(0, 480, 640, 0, 251, 123, 4, 4, 256, 128, rhw);
    const float bossU = bossAppleU(m_stage);
    for (int k = 0; k < kBossAppleSlots; ++k)
        m_bossApple[k].SetRect(128.0f + 39.0f * k, 395, 37, 38, bossU, 78, 37, 38, 256, 128, rhw);
    m_popup.SetRect(m_popupX, 300, 133, 138, 0, 0, 133, 138, 256, 512, rhw);
    // The caption's picture is the language's own (an owned texture).
    if (MutiLanguage* language = GetUILanguage())
        if (language->SetSprite(&m_popupCaption, 83)) m_popupCaption.SetPosition(m_popupX, 220, 0, 0);
    m_powerIcon1.SetRect(102, 67, 51, 50, 0, 0, 51, 50, 128, 128, rhw);
    m_powerFrame.SetRect(130, 80, 73, 26, 0, 50, 73, 26, 128, 128, rhw);
    m_powerBand1.SetRect(130, 80, 7, 26, 0, 76, 7, 26, 128, 128, rhw);
    m_powerCap.SetRect(197, 83, 20, 18, 73, 50, 20, 18, 128, 128, rhw);
    m_powerBand2.SetRect(130, 80, 7, 26, 0, 102, 7, 26, 128, 128, rhw);
    m_powerIcon2.SetRect(102, 67, 51, 50, 51, 0, 51, 50, 128, 128, rhw);
    m_powerIcon3.SetRect(83, 47, 90, 91, 0, 0, 90, 91, 128, 128, rhw);
    m_flashA.SetRect(111, 39, 418, 402, 0, 0, 256, 256, 256, 256, rhw);
    m_flashB.SetRect(111, 39, 418, 402, 0, 0, 256, 256, 256, 256, rhw);
}

void InGameHud::Release()
{
    m_radarBack.Release();
    m_radarRing.Release();
    m_radarFrame.Release();
    m_arrow.Release();
    m_blip.Release();
    for (int i = 0; i < 3; ++i)
    {
        m_battery[i].Release();
        m_key[i].Release();
    }
    m_playerFrame.Release();
    m_partnerFrame.Release();
    m_playerPortrait.Release();
    m_partnerPortrait.Release();
    m_coin.Release();
    for (int i = 0; i < kAppleSlots; ++i)
    {
        m_apple[i].Release();
        m_container[i].Release();
    }
    for (UISprite& apple : m_partnerApple)
        apple.Release();
    for (UISprite& apple : m_bossApple)
        apple.Release();
    m_letterboxTop.Release();
    m_letterboxBottom.Release();
    m_popup.Release();
    m_popupCaption.Release();
    for (UISprite* s : {&m_powerIcon1, &m_powerFrame, &m_powerBand1, &m_powerCap, &m_powerBand2,
                        &m_powerIcon2, &m_powerIcon3, &m_flashA, &m_flashB})
        s->Release();
    m_money.Release();
    for (UISprite** s : {&m_bossFrame, &m_bossPortrait})
        if (*s != nullptr)
        {
            (*s)->Release();
            delete *s;
            *s = nullptr;
        }
    if (m_energyBar != nullptr)
    {
        m_energyBar->Release();
        delete static_cast<UIScreen*>(m_energyBar);
        m_energyBar = nullptr;
    }
    if (m_rankClear != nullptr)
    {
        m_rankClear->Release();
        delete m_rankClear;
        m_rankClear = nullptr;
    }
    if (m_warningCounter != nullptr)
    {
        m_warningCounter->Release();
        delete m_warningCounter;
        m_warningCounter = nullptr;
    }
    if (m_warningPanel != nullptr)
    {
        m_warningPanel->Release();
        delete m_warningPanel;
        m_warningPanel = nullptr;
    }
    for (RwTexture** t : {&m_texInGame, &m_texRadar, &m_texHP1, &m_texHP2, &m_texPopNPC,
                          &m_texPower, &m_texPower2, &m_texApple, &m_texFlash[0], &m_texFlash[1],
                          &m_texFlash[2], &m_texFlash[3]})
        releaseTexture(*t);
}

// ---------------------------------------------------------------------------
// Update

void InGameHud::updateApples()
{
    MainChar* hero = player();
    const std::int32_t maximum = hero != nullptr ? static_cast<std::int16_t>(hero->GetMaxHitPoints()) : 0;
    std::int32_t r = hero != nullptr ? static_cast<std::int16_t>(hero->GetHitPoints()) : 0;
    // The sprites have room for eight containers; a larger maximum (a damaged
    // save) shows the first eight.
    const int odd = maximum > 0 && (maximum & 1) ? 1 : 0;
    m_containers = std::clamp(maximum > 0 ? maximum / 2 + odd : 0, 0, kAppleSlots);
    // The half container ends the row only when the whole row fits.
    const bool halfLast = odd && maximum / 2 + odd <= kAppleSlots;
    for (int k = 0; k < m_containers; ++k)
    {
        const bool half = k == m_containers - 1 && halfLast;
        m_container[k].SetUV(half ? 156.0f : 78.0f, 0, 0, 0, 0, 0, 0, nullptr);
    }
    m_apples = r > 0 ? std::min((r + 1) / 2, kAppleSlots) : 0;
    for (int k = 0; k < kAppleSlots && r > 0; ++k)
    {
        if (r >= 2)
        {
            m_apple[k].SetUV(0, 0, 0, 0, 0, 0, 0, nullptr);
            r -= 2;
            continue;
        }
        const bool lastSlot = k == m_containers - 1 && halfLast;
        m_apple[k].SetUV(lastSlot ? 117.0f : 39.0f, 0, 0, 0, 0, 0, 0, nullptr);
        break;
    }
}

void InGameHud::updatePartner()
{
    m_partnerPresent = 0;
    m_partnerApples = 0;
    StageWorld* world = GetStageWorld();
    if (world == nullptr) return;
    const std::int32_t type = world->GetPartnerType();
    if (type == 0) return;
    auto* partner = dynamic_cast<StagePartner*>(world->FindActorByType(type));
    if (partner == nullptr) return;
    m_partnerPresent = 1;
    std::int32_t v = partner->GetLife();
    m_partnerLastLife = v;
    // Three sprites: larger lives show three full apples.
    const int slots = std::clamp(v > 0 ? (v + 4) / 5 : 1, 1, kPartnerAppleSlots);
    m_partnerApples = v > 0 ? std::min((v + 4) / 5, kPartnerAppleSlots) : 0;
    static const float kLifeU[6] = {195, 156, 117, 78, 39, 0};
    for (int k = 0; k < slots; ++k, v -= 5)
    {
        if (v < 0) continue;
        m_partnerApple[k].SetUV(kLifeU[std::min(v, 5)], 39, 0, 0, 0, 0, 0, nullptr);
    }
    if (m_partnerIn && !m_partnerSliding)
        for (const PortraitPlace& place : kPartnerPortraits)
            if (place.type == type)
            {
                m_partnerPortrait.SetPosition(place.x, place.y, 56, 52);
                m_partnerPortrait.SetUV(place.u, place.v, 56, 52, 512, 256, 0, nullptr);
            }
}

void InGameHud::updatePopup()
{
    if (!m_popupRunning || HudOpenScreenId() == kPauseScreen) return;
    if (m_popupX > 450.0f && m_popupEntering)
        m_popupX -= 3.0f;
    else
    {
        m_popupEntering = 0;
        m_popupX += 3.0f;
        if (m_popupX > kPopupRestX)
        {
            m_popupFinished = 1;
            m_popupRunning = 0;
        }
    }
    if (m_wobbleGrowing)
    {
        m_wobbleAngle += 1.0f;
        if (m_wobbleAngle >= 15.0f)
        {
            m_wobbleAngle = 15.0f;
            m_wobbleGrowing = 0;
        }
    }
    else
    {
        m_wobbleAngle -= 1.0f;
        if (m_wobbleAngle <= -15.0f)
        {
            m_wobbleAngle = -15.0f;
            m_wobbleGrowing = 1;
        }
    }
    m_popup.SetPosition(m_popupX, 300, 0, 0);
    placeAt(m_popup, m_popup.GetX() + m_popup.GetWidth() / 2,
            m_popup.GetY() + m_popup.GetHeight() / 2, m_wobbleAngle);
    m_popupCaption.SetPosition(m_popupX, 220, 0, 0);
    placeAt(m_popupCaption, m_popupCaption.GetX() + m_popupCaption.GetWidth() / 2,
            m_popupCaption.GetY() + m_popupCaption.GetHeight() / 2, m_wobbleAngle);
}

void InGameHud::updateCameraAligned()
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->mainCamera : nullptr;
    RwFrame* frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    if (frame != nullptr)
        m_cameraAligned = *RwFrameGetWorldMatrix(frame);
    else
        _rwMatrixSetIdentity(&m_cameraAligned);
    if (MainChar* hero = player())
        if (const RwV3d* position = hero->GetPosition()) m_cameraAligned.pos = *position;
    RwV3dNormalize(&m_cameraAligned.right, &m_cameraAligned.right);
    RwV3dNormalize(&m_cameraAligned.up, &m_cameraAligned.up);
    RwV3dNormalize(&m_cameraAligned.at, &m_cameraAligned.at);
    m_cameraAligned.at.y = 0.0f;
    m_cameraAligned.right.y = 0.0f;
    const RwV3d& a = m_cameraAligned.at;
    const RwV3d& r = m_cameraAligned.right;
    m_cameraAligned.up = {a.y * r.z - a.z * r.y, a.z * r.x - a.x * r.z, a.x * r.y - a.y * r.x};
    RwMatrixMarkChanged(&m_cameraAligned);
    updateRadar();
}

void InGameHud::updateRadar()
{
    MainChar* hero = player();
    // The arrow: the player's facing on the ground, seen from the camera.
    if (hero != nullptr)
        if (RwFrame* facing = hero->GetFacingFrame())
        {
            RwV3d at = RwFrameGetWorldMatrix(facing)->at;
            at.y = 0.0f;
            const RwV3d& right = m_cameraAligned.right;
            const RwV3d& view = m_cameraAligned.at;
            const float x = at.x * right.x + at.y * right.y + at.z * right.z;
            const float z = at.x * view.x + at.y * view.y + at.z * view.z;
            const float length = std::sqrt(x * x + z * z);
            if (length > 0.0f)
            {
                float angle = std::atan2(-x / length, z / length) * 180.0f / kPi;
                if (angle < 0.0f) angle += 360.0f;
                if (angle >= 360.0f) angle -= 360.0f;
                m_arrowAngle = angle;
            }
        }
    m_arrow.SetPosition(533, 374, 21, 21);
    if (m_arrowAngle != 0.0f) m_arrow.SetRotation(m_arrowAngle, 0);

    // The selected mission's target.
    if (m_missionCount >= 1)
    {
        MissionText* missions = HudMissionText();
        m_missionTarget = missions != nullptr ? missions->GetSelectedTarget() : nullptr;
    }
    if (m_missionTarget != nullptr && hero != nullptr && hero->GetPosition() != nullptr)
    {
        RwMatrix frame{};
        _rwMatrixSetIdentity(&frame);
        RwV3d at = m_cameraAligned.at;
        at.y = 0.0f;
        if (RwV3dNormalize(&at, &at) == 0.0f) at = {0.0f, 0.0f, 1.0f};
        frame.at = at;
        frame.up = {0.0f, 1.0f, 0.0f};
        frame.right = {frame.up.y * at.z - frame.up.z * at.y, frame.up.z * at.x - frame.up.x * at.z,
                       frame.up.x * at.y - frame.up.y * at.x};
        frame.pos = *hero->GetPosition();
        frame.pos.y = 0.0f;
        RwMatrixMarkChanged(&frame);
        RwMatrix inverse{};
        RwMatrixInvert(&inverse, &frame);
        RwV3d target = *m_missionTarget;
        target.y = 0.0f;
        RwV3d local{};
        RwV3dTransformPoint(&local, &target, &inverse);
        float dx = -0.06f * local.x, dy = -0.06f * local.z;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length >= 32.0f)
        {
            dx = dx / length * 33.0f;
            dy = dy / length * 33.0f;
        }
        m_blipX = kRadarCentreX + dx;
        m_blipY = kRadarCentreY + dy;
        m_blip.SetCenter(m_blipX, m_blipY);
    }

    m_ringAngle -= rawFrameTime() <= 0.0125f ? 1.0f : 3.0f;
    if (m_ringAngle < 0.0f) m_ringAngle += 360.0f;
    m_radarRing.SetPosition(m_radarRing.GetX(), m_radarRing.GetY(), 82, 82);
    if (m_ringAngle != 0.0f) m_radarRing.SetRotation(m_ringAngle, 0);
}

void InGameHud::updateLetterbox()
{
    if (!m_letterboxRunning) return;
    if (m_letterboxIn)
    {
        m_letterboxTop.ResizeToward(0, m_letterboxSpeed, 640, 60, 0);
        m_letterboxBottom.ResizeToward(0, m_letterboxSpeed, 640, 60, 2);
        return;
    }
    const float step = -m_letterboxSpeed;
    if (!m_letterboxTop.ResizeToward(0, step, 640, 0, 0)) m_letterboxRunning = 0;
    if (!m_letterboxBottom.ResizeToward(0, step, 640, 0, 2)) m_letterboxRunning = 0;
}

void InGameHud::startFlash()
{
    m_flashRunning = 1;
    m_flashTime = 0.0f;
    m_flashScale = 0.0f;
}

void InGameHud::placePowerBar()
{
    const std::int32_t level = m_powerLevel;
    if (level > 20) return;
    UISprite& band = level < 11 ? m_powerBand1 : m_powerBand2;
    const float counted = static_cast<float>(level < 11 ? level : level - 10);
    const float width = 6.6f * counted + 7.0f;
    band.SetPosition(band.GetX(), band.GetY(), width, 26);
    band.SetUV(0, level < 11 ? 76.0f : 102.0f, width, 26, 0, 0, 0, nullptr);
    const float capV = level < 10 ? 50.0f : (level < 20 ? 68.0f : 86.0f);
    m_powerCap.SetUV(73, capV, 0, 0, 0, 0, 0, nullptr);
}

void InGameHud::updatePower()
{
    MainChar* hero = player();
    if (hero == nullptr) return;
    const std::int32_t level = hero->GetPowerLevel();
    if (level == m_powerLevel) return;
    if (!m_flashRunning &&
        ((m_powerLevel < 10 && level >= 10) || (m_powerLevel > 10 && level >= 20)))
        startFlash();
    m_powerLevel = level;
    if (level <= 20)
    {
        placePowerBar();
        if (level == 20 && !m_flashRunning) startFlash();
    }
    if (level == 0) m_flashTime = 0.0f;
}

void InGameHud::updatePulse(float dt)
{
    if (m_pulseTimer == 0.0f)
    {
        if (m_pulseGrowing)
        {
            m_pulseScale += 0.06f;
            if (m_pulseScale >= 1.3f)
            {
                m_pulseScale = 1.3f;
                m_pulseGrowing = 0;
            }
        }
        else
        {
            m_pulseScale -= 0.06f;
            if (m_pulseScale <= 1.0f)
            {
                m_pulseScale = 1.0f;
                m_pulseGrowing = 1;
            }
        }
    }
    m_pulseTimer += dt;
    if (m_pulseTimer > 0.06f) m_pulseTimer = 0.0f;
    if (m_powerLevel >= 10) m_powerIcon2.SetScale(m_pulseScale, m_pulseScale, 0, 0);
    if (m_powerLevel >= 20) m_powerIcon3.SetScale(m_pulseScale, m_pulseScale, 0, 0);
}

void InGameHud::updateFlash(float dt)
{
    if (!m_flashRunning) return;
    if (m_flashTime < 0.5f)
    {
        m_flashTime += dt;
        m_flashScale += 2.0f * dt;
        m_flashAlpha = std::min(255.0f, m_flashAlpha + 510.0f * dt);
    }
    else if (m_flashTime < 1.0f)
    {
        m_flashTime += dt;
        m_flashScale -= 2.0f * dt;
        m_flashAlpha = std::max(0.0f, m_flashAlpha - 510.0f * dt);
    }
    else
    {
        m_flashRunning = 0;
        m_flashTime = m_flashScale = m_flashAlpha = 0.0f;
    }
    UISprite& flash = m_powerLevel >= 20 ? m_flashB : m_flashA;
    flash.SetScale(m_flashScale, m_flashScale, 0, 0);
    flash.SetAlpha(static_cast<std::uint8_t>(m_flashAlpha));
}

std::int16_t InGameHud::Update(float frameTime)
{
    const float dt = frameTime;
    updateApples();
    updatePartner();
    if (MainChar* hero = player())
        m_money.SetValue(static_cast<std::int16_t>(std::clamp<RwInt32>(hero->GetMoney(), 0, 9999)));
    updatePopup();
    updateCameraAligned();
    updateLetterbox();
    updatePower();
    updatePulse(dt);
    if (m_warningCounter != nullptr) m_warningCounter->Update(dt);
    if (m_warningPanel != nullptr) m_warningPanel->Update(dt);
    if (m_radarToggle && HudRadarPressed()) m_radarShown = !m_radarShown;
    if (m_stage == 16 && m_energyBar != nullptr && m_energyBarShown)
    {
        StageEventManager* events = GetStageEventManager();
        if (events == nullptr || events->GetFreezeFlag() == 0) m_energyBar->Update(dt);
    }
    if (m_eventMark != -1)
    {
        m_eventMarkTimer += dt;
        if (m_eventMarkTimer > 1.5f)
        {
            m_eventMark = -1;
            m_eventMarkTimer = 0.0f;
        }
    }
    if (m_code305)
    {
        m_code305Timer += dt;
        if (m_code305Timer >= 1.5f)
        {
            m_code305 = 0;
            m_code305Timer = 0.0f;
        }
    }
    if (m_rankClear != nullptr) m_rankClear->Update(dt);
    updateFlash(dt);

    if (m_bossLife)
    {
        StageWorld* world = GetStageWorld();
        BossObject* boss = world != nullptr ? world->GetBoss() : nullptr;
        m_bossApples = boss != nullptr ? std::clamp<RwInt32>(boss->GetLife(), 0, kBossAppleSlots) : 0;
    }
    return 3;
}

// ---------------------------------------------------------------------------
// Render

std::int32_t InGameHud::IsRadarDrawn() const
{
    return m_stage % 3 != 0 && m_stage != 16 && m_radarShown ? 1 : 0;
}

const UISprite& InGameHud::GetPowerIcon(int icon) const
{
    return icon == 1 ? m_powerIcon1 : (icon == 2 ? m_powerIcon2 : m_powerIcon3);
}

void InGameHud::Render()
{
    if (m_stage == 0) return;
    MainChar* hero = player();
    if (hero != nullptr)
    {
        if (hero->GetKeyCount(233) > 0) m_key[0].Render();
        if (hero->GetKeyCount(235) > 0) m_key[2].Render();
        if (hero->GetKeyCount(234) > 0) m_key[1].Render();
        const int batteries = std::clamp<RwInt32>(hero->GetBatteryCount(), 0, 3);
        for (int i = 0; i < batteries; ++i)
            m_battery[i].Render();
    }
    m_playerFrame.Render();
    m_playerPortrait.Render();
    for (int k = 0; k < m_containers; ++k)
        m_container[k].Render();
    for (int k = 0; k < m_apples; ++k)
        m_apple[k].Render();
    if (m_partnerPresent)
    {
        for (int k = 0; k < m_partnerApples; ++k)
            m_partnerApple[k].Render();
        m_partnerFrame.Render();
        m_partnerPortrait.Render();
    }
    if (isBossStage(m_stage))
    {
        if (m_bossFrame != nullptr) m_bossFrame->Render();
        if (m_bossPortrait != nullptr) m_bossPortrait->Render();
        for (int k = 0; k < m_bossApples; ++k)
            m_bossApple[k].Render();
    }
    m_money.Render();
    m_coin.Render();
    if (IsRadarDrawn())
    {
        const bool settled = m_panelsIn && !m_panelsSliding;
        m_radarBack.Render();
        if (settled) m_radarRing.Render();
        m_radarFrame.Render();
        m_arrow.Render();
        if (m_missionTarget != nullptr && m_panelsIn) m_blip.Render();
    }
    m_popup.Render();
    m_popupCaption.Render();
    if (m_letterboxRunning)
    {
        m_letterboxTop.Render();
        m_letterboxBottom.Render();
    }
    if (m_powerLevel >= 1 && m_powerLevel <= 10) m_powerBand1.Render();
    if (m_powerLevel >= 11) m_powerBand2.Render();
    m_powerCap.Render();
    m_powerFrame.Render();
    if (m_powerLevel < 10)
        m_powerIcon1.Render();
    else if (m_powerLevel >= 20)
    {
        m_powerIcon3.Render();
        if (m_flashRunning) m_flashB.Render();
    }
    else
    {
        m_powerIcon2.Render();
        if (m_flashRunning) m_flashA.Render();
    }
    if (m_warningCounter != nullptr) m_warningCounter->Render();
    if (m_warningPanel != nullptr) m_warningPanel->Render();
    if (m_stage == 16 && m_energyBar != nullptr && m_energyBarShown) m_energyBar->Render();
    if (m_rankClear != nullptr) m_rankClear->Render();
}

// ---------------------------------------------------------------------------
// Operations of the screen table and of the UI manager

std::int32_t InGameHud::SlidePanels(std::uint16_t panels, std::int16_t direction)
{
    const float step = rawFrameTime() > 0.0125f ? 8.0f : 13.0f;
    if (panels == 0 || panels == 2)
    {
        if (direction == 1 && m_panelsIn)
        {
            m_panelsSliding = 1;
            slideTo(m_playerPortrait, -155, step);
            slideTo(m_radarBack, 657, step);
            slideTo(m_radarFrame, 650, step);
            slideTo(m_powerIcon1, -164, step);
            slideTo(m_powerIcon2, -164, step);
            slideTo(m_powerFrame, -113, step);
            slideTo(m_powerBand1, -113, step);
            slideTo(m_powerBand2, -113, step);
            slideTo(m_powerCap, -40, step);
            if (slideTo(m_playerFrame, -161, step))
            {
                m_panelsSliding = 0;
                m_panelsIn = 0;
            }
        }
        else if (direction == 2 && !m_panelsIn)
        {
            m_panelsSliding = 1;
            slideTo(m_playerPortrait, 53, step);
            slideTo(m_radarBack, 504, step);
            slideTo(m_radarFrame, 497, step);
            slideTo(m_powerIcon1, 93, step);
            slideTo(m_powerIcon2, 93, step);
            slideTo(m_powerFrame, 121, step);
            slideTo(m_powerBand1, 121, step);
            slideTo(m_powerBand2, 121, step);
            slideTo(m_powerCap, 188, step);
            if (slideTo(m_playerFrame, 47, step))
            {
                m_panelsSliding = 0;
                m_panelsIn = 1;
            }
        }
    }
    if (m_partnerSliding)
    {
        const bool out = m_partnerIn != 0;
        slideTo(m_partnerPortrait, out ? -146.0f : 49.0f, step);
        if (slideTo(m_partnerFrame, out ? -146.0f : 47.0f, step))
        {
            m_partnerSliding = 0;
            m_partnerIn = out ? 0 : 1;
        }
    }
    return 1;
}

void InGameHud::SetLetterbox(std::int32_t in)
{
    m_letterboxSpeed = in ? 2.0f : -2.0f;
    m_letterboxIn = in ? 1 : 0;
    m_letterboxRunning = 1;
}

void InGameHud::ShowItemPopup(std::int32_t partnerType)
{
    for (const PopupPicture& picture : kPopupPictures)
        if (picture.type == partnerType)
        {
            m_popupRunning = 1;
            m_popupEntering = 1;
            m_popupFinished = 0;
            m_popup.SetUV(picture.u, picture.v, picture.w, picture.h, 256, 512, 0, nullptr);
            return;
        }
}

std::int32_t InGameHud::SetEventMark(std::int32_t value)
{
    m_eventMark = value;
    m_eventMarkTimer = 0.0f;
    const std::int32_t answer = m_code305;
    m_code305 = 0;
    m_code305Timer = 0.0f;
    return answer;
}

std::int32_t InGameHud::SendEventCode(std::int32_t code)
{
    if (code == 305)
    {
        m_code305 = 1;
        m_code305Timer = 0.0f;
    }
    m_eventMark = -1;
    m_eventMarkTimer = 0.0f;
    return -1;
}

void InGameHud::SetWarningFrame(std::int32_t frame)
{
    if (m_warningCounter != nullptr) m_warningCounter->SetValue(frame);
}

void InGameHud::StartWarningFlash()
{
    if (m_warningPanel != nullptr) m_warningPanel->Start();
}

std::int32_t InGameHud::IsWarningActive() const
{
    return m_warningPanel != nullptr ? m_warningPanel->IsActive() : 0;
}

void InGameHud::ShowRankClear(std::int32_t eventNumber)
{
    if (m_rankClear != nullptr) m_rankClear->Start(eventNumber);
}

void InGameHud::SetEnergyBarEvent(std::int32_t eventNumber)
{
    if (m_energyBar != nullptr) m_energyBar->SetEvent(eventNumber);
}

void InGameHud::ResetEnergyBar()
{
    if (m_energyBar != nullptr) m_energyBar->SetRunning(0);
}

void InGameHud::StartPartnerPanel()
{
    m_partnerSliding = 1;
}
