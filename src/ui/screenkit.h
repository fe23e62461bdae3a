// Small steps the in-game screens share: reading a texture from the
// language folder, placing a sprite from a row of the multi-language table,
// and the stage number as the screens see it.
#pragma once

#include "engine/core/rwimage.h"
#include "engine/core/rwtexread.h"
#include "engine/core/rwtexture.h"
#include "src/common/stageservices.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/UISprite.h"
#include "src/ui/uidraw.h"

namespace screenkit
{
inline RwTexture* ReadLanguageTexture(const char* name)
{
    RwImageSetSearchPath(GetUIFolder());
    return RwTextureRead(name, nullptr);
}

inline void DestroyTexture(RwTexture*& texture)
{
    if (texture != nullptr) RwTextureDestroy(texture);
    texture = nullptr;
}

// The row's picture for the current language; 0 when the table or row is missing.
inline int SetRow(UISprite& sprite, int row)
{
    MutiLanguage* language = GetUILanguage();
    return language != nullptr ? language->SetSprite(&sprite, row) : 0;
}

inline const MutiRecord* Row(int row)
{
    MutiLanguage* language = GetUILanguage();
    return language != nullptr ? language->GetRecord(row, language->GetLanguage()) : nullptr;
}

// The row's picture at its own size, centred on (cx, cy).
inline void SetRowCentred(UISprite& sprite, int row, float cx, float cy)
{
    if (SetRow(sprite, row) == 0) return;
    const MutiRecord* r = Row(row);
    sprite.SetRect(cx - r->width / 2, cy - r->height / 2, r->width, r->height, r->u, r->v,
                   r->texelWidth, r->texelHeight, r->textureWidth, r->textureHeight,
                   UIMainCameraRhw());
}

// The row's picture moved by (dx, dy) from its table position.
inline void SetRowMoved(UISprite& sprite, int row, float dx, float dy)
{
    if (SetRow(sprite, row) == 0) return;
    const MutiRecord* r = Row(row);
    sprite.SetRect(r->x + dx, r->y + dy, r->width, r->height, r->u, r->v, r->texelWidth,
                   r->texelHeight, r->textureWidth, r->textureHeight, UIMainCameraRhw());
}

inline void SetRect(UISprite& sprite, RwTexture* texture, float x, float y, float w, float h,
                    float u, float v, float tw, float th, float sheetW, float sheetH)
{
    sprite.Init(texture);
    sprite.SetRect(x, y, w, h, u, v, tw, th, sheetW, sheetH, UIMainCameraRhw());
}

// The stage being played; -1 outside the stages.
inline RwInt32 StageNumber()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetStageNumber() : -1;
}
} // namespace screenkit
