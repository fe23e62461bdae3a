// The base of every top-level game state and overlay sub-state: ten
// operations in a fixed order. A state owns the pack numbered by its id
// while it loads and the pack's texture dictionaries until it leaves.
#pragma once

#include <cstdint>

struct RwTexDictionary;
struct RwStream;

class GameState
{
public:
    virtual ~GameState() = default;

    // The first four are the same for every state: the pack whose key the
    // id gives, opened, ended, and its dictionaries freed.
    // Opens the state's pack; answers the pack's object stream (null when the
    // pack cannot be opened: the state then runs without its files).
    virtual void* OpenPack();
    virtual void ClosePack();
    virtual void FreeTextures();
    virtual std::int32_t GetId() { return id; }
    virtual void Init() = 0;
    virtual void Term() = 0;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    // Overlays draw through Draw instead (see SubState).
    virtual void Render() = 0;
    // Answers 1 (the ending movie state answers 0).
    virtual int Update(float frameTime) = 0;
    // The overlay's picture at each loading step; answers 1 (top-level states
    // are never asked).
    virtual int Draw(float frameTime)
    {
        (void)frameTime;
        return 1;
    }

    void SelectCommonTexDict();
    void SelectLanguageTexDict();

    // Sets the id, both dictionaries to null and the name (at most 11
    // characters are kept).
    void InitFields(std::int32_t stateId, const char* stateName);

    std::int32_t id = 0;
    RwTexDictionary* commonDictionary = nullptr;
    RwTexDictionary* languageDictionary = nullptr;
    char name[12] = "NONE";
    // Top-level states only: 1 while the game is paused over a stage; a 1 in
    // pauseStep runs one stage update while paused.
    std::uint32_t pauseFlag = 0;
    std::uint32_t pauseStep = 0;
};

// The overlays over the current state share the base; they draw through
// Draw, and their Render and Update are never called.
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
// Ids outside 11 to 20 answer null; otherwise the factory's new overlay,
// initialised and entered, and only then made current.
SubState* CreateSubState(std::int32_t id);
void DestroySubState(SubState* state);

// The last state whose OpenPack ran (null once its textures are freed); the
// pack's textures are looked up in its dictionaries.
GameState* GetPackOwner();
