#include "src/frontend/FrontEndScreens.h"

#include "src/common/frontendservices.h"
#include "src/frontend/KeyCfOpt.h"
#include "src/frontend/LoadingScreen.h"
#include "src/frontend/MemCardLoad.h"
#include "src/frontend/MemCardSave.h"
#include "src/frontend/MusicScreen.h"
#include "src/frontend/OptionMenuScreen.h"
#include "src/frontend/AnimGalleryScreen.h"
#include "src/frontend/ClothesScreen.h"
#include "src/frontend/DoctorTalkScreen.h"
#include "src/frontend/IntroEnmyScreen.h"
#include "src/frontend/IntroWixScreen.h"
#include "src/frontend/OverlayScreenKit.h"
#include "src/frontend/SelCharScreen.h"
#include "src/frontend/SelLanScreen.h"
#include "src/frontend/SelNpcScreen.h"
#include "src/frontend/SplashScreen.h"
#include "src/frontend/StageSelectScreen.h"
#include "src/frontend/TitleScreen.h"
#include "src/common/gameglobals.h"
#include "src/framework/framework.h"
#include "src/frontend/FrontEndHost.h"
#include "src/ui/UIManager.h"

UIScreen* CreateFrontEndScreen(std::int32_t id)
{
    switch (id)
    {
        case FrontEndScreen::TitleScreen:
            return new TitleScreen;
        case FrontEndScreen::SplashScreen:
            return new SplashScreen;
        case FrontEndScreen::SelCharScreen:
            return new SelCharScreen;
        case FrontEndScreen::SelLanScreen:
            return new SelLanScreen;
        case FrontEndScreen::OptionMenuScreen:
            return new OptionMenuScreen;
        case FrontEndScreen::OptionScreen:
            return new OptionScreen;
        case FrontEndScreen::KeyCfOpt:
            return new KeyCfOpt;
        case FrontEndScreen::MemCardSave:
            return new MemCardSave;
        case FrontEndScreen::MemCardLoad:
            return new MemCardLoad;
        case FrontEndScreen::LoadingScreen:
            return new LoadingScreen;
        case FrontEndScreen::StageSelectScreen:
            return new StageSelectScreen;
        case FrontEndScreen::SelNpcScreen:
            return new SelNpcScreen;
        case FrontEndScreen::MusicScreen:
            return new MusicScreen;
        case FrontEndScreen::DoctorTalkScreen:
            return new DoctorTalkScreen;
        case FrontEndScreen::IntroWixScreen:
            return new IntroWixScreen;
        case FrontEndScreen::IntroWix2Screen:
            return new IntroWix2Screen;
        case FrontEndScreen::AnimGalleryScreen:
            return new AnimGalleryScreen;
        case FrontEndScreen::ClothesScreen:
            return new ClothesScreen;
        case EnemyGallery::GalleryMenuScreen:
            return new GalleryMenuScreen;
        case EnemyGallery::IntroEnmyScreen:
            return new IntroEnmyScreen;
        case EnemyGallery::ItrEmyInScreen:
            return new ItrEmyInScreen;
        default:
            return nullptr;
    }
}

namespace
{
// The host on the real UI manager and framework; each answer is "nothing"
// while the object it needs does not exist.
class ManagerHost : public FrontEndHost
{
public:
    bool IsMenuUp() override { return ui() != nullptr && ui()->IsMenuUp(); }
    bool IsMenuDown() override { return ui() != nullptr && ui()->IsMenuDown(); }
    bool IsMenuLeft() override { return ui() != nullptr && ui()->IsMenuLeft(); }
    bool IsMenuRight() override { return ui() != nullptr && ui()->IsMenuRight(); }
    bool IsDecidePressed() override { return ui() != nullptr && ui()->IsDecidePressed(); }
    bool IsCancelPressed() override { return ui() != nullptr && ui()->IsCancelPressed(); }
    bool IsPausePressed() override { return ui() != nullptr && ui()->IsPausePressed(); }
    bool IsEnterPressed() override { return ui() != nullptr && ui()->IsEnterPressed(); }
    bool IsStickUp() override { return ui() != nullptr && ui()->IsStickUp(); }
    bool IsStickRight() override { return ui() != nullptr && ui()->IsStickRight(); }
    bool IsStickLeft() override { return ui() != nullptr && ui()->IsStickLeft(); }
    void ShowScreen(std::int32_t id) override
    {
        if (ui() != nullptr) ui()->ShowScreen(static_cast<std::int16_t>(id), -1, -1, 0);
    }
    PadRecord* GetPadRecord() override
    {
        Framework* framework = GetFramework();
        return framework != nullptr ? &framework->padCopy : nullptr;
    }
    void LoadFonts(std::int32_t language) override
    {
        if (Framework* framework = GetFramework()) reloadFonts(framework, language);
    }
    void PostClose() override
    {
        if (Framework* framework = GetFramework()) framework->PostClose();
    }

private:
    static UIManager* ui() { return GetUIManager(); }
    static void reloadFonts(Framework* framework, std::int32_t language);
};

ManagerHost g_managerHost;

template <class Screen> UIScreen* make()
{
    return new Screen;
}

constexpr struct
{
    std::uint16_t id;
    UIScreenMaker maker;
} kMakers[] = {
    {FrontEndScreen::TitleScreen, &make<TitleScreen>},
    {FrontEndScreen::SplashScreen, &make<SplashScreen>},
    {FrontEndScreen::SelCharScreen, &make<SelCharScreen>},
    {FrontEndScreen::SelLanScreen, &make<SelLanScreen>},
    {FrontEndScreen::OptionMenuScreen, &make<OptionMenuScreen>},
    {FrontEndScreen::OptionScreen, &make<OptionScreen>},
    {FrontEndScreen::KeyCfOpt, &make<KeyCfOpt>},
    {FrontEndScreen::MemCardSave, &make<MemCardSave>},
    {FrontEndScreen::StageSelectScreen, &make<StageSelectScreen>},
    {FrontEndScreen::SelNpcScreen, &make<SelNpcScreen>},
    {FrontEndScreen::MusicScreen, &make<MusicScreen>},
    {FrontEndScreen::DoctorTalkScreen, &make<DoctorTalkScreen>},
    {FrontEndScreen::IntroWixScreen, &make<IntroWixScreen>},
    {FrontEndScreen::IntroWix2Screen, &make<IntroWix2Screen>},
    {FrontEndScreen::AnimGalleryScreen, &make<AnimGalleryScreen>},
    {FrontEndScreen::ClothesScreen, &make<ClothesScreen>},
    {FrontEndScreen::LoadingScreen, &make<LoadingScreen>},
    {FrontEndScreen::MemCardLoad, &make<MemCardLoad>},
    // No set builds the enemy gallery; with its makers here a set that
    // names them can.
    {EnemyGallery::GalleryMenuScreen, &make<GalleryMenuScreen>},
    {EnemyGallery::IntroEnmyScreen, &make<IntroEnmyScreen>},
    {EnemyGallery::ItrEmyInScreen, &make<ItrEmyInScreen>},
};
} // namespace

void RegisterFrontEndScreens()
{
    for (const auto& m : kMakers)
        RegisterUIScreenMaker(m.id, m.maker);
    SetFrontEndHost(&g_managerHost);
    SetOverlayHost(ManagerOverlayHost());
}

void UnregisterFrontEndScreens()
{
    for (const auto& m : kMakers)
        RegisterUIScreenMaker(m.id, nullptr);
    if (GetFrontEndHost() == &g_managerHost) SetFrontEndHost(nullptr);
    if (GetOverlayHost() == ManagerOverlayHost()) SetOverlayHost(nullptr);
}

void ManagerHost::reloadFonts(Framework* framework, std::int32_t language)
{
    framework->LoadFonts(static_cast<std::uint32_t>(language));
}
