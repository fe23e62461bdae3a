// The keyboard keys the scripted runs press, as the keyboard map's defaults
// read them: Enter is start (the title's prompt and decide), Escape select
// (the pause and cancel), the arrows the left stick (the menus' directions
// and the player's walk), A the attack role's button (the square).
#pragma once

#include "src/framework/ButtonConfig.h"

namespace testkeys
{
inline int defaultKey(ButtonMapWord word)
{
    return static_cast<int>(DefaultKeyboardMap().word[word]);
}

inline const int kEnterKey = defaultKey(kMapStart);
inline const int kEscapeKey = defaultKey(kMapSelect);
inline const int kUpKey = defaultKey(kMapLeftYNegative);
inline const int kDownKey = defaultKey(kMapLeftY);
inline const int kLeftKey = defaultKey(kMapLeftXNegative);
inline const int kRightKey = defaultKey(kMapLeftX);
inline const int kAttackKey = defaultKey(kMapSquare);
} // namespace testkeys
