/*
 * Gives the front-end screens free functions for input, sounds, state changes and textures, so
 * that they need not hold the objects behind them. Input goes through the one host set by
 * SetFrontEndHost; without it, queries answer false and requests do nothing. The texture helpers
 * depend on the engine having been started instead.
 */
#include "src/frontend/FrontEndHost.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "src/framework/SceneSwitcher.h"
#include "src/common/gameglobals.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/uidraw.h"
#include "src/ui/uiservices.h"

namespace
{
FrontEndHost* g_host = nullptr;
}

FrontEndHost* GetFrontEndHost()
{
    return g_host;
}

// Nothing here deletes the host. Its owner has to set null, or another host, before destroying it.
void SetFrontEndHost(FrontEndHost* host)
{
    g_host = host;
}

namespace frontend
{
bool MenuUp()
{
    return g_host != nullptr && g_host->IsMenuUp();
}
bool MenuDown()
{
    return g_host != nullptr && g_host->IsMenuDown();
}
bool MenuLeft()
{
    return g_host != nullptr && g_host->IsMenuLeft();
}
bool MenuRight()
{
    return g_host != nullptr && g_host->IsMenuRight();
}
bool DecidePressed()
{
    return g_host != nullptr && g_host->IsDecidePressed();
}
bool CancelPressed()
{
    return g_host != nullptr && g_host->IsCancelPressed();
}
bool PausePressed()
{
    return g_host != nullptr && g_host->IsPausePressed();
}
bool StickUp()
{
    return g_host != nullptr && g_host->IsStickUp();
}
bool StickRight()
{
    return g_host != nullptr && g_host->IsStickRight();
}
bool StickLeft()
{
    return g_host != nullptr && g_host->IsStickLeft();
}

void ShowScreen(std::int32_t id)
{
    if (g_host != nullptr) g_host->ShowScreen(id);
}

bool PadWordDown(int word)
{
    PadRecord* pad = g_host != nullptr ? g_host->GetPadRecord() : nullptr;
    // Only the exact value 1 counts as down, and a word outside the record is never read.
    return pad != nullptr && word >= 0 && word < kPadWordCount && pad->words[word] == 1;
}

// Uses up a press: PadWordDown answers false for this word until something sets it to 1 again.
void ClearPadWord(int word)
{
    PadRecord* pad = g_host != nullptr ? g_host->GetPadRecord() : nullptr;
    if (pad != nullptr && word >= 0 && word < kPadWordCount) pad->words[word] = 0;
}

void PlaySE(std::int32_t id)
{
    if (UIGameServices* services = GetUIGameServices()) services->PlaySE(id);
}

void RequestState(std::int32_t id)
{
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestState(id);
}

void SetClearFlag()
{
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->clearFlag = 1;
}

void UseLanguageFolder()
{
    if (RwEngineGetState() == rwENGINESTATUSSTARTED) RwImageSetSearchPath(GetUIFolder());
}

RwTexture* ReadTexture(const char* name)
{
    if (RwEngineGetState() != rwENGINESTATUSSTARTED) return nullptr;
    // No mask name is given; the image is sought along the path set by UseLanguageFolder or a
    // later caller.
    return RwTextureRead(name, nullptr);
}

// Clears the caller's own pointer, so calling it twice is harmless. With the engine not started
// the pointer is only dropped.
void DestroyTexture(RwTexture*& texture)
{
    if (texture != nullptr && RwEngineGetState() == rwENGINESTATUSSTARTED)
        RwTextureDestroy(texture);
    texture = nullptr;
}

float SpriteDepth()
{
    return UIMainCameraRhw();
}
} // namespace frontend
