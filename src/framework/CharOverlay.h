// The character pack object: keeps the selected playable character's display
// model (101 for character 1, 102 for character 2) and the textures of its
// pack loaded while stages come and go. The model is never placed or drawn:
// the player clones its clump and the menu models copy it outside a stage,
// both through the overlay-model slot of src/common/frontendservices.h.
#pragma once

#include "src/framework/GameState.h"

#include <cstdint>

class DisplayModel;

constexpr std::int32_t kCharOverlayStateId = 21;

class CharOverlay : public GameState
{
public:
    // Id 21, name "NONE", no model.
    void Init() override;
    void Term() override {}
    // Named "CHAR1" or "CHAR2" by the character the game flow data keeps
    // loaded, opens that character's pack, makes its display model and
    // closes the pack; the model is offered to the player and the menus.
    void Enter() override;
    // Withdraws the model, destroys it and frees the pack's textures.
    void Leave() override;
    void Render() override {}
    int Update(float) override { return 1; }

    DisplayModel* GetModel() const { return model; }

private:
    DisplayModel* model = nullptr;
};

// The display model id of a playable character (1 or 2); 0 for any other.
std::int32_t CharOverlayModelId(std::int32_t character);

// The maker the game flow data calls (a new, not yet initialised object).
GameState* MakeCharOverlay();
// Installs MakeCharOverlay as the game flow data's character pack maker.
void InstallCharOverlayMaker();
