// Every screen over the home stage through the real UI manager: built with
// its overlay set, opened, run and drawn for a few frames, closed by the
// player's cancel, and freed with its set (under the sanitizers: no leak).
#include "tests/src/frontend/overlaytestsupport.h"

#include "src/framework/framework.h"
#include "src/frontend/AnimGalleryScreen.h"
#include "src/frontend/ClothesScreen.h"
#include "src/frontend/DoctorTalkScreen.h"
#include "src/frontend/FrontEndScreens.h"
#include "src/frontend/IntroWixScreen.h"
#include "src/ui/UIManager.h"

#include <typeinfo>

namespace
{
using OverlayRound = OverlayScreenTest;

// The cases run in order on one manager and depend on each other: the partner page comes before
// the gallery of the same set 12, because its cancel leads there and the set stays built for the
// next case.
TEST_F(OverlayRound, EveryScreenOverTheStageOpensRunsAndClosesThroughTheManager)
{
    provideTextures({"computer", "DrTalk",   "IntrWix", "WixHead1", "WixHead2", "LockWix1",
                     "LockWix2", "IntrFrm",  "BuyNum",  "IntrWix2", "ClothBG",  "ClothFrm",
                     "Clothes",  "Clothes2", "OptBG",   "OptFrame", "Animate",  "Lock",
                     "AniImg",   "AniImgG",  "AniImg2", "AniImgG2"});
    writeMessages("intro/Doctor.txt", {3});
    // The parentheses matter: this is 21 entries of 2, where braces would make the two entries 21
    // and 2.
    writeMessages("intro/IntroWix.TXT", std::vector<int>(21, 2));
    writeMessages("intro/movie.txt", std::vector<int>(16, 1));
    // Partner 0 is the one whose page is shown below.
    record.partnerFlags[0] = 2;

    UIManager manager;
    manager.Init();
    SetUIManager(&manager);
    RegisterFrontEndScreens();
    Framework framework;
    SetFramework(&framework);

    // A frame of the manager with one pad word down (or none).
    auto frame = [&](int word)
    {
        // Starting from an empty record releases the word of the previous frame, so a press lasts
        // one frame.
        framework.padCopy = PadRecord{};
        if (word >= 0) framework.padCopy.words[word] = 1;
        manager.Update(0.016f);
        manager.Render();
    };

    const struct
    {
        std::int32_t set;
        std::int32_t id;
        const std::type_info& type;
        // The screen that must be current once cancel has gone through; kNoScreen means the
        // overlay closed altogether.
        std::uint16_t afterCancel;
    } cases[] = {
        {11, FrontEndScreen::DoctorTalkScreen, typeid(DoctorTalkScreen), kNoScreen},
        {12, FrontEndScreen::IntroWix2Screen, typeid(IntroWix2Screen),
         FrontEndScreen::IntroWixScreen},
        {12, FrontEndScreen::IntroWixScreen, typeid(IntroWixScreen), kNoScreen},
        {14, FrontEndScreen::ClothesScreen, typeid(ClothesScreen), kNoScreen},
        {16, FrontEndScreen::AnimGalleryScreen, typeid(AnimGalleryScreen), kNoScreen},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // For the gallery the set is still there from the partner page's case, so it is not built
        // a second time.
        if (manager.GetScreen(static_cast<std::uint16_t>(c.id)) == nullptr)
            manager.BuildOverlayScreenSet(c.set);
        UIScreen* screen = manager.GetScreen(static_cast<std::uint16_t>(c.id));
        ASSERT_NE(screen, nullptr);
        // Dereferencing gives the dynamic type, so this checks which class the set built under the
        // id.
        EXPECT_EQ(typeid(*screen), c.type);
        if (c.id == FrontEndScreen::IntroWix2Screen)
            static_cast<IntroWix2Screen*>(screen)->ShowPartner(0);
        ASSERT_EQ(manager.ShowScreen(static_cast<std::int16_t>(c.id), -1, -1, 1), 1);
        EXPECT_EQ(manager.GetCurrentScreenId(), c.id);
        for (int f = 0; f < 3; ++f)
            frame(-1);
        // kNoRequest marks that nothing was asked for, which must stay distinct from a request for
        // kNoState. Closing the overlay requests kNoState; going from the partner page to the
        // gallery requests nothing.
        switcher.requestedSubStateId = kNoRequest;
        frame(kUICancelWord);
        // The switch may take several frames. The limit of ten turns one that never ends into a
        // failed check below instead of an endless loop.
        for (int f = 0; f < 10 && manager.IsSwitchPending(); ++f)
            frame(-1);
        EXPECT_EQ(manager.GetCurrentScreenId(), c.afterCancel);
        EXPECT_EQ(switcher.requestedSubStateId, c.afterCancel == kNoScreen ? kNoState : kNoRequest);
        // Freeing the set must also remove its screens from the manager, which the next check
        // confirms.
        if (c.id != FrontEndScreen::IntroWix2Screen) manager.FreeOverlayScreenSet(c.set);
        EXPECT_EQ(manager.GetScreen(static_cast<std::uint16_t>(c.id)) == nullptr,
                  c.id != FrontEndScreen::IntroWix2Screen);
    }
    // Checked before manager.Free, so the models must have gone with their sets.
    EXPECT_TRUE(ModelLog::get().live.empty());

    UnregisterFrontEndScreens();
    EXPECT_EQ(GetOverlayHost(), nullptr);
    // The manager and the framework are locals, so the global pointers to them are cleared before
    // they go out of scope.
    SetUIManager(nullptr);
    SetFramework(nullptr);
    manager.Free();
    SetFrontEndHost(&host); // the fixture's, uninstalled at its end
    SetOverlayHost(&overlay);
}
} // namespace
