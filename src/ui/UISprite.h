// The textured 2D quad every screen is drawn from: a rectangle in a fixed
// 640x480 space, a rectangle of its texture in texels, four ready-made
// screen-space vertices (a triangle strip) and the texture. Every placement
// rewrites the four vertices at once, so drawing is five render states and
// one draw.
//
// Vertex order in the normal layout: 0 top-left, 1 bottom-left, 2 top-right,
// 3 bottom-right. Quarter turn -1: 0 top-right, 1 top-left, 2 bottom-right,
// 3 bottom-left; quarter turn 1: 0 bottom-left, 1 bottom-right, 2 top-left,
// 3 top-right (texture coordinates stay with the vertex numbers).
#pragma once

#include "engine/d3d8/rwd3d8im2d.h"

#include <cstdint>
#include <vector>

struct RwMatrix;
struct RwRaster;
struct RwTexture;
struct RwV3d;

// The scale animation a sprite can carry (no screen attaches one).
struct UISpriteAnimation
{
    std::int16_t stop = 0;
    float rateX = 0.0f;
    float rateY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float baseWidth = 0.0f;
    float baseHeight = 0.0f;
    std::int32_t loop = 0;
    struct Key
    {
        float scaleX;
        float scaleY;
        float time;
    };
    std::vector<Key> keys;
    std::size_t index = 0;
};

// The pulse of a chosen sprite's scale: up by a step at a time to the top,
// down to 1.0, and again. The decide icon's steps by 0.01 a frame to 1.4.
struct DecidePulse
{
    float scale = 1.0f;
    std::int32_t growing = 1;
    void Step(float by = 0.01f, float top = 1.4f);
};

class UISprite
{
public:
    UISprite() = default;
    ~UISprite() = default;

    void Init(RwTexture* texture);
    void Release();
    void SetTextureByName(const char* name);

    void SetRect(float x, float y, float width, float height, float u, float v, float texelWidth,
                 float texelHeight, float textureWidth, float textureHeight, float rhw);
    void SetPosition(float x, float y, float width, float height);
    void SetCenter(float cx, float cy);
    void SetSize(float width, float height, int alsoBase);
    void SetScale(float sx, float sy, float baseWidth, float baseHeight);
    void SetScaleFromBase(float sx, float sy, int move, float x, float y);
    void MoveBy(float dx, float dy);
    void SetQuarterTurn(std::int16_t turn, float width, float height);
    int MoveToward(float targetX, float targetY, float stepX, float stepY);
    int ScaleToward(float targetX, float targetY, float stepX, float stepY);
    int ResizeToward(float stepW, float stepH, float targetW, float targetH, int mode);
    void SetWidthAroundCenter(float d);
    void PlaceByMatrix(const RwMatrix* matrix);
    void SetRotation(float angle, int relative);

    void SetUV(float u, float v, float texelWidth, float texelHeight, float textureWidth,
               float textureHeight, float spare, RwTexture* texture);
    void SetUVFlip(int mode, float u, float v, float texelWidth, float texelHeight,
                   float textureWidth, float textureHeight, float spare);
    void SetAlpha(std::uint8_t alpha);
    std::uint8_t GetAlpha() const;
    // Tints the picture's colours (255 keeps them) and sets its alpha.
    void SetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    void GetCenter(RwV3d* out) const;

    void Render();
    void RenderWithRaster(RwRaster* raster);

    // Operations no screen calls.
    void RotateAboutCorner(float angle);
    void SetColorAndUV(std::uint32_t argb, float u, float v, float texelWidth, float texelHeight);
    void MoveVertical(float dy);
    void LayQuarterTurn(float width, float height);
    // Digit cell of one of the two fixed 20 x 21 grids (0: v 398 from u 217 in
    // steps of 25; 1: v 425 from u 280 in steps of 20); other digits ignored.
    void SetDigitCell(int digit, int grid);
    // Moves the texture rectangle, wrapping around the texture.
    void ScrollUV(float du, float dv);
    // One step toward x 320: 48 pixels across, 33.6 down; 1 once there.
    int FlyToCenterX();
    int FlyToCenterY();
    float GetBaseWidth() const { return m_baseWidth; }
    float GetBaseHeight() const { return m_baseHeight; }
    void SetRawWidth(float width) { m_width = width; }
    void SetRawHeight(float height) { m_height = height; }
    float ScreenScaleX(float x) const { return x * 1.0f; }
    float ScreenScaleY(float y) const { return y * 1.0f; }

    void SetAnimation(std::int16_t stop, std::int32_t loop);
    void SetAnimationKeys(const float* xScales, const float* yScales, const float* times,
                          int count);
    void UpdateAnimation(float dt);

    const RwIm2DVertex* GetVertices() const { return m_vertices; }
    RwTexture* GetTexture() const { return m_texture; }
    int IsOwned() const { return m_owned; }
    float GetAngle() const { return m_angle; }
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    std::int16_t GetQuarterTurn() const { return m_quarterTurn; }

private:
    void layout(int turn);
    void normalUV();

    float m_originX = 0.0f, m_originY = 0.0f;
    float m_baseWidth = 0.0f, m_baseHeight = 0.0f;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    float m_x = 0.0f, m_y = 0.0f;
    float m_width = 0.0f, m_height = 0.0f;
    float m_centerX = 0.0f, m_centerY = 0.0f;
    float m_angle = 0.0f;
    std::int16_t m_quarterTurn = 0;
    float m_u = 0.0f, m_v = 0.0f, m_texelWidth = 0.0f, m_texelHeight = 0.0f;
    float m_textureWidth = 1.0f, m_textureHeight = 1.0f;
    UISpriteAnimation* m_animation = nullptr;
    RwIm2DVertex m_vertices[4] = {};
    RwTexture* m_texture = nullptr;
    std::int32_t m_owned = 0;
};

// A yes/no question's two answers: the chosen one in its picture's own
// colours, the other dimmed, so that the choice shows at every moment, also
// while the chosen one's pulse passes through the labels' own size. The
// alpha each already has is kept.
void ShadeAnswers(UISprite& yes, UISprite& no, std::int32_t yesChosen);
