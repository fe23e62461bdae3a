#include "src/ui/UIRectangleInfo.h"

#include "src/common/debugout.h"
#include "src/framework/VPKlib.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/UISprite.h"
#include "src/ui/uidraw.h"

#include <algorithm>

namespace
{
constexpr int kRectangleRowsRead = 3;

bool storeLine(void* user, int L, const MutiField* fields, std::size_t count)
{
    auto* rows = static_cast<UIRectangleRecord*>(user);
    const int row = L - 2;
    if (count == 0 || MutiFieldInt(fields[0]) != row)
        DebugPrintf("new UIRectangleInfo Row %d\n", L);
    if (row >= kRectangleRowsRead) return false;
    UIRectangleRecord& r = rows[row];
    float* numbers[10] = {&r.x, &r.y,          &r.width,       &r.height,       &r.u,
                          &r.v, &r.texelWidth, &r.texelHeight, &r.textureWidth, &r.textureHeight};
    for (std::size_t f = 3; f < count && f < 3 + 12; ++f)
    {
        const std::size_t column = f - 3;
        if (column == 0)
            MutiCopyName(r.name, fields[f]);
        else if (column <= 10)
            *numbers[column - 1] = static_cast<float>(MutiFieldInt(fields[f]));
        else
            r.turn = static_cast<std::uint16_t>(MutiFieldInt(fields[f]));
    }
    return row + 1 < kRectangleRowsRead;
}
} // namespace

int UIRectangleInfo::Load(const char* path)
{
    PackBuffer* buffer = path != nullptr ? PackReadWhole(path) : nullptr;
    if (buffer == nullptr) return 0;
    const int result = Parse(reinterpret_cast<const char*>(buffer->start), buffer->length);
    PackFreeWhole(buffer);
    return result;
}

int UIRectangleInfo::Parse(const char* text, std::size_t length)
{
    if (m_rows == nullptr)
        m_rows = new UIRectangleRecord[kMutiRowCapacity]();
    else
        std::fill(m_rows, m_rows + kMutiRowCapacity, UIRectangleRecord{});
    MutiForEachLine(text, length, 3 + 12, storeLine, m_rows);
    return 1;
}

void UIRectangleInfo::Free()
{
    delete[] m_rows;
    m_rows = nullptr;
}

const UIRectangleRecord* UIRectangleInfo::GetRecord(int row) const
{
    if (m_rows == nullptr || row < 0 || row >= kMutiRowCapacity) return nullptr;
    return &m_rows[row];
}

int UIRectangleInfo::SetSprite(UISprite* sprite, int row)
{
    const UIRectangleRecord* r = GetRecord(row);
    if (sprite == nullptr || r == nullptr || r->textureWidth == 0.0f || r->textureHeight == 0.0f)
        return 0;
    const float rhw = UIMainCameraRhw();
    sprite->SetRect(r->x, r->y, r->width, r->height, r->u, r->v, r->texelWidth, r->texelHeight,
                    r->textureWidth, r->textureHeight, rhw);
    if (r->turn != 0)
        sprite->SetUVFlip(r->turn, r->u, r->v, r->texelWidth, r->texelHeight, r->textureWidth,
                          r->textureHeight, rhw);
    return 1;
}
