/*
 * Sends sound and pause requests to the installed services object, or without one straight to the
 * sound library and audio player.
 */
#include "src/ui/uiservices.h"

#include "src/framework/SoundLibrary.h"
#include "src/framework/audioplay.h"

namespace
{
UIGameServices* g_services = nullptr;
}

UIGameServices* GetUIGameServices()
{
    return g_services;
}

void SetUIGameServices(UIGameServices* services)
{
    // Only the pointer is kept and nothing here deletes it, so the object must stay alive until
    // another or null is installed.
    g_services = services;
}

void UIGameServices::PauseSound()
{
    PauseSoundLibrary();
}

void UIGameServices::ResumeSound()
{
    ResumeSoundLibrary();
}

void UIPlaySE(std::int32_t sound)
{
    if (g_services != nullptr)
        g_services->PlaySE(sound);
    else if (AudioPlayer* player = GetAudioPlayer())
        player->PlaySE(sound, 0);
}

void UIPauseSound()
{
    if (g_services != nullptr)
        g_services->PauseSound();
    else
        PauseSoundLibrary();
}

void UIResumeSound()
{
    if (g_services != nullptr)
        g_services->ResumeSound();
    else
        ResumeSoundLibrary();
}

void UISetGamePaused(int paused)
{
    if (g_services != nullptr) g_services->SetGamePaused(paused);
}
