/*
 * Loads the display model of the chosen character when the state is entered and shares it through
 * SetCharOverlayModel until the state is left. The maker function lets the game create this state
 * through the character pack hook.
 */
#include "src/framework/CharOverlay.h"

#include "src/common/debugout.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"

#include <cstdio>

namespace
{
// Longer text is cut to 11 characters and still ends with a zero.
void copyName(char (&to)[12], const char* text)
{
    std::snprintf(to, sizeof(to), "%s", text);
}
} // namespace

std::int32_t CharOverlayModelId(std::int32_t character)
{
    return character == 1 ? 101 : character == 2 ? 102 : 0;
}

void CharOverlay::Init()
{
    InitFields(kCharOverlayStateId, "NONE");
    model = nullptr;
}

void CharOverlay::Enter()
{
    const GameFlowData* flow = GetGameFlowData();
    const std::int32_t character = flow != nullptr ? flow->currentPackCharacter : 0;
    const std::int32_t modelId = CharOverlayModelId(character);
    // Returns before the pack is opened, so no model is created or shared.
    if (modelId == 0)
    {
        // Before the player chose there is no character to hold.
        copyName(name, "NONE");
        return;
    }
    copyName(name, character == 1 ? "CHAR1" : "CHAR2");
    OpenPack();
    model = CreateDisplayModel(modelId, 0);
    ClosePack();
    if (model == nullptr)
        DebugPrintf("%s: the pack holds no model for character %d\n", name,
                    static_cast<int>(modelId));
    SetCharOverlayModel(model);
}

void CharOverlay::Leave()
{
    if (model != nullptr)
    {
        // Withdrawn before the model is destroyed, so the shared pointer never outlives it; a
        // model set by someone else stays.
        if (GetCharOverlayModel() == model) SetCharOverlayModel(nullptr);
        DestroyDisplayModel(model);
        model = nullptr;
    }
    FreeTextures();
}

GameState* MakeCharOverlay()
{
    return new CharOverlay;
}

void InstallCharOverlayMaker()
{
    SetCharacterPackMaker(MakeCharOverlay);
}
