/*
 * Lets the player pick clothes and weapons from two icon groups, one large in front and one small
 * behind, beside a live picture of the figure wearing them. m_focus decides which group is in
 * front (1 for the weapons, 0 for the clothes), and with it what the arrows step through, which
 * icon is refreshed and which label is shown. Update moves the groups, draws the figure into the
 * screen's own camera and then handles input; Render puts that camera's picture on the screen, so
 * it depends on an Update before it. Positions in the lists and the numbers given to the figure
 * differ, and the tables below translate between them.
 */
#include "src/frontend/ClothesScreen.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "src/common/frontendservices.h"
#include "src/common/stageservices.h"
#include "src/effects/StageLightSet.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/frontend/OverlayScreenKit.h"
#include "src/ui/UIManager.h"

#include <algorithm>

namespace
{
constexpr std::int32_t kSoundToggle = 11120;
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundCancel = 10003;
constexpr int kTitleRow = 2;
constexpr int kFirstLabelRow = 3;
constexpr float kFrontX = 333.0f, kFrontY = 195.0f;
constexpr float kBackX = 453.0f, kBackY = 135.0f;
constexpr float kBackScale = 0.685f;
constexpr float kPressedScale = 1.15f;

// Cloth number for each list position. The first twelve are shuffled and the rest map to
// themselves; each number from 0 to 21 occurs once, which is what lets ClothPosition search the
// table backwards.
constexpr std::int32_t kClothNumbers[ClothesScreen::kClothCount] = {
    8, 2, 10, 4, 0, 6, 11, 5, 3, 9, 1, 7, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
// Swaps 1 and 2, so applying it twice gives the starting value back. Init uses this to turn a
// weapon number into a position with WeaponNumber.
constexpr std::int32_t kWeaponNumbers[ClothesScreen::kWeaponCount] = {0, 2, 1};

enum Sprite : int
{
    kPanel,
    kTopBar,
    kBottomBar,
    kRightBar,
    kLeftBar,
    kTitle,
    kWeaponFrame,
    kClothFrame,
    kRightArrow,
    kLeftArrow,
    kUpArrow,
    kRightArrowLit,
    kLeftArrowLit,
    kUpArrowLit,
    kPressedRing,
    kClothIcon,
    kWeaponIcon,
    kFigurePicture,
    kFigureBackdrop,
};
// Indexes of the lock sprites B1 to B4.
enum Lock : int
{
    kClothLock,
    kClothShade,
    kWeaponLock,
    kWeaponShade,
};

// The cell of a cloth position: the first twelve below the weapons' row of
// "Clothes", the rest on "Clothes2".
void clothCell(std::int32_t p, float& u, float& v, float& textureHeight)
{
    // Cells are 101 by 102, five to a row, and the first row of "Clothes" is left to the weapons.
    // Position 7 gives u 202 and v 204; position 18 is cell 6 of the second sheet, so u 101 and v
    // 102. Whoever uses the cell must also pick the texture with the same limit of 12.
    if (p < 12)
    {
        u = static_cast<float>(p % 5) * 101.0f;
        v = static_cast<float>(p / 5 + 1) * 102.0f;
        textureHeight = 512.0f;
    }
    else
    {
        u = static_cast<float>((p - 12) % 5) * 101.0f;
        v = static_cast<float>((p - 12) / 5) * 102.0f;
        textureHeight = 256.0f;
    }
}

// Scales a sprite about its present centre.
void scaleAboutCentre(UISprite& s, float scale)
{
    // The centre is taken from the present size, the new corner from the base size times the
    // scale. An icon of 127 by 128 at (333, 195) has its centre at (396.5, 259), and at 1.15 its
    // corner moves to about (323.5, 185.4).
    const float cx = s.GetX() + s.GetWidth() / 2.0f;
    const float cy = s.GetY() + s.GetHeight() / 2.0f;
    s.SetScaleFromBase(scale, scale, 1, cx - s.GetBaseWidth() * scale / 2.0f,
                       cy - s.GetBaseHeight() * scale / 2.0f);
}

// One step of at most (4, 2) towards the target; true when there.
bool slide(UISprite& s, float x, float y)
{
    // The steps are per call, not per second. The way between the front and back places is 120 by
    // 60, so both axes need 30 steps and arrive together.
    const float dx = x - s.GetX(), dy = y - s.GetY();
    return s.MoveToward(x, y, dx >= 0.0f ? 4.0f : -4.0f, dy >= 0.0f ? 2.0f : -2.0f) != 0;
}

// One step of 0.01 towards the scale; true when there.
bool rescale(UISprite& s, float target)
{
    const float step = s.GetScaleX() < target ? 0.01f : -0.01f;
    // ScaleToward reports arrival with 0, the opposite of MoveToward above, hence the different
    // comparison. From 1 to 0.685 takes about 32 steps.
    return s.ScaleToward(target, target, step, step) == 0;
}
} // namespace

std::int32_t ClothesScreen::ClothNumber(std::int32_t position)
{
    return position >= 0 && position < kClothCount ? kClothNumbers[position] : 0;
}

std::int32_t ClothesScreen::ClothPosition(std::int32_t number)
{
    for (int p = 0; p < kClothCount; ++p)
        if (kClothNumbers[p] == number) return p;
    // An unknown number falls back to the first position, so the result is a valid index in every
    // case.
    return 0;
}

std::int32_t ClothesScreen::WeaponNumber(std::int32_t position)
{
    return position >= 0 && position < kWeaponCount ? kWeaponNumbers[position] : 0;
}

bool ClothesScreen::ClothOwned(std::int32_t position)
{
    const ProgressRecord* record = GetProgressRecord();
    return record != nullptr && position >= 0 && position < kClothCount &&
           record->clothesOwned[position] != 0;
}

// Position 1 needs no record and is available from the start; the other two each depend on a flag
// of their own. Init falls back to weapon number 2, which is this same position, when there is no
// record.
bool ClothesScreen::WeaponOwned(std::int32_t position)
{
    if (position == 1) return true;
    const ProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    if (position == 0) return record->clothesScreenFlags[0] != 0;
    if (position == 2) return record->clothesScreenFlags[1] != 0;
    return false;
}

void ClothesScreen::Init()
{
    frontend::UseLanguageFolder();
    m_background = frontend::ReadTexture("ClothBG");
    m_frames = frontend::ReadTexture("ClothFrm");
    m_clothes = frontend::ReadTexture("Clothes");
    m_clothes2 = frontend::ReadTexture("Clothes2");

    const ProgressRecord* record = GetProgressRecord();
    const std::int32_t cloth = record != nullptr ? record->clothesWorn : 0;
    const std::int32_t weapon = record != nullptr ? record->weapon : 2;
    // The positions are settled before the sprites are set up, since the cloth icon's texture and
    // the cells in layoutGroups depend on them.
    m_clothPosition = std::clamp(ClothPosition(cloth), 0, kClothCount - 1);
    m_weaponPosition = std::clamp(WeaponNumber(weapon), 0, kWeaponCount - 1);

    // The title and the figure's picture start without a texture; the picture receives the
    // camera's raster in Render.
    for (int i = 0; i < 19; ++i)
    {
        RwTexture* texture = m_clothes;
        if (i == kPanel || i == kFigureBackdrop) texture = m_background;
        if (i == kTopBar || i == kBottomBar) texture = m_frames;
        if (i == kTitle || i == kFigurePicture) texture = nullptr;
        if (i == kClothIcon) texture = m_clothPosition < 12 ? m_clothes : m_clothes2;
        m_s[i].Init(texture);
    }
    frontend::InitSprites(nullptr, m_labels);
    frontend::InitSprites(m_clothes, m_b);
    Layout();

    // UpdateSelectionIcon refreshes only the icon of the focused group, so the focus is switched
    // to reach both. It has to end at 1, because layoutGroups has put the weapons in front.
    m_focus = 1;
    m_sliding = 0;
    m_scaling = 0;
    UpdateSelectionIcon();
    m_focus = 0;
    UpdateSelectionIcon();
    m_focus = 1;

    // The figure and the camera are fetched once per visit; leaving through ProcessInput clears
    // m_setUp, so the next Init does this again.
    if (!m_setUp)
    {
        StageWorld* stage = GetStageWorld();
        m_figure = stage != nullptr ? stage->GetMenuCharModel() : nullptr;
        m_camera = overlay::CreateRenderCamera(500.0f);
        if (m_figure != nullptr)
        {
            RwMatrix place{};
            _rwMatrixSetIdentity(&place);
            // A half turn about the vertical axis. Right and at are negated together, which keeps
            // the matrix a rotation and not a mirror image.
            place.right = {-1.0f, 0.0f, 0.0f};
            place.up = {0.0f, 1.0f, 0.0f};
            place.at = {0.0f, 0.0f, -1.0f};
            place.pos = {3.0f, -10.0f, 35.0f};
            // The fields were written directly after the matrix had been set to identity, so it
            // has to be marked as changed before it is used.
            RwMatrixMarkChanged(&place);
            m_figure->PlaceByMatrix(&place);
            m_figure->SetState(0);
        }
        m_setUp = 1;
    }
    // Draws the figure into the camera once, with no time passing, so that there is a picture for
    // the first Render. This goes through ProcessInput as well.
    Update(0.0f);
}

void ClothesScreen::Layout()
{
    const float d = frontend::SpriteDepth();
    m_s[kPanel].SetRect(111, 79, 420, 317, 0, 0, 420, 256, 512, 256, d);
    m_s[kTopBar].SetRect(57, 38, 512, 42, 0, 0, 410, 34, 512, 128, d);
    m_s[kBottomBar].SetRect(57, 396, 512, 45, 0, 34, 410, 37, 512, 128, d);
    // The side bars are stored lying down in the texture, so they get their upright size first and
    // a quarter turn after it. The arrows below are done the same way.
    m_s[kRightBar].SetRect(531, 79, 38, 318, 146, 451, 254, 29, 512, 512, d);
    m_s[kRightBar].SetQuarterTurn(1, 38, 318);
    m_s[kLeftBar].SetRect(59, 79, 53, 318, 146, 408, 254, 43, 512, 512, d);
    m_s[kLeftBar].SetQuarterTurn(1, 53, 318);
    overlay::SetRowSprite(m_s[kTitle], kTitleRow);
    m_s[kRightArrow].SetRect(453, 223, 42, 70, 75, 452, 70, 42, 512, 512, d);
    m_s[kRightArrow].SetQuarterTurn(1, 42, 70);
    m_s[kRightArrow].SetAlpha(204);
    m_s[kLeftArrow].SetRect(290, 223, 42, 70, 75, 410, 70, 42, 512, 512, d);
    m_s[kLeftArrow].SetQuarterTurn(1, 42, 70);
    m_s[kLeftArrow].SetAlpha(204);
    m_s[kUpArrow].SetRect(358.5f, 154, 70, 42, 78, 400, 68, 50, 512, 512, d);
    m_s[kUpArrow].SetAlpha(204);
    m_s[kUpArrow].SetScale(0.6f, 0.6f, 0.0f, 0.0f);
    m_s[kRightArrowLit].SetRect(452, 219, 48, 75, 0, 456, 76, 48, 512, 512, d);
    m_s[kRightArrowLit].SetQuarterTurn(1, 48, 75);
    m_s[kLeftArrowLit].SetRect(285, 219, 48, 75, 0, 408, 76, 48, 512, 512, d);
    m_s[kLeftArrowLit].SetQuarterTurn(1, 48, 75);
    m_s[kUpArrowLit].SetRect(371, 163, 75, 44, 0, 407, 76, 48, 512, 512, d);
    m_s[kUpArrowLit].SetScaleFromBase(0.6f, 0.6f, 1, 371, 163);
    m_s[kPressedRing].SetRect(323, 186, 140, 138, 404, 306, 108, 110, 512, 512, d);
    m_s[kFigurePicture].SetRect(123, 145, 193, 241, 0, 0, 193, 241, 256, 256, d);
    // Placed at (0, 0) because it is drawn inside the camera's picture and not on the screen; its
    // size matches kFigurePicture, so it fills the area that is shown.
    m_s[kFigureBackdrop].SetRect(0, 0, 193, 241, 12, 54, 194, 194, 512, 256, d);
    // One label per choice: 0 to 21 for the clothes, 22 to 24 for the weapons. Label 0 takes row 3
    // and label 22 row 25.
    for (int i = 0; i < 25; ++i)
        overlay::SetRowSprite(m_labels[i], kFirstLabelRow + i);
    layoutGroups();
}

// The weapon group in front at full size, the cloth group behind.
void ClothesScreen::layoutGroups()
{
    const float d = frontend::SpriteDepth();
    m_s[kWeaponFrame].SetRect(kFrontX, kFrontY, 127, 128, 202, 306, 101, 102, 512, 512, d);
    m_s[kClothFrame].SetRect(456, 132, 127, 128, 303, 306, 101, 102, 512, 512, d);
    m_s[kClothFrame].SetScaleFromBase(kBackScale, kBackScale, 1, 456, 132);
    float u = 0, v = 0, h = 512;
    clothCell(m_clothPosition, u, v, h);
    // The cloth sprites get the full front size as their base and are then shrunk and moved to the
    // back, so that scaling them to 1 later makes them as large as the weapons.
    m_s[kClothIcon].SetRect(kFrontX, kFrontY, 127, 128, u, v, 101, 102, 512, h, d);
    m_s[kClothIcon].SetScaleFromBase(kBackScale, kBackScale, 1, 460, 132);
    m_s[kWeaponIcon].SetRect(kFrontX, kFrontY, 127, 128,
                             static_cast<float>(m_weaponPosition) * 101.0f, 0, 101, 102, 512, 512,
                             d);
    m_b[kClothLock].SetRect(kFrontX, kFrontY, 127, 128, 404, 416, 101, 96, 512, 512, d);
    m_b[kClothLock].SetScaleFromBase(kBackScale, kBackScale, 1, 460, 132);
    m_b[kClothShade].SetRect(kFrontX, kFrontY, 127, 128, 404, 0, 101, 102, 512, 512, d);
    m_b[kClothShade].SetScaleFromBase(kBackScale, kBackScale, 1, 460, 132);
    m_b[kClothShade].SetAlpha(127);
    m_b[kWeaponLock].SetRect(kFrontX, kFrontY, 127, 128, 404, 416, 101, 96, 512, 512, d);
    m_b[kWeaponShade].SetRect(kFrontX, kFrontY, 127, 128, 404, 0, 101, 102, 512, 512, d);
    m_b[kWeaponShade].SetAlpha(127);
}

void ClothesScreen::UpdateSelectionIcon()
{
    if (m_focus)
    {
        m_s[kWeaponIcon].SetUV(static_cast<float>(m_weaponPosition) * 101.0f, 0, 101, 102, 512, 512,
                               0, m_clothes);
        return;
    }
    float u = 0, v = 0, h = 512;
    clothCell(m_clothPosition, u, v, h);
    // The texture is passed along with the cell because a step from position 11 to 12, or around
    // the ends of the list, changes the sheet.
    m_s[kClothIcon].SetUV(u, v, 101, 102, 512, h, 0, m_clothPosition < 12 ? m_clothes : m_clothes2);
}

// The camera was made by Init and is destroyed here. The figure came from the stage, so only the
// pointer is dropped.
void ClothesScreen::Release()
{
    frontend::ReleaseSprites(m_s, m_labels, m_b);
    frontend::DestroyTexture(m_background);
    frontend::DestroyTexture(m_frames);
    frontend::DestroyTexture(m_clothes);
    frontend::DestroyTexture(m_clothes2);
    overlay::DestroyRenderCamera(m_camera);
    m_figure = nullptr;
}

std::int16_t ClothesScreen::Update(float dt)
{
    UISprite* weapon[] = {&m_s[kWeaponFrame], &m_s[kWeaponIcon], &m_b[kWeaponLock],
                          &m_b[kWeaponShade]};
    UISprite* cloth[] = {&m_s[kClothFrame], &m_s[kClothIcon], &m_b[kClothLock], &m_b[kClothShade]};
    // m_focus has already changed when a slide begins, so front and back name where each group is
    // going, not where it is coming from.
    UISprite** front = m_focus ? weapon : cloth;
    UISprite** back = m_focus ? cloth : weapon;
    if (m_sliding)
    {
        bool there = true;
        for (int i = 0; i < 4; ++i)
        {
            // The call stands to the left of && so that it runs for each sprite; the other way
            // round, one sprite still on its way would stop the rest from moving in that frame.
            there = slide(*back[i], kBackX, kBackY) && there;
            there = slide(*front[i], kFrontX, kFrontY) && there;
        }
        if (there) m_sliding = 0;
    }
    if (m_scaling)
    {
        bool there = true;
        for (int i = 0; i < 4; ++i)
        {
            there = rescale(*front[i], 1.0f) && there;
            there = rescale(*back[i], kBackScale) && there;
        }
        // Sliding and scaling finish on their own, as they can need a different number of steps;
        // ProcessInput waits for both.
        if (there) m_scaling = 0;
    }

    if (m_figure != nullptr) m_figure->Update(dt);
    if (m_camera != nullptr)
    {
        RwColorRGBA colour{255, 180, 200, 0};
        RwCameraClear(m_camera, &colour, rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
        // The camera may only be ended if it was begun, so the drawing and the end call share this
        // test. The backdrop goes first to lie behind the figure.
        if (RwCameraBeginUpdate(m_camera) != nullptr)
        {
            overlay::RenderFlat(m_s[kFigureBackdrop]);
            if (m_figure != nullptr) m_figure->Render();
            RwCameraEndUpdate(m_camera);
        }
        if (StageLightSet* lights = GetStageLightSet()) lights->SetMode(0);
    }
    return ProcessInput();
}

// Grows or restores the focused group for a decide press. The frame is shifted by a fixed 10,
// about half of what 127 gains at 1.15 (19), while the icon is scaled about its own centre. It
// assumes that the group is at the front place, which holds because it is called only while
// nothing slides or scales.
void ClothesScreen::setPressedScale(float scale)
{
    UISprite& frame = m_focus ? m_s[kWeaponFrame] : m_s[kClothFrame];
    UISprite& icon = m_focus ? m_s[kWeaponIcon] : m_s[kClothIcon];
    if (scale == 1.0f)
        frame.SetScaleFromBase(1.0f, 1.0f, 1, kFrontX, kFrontY);
    else
        frame.SetScaleFromBase(scale, scale, 1, kFrontX - 10.0f, kFrontY - 10.0f);
    scaleAboutCentre(icon, scale);
}

std::int16_t ClothesScreen::ProcessInput()
{
    // While the groups move, choices and steps are ignored, but cancel and pause are not. Holding
    // decide also blocks steering, so the enlarged group cannot be swapped away under the press.
    const bool still = !m_sliding && !m_scaling;
    const bool steer = still && !overlay::DecideDown();
    if (steer && (frontend::MenuDown() || frontend::MenuUp()))
    {
        frontend::PlaySE(kSoundToggle);
        m_focus = 1 - m_focus;
        m_sliding = 1;
        m_scaling = 1;
    }
    else if (steer && frontend::MenuRight())
    {
        frontend::PlaySE(kSoundMove);
        if (m_focus)
            m_weaponPosition = (m_weaponPosition + 1) % kWeaponCount;
        else
            m_clothPosition = (m_clothPosition + 1) % kClothCount;
        UpdateSelectionIcon();
    }
    else if (steer && frontend::MenuLeft())
    {
        frontend::PlaySE(kSoundMove);
        if (m_focus)
            m_weaponPosition = (m_weaponPosition + kWeaponCount - 1) % kWeaponCount;
        else
            m_clothPosition = (m_clothPosition + kClothCount - 1) % kClothCount;
        UpdateSelectionIcon();
    }
    else if (still && frontend::DecidePressed())
    {
        // A choice that is not owned can be looked at but not worn; it only gives the cancel
        // sound.
        const bool owned = m_focus ? WeaponOwned(m_weaponPosition) : ClothOwned(m_clothPosition);
        if (!owned)
            frontend::PlaySE(kSoundCancel);
        else
        {
            setPressedScale(kPressedScale);
            frontend::PlaySE(kSoundDecide);
            if (m_figure != nullptr)
            {
                if (m_focus)
                    m_figure->SetWeapon(WeaponNumber(m_weaponPosition));
                else
                    m_figure->SetCloth(ClothNumber(m_clothPosition));
            }
            else if (ProgressRecord* record = GetProgressRecord())
            {
                // Without a figure the record still keeps the choice for the
                // next stage.
                if (m_focus)
                    record->weapon = WeaponNumber(m_weaponPosition);
                else
                    record->clothesWorn = ClothNumber(m_clothPosition);
            }
        }
    }
    else if (still && overlay::DecideReleased())
        setPressedScale(1.0f);
    else if (frontend::CancelPressed() || frontend::PausePressed())
    {
        // Makes the next Init fetch a figure and create a camera again. The -1 returned below
        // takes the place of this screen's own number.
        m_setUp = 0;
        frontend::ShowScreen(-1);
        overlay::RequestSubState(kNoState);
        frontend::PlaySE(kSoundCancel);
        return -1;
    }
    return static_cast<std::int16_t>(FrontEndScreen::ClothesScreen);
}

void ClothesScreen::renderWeaponGroup()
{
    m_s[kWeaponFrame].Render();
    m_s[kWeaponIcon].Render();
    // The shade goes under the lock, so the lock stays at full strength over the darkened icon.
    if (!WeaponOwned(m_weaponPosition))
    {
        m_b[kWeaponShade].Render();
        m_b[kWeaponLock].Render();
    }
}

void ClothesScreen::renderClothGroup()
{
    m_s[kClothFrame].Render();
    m_s[kClothIcon].Render();
    if (!ClothOwned(m_clothPosition))
    {
        m_b[kClothShade].Render();
        m_b[kClothLock].Render();
    }
}

void ClothesScreen::Render()
{
    // Paired with DepthOn at the end, so an early return in between would leave the setting
    // changed for whatever is drawn next.
    overlay::DepthOff();
    for (int i = kPanel; i <= kTitle; ++i)
        m_s[i].Render();
    if (m_focus)
    {
        renderWeaponGroup();
        renderClothGroup();
    }
    else
    {
        renderClothGroup();
        renderWeaponGroup();
    }
    // Uses what the last Update drew into the camera, which is why the sprite has no texture of
    // its own.
    m_s[kFigurePicture].RenderWithRaster(overlay::CameraRaster(m_camera));
    // The arrows and the ring are fixed in place, so they are hidden until the groups have come to
    // rest.
    if (!m_sliding && !m_scaling)
    {
        // In the frame of a decide press the lit arrows are left out, even with a direction held.
        const bool fresh = frontend::DecidePressed();
        if ((overlay::PadWord(kPadRight) != 0 || frontend::StickRight()) && !fresh)
            m_s[kRightArrowLit].Render();
        m_s[kRightArrow].Render();
        if ((overlay::PadWord(kPadLeft) != 0 || frontend::StickLeft()) && !fresh)
            m_s[kLeftArrowLit].Render();
        m_s[kLeftArrow].Render();
        if ((overlay::PadWord(kPadUp) != 0 || frontend::StickUp()) && !fresh)
            m_s[kUpArrowLit].Render();
        m_s[kUpArrow].Render();
        if (overlay::DecideDown()) m_s[kPressedRing].Render();
    }
    m_labels[m_focus ? 22 + m_weaponPosition : m_clothPosition].Render();
    overlay::DepthOn();
}
