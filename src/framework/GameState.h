// The base of every top-level game state and overlay sub-state: ten
// operations in a fixed order. A state owns the pack numbered by its id
// while it loads and the pack's texture dictionaries until it leaves.
#pragma once

#include <cstdint>

struct RwTexDictionary;

class GameState
{
public:
    virtual ~GameState() = default;

    // Opens the state's pack; answers the pack's object stream.
    virtual void* OpenPack() = 0;
    virtual void ClosePack() = 0;
    virtual void FreeTextures() = 0;
    virtual std::int32_t GetId() { return id; }
    virtual void Init() = 0;
    virtual void Term() = 0;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    virtual void Render() = 0;
    // Answers 1 (the ending movie state answers 0).
    virtual int Update(float frameTime) = 0;

    std::int32_t id = 0;
    RwTexDictionary* commonDictionary = nullptr;
    RwTexDictionary* languageDictionary = nullptr;
    char name[12] = "NONE";
};

// The overlays over the current state share the base.
using SubState = GameState;

// Where the scene switcher gets its states from. The makers answer a new
// object of the id's class (not yet initialised), or null for ids they do not
// know; the destroyers run Leave and Term and delete.
struct GameStateFactory
{
    GameState* (*createState)(std::int32_t id);
    void (*destroyState)(GameState* state);
    SubState* (*createSubState)(std::int32_t id);
    void (*destroySubState)(SubState* state);
};

// Installs the factory (null restores the empty one, which makes nothing).
void SetGameStateFactory(const GameStateFactory* factory);

// The current state and overlay, null when none.
GameState* GetCurrentGameState();
SubState* GetCurrentSubState();

// Ids outside 2 to 10 and 22 to 25 answer null; otherwise the factory's new
// state, initialised, made current, then entered (so that it sees itself as
// the current state while it enters).
GameState* CreateGameState(std::int32_t id);
// Leave, Term, delete.
void DestroyGameState(GameState* state);
// Ids outside 11 to 20 answer null; otherwise as CreateGameState.
SubState* CreateSubState(std::int32_t id);
void DestroySubState(SubState* state);
