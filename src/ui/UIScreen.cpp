#include "src/ui/UIScreen.h"

std::int16_t UIScreen::Update(float)
{
    return -1;
}

std::int16_t UIScreen::HandleInput(std::int32_t, std::int32_t)
{
    return 0;
}

std::int16_t UIScreen::HandleInputTimed(std::int32_t, std::int32_t)
{
    return 0;
}

std::int32_t UIScreen::SlidePanels(std::uint16_t, std::int16_t)
{
    return 0;
}
