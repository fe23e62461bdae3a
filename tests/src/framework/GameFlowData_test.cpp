// The flow data's full-screen fade quad: one untextured strip over the whole
// 640x480 screen in the colour asked for.
#include "src/framework/GameFlowData.h"

#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "tests/support/enginefixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One recorded triangle strip, with the texture state in force when it was drawn.
struct FadeDraw
{
    std::vector<RwIm2DVertex> vertices;
    bool textured = true;
};
std::vector<FadeDraw> fadeDraws;
// Carries the last texture raster state from recordState to recordDraw; a null raster means
// texturing is off.
bool textureOff = false;

RwBool recordState(RwInt32 state, void* value)
{
    if (state == rwRENDERSTATETEXTURERASTER) textureOff = value == nullptr;
    return 1;
}

RwBool recordDraw(RwPrimitiveType type, RwIm2DVertex* vertices, RwInt32 count)
{
    // The vertices are copied, since the caller's array need not outlive the call. Primitives of
    // other types are not recorded.
    if (type == rwPRIMTYPETRISTRIP)
        fadeDraws.push_back({std::vector<RwIm2DVertex>(vertices, vertices + count), !textureOff});
    return 1;
}

using FlowDataFade = StartedEngine;

TEST_F(FlowDataFade, DrawsOneUntexturedScreenQuadInTheColourAsked)
{
    fadeDraws.clear();
    textureOff = false;
    // Both device entries are replaced, so nothing reaches the renderer and the recorders see the
    // calls in order.
    RwEngineInstancePtr->dOpenDevice.renderStateSet = &recordState;
    RwEngineInstancePtr->dOpenDevice.im2DRenderPrimitive = &recordDraw;
    GameFlowData flow;
    flow.DrawFade(0x10, 0x20, 0x30, 0x80);
    ASSERT_EQ(fadeDraws.size(), 1u);
    const FadeDraw& d = fadeDraws[0];
    EXPECT_FALSE(d.textured);
    ASSERT_EQ(d.vertices.size(), 4u);
    const float corners[4][2] = {{0, 0}, {0, 480}, {640, 0}, {640, 480}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(d.vertices[i].x, corners[i][0]) << i;
        EXPECT_EQ(d.vertices[i].y, corners[i][1]) << i;
        // The colour is packed as alpha, red, green, blue from the top byte: 0x80, 0x10, 0x20,
        // 0x30.
        EXPECT_EQ(d.vertices[i].emissiveColor, 0x80102030u) << i;
    }
}
} // namespace
