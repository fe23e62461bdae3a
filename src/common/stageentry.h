// Starting a stage, as the game states and the screens that lead into a stage
// ask for it. One implementation serves them all: the game states' own
// (src/framework/GameStates.cpp), which every program and test that links the
// framework carries.
#pragma once

#include <cstdint>

// The stage number in the game flow data becomes stage and the stage state is
// requested; stage 0 (the home stage asked for from a menu) starts stage 1
// instead and closes the open screen.
void GoToStage(std::int32_t stage);

// The home stage: the stage number in the game flow data becomes 0, the home
// stage's state is requested and the open screen closes.
void GoToHomeStage();
