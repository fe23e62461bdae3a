// The eight source/destination blend pairs that effects select by index, and
// the engine render-state setter the effect renderers share.
#pragma once

#include <cstdint>

// Blend factors as the device numbers them.
enum BlendFactor : std::int32_t
{
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColour = 3,
    kBlendInvSrcColour = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
};

struct BlendModePair
{
    std::int32_t source;
    std::int32_t destination;
};

constexpr int kBlendModePairCount = 8;

// Fills the table (the stage game state does it once at start).
void InitBlendModePairs();
// The pair of an index, or null outside 0 to 7.
const BlendModePair* GetBlendModePair(int index);
// Engine render states 10 and 11 from the pair; an index outside the table
// (effect files give it) selects the default pair and says so in the debug
// text.
void SetBlendModePair(int index);
// Pair 0: source alpha over inverse source alpha.
void SetDefaultBlendMode();

// One engine render state through the open device; nothing while the engine
// is not started.
void SetEffectRenderState(std::int32_t state, std::intptr_t value);
