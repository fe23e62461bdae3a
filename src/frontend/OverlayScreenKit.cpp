/*
 * Holds what the overlay screens share: input and screen requests that go through one replaceable
 * host, a grid of heads, a page showing a model, a yes/no dialog, and cameras that draw into a
 * texture. The request functions do nothing, or answer false, 0 or null, when the host, pad,
 * record or switcher they ask is absent. For the model page, DrawPreview fills the camera's raster
 * and Render then draws that raster as a sprite. Both switch depth testing off around their flat
 * sprites and on again afterwards.
 */
#include "src/frontend/OverlayScreenKit.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpties.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/framework.h"
#include "src/frontend/FrontEndHost.h"
#include "src/ui/textMsg.h"
#include "src/ui/UIManager.h"
#include "src/ui/uidraw.h"

namespace
{
// Borrowed, not owned: the host must outlive its use here. It is null until SetOverlayHost is
// called, and passing null detaches it again.
OverlayHost* g_overlayHost = nullptr;

// The host on the real UI manager; every answer is "nothing" while there is
// no manager.
class ManagerOverlay : public OverlayHost
{
public:
    bool IsDecideDown() override { return ui() != nullptr && ui()->IsDecideDown(); }
    bool IsDecideReleased() override { return ui() != nullptr && ui()->IsDecideState2(); }
    void ForceDecideState(std::int16_t state) override
    {
        if (ui() != nullptr) ui()->ForceDecideState(state);
    }
    void ShowScreenNow(std::int32_t id) override
    {
        if (ui() != nullptr) ui()->ShowScreen(static_cast<std::int16_t>(id), -1, -1, 1);
    }
    UIScreen* GetScreen(std::int32_t id) override
    {
        // A negative id is stopped before the cast, which would turn -1 into 65535.
        return ui() != nullptr && id >= 0 ? ui()->GetScreen(static_cast<std::uint16_t>(id))
                                          : nullptr;
    }

private:
    static UIManager* ui() { return GetUIManager(); }
};

ManagerOverlay g_managerOverlay;

constexpr int kDialogBoxRow = 0;
constexpr int kDialogYesRow = 288;
constexpr int kDialogNoRow = 289;
} // namespace

OverlayHost* GetOverlayHost()
{
    return g_overlayHost;
}

void SetOverlayHost(OverlayHost* host)
{
    g_overlayHost = host;
}

OverlayHost* ManagerOverlayHost()
{
    return &g_managerOverlay;
}

namespace overlay
{
bool DecideDown()
{
    return g_overlayHost != nullptr && g_overlayHost->IsDecideDown();
}

bool DecideReleased()
{
    return g_overlayHost != nullptr && g_overlayHost->IsDecideReleased();
}

void ForceDecideState(std::int16_t state)
{
    if (g_overlayHost != nullptr) g_overlayHost->ForceDecideState(state);
}

void ShowScreenNow(std::int32_t id)
{
    if (g_overlayHost != nullptr) g_overlayHost->ShowScreenNow(id);
}

UIScreen* Screen(std::int32_t id)
{
    return g_overlayHost != nullptr ? g_overlayHost->GetScreen(id) : nullptr;
}

void RequestSubState(std::int32_t id)
{
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestSubState(id);
}

std::int32_t PadWord(int w)
{
    FrontEndHost* host = GetFrontEndHost();
    PadRecord* pad = host != nullptr ? host->GetPadRecord() : nullptr;
    return pad != nullptr && w >= 0 && w < kPadWordCount ? pad->words[w] : 0;
}

std::int32_t Money()
{
    const ProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->money : 0;
}

void DepthOff()
{
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
}

void DepthOn()
{
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

// Depth is left on afterwards whatever it was before, so a caller in the middle of a flat pass has
// to call DepthOff again.
void RenderFlat(UISprite& sprite)
{
    DepthOff();
    sprite.Render();
    DepthOn();
}

// --- The grid of heads ------------------------------------------------------------

namespace
{
// Four columns and two rows. The cursor frame starts 8 pixels left of its cell and 10 above it
// (147 against 155, 202 against 212) and is larger than the cell, so it surrounds it.
constexpr float kCellX[4] = {155, 240, 328, 413};
constexpr float kCellY[2] = {212, 292};
constexpr float kHeadX[4] = {162, 247, 336, 420};
constexpr float kHeadY[2] = {213, 293};
constexpr float kCursorX[4] = {147, 232, 320, 405};
constexpr float kCursorY[2] = {202, 282};
} // namespace

void InitGrid(UISprite (&cellFrames)[kGridCells], UISprite& cursorFrame,
              UISprite (&heads)[kGridCells], RwTexture* frames, RwTexture* headSheet)
{
    frontend::InitSprites(frames, cellFrames);
    cursorFrame.Init(frames);
    frontend::InitSprites(headSheet, heads);
}

void LayoutGridFrame(UISprite& top, UISprite& bottom, UISprite& cursorFrame, float depth)
{
    top.SetRect(53, 38, 515, 36, 0, 0, 410, 28, 512, 512, depth);
    bottom.SetRect(55, 396, 512, 44, 0, 28, 410, 36, 512, 512, depth);
    cursorFrame.SetRect(kCursorX[0], kCursorY[0], 94, 93, 404, 349, 72, 75, 512, 512, depth);
}

void LayoutGridCell(UISprite& cellFrame, UISprite& head, int k, float u, float v, float sheetWidth,
                    float sheetHeight, float depth)
{
    // k must be 0 to 7, counted along the upper row first: k = 6 gives column 2 and row 1, so the
    // cell stands at (328, 292).
    const int column = k % 4, row = k / 4;
    cellFrame.SetRect(kCellX[column], kCellY[row], 76, 72, 441, 58, 60, 58, 512, 512, depth);
    head.SetRect(kHeadX[column], kHeadY[row], 70, 61, u, v, 56, 49, sheetWidth, sheetHeight, depth);
}

// Takes the column from entry but the row from the caller, so entry may count past the cells of
// the grid: entry 9 with upperRow false gives column 1 and the corner (232, 282). It must not be
// negative.
void PlaceGridCursor(UISprite& cursorFrame, int entry, bool upperRow)
{
    cursorFrame.SetPosition(kCursorX[entry % 4], kCursorY[upperRow ? 0 : 1], 0, 0);
}

void RenderGrid(UISprite (&cellFrames)[kGridCells], UISprite& cursorFrame,
                UISprite (&heads)[kGridCells])
{
    for (UISprite& s : cellFrames)
        s.Render();
    cursorFrame.Render();
    for (UISprite& s : heads)
        s.Render();
}

// --- The page of one model -------------------------------------------------------

void PreviewPage::Init(const char* sheet, const char* textFile)
{
    frontend::UseLanguageFolder();
    texture = frontend::ReadTexture(sheet);
    background.Init(texture);
    preview.Init(nullptr);
    backdrop.Init(texture);
    text = new textMsg;
    text->Load(textFile, 1, 0, frontend::CurrentLanguage() == 1 ? -2 : 0);
    CreatePreviewCamera(&camera, &light, &ambient);
}

void PreviewPage::Layout()
{
    const float d = frontend::SpriteDepth();
    background.SetRect(56, 37, 512, 404, 0, 0, 512, 256, 512, 256, d);
    preview.SetRect(106, 112, 190, 254, 34, 21, 189, 231, 256, 256, d);
    // Placed inside the camera's picture, not on the screen, because DrawPreview renders it there;
    // the preview sprite then shows the part of that picture from (34, 21).
    backdrop.SetRect(33, 1, 190, 254, 51, 48, 190, 161, 512, 256, d);
}

void PreviewPage::Release()
{
    background.Release();
    preview.Release();
    backdrop.Release();
    frontend::DestroyTexture(texture);
    delete text;
    text = nullptr;
    DestroyPreviewCamera(camera, light, ambient);
    camera = nullptr;
    light = ambient = nullptr;
}

// The callback runs between the begin and the end of the camera's update, and is not called when
// the camera is missing or the update does not begin. It must hold a function, as calling an empty
// one throws.
void PreviewPage::DrawPreview(const std::function<void()>& draw)
{
    if (camera == nullptr) return;
    RwColorRGBA white{255, 255, 255, 255};
    RwCameraClear(camera, &white, rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
    if (RwCameraBeginUpdate(camera) == nullptr) return;
    // Drawn with depth writes off, so the backdrop leaves the cleared depth buffer untouched and
    // cannot hide the model drawn after it.
    RenderFlat(backdrop);
    draw();
    RwCameraEndUpdate(camera);
}

void PreviewPage::Render()
{
    DepthOff();
    background.Render();
    preview.RenderWithRaster(CameraRaster(camera));
    if (text != nullptr) text->Render();
    DepthOn();
}

// --- The buy dialog ------------------------------------------------------------

void BuyDialog::Init()
{
    box.Init(nullptr);
    yes.Init(nullptr);
    no.Init(nullptr);
    pulse.Reset();
    open = 0;
    // Choice 0 is no and 1 is yes, so the dialog starts on no.
    choice = 0;
}

void BuyDialog::Layout()
{
    const struct
    {
        UISprite* sprite;
        int row;
    } rows[] = {{&box, kDialogBoxRow}, {&yes, kDialogYesRow}, {&no, kDialogNoRow}};
    for (const auto& r : rows)
    {
        SetRowSprite(*r.sprite, r.row);
        // Lowered with its centre, about which the chosen answer's pulse
        // scales it (moved by its corner alone it would pulse 20 pixels higher).
        r.sprite->SetPosition(r.sprite->GetX(), r.sprite->GetY() + 20.0f, 0.0f, 0.0f);
    }
}

void BuyDialog::Release()
{
    box.Release();
    yes.Release();
    no.Release();
}

void BuyDialog::Pulse(float seconds)
{
    const float scale = pulse.Step(seconds);
    if (open) Label(choice).SetScale(scale, scale, 0.0f, 0.0f);
}

void BuyDialog::Render()
{
    if (!open) return;
    ShadeAnswers(yes, no, choice);
    box.Render();
    yes.Render();
    no.Render();
}

// Just yes is put back to full size: the choice returns to no, whose scale Pulse sets again once
// the dialog is open.
void BuyDialog::Close()
{
    open = 0;
    choice = 0;
    yes.SetScale(1.0f, 1.0f, 0.0f, 0.0f);
}

// Answers true just when the choice changes, so a caller can tell a move from a repeated press.
// The no label goes back to full size because Pulse scales the chosen answer alone.
bool BuyDialog::ChooseYes()
{
    if (!open || choice != 0) return false;
    choice = 1;
    no.SetScale(1.0f, 1.0f, 0.0f, 0.0f);
    return true;
}

bool BuyDialog::ChooseNo()
{
    if (!open || choice != 1) return false;
    choice = 0;
    yes.SetScale(1.0f, 1.0f, 0.0f, 0.0f);
    return true;
}

// --- Render targets ------------------------------------------------------------

RwCamera* CreateRenderCamera(float farClip)
{
    if (RwEngineGetState() != rwENGINESTATUSSTARTED) return nullptr;
    RwCamera* camera = RwCameraCreate();
    if (camera == nullptr) return nullptr;
    RwFrame* frame = RwFrameCreate();
    RwRaster* colour = RwRasterCreate(256, 256, 32, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT8888);
    RwRaster* depth = RwRasterCreate(256, 256, 0, rwRASTERTYPEZBUFFER);
    RwCameraSetFrame(camera, frame);
    RwCameraSetRaster(camera, colour);
    RwCameraSetZRaster(camera, depth);
    // The parts are attached before this test, so DestroyRenderCamera can find those that were
    // created and free them through the camera.
    if (frame == nullptr || colour == nullptr || depth == nullptr)
    {
        DestroyRenderCamera(camera);
        return nullptr;
    }
    // Half the view's width and height at unit distance, so at a distance of 10 the camera sees a
    // field 10 wide and 10 high.
    const RwV2d view{0.5f, 0.5f};
    RwCameraSetViewWindow(camera, &view);
    RwCameraSetFarClip(camera, farClip);
    RwCameraSetNearClip(camera, 1.0f);
    StageWorld* stage = GetStageWorld();
    RwWorld* world = stage != nullptr ? stage->GetRenderWorld() : nullptr;
    if (world == nullptr)
        if (Framework* framework = GetFramework()) world = framework->world;
    if (world != nullptr) RwWorldAddCamera(world, camera);
    return camera;
}

// Destroying a camera frees neither its rasters nor its frame, so they are fetched, detached and
// destroyed first. The pointer is the caller's own and is cleared at the end, which makes a second
// call return at once.
void DestroyRenderCamera(RwCamera*& camera)
{
    if (camera == nullptr) return;
    if (RwWorld* world = RwCameraGetWorld(camera)) RwWorldRemoveCamera(world, camera);
    RwRaster* colour = RwCameraGetRaster(camera);
    RwRaster* depth = RwCameraGetZRaster(camera);
    RwCameraSetRaster(camera, nullptr);
    RwCameraSetZRaster(camera, nullptr);
    if (colour != nullptr) RwRasterDestroy(colour);
    if (depth != nullptr) RwRasterDestroy(depth);
    RwFrame* frame = RwCameraGetFrame(camera);
    RwCameraSetFrame(camera, nullptr);
    if (frame != nullptr) RwFrameDestroy(frame);
    RwCameraDestroy(camera);
    camera = nullptr;
}

RwRaster* CameraRaster(RwCamera* camera)
{
    return camera != nullptr ? RwCameraGetRaster(camera) : nullptr;
}

// Turns the matrix half round its own y axis, then moves it back along the new at. From the origin
// with at (0, 0, 1) and distance 5, at becomes (0, 0, -1) and the position (0, 0, 5), facing the
// point it started from.
void FaceCamera(RwMatrix* m, float distance)
{
    const RwV3d up{0.0f, 1.0f, 0.0f};
    RwMatrixRotate(m, &up, 180.0f, rwCOMBINEPRECONCAT);
    m->pos.x -= distance * m->at.x;
    m->pos.y -= distance * m->at.y;
    m->pos.z -= distance * m->at.z;
    // The position was written directly, so RenderWare has to be told that the matrix changed.
    RwMatrixMarkChanged(m);
}
} // namespace overlay
