// The player's body as the game draws it, on the data set's stage 2 entered
// as the stage select enters it and played on the keys alone: a skinned
// figure in the character's colours, its head above its body while it
// stands, and its hand raised over its head once the attack key has wound
// up a blow; the item at its hand shows its head's plate and band, which the
// blow's morph clip swells; and in stage 2 the wind-up's model effect, a
// ring that spreads over the ground from the player's feet.
#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "src/framework/framework.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/figureitem.h"
#include "tools/databuilder/modeleffects.h"

#include <algorithm>
#include <cmath>

namespace figureposes_test {

namespace
{
constexpr std::uint16_t kNoScreen = 0xFFFF;
constexpr RwInt32 kWindUp = 28, kSwing = 29;

// Rows of the frame inside r whose pixels have the colour's hue (each channel
// within reach of the colour scaled to the pixel's brightness, as lighting
// scales it): the first and last such row and how many pixels.
struct Rows
{
    int first = 1 << 20, last = -1, count = 0;
};
Rows rowsOf(const d3d8::Frame& frame, const screenpixels::Rect& r, RwColorRGBA want)
{
    Rows rows;
    const int total = want.red + want.green + want.blue;
    screenpixels::forEachPixel(
        frame, r,
        [&](UINT x, UINT y)
        {
            const std::uint32_t p = frame.pixels[y * frame.width + x];
            const int red = static_cast<int>(p >> 16 & 255);
            const int green = static_cast<int>(p >> 8 & 255);
            const int blue = static_cast<int>(p & 255);
            const int sum = red + green + blue;
            if (sum < 60 || total == 0) return;
            const float s = static_cast<float>(sum) / static_cast<float>(total);
            if (std::fabs(red - want.red * s) > 28 || std::fabs(green - want.green * s) > 28 ||
                std::fabs(blue - want.blue * s) > 28)
                return;
            ++rows.count;
            rows.first = std::min(rows.first, static_cast<int>(y));
            rows.last = std::max(rows.last, static_cast<int>(y));
        });
    return rows;
}

class FigurePoses : public stagetest::KeyedStageProgram
{
protected:
    RwInt32 playerState() { return player()->GetStateNumber(); }


    // The screen rectangle the player's figure stands in, with room above
    // for a raised arm, and the rows of its neck and its head's top.
    void playerBox(const d3d8::Frame& frame, screenpixels::Rect& box, int& neck, int& headTop)
    {
        const RwV3d feet = playerAt();
        const RwV3d top{feet.x, feet.y + 1.6f * databuilder::actorHeight, feet.z};
        const float neckHeight = databuilder::figureKitJointOffsets[databuilder::jointHips][1] +
                                 databuilder::figureKitJointOffsets[databuilder::jointChest][1] +
                                 databuilder::figureKitJointOffsets[databuilder::jointHead][1];
        const RwV3d neckAt{feet.x, feet.y + neckHeight * databuilder::actorScale, feet.z};
        const RwV3d headAt{feet.x, feet.y + (neckHeight + 0.3f) * databuilder::actorScale, feet.z};
        int fx = 0, fy = 0, tx = 0, ty = 0, x = 0;
        ASSERT_NO_FATAL_FAILURE(stagetest::screenPoint(feet, frame, fx, fy));
        ASSERT_NO_FATAL_FAILURE(stagetest::screenPoint(top, frame, tx, ty));
        ASSERT_NO_FATAL_FAILURE(stagetest::screenPoint(neckAt, frame, x, neck));
        ASSERT_NO_FATAL_FAILURE(stagetest::screenPoint(headAt, frame, x, headTop));
        // As wide as half its height: the figure with an arm out, not the
        // things that stand beyond it.
        const int h = std::max(8, fy - ty);
        box = {(fx + tx) / 2 - h / 4, ty, h / 2, h + 4};
    }
};

TEST_F(FigurePoses, ThePlayersSkinnedFigurePosesWithItsClip)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(2));
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
    for (int n = 0; n < 240 && playerState() != 0; ++n)
        frame();
    run(30);
    ASSERT_EQ(playerState(), 0);

    // The body the player draws is the kit's skinned figure.
    RwAtomic* atomic = nullptr;
    RwClumpForAllAtomics(
        player()->GetClump(),
        [](RwAtomic* a, void* data)
        {
            *static_cast<RwAtomic**>(data) = a;
            return a;
        },
        &atomic);
    ASSERT_NE(atomic, nullptr);
    ASSERT_NE(RwGeometryGetSkin(RwAtomicGetGeometry(atomic)), nullptr);

    const databuilder::FigureLook look = databuilder::CastLook(1);
    const d3d8::Frame standing = screenpixels::PresentedFrame();
    screenpixels::Rect box;
    int neck = 0, headTop = 0;
    ASSERT_NO_FATAL_FAILURE(playerBox(standing, box, neck, headTop));
    // Standing: the head's colour between the neck and the head's top, the
    // hands (the accent) and no accent above the neck.
    screenpixels::Rect headRows{box.x, headTop, box.w, neck - headTop};
    screenpixels::Rect aboveNeck{box.x, box.y, box.w, neck - box.y};
    EXPECT_GT(rowsOf(standing, headRows, look.head).count, 20);
    EXPECT_GT(rowsOf(standing, box, look.accent).count, 10);
    EXPECT_EQ(rowsOf(standing, aboveNeck, look.accent).count, 0);

    // The attack key: the wind-up ends with the hand over the head.
    input_->setKey(testkeys::kAttackKey, true);
    bool swung = false;
    for (int n = 0; n < 120 && !swung; ++n)
    {
        frame();
        swung = playerState() == kSwing;
        if (n == 6) input_->setKey(testkeys::kAttackKey, false);
    }
    input_->setKey(testkeys::kAttackKey, false);
    ASSERT_TRUE(swung) << "the wind-up (state " << kWindUp << ") went on to the swing";
    const d3d8::Frame windUp = screenpixels::PresentedFrame();
    ASSERT_NO_FATAL_FAILURE(playerBox(windUp, box, neck, headTop));
    aboveNeck = {box.x, box.y, box.w, neck - box.y};
    const Rows raised = rowsOf(windUp, aboveNeck, look.accent);
    EXPECT_GT(raised.count, 5) << "the hand raised above the neck";
    EXPECT_LT(raised.first, headTop) << "and over the head";
}

// Pixels of the item head inside r: the plate's orange and the band's cyan,
// whatever light and the effects make of them.
long itemHeadPixels(const d3d8::Frame& frame, const screenpixels::Rect& r)
{
    long n = 0;
    screenpixels::forEachPixel(frame, r,
                               [&](UINT x, UINT y)
                               {
                                   const std::uint32_t p = frame.pixels[y * frame.width + x];
                                   const int red = static_cast<int>(p >> 16 & 255);
                                   const int green = static_cast<int>(p >> 8 & 255);
                                   const int blue = static_cast<int>(p & 255);
                                   const bool plate = red > 120 && green * 10 > red * 4 &&
                                                      green * 10 < red * 8 && blue * 10 < red * 3;
                                   const bool band =
                                       green > 50 && green > red * 2 && blue > red * 2 &&
                                       std::abs(green - blue) * 5 < green;
                                   n += plate || band;
                               });
    return n;
}

TEST_F(FigurePoses, TheItemsHeadSwellsWithTheBlowsMorphClip)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(2));
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
    for (int n = 0; n < 240 && playerState() != 0; ++n)
        frame();
    run(30);
    ASSERT_EQ(playerState(), 0);

    const d3d8::Frame standing = screenpixels::PresentedFrame();
    screenpixels::Rect box;
    int neck = 0, headTop = 0;
    ASSERT_NO_FATAL_FAILURE(playerBox(standing, box, neck, headTop));
    // Wide enough for the swollen head at the hand.
    box = {box.x - box.w / 2, box.y, box.w * 2, box.h};
    const long atRest = itemHeadPixels(standing, box);
    EXPECT_GT(atRest, 30) << "the head shows at the hand";

    // The wind-up starts the item's swing clip: the head swells within a
    // few frames and holds until the blow is struck.
    input_->setKey(testkeys::kAttackKey, true);
    bool swung = false;
    for (int n = 0; n < 120 && !swung; ++n)
    {
        frame();
        swung = playerState() == kSwing;
        if (n == 6) input_->setKey(testkeys::kAttackKey, false);
    }
    input_->setKey(testkeys::kAttackKey, false);
    ASSERT_TRUE(swung);
    const long swollen = itemHeadPixels(screenpixels::PresentedFrame(), box);
    EXPECT_GT(swollen, atRest * 9 / 5) << "rest " << atRest;

    // Back at rest once the blow is over and the player stands again.
    for (int n = 0; n < 240 && playerState() != 0; ++n)
        frame();
    run(10);
    ASSERT_EQ(playerState(), 0);
    EXPECT_LT(itemHeadPixels(screenpixels::PresentedFrame(), box), atRest * 13 / 10);
}

TEST_F(FigurePoses, TheWindUpPlaysStageTwosSpreadingRing)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::ringEffectStage));
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
    for (int n = 0; n < 240 && playerState() != 0; ++n)
        frame();
    run(30);
    ASSERT_EQ(playerState(), 0);

    const d3d8::Frame standing = screenpixels::PresentedFrame();
    screenpixels::Rect box;
    int neck = 0, headTop = 0;
    ASSERT_NO_FATAL_FAILURE(playerBox(standing, box, neck, headTop));
    // The ground the spread ring covers, on the screen.
    const RwV3d feet = playerAt();
    const float reach = databuilder::ringOuter * databuilder::ringSpread + 4;
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    for (const RwV3d& p : {RwV3d{feet.x - reach, feet.y, feet.z - reach},
                           RwV3d{feet.x + reach, feet.y, feet.z - reach},
                           RwV3d{feet.x - reach, feet.y, feet.z + reach},
                           RwV3d{feet.x + reach, feet.y, feet.z + reach}})
    {
        int x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(stagetest::screenPoint(p, standing, x, y));
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    left = std::max(left, 0);
    right = std::min(right, static_cast<int>(standing.width) - 1);
    top = std::max(top, 0);
    bottom = std::min(bottom, static_cast<int>(standing.height) - 1);
    // Pixels the ring lights: much redder and greener than the standing
    // frame's ground there (the ring is added to what lies below), outside
    // the player's own columns.
    auto ring = [&](const d3d8::Frame& f)
    {
        long n = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
            {
                if (x >= box.x - box.w / 2 && x < box.x + box.w * 3 / 2) continue;
                const std::uint32_t now = f.pixels[y * f.width + x];
                const std::uint32_t was = standing.pixels[y * standing.width + x];
                const int dr = static_cast<int>(now >> 16 & 255) - static_cast<int>(was >> 16 & 255);
                const int dg = static_cast<int>(now >> 8 & 255) - static_cast<int>(was >> 8 & 255);
                n += dr >= 50 && dg >= 25;
            }
        return n;
    };

    input_->setKey(testkeys::kAttackKey, true);
    long most = 0, first = 0, after = 0;
    for (int n = 0; n < 60; ++n)
    {
        frame();
        if (n == 6) input_->setKey(testkeys::kAttackKey, false);
        const long lit = ring(screenpixels::PresentedFrame());
        if (first == 0 && lit > 200) first = lit;
        most = std::max(most, lit);
        if (n >= 50) after = std::max(after, lit);
    }
    input_->setKey(testkeys::kAttackKey, false);
    EXPECT_GT(first, 0) << "the ring lights the ground about the feet";
    EXPECT_GT(most, first * 5) << "and spreads as its morph keys say";
    EXPECT_LT(after, most / 20) << "and is gone by the track's end";
}

} // namespace
}  // namespace figureposes_test
