// The partners' preload: a follower the stage does not use still has its
// files in the stage pack's stream, and the stage loader steps past them by
// reading them with the pack reader's discard flag set, in the order the
// follower's own load reads them. Until the partner classes exist this
// module supplies that preload for the followers 109 to 115 through the
// partner maker (which then makes no partners).
#pragma once

#include "engine/core/rwtypes.h"

namespace player
{
// Reads and drops the stream objects of follower 109 to 115; other types
// read nothing.
void PreloadFollower(RwInt32 type);

// Installs the preload as the partner maker when none is installed; Remove
// takes it out again only when it is still the installed one.
void InstallPartnerPreload();
void RemovePartnerPreload();
} // namespace player
