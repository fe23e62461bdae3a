/*
 * Draws a full-screen picture with a row of letters and an emblem that pulse. Init loads both
 * textures, resets the beat and lays the sprites out. Render only draws, leaving the camera to its
 * caller, whereas SetAnimFrame moves the beat on and then opens, fills and shows a frame by
 * itself. Both go through drawSprites, and m_letter and m_emblemBig carry the beat from one call
 * to the next.
 */
#include "src/frontend/LoadingScreen.h"

#include "engine/core/rwcamera.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/SubStates.h"
#include "src/framework/framework.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/ui/uidraw.h"

namespace
{
// The part of the loading picture that fills the screen (its rows below 479
// are not shown), as the loading overlay draws it.
constexpr float kPictureBottomV = 0.935546875f;

int selectedCharacter()
{
    // Without flow data, character 1 is used, so a texture name can still be formed.
    const GameFlowData* flow = GetGameFlowData();
    return flow != nullptr ? flow->selectedCharacter : 1;
}
} // namespace

void LoadingScreen::Init()
{
    frontend::UseLanguageFolder();
    m_pictureTexture = frontend::ReadTexture(
        LoadingTextureName(GetDateTheme(), selectedCharacter(), GetLoadingVariant()));
    m_sheet = frontend::ReadTexture(kSheet);
    m_picture.Init(m_pictureTexture);
    frontend::InitSprites(m_sheet, m_letters);
    m_emblem.Init(m_sheet);
    m_letter = 0;
    m_emblemBig = false;
    Layout();
}

void LoadingScreen::Layout()
{
    const float depth = frontend::SpriteDepth();
    // The texture size is given as 1 by 1, so the coordinates are fractions; the bottom edge is
    // 479/512.
    m_picture.SetRect(0, 0, 640, 480, 0, 0, 1, kPictureBottomV, 1, 1, depth);
    // The letters lie side by side in 32-pixel cells, so letter 3 is read from x 96 of the sheet.
    for (int i = 0; i < kLetters; ++i)
        m_letters[i].SetRect(kLetterX + kLetterStep * static_cast<float>(i), kLetterY, kLetterW,
                             kLetterH, 32.0f * static_cast<float>(i), 0, 32, 32, kSheetW, kSheetH,
                             depth);
    m_emblem.SetRect(kEmblemX, kEmblemY, kEmblemSize, kEmblemSize, kSheetW - 64, 0, 64, 64, kSheetW,
                     kSheetH, depth);
}

void LoadingScreen::Release()
{
    m_picture.Release();
    frontend::ReleaseSprites(m_letters);
    m_emblem.Release();
    frontend::DestroyTexture(m_pictureTexture);
    frontend::DestroyTexture(m_sheet);
}

void LoadingScreen::drawSprites()
{
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_picture.Render();
    for (UISprite& letter : m_letters)
        letter.Render();
    m_emblem.Render();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

void LoadingScreen::Render()
{
    drawSprites();
}

void LoadingScreen::SetAnimFrame(std::uint16_t frame)
{
    (void)frame; // every tick moves the beat on by one letter
    // Putting every letter back to rest first shrinks the one enlarged by the previous tick.
    for (int i = 0; i < kLetters; ++i)
        m_letters[i].SetPosition(kLetterX + kLetterStep * static_cast<float>(i), kLetterY, kLetterW,
                                 kLetterH);
    m_letters[m_letter].SetPosition(
        kLetterX + kLetterStep * static_cast<float>(m_letter) - kBigLetterShift,
        kLetterY - kBigLetterShift, kLetterW * kBigLetter, kLetterH * kBigLetter);
    m_emblemBig = !m_emblemBig;
    const float size = kEmblemSize * (m_emblemBig ? kEmblemBeat : 1.0f);
    // Half the size is taken off a fixed centre, so the emblem grows evenly on all sides.
    const float centre = kEmblemSize / 2;
    m_emblem.SetPosition(kEmblemX + centre - size / 2, kEmblemY + centre - size / 2, size, size);

    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    // Without a camera, or when the update cannot begin, nothing is shown, yet the beat still
    // advances.
    if (camera != nullptr && RwCameraBeginUpdate(camera) != nullptr)
    {
        drawSprites();
        RwCameraEndUpdate(camera);
        HWND window = framework->GetWindow();
        RwCameraShowRaster(camera, &window, 1);
    }
    // Wrapping keeps the index inside m_letters.
    m_letter = (m_letter + 1) % kLetters;
}
