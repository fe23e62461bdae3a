// The game's random numbers, as the game subsystems include them.
#pragma once

#include "src/common/random.h"
