// What the screens over the home stage share: the screen manager's calls the
// front-end host does not carry (an immediate switch, the held and released
// decide word, the forced decide state), the buy dialog's pulsing choice, and
// the render targets their 3D pictures are drawn into.
//
// Start-up installs the host that sits on the real UI manager; tests install
// doubles. Without a host decide is never held and requests go nowhere.
#pragma once

#include "src/frontend/MenuKit.h"
#include "src/ui/UISprite.h"

#include <cstdint>
#include <functional>

class UIScreen;
class textMsg;
struct RwCamera;
struct RwLight;
struct RwMatrix;
struct RwRaster;
struct RwTexture;

class OverlayHost
{
public:
    virtual ~OverlayHost() = default;
    // The decide word is down this frame (held, whether new or not).
    virtual bool IsDecideDown() = 0;
    // The decide word was let go this frame.
    virtual bool IsDecideReleased() = 0;
    // Sets the UI's decide word (3: already held, so no stale press counts).
    virtual void ForceDecideState(std::int16_t state) = 0;
    // Makes id the open screen at once (-1 closes).
    virtual void ShowScreenNow(std::int32_t id) = 0;
    // The screen in the manager's slot id (null when empty).
    virtual UIScreen* GetScreen(std::int32_t id) = 0;
};

OverlayHost* GetOverlayHost();
void SetOverlayHost(OverlayHost* host);
// The host on the real UI manager (for start-up).
OverlayHost* ManagerOverlayHost();

namespace overlay
{
bool DecideDown();
bool DecideReleased();
void ForceDecideState(std::int16_t state);
void ShowScreenNow(std::int32_t id);
UIScreen* Screen(std::int32_t id);
// Asks the scene switcher for the overlay sub-state id (1 ends the overlay).
void RequestSubState(std::int32_t id);
// Word w of this frame's pad record (0 without one).
std::int32_t PadWord(int w);
// The money of the live progress record (0 without one).
std::int32_t Money();
using frontend::SetRowSprite;
// Draws a sprite with depth test and writing off, then on again.
void RenderFlat(UISprite& sprite);
void DepthOff();
void DepthOn();

// The buy dialog of the screens that sell things: its box and the two
// labels, laid out from their rows 20 pixels lower, and the pulse the
// highlighted label takes.
struct BuyDialog
{
    UISprite box;
    UISprite yes;
    UISprite no;
    frontend::MenuPulse pulse;
    std::int32_t open = 0;
    std::int32_t choice = 0; // 1 yes, 0 no

    void Init();
    void Layout();
    void Release();
    // The pulse step of a frame; while open the highlighted label takes it.
    void Pulse(float seconds);
    void Render();
    // Closes with No chosen; the Yes label back to its size.
    void Close();
    // Moves the highlight (1 when it moved).
    bool ChooseYes();
    bool ChooseNo();
    UISprite& Label(std::int32_t which) { return which == 1 ? yes : no; }
};

// The page of one turning model: a background, the preview picture (the
// preview camera's raster), the backdrop drawn inside the camera, the sheet
// they share, a message file in the small font, and the preview camera with
// its two lights. Init reads and makes them; the screen that owns the page
// places them through its own Layout, so that a screen laid out again (its
// Layout slot) is placed the same way as at its start.
struct PreviewPage
{
    UISprite background;
    UISprite preview;
    UISprite backdrop;
    RwTexture* texture = nullptr;
    textMsg* text = nullptr;
    RwCamera* camera = nullptr;
    RwLight* light = nullptr;
    RwLight* ambient = nullptr;

    void Init(const char* sheet, const char* textFile);
    void Layout();
    void Release();
    // Clears the camera to white; when its update begins, draws the
    // backdrop flat, then the model through draw.
    void DrawPreview(const std::function<void()>& draw);
    // Depth off: the background, the preview picture, the text; depth on.
    void Render();
};

// The galleries' grid of heads: four columns by two rows of framed heads
// (cell k in column k % 4, row k / 4) between a top and a bottom border, and
// the cursor's frame around one cell.
constexpr int kGridCells = 8;
void InitGrid(UISprite (&cellFrames)[kGridCells], UISprite& cursorFrame,
              UISprite (&heads)[kGridCells], RwTexture* frames, RwTexture* headSheet);
// The two borders, and the cursor's frame on the first cell.
void LayoutGridFrame(UISprite& top, UISprite& bottom, UISprite& cursorFrame, float depth);
// Cell k's frame, and its head cut at (u, v) from a sheet of the size given.
void LayoutGridCell(UISprite& cellFrame, UISprite& head, int k, float u, float v,
                    float sheetWidth, float sheetHeight, float depth);
// The cursor's frame on the column of entry, in the upper or the lower row.
void PlaceGridCursor(UISprite& cursorFrame, int entry, bool upperRow);
// The cell frames, the cursor's frame over them, then the heads.
void RenderGrid(UISprite (&cellFrames)[kGridCells], UISprite& cursorFrame,
                UISprite (&heads)[kGridCells]);

// A camera drawing into its own 256 x 256 colour raster with a depth raster
// (a texture of the 2D screens), in the world given; null when any part
// cannot be made.
RwCamera* CreateRenderCamera(float farClip);
void DestroyRenderCamera(RwCamera*& camera);
// The camera's colour raster (null without a camera).
RwRaster* CameraRaster(RwCamera* camera);

// Turns m half a turn about its own up axis and moves it distance units
// along its new at axis: a model placed there stands in front of the camera
// whose matrix m was, facing it.
void FaceCamera(RwMatrix* m, float distance);
} // namespace overlay
