#include "src/ui/UISprite.h"

#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/uidraw.h"

#include <cmath>

namespace
{
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// Moves one coordinate a step toward its target as MoveToward does.
float stepToward(float current, float target, float step)
{
    const float remaining = target - current;
    if (step >= 0.0f)
    {
        if (remaining < step) return target;
        if (remaining == 0.0f) return current;
        return current + step;
    }
    if (remaining > step) return target;
    if (remaining == 0.0f) return current;
    return current + step;
}

float scaleStep(float scale, float target, float step)
{
    if (target >= 1.0f)
    {
        if (scale + step > target) return target;
    }
    else if (scale + step < target)
        return target;
    if (scale == target) return scale;
    return scale + step;
}

float sizeStep(float size, float target, float step)
{
    const float remaining = target - size;
    const float magnitude = std::fabs(step);
    if (std::fabs(remaining) <= magnitude) return target;
    return remaining > 0.0f ? size + magnitude : size - magnitude;
}
} // namespace

void DecidePulse::Step(float by, float top)
{
    if (growing != 0)
    {
        scale += by;
        if (scale >= top) growing = 0;
    }
    else
    {
        scale -= by;
        if (scale <= 1.0f) growing = 1;
    }
}

void UISprite::Init(RwTexture* texture)
{
    m_originX = m_originY = 0.0f;
    m_baseWidth = m_baseHeight = 0.0f;
    m_x = m_y = 0.0f;
    m_width = m_height = 0.0f;
    m_centerX = m_centerY = 0.0f;
    m_angle = 0.0f;
    m_quarterTurn = 0;
    m_texture = texture;
    m_owned = 0;
    m_animation = nullptr;
}

void UISprite::Release()
{
    delete m_animation;
    m_animation = nullptr;
    if (m_owned && m_texture != nullptr)
    {
        RwTextureDestroy(m_texture);
        m_texture = nullptr;
    }
}

void UISprite::SetTextureByName(const char* name)
{
    if (m_owned && m_texture != nullptr) RwTextureDestroy(m_texture);
    RwImageSetSearchPath(GetUIFolder());
    m_texture = name != nullptr ? RwTextureRead(name, nullptr) : nullptr;
    m_owned = 1;
}

void UISprite::layout(int turn)
{
    const float l = m_x, t = m_y, r = m_x + m_width, b = m_y + m_height;
    float xs[4], ys[4];
    if (turn == -1)
    {
        const float px[4] = {r, l, r, l}, py[4] = {t, t, b, b};
        for (int i = 0; i < 4; ++i)
            xs[i] = px[i], ys[i] = py[i];
    }
    else if (turn == 1)
    {
        const float px[4] = {l, r, l, r}, py[4] = {b, b, t, t};
        for (int i = 0; i < 4; ++i)
            xs[i] = px[i], ys[i] = py[i];
    }
    else
    {
        const float px[4] = {l, l, r, r}, py[4] = {t, b, t, b};
        for (int i = 0; i < 4; ++i)
            xs[i] = px[i], ys[i] = py[i];
    }
    for (int i = 0; i < 4; ++i)
    {
        m_vertices[i].x = xs[i];
        m_vertices[i].y = ys[i];
    }
}

void UISprite::normalUV()
{
    const float uL = m_u / m_textureWidth, uR = (m_u + m_texelWidth) / m_textureWidth;
    const float vT = m_v / m_textureHeight, vB = (m_v + m_texelHeight) / m_textureHeight;
    const float us[4] = {uL, uL, uR, uR}, vs[4] = {vT, vB, vT, vB};
    for (int i = 0; i < 4; ++i)
    {
        m_vertices[i].u = us[i];
        m_vertices[i].v = vs[i];
    }
}

void UISprite::SetRect(float x, float y, float width, float height, float u, float v,
                       float texelWidth, float texelHeight, float textureWidth, float textureHeight,
                       float rhw)
{
    m_originX = m_x = x;
    m_originY = m_y = y;
    m_baseWidth = m_width = width;
    m_baseHeight = m_height = height;
    m_scaleX = m_scaleY = 1.0f;
    m_centerX = x + width / 2;
    m_centerY = y + height / 2;
    m_u = u;
    m_v = v;
    m_texelWidth = texelWidth;
    m_texelHeight = texelHeight;
    m_textureWidth = textureWidth;
    m_textureHeight = textureHeight;
    const float z = UINearScreenZ();
    for (RwIm2DVertex& vertex : m_vertices)
    {
        vertex.z = z;
        vertex.rhw = rhw;
        vertex.emissiveColor = kOpaqueWhite;
    }
    layout(0);
    normalUV();
}

void UISprite::SetPosition(float x, float y, float width, float height)
{
    m_x = x;
    m_y = y;
    if (width != 0.0f) m_width = m_baseWidth = width;
    if (height != 0.0f) m_height = m_baseHeight = height;
    m_centerX = m_x + m_width / 2;
    m_centerY = m_y + m_height / 2;
    layout(0);
}

void UISprite::SetCenter(float cx, float cy)
{
    m_centerX = cx;
    m_centerY = cy;
    m_x = cx - m_width / 2;
    m_y = cy - m_height / 2;
    layout(0);
}

void UISprite::SetSize(float width, float height, int alsoBase)
{
    if (width != 0.0f)
    {
        m_width = width;
        if (alsoBase) m_baseWidth = width;
    }
    if (height != 0.0f)
    {
        m_height = height;
        if (alsoBase) m_baseHeight = height;
    }
    layout(0);
}

void UISprite::SetScale(float sx, float sy, float baseWidth, float baseHeight)
{
    if (baseWidth != 0.0f) m_baseWidth = baseWidth;
    if (baseHeight != 0.0f) m_baseHeight = baseHeight;
    m_scaleX = sx;
    m_scaleY = sy;
    m_width = m_baseWidth * sx;
    m_height = m_baseHeight * sy;
    m_x = m_centerX - m_width / 2;
    m_y = m_centerY - m_height / 2;
    layout(0);
}

void UISprite::SetScaleFromBase(float sx, float sy, int move, float x, float y)
{
    m_scaleX = sx;
    m_scaleY = sy;
    m_width = m_baseWidth * sx;
    m_height = m_baseHeight * sy;
    if (move)
    {
        m_x = x;
        m_y = y;
    }
    layout(0);
}

void UISprite::MoveBy(float dx, float dy)
{
    m_x += dx;
    m_y += dy;
    layout(m_quarterTurn);
}

void UISprite::SetQuarterTurn(std::int16_t turn, float width, float height)
{
    m_width = width;
    m_height = height;
    m_quarterTurn = turn;
    if (turn == -1 || turn == 1) layout(turn);
}

int UISprite::MoveToward(float targetX, float targetY, float stepX, float stepY)
{
    m_x = stepToward(m_x, targetX, stepX);
    m_y = stepToward(m_y, targetY, stepY);
    layout(m_quarterTurn);
    return m_x == targetX && m_y == targetY ? 1 : 0;
}

int UISprite::ScaleToward(float targetX, float targetY, float stepX, float stepY)
{
    m_scaleX = scaleStep(m_scaleX, targetX, stepX);
    m_scaleY = scaleStep(m_scaleY, targetY, stepY);
    m_width = m_baseWidth * m_scaleX;
    m_height = m_baseHeight * m_scaleY;
    layout(0);
    return m_scaleX == targetX && m_scaleY == targetY ? 0 : 1;
}

int UISprite::ResizeToward(float stepW, float stepH, float targetW, float targetH, int mode)
{
    if (m_width == targetW && m_height == targetH) return 0;
    const float oldHeight = m_height;
    m_width = sizeStep(m_width, targetW, stepW);
    m_height = sizeStep(m_height, targetH, stepH);
    if (mode == 2 || mode == -2) m_y -= m_height - oldHeight;
    layout(0);
    return 1;
}

void UISprite::SetWidthAroundCenter(float d)
{
    m_x = m_originX - d;
    m_width = 2.0f * (m_centerX - m_x);
    if (m_baseWidth != 0.0f) m_scaleX = m_scaleY = m_width / m_baseWidth;
    m_height = m_scaleX * m_baseHeight;
    m_y = m_centerY - m_height / 2;
    layout(0);
}

void UISprite::PlaceByMatrix(const RwMatrix* matrix)
{
    if (matrix == nullptr) return;
    const float hw = m_width / 2, hh = m_height / 2;
    RwV3d corners[4] = {{-hw, -hh, 0.0f}, {-hw, hh, 0.0f}, {hw, -hh, 0.0f}, {hw, hh, 0.0f}};
    RwV3d out[4];
    RwV3dTransformPoints(out, corners, 4, matrix);
    const float cx = m_x + hw, cy = m_y + hh;
    for (int i = 0; i < 4; ++i)
    {
        m_vertices[i].x = out[i].x + cx;
        m_vertices[i].y = out[i].y + cy;
    }
}

void UISprite::SetRotation(float angle, int relative)
{
    if (!(angle < 360.0f) || angle == 0.0f) return;
    if (relative)
    {
        m_angle += angle;
        if (m_angle >= 360.0f) m_angle -= 360.0f;
    }
    else
        m_angle = angle;
    RwMatrix rotation = {};
    const RwV3d axis = {0.0f, 0.0f, 1.0f};
    RwMatrixRotate(&rotation, &axis, m_angle, rwCOMBINEREPLACE);
    const float hw = m_baseWidth / 2, hh = m_baseHeight / 2;
    RwV3d corners[4] = {{-hw, -hh, 0.0f}, {-hw, hh, 0.0f}, {hw, -hh, 0.0f}, {hw, hh, 0.0f}};
    RwV3d out[4];
    RwV3dTransformPoints(out, corners, 4, &rotation);
    for (int i = 0; i < 4; ++i)
    {
        m_vertices[i].x = out[i].x + m_centerX;
        m_vertices[i].y = out[i].y + m_centerY;
    }
}

void UISprite::RotateAboutCorner(float angle)
{
    RwMatrix rotation = {};
    const RwV3d axis = {0.0f, 0.0f, 1.0f};
    RwMatrixRotate(&rotation, &axis, angle, rwCOMBINEREPLACE);
    RwV3d corners[4] = {{0.0f, 0.0f, 0.0f},
                        {0.0f, m_height, 0.0f},
                        {m_width, 0.0f, 0.0f},
                        {m_width, m_height, 0.0f}};
    RwV3d out[4];
    RwV3dTransformPoints(out, corners, 4, &rotation);
    for (int i = 0; i < 4; ++i)
    {
        m_vertices[i].x = out[i].x + m_x;
        m_vertices[i].y = out[i].y + m_y;
    }
}

void UISprite::SetUV(float u, float v, float texelWidth, float texelHeight, float textureWidth,
                     float textureHeight, float, RwTexture* texture)
{
    if (texture != nullptr) m_texture = texture;
    if (texelWidth != 0.0f) m_texelWidth = texelWidth;
    if (texelHeight != 0.0f) m_texelHeight = texelHeight;
    if (textureWidth != 0.0f) m_textureWidth = textureWidth;
    if (textureHeight != 0.0f) m_textureHeight = textureHeight;
    m_u = u;
    m_v = v;
    normalUV();
}

void UISprite::SetUVFlip(int mode, float u, float v, float texelWidth, float texelHeight,
                         float textureWidth, float textureHeight, float)
{
    if (textureWidth == 0.0f || textureHeight == 0.0f) return;
    const float uL = u / textureWidth, uR = (u + texelWidth) / textureWidth;
    const float vT = v / textureHeight, vB = (v + texelHeight) / textureHeight;
    float us[4], vs[4];
    if (mode == 1)
    {
        const float a[4] = {uR, uL, uR, uL}, b[4] = {vT, vT, vB, vB};
        for (int i = 0; i < 4; ++i)
            us[i] = a[i], vs[i] = b[i];
    }
    else if (mode == 2)
    {
        const float a[4] = {uR, uR, uL, uL}, b[4] = {vB, vT, vB, vT};
        for (int i = 0; i < 4; ++i)
            us[i] = a[i], vs[i] = b[i];
    }
    else
        return;
    for (int i = 0; i < 4; ++i)
    {
        m_vertices[i].u = us[i];
        m_vertices[i].v = vs[i];
    }
}

void UISprite::SetAlpha(std::uint8_t alpha)
{
    for (RwIm2DVertex& vertex : m_vertices)
        vertex.emissiveColor = (vertex.emissiveColor & 0x00FFFFFFu) | (std::uint32_t{alpha} << 24);
}

std::uint8_t UISprite::GetAlpha() const
{
    return static_cast<std::uint8_t>(m_vertices[0].emissiveColor >> 24);
}

void UISprite::GetCenter(RwV3d* out) const
{
    if (out == nullptr) return;
    out->x = m_x + m_width / 2;
    out->y = m_y + m_height / 2;
    out->z = 0.0f;
}

void UISprite::Render()
{
    if (m_texture == nullptr) return;
    RenderWithRaster(m_texture->raster);
}

void UISprite::RenderWithRaster(RwRaster* raster)
{
    if (raster == nullptr) return;
    UISetRenderState(rwRENDERSTATETEXTUREFILTER, 2);
    UISetRenderState(rwRENDERSTATESRCBLEND, 5);
    UISetRenderState(rwRENDERSTATEDESTBLEND, 6);
    UISetTextureRaster(raster);
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    UIDrawStrip(m_vertices, 4);
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
}

void UISprite::SetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    const std::uint32_t argb =
        (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    for (RwIm2DVertex& vertex : m_vertices)
        vertex.emissiveColor = argb;
}

void UISprite::SetColorAndUV(std::uint32_t argb, float u, float v, float texelWidth,
                             float texelHeight)
{
    for (RwIm2DVertex& vertex : m_vertices)
        vertex.emissiveColor = argb;
    SetUV(u, v, texelWidth, texelHeight, 0.0f, 0.0f, 0.0f, nullptr);
}

void UISprite::MoveVertical(float dy)
{
    m_y += dy;
    layout(m_quarterTurn);
}

void UISprite::LayQuarterTurn(float width, float height)
{
    const float w = m_width, h = m_height;
    m_width = width;
    m_height = height;
    layout(1);
    m_width = w;
    m_height = h;
}

void UISprite::SetDigitCell(int digit, int grid)
{
    if (digit < 0 || digit > 9) return;
    if (grid == 0)
        SetUV(217.0f + 25.0f * digit, 398.0f, 20.0f, 21.0f, 0.0f, 0.0f, 0.0f, nullptr);
    else if (grid == 1)
        SetUV(280.0f + 20.0f * digit, 425.0f, 20.0f, 21.0f, 0.0f, 0.0f, 0.0f, nullptr);
}

void UISprite::ScrollUV(float du, float dv)
{
    m_u = std::fmod(m_u + du, m_textureWidth);
    if (m_u < 0.0f) m_u += m_textureWidth;
    m_v = std::fmod(m_v + dv, m_textureHeight);
    if (m_v < 0.0f) m_v += m_textureHeight;
    normalUV();
}

int UISprite::FlyToCenterX()
{
    const float target = 320.0f - m_width / 2;
    m_x = stepToward(m_x, target, m_x < target ? 48.0f : -48.0f);
    layout(0);
    return m_x == target ? 1 : 0;
}

int UISprite::FlyToCenterY()
{
    const float target = 240.0f - m_height / 2;
    m_y = stepToward(m_y, target, m_y < target ? 33.6f : -33.6f);
    layout(0);
    return m_y == target ? 1 : 0;
}

void UISprite::SetAnimation(std::int16_t stop, std::int32_t loop)
{
    delete m_animation;
    m_animation = new UISpriteAnimation;
    m_animation->stop = stop;
    m_animation->baseWidth = m_baseWidth;
    m_animation->baseHeight = m_baseHeight;
    m_animation->loop = loop;
}

void UISprite::SetAnimationKeys(const float* xScales, const float* yScales, const float* times,
                                int count)
{
    if (m_animation == nullptr || count <= 0 || xScales == nullptr || yScales == nullptr ||
        times == nullptr)
        return;
    m_animation->keys.clear();
    for (int i = 0; i < count; ++i)
        m_animation->keys.push_back({xScales[i], yScales[i], times[i]});
    m_animation->index = 0;
    const UISpriteAnimation::Key& k = m_animation->keys[0];
    m_animation->rateX = k.time > 0.0f ? (k.scaleX - 1.0f) / k.time : 0.0f;
    m_animation->rateY = k.time > 0.0f ? (k.scaleY - 1.0f) / k.time : 0.0f;
}

void UISprite::UpdateAnimation(float dt)
{
    UISpriteAnimation* a = m_animation;
    if (a == nullptr || a->stop != 0 || a->keys.empty()) return;
    auto reached = [](float scale, float target, float rate)
    { return rate >= 0.0f ? scale >= target : scale <= target; };
    const UISpriteAnimation::Key* key = &a->keys[a->index];
    if (reached(a->scaleX, key->scaleX, a->rateX) && reached(a->scaleY, key->scaleY, a->rateY))
    {
        const float fromX = key->scaleX, fromY = key->scaleY;
        ++a->index;
        if (a->index >= a->keys.size())
        {
            if (!a->loop)
            {
                a->stop = 1;
                return;
            }
            a->index = 0;
            a->scaleX = a->scaleY = 1.0f;
            m_baseWidth = a->baseWidth;
            m_baseHeight = a->baseHeight;
        }
        key = &a->keys[a->index];
        const float startX = a->index == 0 ? 1.0f : fromX;
        const float startY = a->index == 0 ? 1.0f : fromY;
        a->rateX = key->time > 0.0f ? (key->scaleX - startX) / key->time : 0.0f;
        a->rateY = key->time > 0.0f ? (key->scaleY - startY) / key->time : 0.0f;
    }
    a->scaleX += a->rateX * dt;
    a->scaleY += a->rateY * dt;
    m_width = a->baseWidth * a->scaleX;
    m_height = a->baseHeight * a->scaleY;
    layout(0);
}

void ShadeAnswers(UISprite& yes, UISprite& no, std::int32_t yesChosen)
{
    constexpr std::uint8_t kDim = 96;
    UISprite& chosen = yesChosen != 0 ? yes : no;
    UISprite& other = yesChosen != 0 ? no : yes;
    chosen.SetColor(255, 255, 255, chosen.GetAlpha());
    other.SetColor(kDim, kDim, kDim, other.GetAlpha());
}
