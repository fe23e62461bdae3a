// The front-end screens this library makes, by screen id: the maker the
// screen manager's id table calls (new, not yet initialised).
#pragma once

#include <cstdint>

class UIScreen;

// Null for an id this library does not make.
UIScreen* CreateFrontEndScreen(std::int32_t id);
