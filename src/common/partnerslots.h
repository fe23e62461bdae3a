// Where each follower and partner type keeps its word in the unlock words
// (of the saved progress and of the running game's flow data) and in the
// stage's result words: shared by the partners' progress and the stage
// events that set them.
#pragma once

#include "engine/core/rwtypes.h"

// The followers in the order of the seven unlock words, which is also the
// order of the selection list.
inline constexpr RwInt32 kPartnerUnlockOrder[7] = {111, 109, 114, 113, 110, 112, 115};

// The index of a follower in the seven unlock words; 0 for other types.
inline RwInt32 PartnerUnlockIndex(RwInt32 partnerType)
{
    for (RwInt32 i = 0; i < 7; ++i)
        if (kPartnerUnlockOrder[i] == partnerType) return i;
    return 0;
}

// The index of a partner in the stage's six result words; -1 for a type
// that has none.
inline RwInt32 PartnerResultSlot(RwInt32 partnerType)
{
    switch (partnerType)
    {
        case 116:
            return 0;
        case 118:
            return 1;
        case 120:
            return 2;
        case 119:
            return 3;
        case 112:
            return 4;
        case 115:
            return 5;
        default:
            return -1;
    }
}
