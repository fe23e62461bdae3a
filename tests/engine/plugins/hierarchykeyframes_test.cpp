// Scheme 1: quaternion and translation keyframes turned into matrices,
// interpolated, blended, composed and made relative.
#include "animtestsupport.h"

#include "engine/plugins/hierarchykeyframes.h"

#include <cmath>

namespace hierarchykeyframes_test {

namespace
{
using namespace animtest;

const float s45 = std::sin(static_cast<float>(M_PI) / 4);
const float s225 = std::sin(static_cast<float>(M_PI) / 8);
const float c225 = std::cos(static_cast<float>(M_PI) / 8);

RwHierarchyKeyframe key(float time, RwHierarchyQuat q, RwV3d t = {0, 0, 0})
{
    return {nullptr, time, q, t};
}

RwHierarchyInterpFrame pose(RwHierarchyQuat q, RwV3d t = {0, 0, 0})
{
    return {nullptr, nullptr, q, t};
}

void expectQuat(const RwHierarchyQuat& q, float x, float y, float z, float w)
{
    EXPECT_NEAR(q.x, x, 1e-5f);
    EXPECT_NEAR(q.y, y, 1e-5f);
    EXPECT_NEAR(q.z, z, 1e-5f);
    EXPECT_NEAR(q.w, w, 1e-5f);
}

class HierarchyKeyframes : public AnimEngine
{
};

TEST_F(HierarchyKeyframes, ApplyMakesTheRotationAndTranslationMatrix)
{
    RwHierarchyInterpFrame f = pose({0, 0, s45, s45}, {1, 2, 3});
    RwMatrix m;
    RwHierarchyKeyframeApply(&m, &f);
    const float expected[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}};
    const RwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_NEAR(rows[r]->x, expected[r][0], 1e-6f) << r;
        EXPECT_NEAR(rows[r]->y, expected[r][1], 1e-6f) << r;
        EXPECT_NEAR(rows[r]->z, expected[r][2], 1e-6f) << r;
    }
    EXPECT_EQ(m.flags, 3u);
}

TEST_F(HierarchyKeyframes, InterpolateTakesTheShortWayAndNegatesInPlace)
{
    // Halfway from the identity to 90 degrees about z is 45 degrees about z,
    // and the translation is halfway too.
    RwHierarchyKeyframe k1 = key(1, {0, 0, 0, 1}, {0, 0, 0});
    RwHierarchyKeyframe k2 = key(3, {0, 0, s45, s45}, {4, -2, 8});
    RwHierarchyInterpFrame out{};
    RwHierarchyKeyframeInterpolate(&out, &k1, &k2, 2.0f, nullptr);
    expectQuat(out.q, 0, 0, s225, c225);
    EXPECT_FLOAT_EQ(out.t.x, 2.0f);
    EXPECT_FLOAT_EQ(out.t.y, -1.0f);
    EXPECT_FLOAT_EQ(out.t.z, 4.0f);

    // The same rotation given negated: the keyframe in memory is flipped and
    // the result is the same short rotation; a second call sees it flipped.
    RwHierarchyKeyframe k3 = key(3, {0, 0, -s45, -s45});
    RwHierarchyKeyframeInterpolate(&out, &k1, &k3, 2.0f, nullptr);
    expectQuat(out.q, 0, 0, s225, c225);
    expectQuat(k3.q, 0, 0, s45, s45);
    RwHierarchyKeyframeInterpolate(&out, &k1, &k3, 2.0f, nullptr);
    expectQuat(k3.q, 0, 0, s45, s45);
}

TEST_F(HierarchyKeyframes, NearlyEqualRotationsBlendLinearlyWithoutRenormalising)
{
    // dot = 0.9995: the weights are (1 - u, u) exactly.
    const RwHierarchyQuat a = {0, 0, 0, 1};
    const float angle = std::acos(0.9995f);
    const RwHierarchyQuat b = {std::sin(angle), 0, 0, std::cos(angle)};
    RwHierarchyInterpFrame pa = pose(a), pb = pose(b), out{};
    RwHierarchyKeyframeBlend(&out, &pa, &pb, 0.25f);
    EXPECT_FLOAT_EQ(out.q.x, 0.25f * b.x);
    EXPECT_FLOAT_EQ(out.q.w, 0.75f + 0.25f * b.w);
    // Blending negates the second slot in place, as interpolation does.
    RwHierarchyInterpFrame pc = pose({0, 0, -s45, -s45});
    RwHierarchyKeyframeBlend(&out, &pa, &pc, 0.5f);
    expectQuat(pc.q, 0, 0, s45, s45);
    expectQuat(out.q, 0, 0, s225, c225);
}

TEST_F(HierarchyKeyframes, KeyframesAtOneTimeGiveTheSecond)
{
    RwHierarchyKeyframe k1 = key(1, {0, 0, 0, 1}, {0, 0, 0});
    RwHierarchyKeyframe k2 = key(1, {0, 0, s45, s45}, {5, 0, 0});
    RwHierarchyInterpFrame out{};
    RwHierarchyKeyframeInterpolate(&out, &k1, &k2, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(out.t.x, 5.0f);
    expectQuat(out.q, 0, 0, s45, s45);
}

TEST_F(HierarchyKeyframes, AddComposesWithTheFirstOnTheLeft)
{
    const RwHierarchyInterpFrame identity = pose({0, 0, 0, 1});
    RwHierarchyInterpFrame p = pose({0.1f, 0.2f, 0.3f, 0.9f}, {1, 2, 3});
    RwHierarchyInterpFrame out{};
    RwHierarchyKeyframeAdd(&out, const_cast<RwHierarchyInterpFrame*>(&identity), &p);
    expectQuat(out.q, 0.1f, 0.2f, 0.3f, 0.9f);
    EXPECT_EQ(out.t.z, 3.0f);
    // i * j = k, j * i = -k.
    RwHierarchyInterpFrame i = pose({1, 0, 0, 0}, {1, 0, 0}), j = pose({0, 1, 0, 0}, {0, 1, 0});
    RwHierarchyKeyframeAdd(&out, &i, &j);
    expectQuat(out.q, 0, 0, 1, 0);
    EXPECT_EQ(out.t.x, 1.0f);
    EXPECT_EQ(out.t.y, 1.0f);
    RwHierarchyKeyframeAdd(&out, &j, &i);
    expectQuat(out.q, 0, 0, -1, 0);
}

TEST_F(HierarchyKeyframes, MulInverseMakesAKeyframeRelativeToAReference)
{
    // A reference of twice the unit rotation about z by 90 degrees: its
    // inverse divides by the squared length.
    RwHierarchyInterpFrame r = pose({0, 0, 2 * s45, 2 * s45}, {1, 1, 1});
    RwHierarchyKeyframe k = key(0, {0, 0, s45, s45}, {3, 2, 1});
    RwHierarchyKeyframeMulInverse(&k, &r);
    expectQuat(k.q, 0, 0, 0, 0.5f);
    EXPECT_EQ(k.t.x, 2.0f);
    EXPECT_EQ(k.t.z, 0.0f);
    // A reference without a rotation leaves the rotation.
    RwHierarchyInterpFrame zero = pose({0, 0, 0, 0});
    RwHierarchyKeyframe k2 = key(0, {0, 0, s45, s45});
    RwHierarchyKeyframeMulInverse(&k2, &zero);
    expectQuat(k2.q, 0, 0, s45, s45);
}

TEST_F(HierarchyKeyframes, ArcCosineAndSineFollowTheLibraryClosely)
{
    for (float x :
         {-1.0f, -0.99f, -0.7f, -0.5f, -0.3f, 0.0f, 1e-9f, 0.2f, 0.49f, 0.5f, 0.8f, 0.998f, 1.0f})
        EXPECT_NEAR(_rwHierarchyACos(x), std::acos(x), 2e-4f) << x; // the table square root
    EXPECT_TRUE(std::isnan(_rwHierarchyACos(1.5f)));
    for (float x : {0.0f, 0.1f, 0.5f, 1.0f, 1.3f, 1.5707963f})
        EXPECT_NEAR(_rwHierarchySin(x), std::sin(x), 1e-6f) << x;
}

TEST_F(HierarchyKeyframes, SchemeRecordSizes)
{
    const RwInterpolationScheme* s = RwHierarchyKeyframeScheme();
    EXPECT_EQ(s->typeID, 1);
    EXPECT_EQ(s->keyFrameSize, static_cast<RwInt32>(sizeof(RwHierarchyKeyframe)));
    EXPECT_EQ(s->interpKeyFrameSize, static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
    EXPECT_EQ(s->customDataSize, 0);
    RwAnimation probe{nullptr, 5, 0, 1.0f, nullptr, nullptr};
    EXPECT_EQ(s->streamGetSize(&probe), 180);
}
} // namespace
}  // namespace hierarchykeyframes_test
