#include "src/ui/uiservices.h"

namespace
{
UIGameServices* g_services = nullptr;
}

UIGameServices* GetUIGameServices()
{
    return g_services;
}

void SetUIGameServices(UIGameServices* services)
{
    g_services = services;
}
