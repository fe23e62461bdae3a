// What the front-end screens ask of the screen manager and of the program
// around them: the manager's menu input tests and screen requests, the pad
// record the screens hand over through, the font reload after a language
// choice and the window's close request. Start-up installs the host that
// sits on the real UI manager and framework; tests install doubles. Without
// a host no input counts and requests go nowhere.
//
// The rest the screens reach directly through the game's accessors: the
// scene switcher, the running game's data, the live records and the save
// manager, the sound manager and the language table.
#pragma once

#include "src/common/padrecord.h"

#include <cstdint>

struct RwTexture;

class FrontEndHost
{
public:
    virtual ~FrontEndHost() = default;

    // The menu input tests of the screen manager for this frame.
    virtual bool IsMenuUp() = 0;
    virtual bool IsMenuDown() = 0;
    virtual bool IsMenuLeft() = 0;
    virtual bool IsMenuRight() = 0;
    virtual bool IsDecidePressed() = 0;
    virtual bool IsCancelPressed() = 0;
    virtual bool IsPausePressed() = 0;
    // The Enter word alone (the key configuration screen's capture start).
    virtual bool IsEnterPressed() { return false; }
    // The left stick pushed past the menus' threshold this frame, without
    // repeat (the arrows a screen lights while the stick holds them).
    virtual bool IsStickUp() = 0;
    virtual bool IsStickRight() = 0;
    virtual bool IsStickLeft() = 0;

    // Requests a screen (the switch completes later); -1 closes the open one.
    virtual void ShowScreen(std::int32_t id) = 0;
    // The framework's copy of this frame's pad record, or null.
    virtual PadRecord* GetPadRecord() = 0;
    // Makes both bitmap fonts again from their files.
    virtual void LoadFonts(std::int32_t language) = 0;
    // Asks the game window to close.
    virtual void PostClose() = 0;
};

FrontEndHost* GetFrontEndHost();
void SetFrontEndHost(FrontEndHost* host);

// The screens' small helpers over the host and the game's accessors; each
// does nothing when what it needs does not exist.
namespace frontend
{
bool MenuUp();
bool MenuDown();
bool MenuLeft();
bool MenuRight();
bool DecidePressed();
bool CancelPressed();
bool PausePressed();
bool StickUp();
bool StickRight();
bool StickLeft();
void ShowScreen(std::int32_t id);
// The button word of the current pad record is 1 (held down); 2, the
// release, is not down.
bool PadWordDown(int word);
void ClearPadWord(int word);
void PlaySE(std::int32_t id);
void RequestState(std::int32_t id);
void SetClearFlag();
// The current language's texture folder, made the image search path.
void UseLanguageFolder();
// A texture by name through the engine's search (dictionary, then images in
// the search path); null when missing or the engine is not started.
RwTexture* ReadTexture(const char* name);
void DestroyTexture(RwTexture*& texture);
// The depth term the screens give their sprites: from the main camera.
float SpriteDepth();
} // namespace frontend
