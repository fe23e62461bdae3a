// The four-pixel stage operations and blend against the definitions of the
// operations on 8-bit values (a product x * y is round(x * y / 255), halves
// up), exhaustively over the pairs of inputs.
#include "platform/d3d8/d3d8lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace d3d8lanes_test {

namespace
{

using namespace d3d8;
using lanes::V16;

// round(n / 255), halves up, for n >= 0.
int rdiv(int n)
{
    // Integer form of floor(n / 255 + 1/2), with everything doubled so that no half appears: 127
    // gives 509 / 510 = 0 and 128 gives 511 / 510 = 1. Since 255 is odd, no whole n falls exactly
    // between two results. The division truncates towards zero, which equals floor only while n is
    // not negative.
    return (2 * n + 255) / 510;
}

// Used for the signed additions, whose results can leave the byte range at both ends; the other
// operations need a limit on one side at most.
int clampByte(int v)
{
    return std::clamp(v, 0, 255);
}

// The operation on one channel, from its definition.
int reference(DWORD op, int a0, int a1, int a2, int al1, int ba)
{
    switch (op)
    {
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
            return rdiv(a1 * a2);
        // The factor 2 goes in before the rounding. For 1 and 64, 128 / 255 rounds to 1, while
        // doubling the rounded 64 / 255 would give 0.
        case D3DTOP_MODULATE2X:
            return std::min(255, rdiv(2 * a1 * a2));
        case D3DTOP_MODULATE4X:
            return std::min(255, rdiv(4 * a1 * a2));
        case D3DTOP_ADD:
            return std::min(255, a1 + a2);
        case D3DTOP_ADDSIGNED:
            // The bias is 127.5, and a sum minus 127.5 is always a tie that goes up, so
            // subtracting 127 gives the rounded result: 100 + 50 is 22.5, hence 23.
            return clampByte(a1 + a2 - 127);
        case D3DTOP_ADDSIGNED2X:
            // Doubling turns the bias of 127.5 into exactly 255, so nothing is left to round.
            return clampByte(2 * (a1 + a2) - 255);
        case D3DTOP_SUBTRACT:
            return std::max(0, a1 - a2);
        case D3DTOP_ADDSMOOTH:
            // No limit is needed: the rounded product is at most 255 - a1, so the sum stops at
            // 255.
            return a1 + rdiv(a2 * (255 - a1));
        case D3DTOP_BLENDDIFFUSEALPHA:
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDFACTORALPHA:
        case D3DTOP_BLENDCURRENTALPHA:
            // The two weights add up to 255, so the result stays in a byte. Both products are
            // summed first and rounded once: 200 and 100 with ba = 128 give 38300 / 255 = 150.2,
            // hence 150.
            return rdiv(a1 * ba + a2 * (255 - ba));
        case D3DTOP_BLENDTEXTUREALPHAPM:
            // Argument 1 enters unweighted here, so unlike the plain blends the sum can pass 255
            // and has to be limited.
            return std::min(255, a1 + rdiv(a2 * (255 - ba)));
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            return std::min(255, a1 + rdiv(al1 * a2));
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return std::min(255, rdiv(a1 * a2) + al1);
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return std::min(255, a1 + rdiv((255 - al1) * a2));
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return std::min(255, rdiv((255 - a1) * a2) + al1);
        case D3DTOP_MULTIPLYADD:
            return std::min(255, a0 + rdiv(a1 * a2));
        case D3DTOP_LERP:
            return rdiv(a0 * a1 + (255 - a0) * a2);
        default:
            // SELECTARG1 ends here, and so do PREMODULATE and BUMPENVMAP, which are expected to
            // hand argument 1 through on a single channel. An operation added to the list below
            // without a case of its own would be compared with argument 1.
            return a1;
    }
}

TEST(StageLanes, DivisionBy255RoundsEveryProduct)
{
    // 255 * 255 = 65025 is the largest product of two bytes and still fits 16 bits. The last step
    // starts at 65024, so its first two lanes hold 65024 and 65025, and the minimum keeps the
    // other lanes from running past the range.
    for (int n = 0; n <= 255 * 255; n += 16)
    {
        V16 v;
        for (int k = 0; k < 16; ++k)
            v[k] = static_cast<std::uint16_t>(std::min(n + k, 255 * 255));
        const V16 r = lanes::div255(v);
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(r[k], rdiv(v[k])) << v[k];
    }
}

// Every colour operation but DOTPRODUCT3 over every pair of argument values,
// with a spread of third arguments, argument-1 alphas and blend alphas.
TEST(StageLanes, EveryOperationOnEveryPairOfInputs)
{
    // DOTPRODUCT3 is left out because it combines three channels, while reference() sees a single
    // one.
    const DWORD ops[] = {D3DTOP_SELECTARG1,
                         D3DTOP_SELECTARG2,
                         D3DTOP_MODULATE,
                         D3DTOP_MODULATE2X,
                         D3DTOP_MODULATE4X,
                         D3DTOP_ADD,
                         D3DTOP_ADDSIGNED,
                         D3DTOP_ADDSIGNED2X,
                         D3DTOP_SUBTRACT,
                         D3DTOP_ADDSMOOTH,
                         D3DTOP_BLENDDIFFUSEALPHA,
                         D3DTOP_BLENDTEXTUREALPHA,
                         D3DTOP_BLENDFACTORALPHA,
                         D3DTOP_BLENDTEXTUREALPHAPM,
                         D3DTOP_BLENDCURRENTALPHA,
                         D3DTOP_PREMODULATE,
                         D3DTOP_MODULATEALPHA_ADDCOLOR,
                         D3DTOP_MODULATECOLOR_ADDALPHA,
                         D3DTOP_MODULATEINVALPHA_ADDCOLOR,
                         D3DTOP_MODULATEINVCOLOR_ADDALPHA,
                         D3DTOP_BUMPENVMAP,
                         D3DTOP_MULTIPLYADD,
                         D3DTOP_LERP};
    // Both ends of the byte range with their neighbours, the two middle values, and one value with
    // no special position.
    const int others[] = {0, 1, 127, 128, 254, 255, 77};
    // Each call covers 16 values of argument 2, so 16 calls cover all its values for one argument
    // 1. With 23 operations and 7 other values that makes 659456 calls.
    for (DWORD op : ops)
        for (int other : others)
            for (int a1 = 0; a1 < 256; ++a1)
                for (int a2 = 0; a2 < 256; a2 += 16)
                {
                    V16 x0, x1, x2, al1, ba;
                    for (int k = 0; k < 16; ++k)
                    {
                        // Argument 1 is the same in all lanes while argument 2 counts up through
                        // them; the last step, a2 = 240, fills the lanes with 240 to 255.
                        x1[k] = static_cast<std::uint16_t>(a1);
                        x2[k] = static_cast<std::uint16_t>(a2 + k);
                        // The third argument differs from lane to lane, so a result taken from a
                        // wrong lane can show. The mask wraps it into a byte: 254 + 37 becomes 35.
                        x0[k] = static_cast<std::uint16_t>((other + 37 * k) & 255);
                        al1[k] = static_cast<std::uint16_t>(other);
                        // As 255 is odd, this never equals al1, so an operation that used one
                        // alpha in place of the other would be found.
                        ba[k] = static_cast<std::uint16_t>(255 - other);
                    }
                    const V16 r = lanes::colourOp(op, x0, x1, x2, al1, ba);
                    for (int k = 0; k < 16; ++k)
                        ASSERT_EQ(r[k], reference(op, x0[k], a1, x2[k], other, 255 - other))
                            << "op " << op << " a0 " << x0[k] << " a1 " << a1 << " a2 " << x2[k]
                            << " other " << other;
                }
}

TEST(StageLanes, AlphaOperationsOfColourOnlyOperationsSelectArgumentOne)
{
    V16 a1{}, other{};
    for (int k = 0; k < 16; ++k)
    {
        // The lanes run from 0 to 150 and so never reach the 200 in the other inputs; a result
        // taken from one of those cannot pass for argument 1.
        a1[k] = static_cast<std::uint16_t>(10 * k);
        other[k] = 200;
    }
    for (DWORD op : {D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTOP_MODULATECOLOR_ADDALPHA,
                     D3DTOP_MODULATEINVALPHA_ADDCOLOR, D3DTOP_MODULATEINVCOLOR_ADDALPHA})
    {
        const V16 r = lanes::alphaOp(op, other, a1, other, other);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(r[k], a1[k]) << op;
    }
    // Otherwise the alpha is the operation itself.
    const V16 m = lanes::alphaOp(D3DTOP_MODULATE, other, a1, other, other);
    // Lane 5, for example, is 50 * 200 / 255 = 39.2, hence 39.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(m[k], rdiv(a1[k] * 200));
}

TEST(StageLanes, ModifiersReplicateAlphaThenComplement)
{
    // The alphas 0x80, 0xff, 0 and 0x12 differ from at least one colour channel of their pixel, so
    // replication changes every one of the four.
    const std::uint32_t c[4] = {0x80402010u, 0xff000000u, 0x00ffffffu, 0x12345678u};
    const V16 v = lanes::load(c);
    const V16 rep = lanes::modify(v, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    const V16 both = lanes::modify(v, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT);
    const V16 inv = lanes::modify(v, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    // Lane 4 * p + k holds channel k of pixel p, blue first and alpha last. For pixel 0, blue is
    // 0x10: replicated it becomes 128, replicated and complemented 127, complemented alone 239.
    // The alpha lane is modified like the others.
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 4; ++k)
        {
            const int ch = static_cast<int>((c[p] >> (8 * k)) & 0xff);
            const int alpha = static_cast<int>(c[p] >> 24);
            EXPECT_EQ(rep[4 * p + k], alpha);
            EXPECT_EQ(both[4 * p + k], 255 - alpha);
            EXPECT_EQ(inv[4 * p + k], 255 - ch);
        }
    std::uint32_t back[4];
    // Storing the unmodified lanes has to give back the packed pixels, which also shows that
    // modify() left its input alone.
    lanes::store(back, v);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(back[p], c[p]);
}

// The blend of every pair of factors and every operation, over random
// colours, against the per-channel definition.
TEST(StageLanes, BlendOfEveryFactorAndOperation)
{
    // The fixed seed gives the same colours on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    auto factor = [](DWORD f, int ch, std::uint32_t src, std::uint32_t dst) -> int
    {
        const int s = static_cast<int>((src >> (8 * ch)) & 0xff);
        const int d = static_cast<int>((dst >> (8 * ch)) & 0xff);
        const int as = static_cast<int>(src >> 24), ad = static_cast<int>(dst >> 24);
        switch (f)
        {
            case D3DBLEND_ZERO:
                return 0;
            case D3DBLEND_ONE:
                return 255;
            case D3DBLEND_SRCCOLOR:
                return s;
            case D3DBLEND_INVSRCCOLOR:
                return 255 - s;
            case D3DBLEND_SRCALPHA:
                return as;
            case D3DBLEND_INVSRCALPHA:
                return 255 - as;
            case D3DBLEND_DESTALPHA:
                return ad;
            case D3DBLEND_INVDESTALPHA:
                return 255 - ad;
            case D3DBLEND_DESTCOLOR:
                return d;
            case D3DBLEND_INVDESTCOLOR:
                return 255 - d;
            case D3DBLEND_SRCALPHASAT:
                // The saturated source alpha applies to colour only; alpha gets the full factor.
                // With a source alpha of 200 and a destination alpha of 100 the colour factor is
                // min(200, 155) = 155.
                return ch == 3 ? 255 : std::min(as, 255 - ad);
            default:
                return 0;
        }
    };
    // These loops rely on the enumerators being consecutive: 11 by 11 factors, 5 operations and 8
    // rounds.
    for (DWORD sf = D3DBLEND_ZERO; sf <= D3DBLEND_SRCALPHASAT; ++sf)
        for (DWORD df = D3DBLEND_ZERO; df <= D3DBLEND_SRCALPHASAT; ++df)
            for (DWORD op = D3DBLENDOP_ADD; op <= D3DBLENDOP_MAX; ++op)
                for (int round = 0; round < 8; ++round)
                {
                    std::uint32_t src[4], dst[4];
                    for (int p = 0; p < 4; ++p)
                    {
                        src[p] = static_cast<std::uint32_t>(rng());
                        dst[p] = static_cast<std::uint32_t>(rng());
                    }
                    // Random values would hardly ever hit the extremes, so the first round forces
                    // an opaque white source in pixel 0 and an all-zero destination in pixel 1.
                    if (round == 0)
                    {
                        src[0] = 0xffffffffu;
                        dst[1] = 0;
                    }
                    std::uint32_t out[4];
                    lanes::store(out, lanes::blend(sf, df, op, lanes::load(src), lanes::load(dst)));
                    for (int p = 0; p < 4; ++p)
                        for (int ch = 0; ch < 4; ++ch)
                        {
                            const int s = static_cast<int>((src[p] >> (8 * ch)) & 0xff);
                            const int d = static_cast<int>((dst[p] >> (8 * ch)) & 0xff);
                            // Each product is rounded by itself before the two are combined. With
                            // s = 1, d = 2 and factors 100 and 155 this gives 0 + 1 = 1, where
                            // rounding the whole sum once would give 2.
                            const int fs = rdiv(s * factor(sf, ch, src[p], dst[p]));
                            const int fd = rdiv(d * factor(df, ch, src[p], dst[p]));
                            int want;
                            switch (op)
                            {
                                case D3DBLENDOP_SUBTRACT:
                                    want = std::max(0, fs - fd);
                                    break;
                                case D3DBLENDOP_REVSUBTRACT:
                                    want = std::max(0, fd - fs);
                                    break;
                                case D3DBLENDOP_MIN:
                                    // Minimum and maximum compare the plain channels; the factors
                                    // play no part.
                                    want = std::min(s, d);
                                    break;
                                case D3DBLENDOP_MAX:
                                    want = std::max(s, d);
                                    break;
                                default:
                                    // Addition. Both factors can be 255 at once, so the sum can
                                    // reach 510.
                                    want = std::min(255, fs + fd);
                                    break;
                            }
                            ASSERT_EQ(static_cast<int>((out[p] >> (8 * ch)) & 0xff), want)
                                << "factors " << sf << "," << df << " op " << op;
                        }
                }
}

} // namespace
}  // namespace d3d8lanes_test
