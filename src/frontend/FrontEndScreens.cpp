#include "src/frontend/FrontEndScreens.h"

#include "src/common/frontendservices.h"
#include "src/frontend/SelCharScreen.h"
#include "src/frontend/SelLanScreen.h"
#include "src/frontend/SplashScreen.h"
#include "src/frontend/TitleScreen.h"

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
        default:
            return nullptr;
    }
}
