// Screen 32 (overlay set 20): the load-game screen, the save screen's twin.
// After the same card check it lists the three slots; the cursor stops only
// on used slots. Deciding a used slot reads the file again, makes that
// slot's record the live progress and, 2 s later, enters the home stage;
// deciding an empty slot is refused with a sound; cancel closes the overlay
// and goes back to the title screen. Nothing in the game opens it: the
// title's load item cannot be chosen.
#pragma once

#include "src/frontend/MemCardSave.h"

class MemCardLoad : public MemCardSave
{
public:
    MemCardLoad();
    std::int16_t Update(float frameTime) override;

    enum LoadState : std::int32_t
    {
        kLoaded = 14,     // the record is live; the home stage follows in 2 s
        kLoadFailed = 15, // the file could not be read: back to the check in 2 s
    };

    // Lines of "INP\MCLOADPC.txt" beyond the check (line 3).
    static constexpr int kLineLoaded = 9;
    static constexpr int kLineFailed = 10;

    static constexpr std::int32_t kSoundEmptySlot = 10022;
    static constexpr std::int32_t kHomeStageState = 3;

    // The used slot nearest to `from` in direction `step` (+1 down, -1 up),
    // or `from` when there is none that way.
    int NextUsedSlot(int from, int step) const;

private:
    void updateLoadList();
    void load();

    frontend::WaitTimer m_loadedTimer, m_loadFailedTimer;
};
