/*
 * Keeps a table of eight source and destination blend factors and sends a chosen pair, or a single
 * render state, to the open device. Looking up a pair fills the table on first use, and selecting
 * an index without a pair falls back to pair 0. The blend setters reach the device through one
 * function that does nothing unless the engine is started and the device has a state setter.
 */
#include "src/effects/BlendModePairs.h"

#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/debugout.h"

namespace
{
BlendModePair pairs[kBlendModePairCount] = {};
bool filled = false;

constexpr BlendModePair kPairs[kBlendModePairCount] = {
    {kBlendSrcAlpha, kBlendInvSrcAlpha},  {kBlendSrcColour, kBlendInvSrcColour},
    {kBlendSrcAlpha, kBlendInvSrcColour}, {kBlendSrcColour, kBlendInvSrcAlpha},
    {kBlendOne, kBlendInvSrcAlpha},       {kBlendOne, kBlendInvSrcColour},
    {kBlendSrcAlpha, kBlendOne},          {kBlendSrcColour, kBlendOne},
};
} // namespace

void InitBlendModePairs()
{
    for (int i = 0; i < kBlendModePairCount; ++i)
        pairs[i] = kPairs[i];
    filled = true;
}

const BlendModePair* GetBlendModePair(int index)
{
    if (index < 0 || index >= kBlendModePairCount) return nullptr;
    // A renderer that runs before the stage state filled the table still
    // gets real factors rather than zeros.
    if (!filled) InitBlendModePairs();
    return &pairs[index];
}

void SetBlendModePair(int index)
{
    const BlendModePair* pair = GetBlendModePair(index);
    if (pair == nullptr)
    {
        DebugPrintf("blend pair %d does not exist; the default pair is used\n", index);
        // Index 0 lies inside the table, so this lookup cannot return null and the two reads below
        // are valid.
        pair = GetBlendModePair(0);
    }
    SetEffectRenderState(rwRENDERSTATESRCBLEND, pair->source);
    SetEffectRenderState(rwRENDERSTATEDESTBLEND, pair->destination);
}

void SetDefaultBlendMode()
{
    SetEffectRenderState(rwRENDERSTATESRCBLEND, kBlendSrcAlpha);
    SetEffectRenderState(rwRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
}

void SetEffectRenderState(std::int32_t state, std::intptr_t value)
{
    if (RwEngineGetState() != rwENGINESTATUSSTARTED || RwEngineInstancePtr == nullptr) return;
    RwDevice& device = RwEngineInstancePtr->dOpenDevice;
    if (device.renderStateSet == nullptr) return;
    device.renderStateSet(state, reinterpret_cast<void*>(value));
}
