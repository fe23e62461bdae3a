// The front-end screens this library makes, by screen id: the maker the
// screen manager's id table calls (new, not yet initialised).
#pragma once

#include <cstdint>

class UIScreen;

// Null for an id this library does not make.
UIScreen* CreateFrontEndScreen(std::int32_t id);

// Installs the makers of the four screens in the UI manager's id table and
// the front-end host that sits on the UI manager and the framework. Start-up
// calls it once the UI manager exists; Unregister undoes both.
void RegisterFrontEndScreens();
void UnregisterFrontEndScreens();
