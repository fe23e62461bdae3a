// The home-stage menus in the UI manager's id table: the sets and overlay
// sets build them by id, and the option menu reaches the option screen in
// its slot through the manager.
#include "tests/src/frontend/menutestsupport.h"

#include "src/framework/framework.h"
#include "src/frontend/FrontEndScreens.h"
#include "src/frontend/KeyCfOpt.h"
#include "src/frontend/MemCardSave.h"
#include "src/frontend/MusicScreen.h"
#include "src/frontend/OptionMenuScreen.h"
#include "src/frontend/SelNpcScreen.h"
#include "src/frontend/StageSelectScreen.h"
#include "src/ui/UIManager.h"

#include <typeinfo>

namespace
{
using MenuRegistration = MenuScreenTest;

TEST_F(MenuRegistration, SetsBuildTheMenusAndTheOptionMenuResetsTheScreenInItsSlot)
{
    // With no slot lookup set, the option menu has to find its neighbour through the manager
    // installed below.
    frontend::SetScreenSlotLookup(nullptr);
    provideMenuTextures({"OptBG", "OptFrame", "OptBGPC", "PcCtrlWd", "MemCard", "Music", "BuyNum"});
    UIManager manager;
    manager.Init();
    SetUIManager(&manager);
    RegisterFrontEndScreens();

    // The overlay flag picks the matching pair of build and free calls. Set 13 stands in three
    // rows, so it is built and freed afresh for each of its ids.
    const struct
    {
        bool overlay;
        int set;
        std::uint16_t id;
        const std::type_info& type;
    } cases[] = {
        {true, 13, FrontEndScreen::OptionMenuScreen, typeid(OptionMenuScreen)},
        {true, 13, FrontEndScreen::KeyCfOpt, typeid(KeyCfOpt)},
        {true, 13, FrontEndScreen::OptionScreen, typeid(OptionScreen)},
        {true, 15, FrontEndScreen::MusicScreen, typeid(MusicScreen)},
        {true, 19, FrontEndScreen::MemCardSave, typeid(MemCardSave)},
        {false, 5, FrontEndScreen::StageSelectScreen, typeid(StageSelectScreen)},
        {false, 6, FrontEndScreen::SelNpcScreen, typeid(SelNpcScreen)},
    };
    for (const auto& c : cases)
    {
        if (c.overlay)
            manager.BuildOverlayScreenSet(c.set);
        else
            manager.BuildScreenSet(c.set);
        UIScreen* screen = manager.GetScreen(c.id);
        ASSERT_NE(screen, nullptr) << c.id;
        // typeid on the dereferenced pointer gives the dynamic type, so a class derived from the
        // expected one would fail too. The null check has to come first, since typeid of a
        // dereferenced null pointer throws.
        EXPECT_EQ(typeid(*screen), c.type) << c.id;
        if (c.overlay)
            manager.FreeOverlayScreenSet(c.set);
        else
            manager.FreeScreenSet();
        // Freeing must also empty the id's entry; otherwise a screen left from one row could
        // answer for the next.
        EXPECT_EQ(manager.GetScreen(c.id), nullptr);
    }

    // Decide on the option menu through the manager's input: the option
    // screen in slot 2 is reset to the stored levels and requested.
    Framework framework;
    SetFramework(&framework);
    manager.BuildOverlayScreenSet(13);
    // Changed after the set is built, so a level copied during the build would predate this 4.
    options.bgmLevel = 4;
    manager.ShowScreen(FrontEndScreen::OptionMenuScreen, -1, -1, 1);
    // Stops at the first frame that requests the option screen; the limit of three keeps a failure
    // from looping forever.
    for (int frame = 0; frame < 3 && manager.GetRequestedScreenId() != FrontEndScreen::OptionScreen;
         ++frame)
    {
        // The whole record is cleared before Update, so cross is the only input held.
        framework.padCopy = PadRecord{};
        framework.padCopy.words[kPadCross] = 1;
        manager.Update(0.016f);
    }
    EXPECT_EQ(manager.GetRequestedScreenId(), FrontEndScreen::OptionScreen);
    // The cast gives null for a missing screen and for one of another type, so one check covers
    // both.
    auto* levels = dynamic_cast<OptionScreen*>(manager.GetScreen(FrontEndScreen::OptionScreen));
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->GetBgmLevel(), 4);
    manager.FreeOverlayScreenSet(13);

    // The manager and the framework are locals, so the global pointers to them are cleared before
    // they go out of scope.
    UnregisterFrontEndScreens();
    SetUIManager(nullptr);
    SetFramework(nullptr);
    manager.Free();
    SetFrontEndHost(&menuHost);
}
} // namespace
