#include "src/frontend/IntroEnmyScreen.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "src/common/frontendservices.h"
#include "src/effects/StageLightSet.h"
#include "src/framework/SceneSwitcher.h"
#include "src/frontend/EnemyIntroViewer.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/OverlayScreenKit.h"
#include "src/ui/UIManager.h"
#include "src/ui/textMsg.h"

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundCancel = 10003;
constexpr int kLastEntry = EnemyGallery::kEntryCount - 1;
constexpr int kLastTopRow = 1;

constexpr EnemyGallery::Entry kEntries[EnemyGallery::kEntryCount] = {
    {1, false},  {2, false},  {10, false}, {6, false},  {3, false},  {510, true},
    {11, false}, {19, false}, {23, false}, {25, false}, {30, false}, {529, true},
};

enum Texture : int
{
    kIntrEnmy,
    kIntrMainBG,
    kIntrMainFrm,
    kEnmyHead,
    kOption,
    kIEmyMask,
};
constexpr const char* kTextureNames[6] = {"IntrEnmy", "IntrMainBG", "IntrMainFrm",
                                          "EnmyHead", "Option",     "IEmyMask"};

// Where a model stands in a preview: 40 units in front of the camera,
// facing it.
RwMatrix previewMatrix(RwCamera* camera)
{
    RwMatrix m{};
    RwFrame* frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    if (frame != nullptr)
        m = *RwFrameGetWorldMatrix(frame);
    else
        _rwMatrixSetIdentity(&m);
    overlay::FaceCamera(&m, 40.0f);
    RwMatrixOrthonormalize(&m, &m);
    return m;
}

// Clears the preview to white and draws into it between begin and end.
template <class Draw> void drawPreview(RwCamera* camera, Draw draw)
{
    if (camera == nullptr) return;
    RwColorRGBA white{255, 255, 255, 255};
    RwCameraClear(camera, &white, rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
    if (RwCameraBeginUpdate(camera) == nullptr) return;
    draw();
    RwCameraEndUpdate(camera);
}
} // namespace

namespace EnemyGallery
{
const std::int32_t kBossIds[kBossCount] = {510, 529, 526, 521, 527, 528};

const Entry& GetEntry(int e)
{
    return kEntries[e >= 0 && e < kEntryCount ? e : 0];
}
} // namespace EnemyGallery

// --- Screen 13: the extras menu -------------------------------------------------

void GalleryMenuScreen::Init()
{
    frontend::UseLanguageFolder();
    m_backgroundTexture = frontend::ReadTexture("IntrMainBG");
    m_frameTexture = frontend::ReadTexture("IntrMainFrm");
    m_background.Init(m_backgroundTexture);
    frontend::InitSprites(m_frameTexture, m_items);
    m_choice = 0;
    m_pulse.Reset();
    Layout();
}

void GalleryMenuScreen::Layout()
{
    const float d = frontend::SpriteDepth();
    m_background.SetRect(0, 0, 640, 480, 0, 0, 512, 512, 512, 512, d);
    for (int i = 0; i < 2; ++i)
        m_items[i].SetRect(220, 180 + 90.0f * i, 200, 60, 0, 64.0f * i, 256, 64, 256, 128, d);
}

void GalleryMenuScreen::Release()
{
    m_background.Release();
    frontend::ReleaseSprites(m_items);
    frontend::DestroyTexture(m_backgroundTexture);
    frontend::DestroyTexture(m_frameTexture);
}

std::int16_t GalleryMenuScreen::Update(float seconds)
{
    const float scale = m_pulse.Step(seconds);
    for (int i = 0; i < 2; ++i)
        m_items[i].SetScale(i == m_choice ? scale : 1.0f, i == m_choice ? scale : 1.0f, 0.0f, 0.0f);
    const std::int32_t before = m_choice;
    if (frontend::MenuUp())
        m_choice = 0;
    else if (frontend::MenuDown())
        m_choice = 1;
    else if (frontend::DecidePressed())
    {
        frontend::PlaySE(kSoundDecide);
        if (m_choice == 0)
        {
            overlay::RequestSubState(12);
            frontend::ShowScreen(14);
        }
    }
    else if (frontend::CancelPressed())
    {
        frontend::PlaySE(kSoundCancel);
        overlay::RequestSubState(kNoState);
        overlay::ShowScreenNow(-1);
    }
    if (m_choice != before)
    {
        frontend::PlaySE(kSoundMove);
        m_pulse.Reset();
        m_items[before].SetScale(1.0f, 1.0f, 0.0f, 0.0f);
    }
    return static_cast<std::int16_t>(EnemyGallery::GalleryMenuScreen);
}

void GalleryMenuScreen::Render()
{
    overlay::DepthOff();
    m_background.Render();
    for (UISprite& s : m_items)
        s.Render();
    overlay::DepthOn();
}

// --- Screen 16: the grid --------------------------------------------------------

void IntroEnmyScreen::Init()
{
    frontend::UseLanguageFolder();
    for (int i = 0; i < 6; ++i)
        m_textures[i] = frontend::ReadTexture(kTextureNames[i]);
    m_backdrop.Init(m_textures[kIntrMainBG]);
    m_background.Init(m_textures[kIntrEnmy]);
    frontend::InitSprites(m_textures[kIntrMainFrm], m_borders);
    overlay::InitGrid(m_cellFrames, m_cursorFrame, m_heads, m_textures[kIntrMainFrm],
                      m_textures[kEnmyHead]);
    m_title.Init(m_textures[kOption]);
    m_preview.Init(nullptr);
    m_mask.Init(m_textures[kIEmyMask]);

    m_pText = new textMsg;
    m_pText->Load("intro\\IntroEmy.txt", 1, 0, frontend::CurrentLanguage() == 1 ? -2 : 0);
    for (std::int32_t m = 1; m <= m_pText->GetMessageCount(); ++m)
        m_pText->Add(static_cast<std::uint32_t>(m), 338, 200 + 32 * (m - 1), 40, 90, 180,
                     m_pText->GetLineCount(static_cast<std::uint32_t>(m)), 0, 0, 0, 0, 0);

    // The pack holds the enemies' models first, then the bosses'.
    m_pViewer = new EnemyIntroViewer;
    m_pViewer->Load();
    for (int b = 0; b < EnemyGallery::kBossCount; ++b)
        m_bosses[b] = CreateDisplayModel(EnemyGallery::kBossIds[b], 0);
    CreatePreviewCamera(&m_pPreviewCamera, &m_pPreviewLight, &m_pPreviewAmbient);

    m_nCursor = 0;
    m_nTopRow = 0;
    m_shown = -1;
    Layout();
    ShowEntry(0);
}

void IntroEnmyScreen::Layout()
{
    const float d = frontend::SpriteDepth();
    m_backdrop.SetRect(0, 0, 640, 480, 0, 0, 512, 512, 512, 512, d);
    m_background.SetRect(108, 73, 422, 324, 0, 0, 420, 256, 512, 512, d);
    overlay::LayoutGridFrame(m_borders[0], m_borders[1], m_cursorFrame, d);
    m_title.SetRect(300, 90, 200, 40, 0, 0, 256, 64, 256, 64, d);
    m_preview.SetRect(150, 78, 120, 120, 0, 0, 256, 256, 256, 256, d);
    m_mask.SetRect(150, 78, 120, 120, 0, 0, 128, 128, 128, 128, d);
    layoutHeads();
}

void IntroEnmyScreen::layoutHeads()
{
    const float d = frontend::SpriteDepth();
    for (int k = 0; k < overlay::kGridCells; ++k)
    {
        // Cells past the last entry show the atlas's last cell, empty.
        const int e = 4 * m_nTopRow + k;
        const int cell = e <= kLastEntry ? e : 15;
        overlay::LayoutGridCell(m_cellFrames[k], m_heads[k], k, 56.0f * (cell % 8),
                                49.0f * (cell / 8), 512, 128, d);
    }
}

DisplayModel* IntroEnmyScreen::bossModel(std::int32_t id) const
{
    for (int b = 0; b < EnemyGallery::kBossCount; ++b)
        if (EnemyGallery::kBossIds[b] == id) return m_bosses[b];
    return nullptr;
}

void IntroEnmyScreen::ShowEntry(int e)
{
    if (e < 0 || e > kLastEntry) return;
    m_shown = e;
    if (m_pViewer != nullptr) m_pViewer->SetActive(0);
    const RwMatrix m = previewMatrix(m_pPreviewCamera);
    const EnemyGallery::Entry& entry = EnemyGallery::GetEntry(e);
    if (entry.boss)
    {
        if (DisplayModel* boss = bossModel(entry.id)) boss->Place(&m);
        return;
    }
    if (m_pViewer == nullptr || m_pViewer->SetKind(entry.id) == 0) return;
    static const RwInt32 trioClips[4] = {0, 0, 0, 0};
    m_pViewer->Place(&m, trioClips);
    m_pViewer->SetActive(1);
}

void IntroEnmyScreen::AnimateShown(float seconds)
{
    if (m_shown < 0) return;
    const EnemyGallery::Entry& entry = EnemyGallery::GetEntry(m_shown);
    if (!entry.boss)
    {
        if (m_pViewer != nullptr) m_pViewer->Animate(seconds);
    }
    else if (DisplayModel* boss = bossModel(entry.id))
        boss->Animate(seconds);
}

void IntroEnmyScreen::RenderShown()
{
    if (m_shown < 0) return;
    const EnemyGallery::Entry& entry = EnemyGallery::GetEntry(m_shown);
    if (!entry.boss)
    {
        if (m_pViewer != nullptr) m_pViewer->Render();
    }
    else if (DisplayModel* boss = bossModel(entry.id))
        boss->Render();
}

void IntroEnmyScreen::Release()
{
    for (UISprite* s : {&m_backdrop, &m_background, &m_cursorFrame, &m_title, &m_preview, &m_mask})
        s->Release();
    frontend::ReleaseSprites(m_borders, m_cellFrames, m_heads);
    for (RwTexture*& t : m_textures)
        frontend::DestroyTexture(t);
    delete m_pText;
    m_pText = nullptr;
    if (m_pViewer != nullptr) m_pViewer->Release();
    delete m_pViewer;
    m_pViewer = nullptr;
    for (DisplayModel*& boss : m_bosses)
    {
        DestroyDisplayModel(boss);
        boss = nullptr;
    }
    DestroyPreviewCamera(m_pPreviewCamera, m_pPreviewLight, m_pPreviewAmbient);
    m_pPreviewCamera = nullptr;
    m_pPreviewLight = m_pPreviewAmbient = nullptr;
    m_shown = -1;
}

std::int16_t IntroEnmyScreen::Update(float seconds)
{
    overlay::PlaceGridCursor(m_cursorFrame, m_nCursor, m_nCursor / 4 == m_nTopRow);
    AnimateShown(seconds);
    drawPreview(m_pPreviewCamera, [this] { RenderShown(); });
    ProcessInput();
    return static_cast<std::int16_t>(EnemyGallery::IntroEnmyScreen);
}

void IntroEnmyScreen::ProcessInput()
{
    const std::int16_t before = m_nCursor;
    if (frontend::MenuDown())
    {
        if (m_nCursor + 4 <= kLastEntry) m_nCursor = static_cast<std::int16_t>(m_nCursor + 4);
        if (m_nCursor >= 4 * m_nTopRow + 8 && m_nTopRow < kLastTopRow)
        {
            ++m_nTopRow;
            layoutHeads();
        }
    }
    else if (frontend::MenuUp())
    {
        if (m_nCursor >= 4) m_nCursor = static_cast<std::int16_t>(m_nCursor - 4);
        if (m_nCursor < 4 * m_nTopRow)
        {
            --m_nTopRow;
            layoutHeads();
        }
    }
    else if (frontend::MenuRight())
    {
        if (m_nCursor % 4 != 3 && m_nCursor < kLastEntry) ++m_nCursor;
    }
    else if (frontend::MenuLeft())
    {
        if (m_nCursor % 4 != 0) --m_nCursor;
    }
    else if (frontend::DecidePressed())
    {
        frontend::PlaySE(kSoundDecide);
        if (auto* page =
                dynamic_cast<ItrEmyInScreen*>(overlay::Screen(EnemyGallery::ItrEmyInScreen)))
            page->ShowEnemy(m_nCursor);
        frontend::ShowScreen(EnemyGallery::ItrEmyInScreen);
    }
    else if (frontend::CancelPressed() || frontend::PausePressed())
    {
        frontend::PlaySE(kSoundCancel);
        frontend::ShowScreen(EnemyGallery::GalleryMenuScreen);
        overlay::RequestSubState(kNoState);
    }
    if (m_nCursor != before)
    {
        frontend::PlaySE(kSoundMove);
        ShowEntry(m_nCursor);
    }
}

void IntroEnmyScreen::Render()
{
    overlay::DepthOff();
    m_backdrop.Render();
    m_background.Render();
    for (UISprite& s : m_borders)
        s.Render();
    overlay::RenderGrid(m_cellFrames, m_cursorFrame, m_heads);
    m_title.Render();
    m_preview.RenderWithRaster(overlay::CameraRaster(m_pPreviewCamera));
    m_mask.Render();
    if (m_pText != nullptr) m_pText->Render();
    overlay::DepthOn();
}

// --- Screen 17: one enemy -------------------------------------------------------

void ItrEmyInScreen::Init()
{
    m_page.Init("ItrEmyIn", "intro\\IntroEmy.txt");
    Layout();
    m_nMessage = -1;
}

void ItrEmyInScreen::Layout()
{
    m_page.Layout();
}

void ItrEmyInScreen::ShowEnemy(int e)
{
    if (e < 0 || e >= EnemyGallery::kEntryCount || m_page.text == nullptr) return;
    m_page.text->Clear();
    m_nMessage = e + 1;
    m_page.text->Add(static_cast<std::uint32_t>(m_nMessage), 309, 100, 40, 90, 180, 10, 0, 0, 0, 0,
                     27);
}

void ItrEmyInScreen::Release()
{
    m_page.Release();
    m_nMessage = -1;
}

std::int16_t ItrEmyInScreen::Update(float seconds)
{
    // The model is the grid's: it goes on turning here.
    auto* grid = dynamic_cast<IntroEnmyScreen*>(overlay::Screen(EnemyGallery::IntroEnmyScreen));
    if (grid != nullptr) grid->AnimateShown(seconds);
    m_page.DrawPreview(
        [grid]
        {
            StageLightSet* lights = GetStageLightSet();
            if (lights != nullptr) lights->SetMode(1);
            if (grid != nullptr) grid->RenderShown();
            if (lights != nullptr) lights->SetMode(0);
        });
    if (frontend::CancelPressed())
    {
        frontend::PlaySE(kSoundCancel);
        frontend::ShowScreen(EnemyGallery::IntroEnmyScreen);
        if (m_page.text != nullptr) m_page.text->Clear();
        m_nMessage = -1;
    }
    return static_cast<std::int16_t>(EnemyGallery::ItrEmyInScreen);
}

void ItrEmyInScreen::Render()
{
    m_page.Render();
}
