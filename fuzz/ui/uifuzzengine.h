// The engine every 2D-layer target starts once: the memory test driver, the
// world plugin (the pack layer reads through its file systems), debug text
// silenced.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzzengine.h"

#include <cstdint>
#include <string_view>
#include <cstdlib>
#include <vector>

inline void uiFuzzStartEngine()
{
    fuzzengine::silence();
    fuzzengine::start({RwWorldPluginRegister}, rwENGINEINITNOFREELISTS);
}

// A font of 4 x 6 glyphs for the given characters, written from the format;
// the first character is the default one.
inline std::vector<std::uint8_t> uiFuzzSmallFont(const std::u16string_view codes)
{
    const auto count = static_cast<std::uint32_t>(codes.size());
    std::vector<std::uint8_t> b;
    auto put32 = [&b](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(0x56424600);
    put32(0x00010200);
    put32(count);
    put32(32);
    put32(0);
    put32(32 + 12 * count);
    put32(0);
    b.insert(b.end(), {4, 6, static_cast<std::uint8_t>(codes[0]), 0});
    for (std::uint32_t i = 0; i < count; ++i)
    {
        b.insert(b.end(), {static_cast<std::uint8_t>(codes[i]), 0, 4, 6, 1, 0, 3, 0});
        put32(0);
    }
    for (std::uint32_t i = 0; i < count; ++i)
        b.insert(b.end(), {0x5A, static_cast<std::uint8_t>(i), 0xA5});
    return b;
}
