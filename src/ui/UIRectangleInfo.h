// An older one-language picture table that nothing reads: the line and field
// rules of "global\MutiLang.csv" with one group of 12 fields per row.
#pragma once

#include <cstddef>
#include <cstdint>

class UISprite;

// The older one-language table: one group of 12 fields per row (texture
// name, x, y, width, height, u, v, texel width, texel height, texture width,
// texture height, turn mode); rows 0 to 2.
struct UIRectangleRecord
{
    char name[16];
    float x, y, width, height;
    float u, v, texelWidth, texelHeight;
    float textureWidth, textureHeight;
    std::uint16_t turn;
};

class UIRectangleInfo
{
public:
    UIRectangleInfo() = default;
    ~UIRectangleInfo() { Free(); }
    UIRectangleInfo(const UIRectangleInfo&) = delete;
    UIRectangleInfo& operator=(const UIRectangleInfo&) = delete;

    int Load(const char* path);
    int Parse(const char* text, std::size_t length);
    void Free();
    int SetSprite(UISprite* sprite, int row);
    const UIRectangleRecord* GetRecord(int row) const;

private:
    UIRectangleRecord* m_rows = nullptr; // kMutiRowCapacity rows
};
