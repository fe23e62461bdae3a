// The front-end screens in the UI manager's id table, and the host that
// routes the screens' input and requests through the manager.
#include "tests/src/frontend/frontendtestsupport.h"

#include "src/common/frontendservices.h"
#include "src/frontend/FrontEndScreens.h"
#include "src/frontend/SelLanScreen.h"
#include "src/frontend/TitleScreen.h"
#include "src/framework/framework.h"
#include "src/ui/UIManager.h"

#include <typeinfo>

namespace
{
using Registration = FrontEndScreenTest;

TEST_F(Registration, TheManagerBuildsTheFrontEndSetsAndTheScreensSeeItsInput)
{
    UIManager manager;
    manager.Init();
    SetUIManager(&manager);
    RegisterFrontEndScreens();
    ASSERT_NE(GetFrontEndHost(), nullptr);

    manager.BuildScreenSet(9);
    UIScreen* screen = manager.GetScreen(FrontEndScreen::SelLanScreen);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(typeid(*screen), typeid(SelLanScreen));

    // Decide through the manager's input copy: the screen asks the manager
    // for the title. Enter goes down after a frame with it up (one held
    // since before the screen opened does not choose).
    Framework framework;
    SetFramework(&framework);
    manager.ShowScreen(FrontEndScreen::SelLanScreen, -1, -1, 1);
    for (int frame = 0; frame < 4 && manager.GetRequestedScreenId() != FrontEndScreen::TitleScreen;
         ++frame)
    {
        // The framework's copy is what the manager reads each frame.
        framework.padCopy = PadRecord{};
        framework.padCopy.words[kPadStart] = frame > 0 ? 1 : 0;
        manager.Update(0.016f);
    }
    EXPECT_EQ(manager.GetRequestedScreenId(), FrontEndScreen::TitleScreen);
    EXPECT_EQ(switcher.requestedStateId, 2);
    manager.FreeScreenSet();

    manager.BuildScreenSet(2);
    screen = manager.GetScreen(FrontEndScreen::TitleScreen);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(typeid(*screen), typeid(TitleScreen));
    manager.FreeScreenSet();

    UnregisterFrontEndScreens();
    EXPECT_EQ(GetFrontEndHost(), nullptr);
    EXPECT_EQ(GetUIScreenMaker(FrontEndScreen::TitleScreen), nullptr);
    SetUIManager(nullptr);
    SetFramework(nullptr);
    manager.Free();
    SetFrontEndHost(&host); // the fixture's, uninstalled at its end
}
} // namespace
