/*
 * Keeps three process-wide hooks, empty until a setter replaces them, without locking; the screens
 * object is not owned here.
 */
#include "src/framework/StateServices.h"

namespace
{
StateScreens* stateScreens = nullptr;
GameObjectMakers makers = {};
StartupTrace startupTrace = nullptr;
} // namespace

StateScreens* GetStateScreens()
{
    return stateScreens;
}

void SetStateScreens(StateScreens* screens)
{
    stateScreens = screens;
}

void SetGameObjectMakers(const GameObjectMakers* m)
{
    // Copies the table, so the caller's may be temporary; null clears every entry.
    makers = m != nullptr ? *m : GameObjectMakers{};
}

const GameObjectMakers& GetGameObjectMakers()
{
    return makers;
}

void SetStartupTrace(StartupTrace trace)
{
    startupTrace = trace;
}

void TraceStartupStep(const char* step)
{
    if (startupTrace != nullptr) startupTrace(step);
}
