// What the game states and start-up need of the subsystems built above the
// framework: the UI manager's screen sets, screens and loading clock, and the
// global objects start-up creates in its order but whose classes live in
// later folders (the collision registry, the UI manager, the fonts). The
// program installs the real ones; tests install doubles. Without them the
// states run with no screens and start-up skips those objects.
#pragma once

#include <cstddef>
#include <cstdint>

// The UI manager as the game states see it.
class StateScreens
{
public:
    virtual ~StateScreens() = default;
    // The screens of a game state's set (the state's id) and of an overlay's.
    virtual void BuildScreenSet(std::int32_t set) = 0;
    virtual void FreeScreenSet() = 0;
    virtual void BuildOverlayScreenSet(std::int32_t set) = 0;
    virtual void FreeOverlayScreenSet(std::int32_t set) = 0;
    // screen -1 closes; the second argument is not read.
    virtual void ShowScreen(std::int32_t screen, std::int32_t spare, std::int32_t eventNumber,
                            std::int32_t immediate) = 0;
    virtual void Update(float frameTime) = 0;
    virtual void Render() = 0;
    // The open screen's id, 65535 when none is open.
    virtual std::int32_t GetCurrentScreenId() = 0;
    virtual void UpdateLoadingClock(float frameTime) = 0;
    virtual void RenderLoadingClock() = 0;
    // The extras screens' price tables, set up afresh for a new game.
    virtual void ResetPrices() {}
};

StateScreens* GetStateScreens();
void SetStateScreens(StateScreens* screens);

// A bitmap font as the framework holds it.
class FrameworkFont
{
public:
    virtual ~FrameworkFont() = default;
    // Drops the glyph rasters made for drawing (after the textures of a
    // state were freed).
    virtual void ClearGlyphCache() = 0;
};

// The objects of later folders that start-up makes and shutdown releases at
// their places in its order. Each entry may be null.
struct GameObjectMakers
{
    void (*createCollisionRegistry)();
    void (*destroyCollisionRegistry)();
    // Makes and initialises the UI manager (with its language table and the
    // UI's hooks) and installs its StateScreens.
    void (*createUIManager)();
    // Frees every screen and the manager, and uninstalls it.
    void (*destroyUIManager)();
    // A font from a whole VBF file's bytes; null when the bytes are refused.
    FrameworkFont* (*makeFont)(const std::uint8_t* bytes, std::size_t size);
    // Hands the loaded fonts to the 2D layer (both null when they are freed).
    void (*publishFonts)(FrameworkFont* large, FrameworkFont* small);
    // Around a new engine: the UI manager frees what it made on the old one,
    // then initialises again in the language given.
    void (*freeUIForNewDevice)();
    void (*initUIOnNewDevice)(int language);
};

// Installs the makers (null: none).
void SetGameObjectMakers(const GameObjectMakers* makers);
const GameObjectMakers& GetGameObjectMakers();

// Start-up and shutdown report each step by name here (null: no report).
using StartupTrace = void (*)(const char* step);
void SetStartupTrace(StartupTrace trace);
void TraceStartupStep(const char* step);
