// The running game's data that is not saved: the stage being played, the
// selected character and language, the flags that a stage event hands to the
// stage state, the last stage's results on their way to the stage-clear
// screen, and the partners' friendship values during a stage. It also owns
// the character pack object, which keeps the selected character's model and
// textures loaded while stages come and go.
#pragma once

#include "engine/d3d8/rwd3d8im2d.h"
#include "src/framework/GameState.h"

#include <cstdint>

class GameFlowData
{
public:
    GameFlowData();
    ~GameFlowData();
    GameFlowData(const GameFlowData&) = delete;
    GameFlowData& operator=(const GameFlowData&) = delete;

    // At the start of every stage: the stage's flags and counters cleared,
    // the partner values taken from the live progress record.
    void BeginStage();
    // Makes the selected character's pack object current (before a stage).
    void ApplyCharacter();
    void ReleaseCharacter();
    // Draws the whole screen in one colour over the picture.
    void DrawFade(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

    std::int32_t stageNumber = 0;
    std::int32_t mapEntryChoice = 0;
    std::int32_t stageWord = 0;
    RwIm2DVertex fadeQuad[4];
    std::uint32_t skipRender = 0; // the next state change skips the old state's last renders
    std::uint32_t stageMovie = 0; // a movie of a stage event plays
    std::uint32_t inputLock = 0;  // the stage state clears the pad copy every frame
    std::uint32_t newGame = 0;
    std::uint32_t unlockCounters[5] = {};
    std::uint32_t stageCleared = 0;
    std::int32_t resultStage = 0;
    std::int32_t resultMoney = 0;
    std::uint32_t furtherResults[9] = {}; // words 43 to 51
    std::uint32_t specialCondition = 0;
    std::uint32_t stageFlags[7] = {};
    std::uint32_t partnerFlags[3] = {};
    std::uint32_t specialItemNumber = 0;
    std::uint32_t specialItemIndex = 0;
    std::uint8_t partnerLevels[8] = {};
    std::uint8_t partnerSteps[8] = {};
    std::uint32_t stageTallies[7] = {};
    char movieName[256] = {};
    std::uint32_t goToRanking = 1;
    std::int32_t currentPackCharacter = 0;
    std::int32_t selectedCharacter = 0;
    std::uint16_t language = 0;

    GameState* characterPack = nullptr;
};

// The character pack object's maker (a GameState of id 21); until one is
// installed no character pack is made.
void SetCharacterPackMaker(GameState* (*maker)());

// Program-wide values the packs' keys depend on: the title's date theme (1
// ordinary, 2 at the year's end, 3 early in November) and the loading
// overlay's variant byte.
int GetDateTheme();
void SetDateTheme(int theme);
int GetLoadingVariant();
void SetLoadingVariant(int variant);

// The multi-language tables' current language (0 to 6), which a new
// GameFlowData copies.
int GetLanguageNumber();
void SetLanguageNumber(int language);
