// The standard emitter: its random draws in their fixed order, emission and
// its limits, the particle update over the life, the spin, and the particle
// batch it makes to draw through.
#include "prtfixture.h"

#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"

#include <cmath>

namespace
{
using namespace prt;

// The expected pairs fit s = x / 2^31 - 1, which lies from -1 up to but not including 1:
// 1103947680 / 2147483648 = 0.514066 gives -0.485934.
TEST(StdEmitterRandom, SequenceFromSeedOneAndAngleCorrection)
{
    struct Step
    {
        RwUInt32 x;
        RwReal s;
    };
    const Step steps[] = {{1103947680u, -0.485934f}, {1372837771u, -0.360723f},
                          {290041650u, -0.864939f}};
    RwUInt32 seed = 1;
    for (const Step& step : steps)
    {
        // The call advances the seed in place, so each step starts from the x of the step before.
        // A wrong first value makes the later ones fail too.
        const RwReal s = RwStdEmitterRandom(&seed);
        EXPECT_EQ(seed, step.x);
        EXPECT_NEAR(s, step.s, 1e-6f);
    }
    // One correction only, with pi as 3.1415927 and 2 pi as 6.2831855.
    const RwReal angles[][2] = {{4.0f, -2.2831855f}, {-7.0f, -0.7168145f}, {3.0f, 3.0f},
                                {-3.2f, -3.2f + 6.2831855f}, {10.0f, 10.0f - 6.2831855f}};
    // 4 becomes 4 - 6.2831855 = -2.2831855. 10 becomes 3.7168145, which is still above pi, because
    // the angle is corrected once and not in a loop.
    for (const auto& a : angles)
        EXPECT_FLOAT_EQ(RwStdEmitterWrapAngle(a[0]), a[1]) << a[0];
}

// Holds one emitter with a batch limit of 100 and pointers to its properties. SetUp leaves a plain
// start: one particle an emission, ten seconds of life, speed 1 straight up. Each test then
// changes what it is about.
class StdEmitter : public ParticleEngine
{
protected:
    void SetUp() override
    {
        ParticleEngine::SetUp();
        atomic_ = gameEmitter(100);
        ASSERT_NE(atomic_, nullptr);
        e_ = RwAtomicGetEmitter(atomic_);
        std_ = prop<RwStdEmitter>(atomic_, rwEMITTERPROPSTANDARD);
        link_ = prop<RwEmitterBatchLink>(atomic_, rwEMITTERPROPBATCHLINK);
        std_->perEmission = 1;
        std_->lifetime = 10.0f;
        std_->speed = 1.0f;
        std_->direction = RwV3d{0, 1, 0};
    }

    void TearDown() override
    {
        // The pointer is still null if SetUp failed early. A test that swaps the emitter must
        // store the new one in atomic_, or this would destroy the old one twice.
        if (atomic_ != nullptr) destroyWithFrame(atomic_);
        ParticleEngine::TearDown();
    }

    // The engine takes the time step by address, so a local copy is passed. The atomic itself
    // comes back on success, which is what the tests compare with.
    RwAtomic* update(RwReal dt)
    {
        RwReal step = dt;
        return RwAtomicUpdateEmitters(atomic_, &step);
    }

    // The first particle record of the newest block.
    RwUInt8* particle(RwInt32 index = 0)
    {
        // New blocks go to the head of the active list, and records lie instanceSize bytes apart
        // inside a block. At least one block must be active when this is called.
        RwParticleBlock* b = e_->activeBlocks;
        return RwParticleBlockGetData(b) + std::size_t(index) * std::size_t(e_->particleClass->instanceSize);
    }

    // Reads one particle's member back from the batch, locked without write access so that nothing
    // is marked as changed. The batch must exist, which takes at least one update. The value is
    // copied by bytes because the member sits at a stride given at run time.
    template <class T> T member(RwUInt32 bit, RwInt32 index)
    {
        RwParticleMemberLock lock;
        EXPECT_TRUE(RwParticleBatchLockMember(link_->atomic, &lock, bit, 0));
        T v;
        std::memcpy(&v, static_cast<RwUInt8*>(lock.data) + index * lock.stride, sizeof(T));
        return v;
    }

    // The three pointers below reach into this atomic's emitter. When a test replaces the atomic,
    // it has to fetch again those it goes on using.
    RwAtomic* atomic_ = nullptr;
    RwEmitter* e_ = nullptr;
    RwStdEmitter* std_ = nullptr;
    RwEmitterBatchLink* link_ = nullptr;
};

// Each new particle of classes 51/101 takes 20 draws after the one for the
// count: lifetime, direction x y z, speed, box x y z, start w h, end w h,
// start RGBA, end RGBA; the end update takes one more for the interval.
TEST_F(StdEmitter, DrawsFollowTheFixedOrderFromSeedOne)
{
    // The ranges differ from one another, so a draw used for the wrong quantity gives a wrong
    // number.
    std_->lifetimeVariation = 0.5f;
    std_->direction = RwV3d{0, 1, 0};
    std_->directionVariation = RwV3d{0.1f, 0.2f, 0.3f};
    std_->speed = 10.0f;
    std_->speedVariation = 2.0f;
    std_->centre = RwV3d{1, 2, 3};
    std_->box = RwV3d{0.5f, 0.25f, 0.125f};
    std_->interval = 0.25f;
    std_->intervalVariation = 0.1f;
    auto* size = prop<RwEmitterSizeRange>(atomic_, rwEMITTERPROPSIZE);
    *size = RwEmitterSizeRange{{1, 2}, {0.1f, 0.2f}, {3, 4}, {0.3f, 0.4f}};
    auto* colour = prop<RwEmitterColorRange>(atomic_, rwEMITTERPROPCOLOR);
    *colour = RwEmitterColorRange{{100, 110, 120, 130}, {10, 11, 12, 13}, {200, 201, 202, 203},
                                  {5, 6, 7, 8}};
    // A step of 0 emits the particle without moving or ageing it, so the start values can be read
    // back directly.
    ASSERT_EQ(update(0.0f), atomic_);
    ASSERT_EQ(e_->numParticles, 1);

    // A second seed replays the sequence beside the emitter. The statements from here to the
    // interval must stay in this order, as each call of s takes the next number.
    RwUInt32 seed = 1;
    auto s = [&] { return RwStdEmitterRandom(&seed); };
    s(); // the count
    const RwReal life = 10.0f + s() * 0.5f;
    // Values in a braced initialiser are evaluated from left to right, so x, y and z take their
    // draws in that order. Function arguments would not promise this.
    RwV3d dir = {0.0f + s() * 0.1f, 1.0f + s() * 0.2f, 0.0f + s() * 0.3f};
    // The engine's own normalise is used, so its approximation is the same on both sides of the
    // comparison.
    RwV3dNormalize(&dir, &dir);
    const RwReal speed = 10.0f + s() * 2.0f;
    RwV3d start;
    start.x = 1.0f + 0.5f * s();
    start.y = 2.0f + 0.25f * s();
    start.z = 3.0f + 0.125f * s();
    const RwV2d startSize = {1.0f + s() * 0.1f, 2.0f + s() * 0.2f};
    const RwV2d endSize = {3.0f + s() * 0.3f, 4.0f + s() * 0.4f};
    RwReal startColour[4], endColour[4];
    for (int c = 0; c < 4; ++c)
        startColour[c] = colour->start[c] + s() * colour->startVariation[c];
    for (int c = 0; c < 4; ++c)
        endColour[c] = colour->end[c] + s() * colour->endVariation[c];
    const RwUInt32 afterEmission = seed;
    const RwReal next = 0.0f + 0.25f + s() * 0.1f;

    // Equal seeds prove the number of draws: one too many or too few ends on another value. The
    // inequality below shows that the interval draw came after the last particle draw.
    EXPECT_EQ(std_->seed, seed);
    EXPECT_NE(afterEmission, seed);
    EXPECT_FLOAT_EQ(std_->nextEmission, next);
    const RwParticleOffsets& po = *RwParticleCacheOffsets(e_->particleClass);
    RwUInt8* p = particle();
    const auto* h = reinterpret_cast<RwParticleHeader*>(p);
    EXPECT_EQ(h->age, 0.0f);
    EXPECT_FLOAT_EQ(h->lifetime, life);
    // The reciprocal is stored beside the lifetime, so both have to change together.
    EXPECT_FLOAT_EQ(h->recipLifetime, 1.0f / life);
    const auto* v = reinterpret_cast<RwV3d*>(p + po.offset[rwPARTICLEPROPVELOCITY]);
    EXPECT_FLOAT_EQ(v->x, dir.x * speed);
    EXPECT_FLOAT_EQ(v->y, dir.y * speed);
    EXPECT_FLOAT_EQ(v->z, dir.z * speed);
    const auto* ps = reinterpret_cast<RwParticleSize*>(p + po.offset[rwPARTICLEPROPSIZE]);
    EXPECT_FLOAT_EQ(ps->start.x, startSize.x);
    EXPECT_FLOAT_EQ(ps->current.y, startSize.y);
    // The record keeps the difference from start to end, not the end itself, so a current value is
    // start + change x age / lifetime.
    EXPECT_FLOAT_EQ(ps->change.x, endSize.x - startSize.x);
    const auto* pc = reinterpret_cast<RwParticleColor*>(p + po.offset[rwPARTICLEPROPCOLOR]);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(pc->start[c], startColour[c]);
        EXPECT_FLOAT_EQ(pc->change[c], endColour[c] - startColour[c]);
    }
    // The batch holds the new particle: position, colour bytes, size.
    ASSERT_NE(link_->atomic, nullptr);
    EXPECT_EQ(RwParticleBatchGet(link_->atomic)->activeParticles, 1);
    const RwV3d bp = member<RwV3d>(rwPRTMEMBERPOSITION, 0);
    EXPECT_FLOAT_EQ(bp.x, start.x);
    EXPECT_FLOAT_EQ(bp.y, start.y);
    EXPECT_FLOAT_EQ(bp.z, start.z);
    const RwColorRGBA bc = member<RwColorRGBA>(rwPRTMEMBERCOLOR, 0);
    // Colours are floats in the particle and bytes in the batch. The fraction is cut off, not
    // rounded.
    EXPECT_EQ(bc.red, static_cast<RwUInt8>(startColour[0]));
    EXPECT_EQ(bc.alpha, static_cast<RwUInt8>(startColour[3]));
    const RwV2d bs = member<RwV2d>(rwPRTMEMBERSIZE, 0);
    EXPECT_FLOAT_EQ(bs.x, startSize.x);

    // The next update moves it on by its velocity and grows it over its life.
    ASSERT_EQ(update(0.1f), atomic_);
    // The next emission is due no earlier than 0.25 - 0.1 = 0.15, so the step of 0.1 adds no
    // particle and index 0 is still the same one.
    const RwV3d moved = member<RwV3d>(rwPRTMEMBERPOSITION, 0);
    EXPECT_FLOAT_EQ(moved.y, start.y + 0.1f * dir.y * speed);
    const RwV2d grown = member<RwV2d>(rwPRTMEMBERSIZE, 0);
    EXPECT_FLOAT_EQ(grown.x, startSize.x + (0.1f / life) * (endSize.x - startSize.x));
    // The bounding radius reaches the particle from the frame's origin (by
    // the engine's table square root).
    const RwReal distance = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
    // The tolerance is relative, a thousandth of the distance, to leave room for the table square
    // root.
    EXPECT_NEAR(atomic_->boundingSphere.radius, distance, distance * 1e-3f);
}

TEST_F(StdEmitter, EmissionIsCutToTheBatchAndToTheBlock)
{
    // 95 particles leave room for 5 in a batch of 100, so the request for 20 is cut to 5.
    std_->perEmission = 95;
    ASSERT_EQ(update(0.0f), atomic_);
    EXPECT_EQ(e_->numParticles, 95);
    std_->perEmission = 20;
    ASSERT_EQ(update(0.0f), atomic_);
    EXPECT_EQ(e_->numParticles, 100);
    EXPECT_EQ(link_->count, 100);
    // A larger batch: the rest of the last block is too small, so a new
    // block takes the emission, cut to its capacity.
    destroyWithFrame(atomic_);
    // The old emitter is gone, so the pointers are fetched again. Only e_ and std_ are, so link_
    // must not be used in the rest of this test.
    atomic_ = gameEmitter(1000);
    e_ = RwAtomicGetEmitter(atomic_);
    std_ = prop<RwStdEmitter>(atomic_, rwEMITTERPROPSTANDARD);
    std_->lifetime = 10.0f;
    std_->perEmission = 60;
    ASSERT_EQ(update(0.0f), atomic_);
    std_->perEmission = 150;
    ASSERT_EQ(update(0.0f), atomic_);
    // The first block holds 60 and has room for 40, too few for 150. The new block takes 100,
    // which makes 160 in all, although the batch would allow 1000.
    EXPECT_EQ(e_->numParticles, 160);
    EXPECT_EQ(e_->activeBlocks->count, 100);
    EXPECT_EQ(e_->activeBlocks->next->count, 60);
}

TEST_F(StdEmitter, AParticleLivesThroughTheUpdateThatEndsItsLife)
{
    std_->lifetime = 1.0f;
    ASSERT_EQ(update(0.0f), atomic_); // emitted, age 0
    std_->perEmission = 0;
    // After these steps the age is 0.5, 1.0 and 1.5 against a life of 1.0. A particle whose age
    // has just reached its lifetime still counts, and it goes with the next update.
    const RwInt32 expected[] = {1, 1, 0};
    for (RwInt32 n : expected)
    {
        ASSERT_EQ(update(0.5f), atomic_);
        EXPECT_EQ(e_->numParticles, n);
        EXPECT_EQ(link_->count, n);
    }
    // The emptied block went to the spare list and comes back from it.
    ASSERT_EQ(update(0.0f), atomic_);
    EXPECT_EQ(e_->activeBlocks, nullptr);
    ASSERT_NE(e_->spareBlocks, nullptr);
    // The address is kept, so the last check can tell a reused block from a newly allocated one.
    RwParticleBlock* spare = e_->spareBlocks;
    std_->perEmission = 1;
    ASSERT_EQ(update(0.0f), atomic_);
    EXPECT_EQ(e_->activeBlocks, spare);
}

TEST_F(StdEmitter, IntervalSchedulesTheNextEmission)
{
    std_->interval = 1.0f;
    // The first emission comes at once, not after one interval. With steps of 0.5 and an interval
    // of 1, the later ones fall on the third and fifth updates.
    const RwInt32 counts[] = {1, 1, 2, 2, 3};
    for (RwInt32 n : counts)
    {
        ASSERT_EQ(update(0.5f), atomic_);
        EXPECT_EQ(e_->numParticles, n);
    }
}

// A particle class without velocity makes the emitter skip direction, speed and box. The start
// point is then the centre carried through the emitter's frame.
TEST_F(StdEmitter, WithoutVelocityTheCentreIsTheStartPoint)
{
    destroyWithFrame(atomic_);
    RwEmitterClass* ec = RwEmitterClassCreateStandard(kEmitterClass);
    // Position, colour and size; no velocity.
    RwParticleClass* pc = RwParticleClassCreateStandard(0x02 | 0x04 | 0x20);
    atomic_ = RwAtomicCreateWithEmitter(ec, nullptr);
    RwEmitterClassDestroy(ec);
    e_ = RwAtomicGetEmitter(atomic_);
    RwEmitterSetParticleClass(e_, pc, 100);
    RwParticleClassDestroy(pc);
    RwFrame* frame = RwFrameCreate();
    // The frame stands at x = 10, so the centre (1, 2, 3) has to come out as (11, 2, 3).
    const RwV3d move = {10, 0, 0};
    RwMatrixTranslate(RwFrameGetMatrix(frame), &move, rwCOMBINEREPLACE);
    RwAtomicSetFrame(atomic_, frame);
    std_ = prop<RwStdEmitter>(atomic_, rwEMITTERPROPSTANDARD);
    std_->maxParticles = 10;
    std_->perEmission = 1;
    std_->lifetime = 5.0f;
    std_->centre = RwV3d{1, 2, 3};
    // The box is very large, so the slightest use of it would throw the position far off.
    std_->box = RwV3d{100, 100, 100};
    ASSERT_EQ(update(0.0f), atomic_);
    const RwParticleOffsets& po = *RwParticleCacheOffsets(e_->particleClass);
    const auto* pos = reinterpret_cast<RwV3d*>(particle() + po.offset[rwPARTICLEPROPPOSITION]);
    EXPECT_FLOAT_EQ(pos->x, 11.0f);
    EXPECT_FLOAT_EQ(pos->y, 2.0f);
    EXPECT_FLOAT_EQ(pos->z, 3.0f);
    // Count, lifetime, start and end size, start and end colour, then the
    // interval: the seven draws of direction, speed and box are not made.
    RwUInt32 seed = 1;
    // That is 15 draws, against the 22 of a particle that also has direction, speed and box.
    for (int i = 0; i < 1 + 1 + 4 + 8 + 1; ++i)
        RwStdEmitterRandom(&seed);
    EXPECT_EQ(std_->seed, seed);
}

// Particles emitted while the emitter had no batch are more than the batch
// it gets later can hold: the batch is filled to its capacity and no further.
TEST_F(StdEmitter, BatchWritesStopAtTheBatchCapacity)
{
    destroyWithFrame(atomic_);
    atomic_ = gameEmitter(10);
    e_ = RwAtomicGetEmitter(atomic_);
    std_ = prop<RwStdEmitter>(atomic_, rwEMITTERPROPSTANDARD);
    link_ = prop<RwEmitterBatchLink>(atomic_, rwEMITTERPROPBATCHLINK);
    std_->lifetime = 10.0f;
    std_->perEmission = 30;
    // With this flag off, the update makes no batch, and the limit of 10 does not hold back the
    // emission of 30.
    e_->flags &= ~rwEMITTERFLAGPARTICLEBATCH;
    ASSERT_EQ(update(0.0f), atomic_);
    EXPECT_EQ(e_->numParticles, 30);
    EXPECT_EQ(link_->atomic, nullptr);
    e_->flags |= rwEMITTERFLAGPARTICLEBATCH;
    // Emission stops, so the update that makes the batch meets exactly the 30 particles already
    // alive.
    std_->perEmission = 0;
    ASSERT_EQ(update(0.1f), atomic_);
    EXPECT_EQ(e_->numParticles, 30);
    // All 30 stay alive in the emitter. Only the number written to the batch is held at 10.
    EXPECT_EQ(link_->count, 10);
    EXPECT_EQ(RwParticleBatchGet(link_->atomic)->activeParticles, 10);
}

TEST_F(StdEmitter, SpinTurnsTheBatchRotation)
{
    // The spin is set before the first update, because the batch made there gets its constant
    // rotation only when there is a spin.
    std_->spin = 4.0f;
    ASSERT_EQ(update(0.0f), atomic_);
    RwParticleBatch* batch = RwParticleBatchGet(link_->atomic);
    EXPECT_NE(batch->properties.memberFlags & rwPRTCONSTROTATION, 0u);
    EXPECT_NE(link_->updateMembers & rwPRTCONSTROTATION, 0u);
    ASSERT_EQ(update(1.0f), atomic_);
    // One second at 4 radians a second gives 4, which is wrapped to 4 - 6.2831855 = -2.2831855.
    EXPECT_FLOAT_EQ(batch->properties.rotation, -2.2831855f);
}

class BatchLink : public ParticleEngine
{
};

// A batch is made for each emitter class, and its member flags are compared with what the
// emitter's properties call for, together with the texture, the blends and the rule of one batch
// for each link.
TEST_F(BatchLink, MembersFollowTheEmitterProperties)
{
    RwRaster* raster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwTexture* texture = RwTextureCreate(raster);
    ASSERT_NE(texture, nullptr);
    struct Case
    {
        RwUInt32 emitterClass;
        bool texture;
        RwReal spin;
        RwUInt32 members;     // before the layout bit
        bool spinsInTheLink;
    };
    // A range in the emitter class gives a per-particle member. Without one, a texture brings the
    // constant texture coordinates 0x80000 and a spin brings the constant rotation 0x20000. The
    // matrix displaces position, size and rotation, so its spin of 0.5 has no effect on the
    // members.
    const Case cases[] = {
        {51, true, 0.0f, 0x1 | 0x2 | 0x4 | 0x80000, false},
        {51, false, 0.0f, 0x1 | 0x2 | 0x4, false},
        {51, false, 0.5f, 0x1 | 0x2 | 0x4 | 0x20000, true},
        {0x01 | 0x20 | 0x08, false, 0.5f, 0x1 | 0x20, false}, // a rotation range wins over spin
        {0x01 | 0x20 | 0x40 | 0x10, false, 0.5f, 0x8, false},  // matrix: no size, no rotation
        {0x01 | 0x20 | 0x04, true, 0.0f, 0x1 | 0x80, false},   // a texture-coordinate range
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.emitterClass);
        RwEmitterClass* ec = RwEmitterClassCreateStandard(c.emitterClass);
        RwEmitter* e = RwEmitterCreate(ec, nullptr);
        RwEmitterClassDestroy(ec);
        auto* std = static_cast<RwStdEmitter*>(RwEmitterGetProperty(e, rwEMITTERPROPSTANDARD));
        auto* link = static_cast<RwEmitterBatchLink*>(RwEmitterGetProperty(e, rwEMITTERPROPBATCHLINK));
        std->maxParticles = 8;
        std->spin = c.spin;
        // The two coordinates differ from the default 0 and 1, so finding them in the batch proves
        // they were copied. All the properties have to be set before the batch is made from them.
        std->texCoords[0] = 0.25f;
        std->texCoords[3] = 0.75f;
        if (c.texture) std->texture = texture;
        ASSERT_EQ(RwEmitterCreateParticleBatch(e), e);
        RwParticleBatch* batch = RwParticleBatchGet(link->atomic);
        EXPECT_EQ(batch->properties.memberFlags, c.members | rwPRTSEPARATEARRAYS);
        EXPECT_EQ(link->maxParticles, 8);
        EXPECT_EQ((link->updateMembers & rwPRTCONSTROTATION) != 0, c.spinsInTheLink);
        RwMaterial* material = RwMaterialListGetMaterial(&RwAtomicGetGeometry(link->atomic)->matList, 0);
        EXPECT_EQ(RwMaterialGetTexture(material), c.texture ? texture : nullptr);
        if (c.members & 0x80000)
        {
            EXPECT_EQ(batch->properties.texCoords[0], 0.25f);
            EXPECT_EQ(batch->properties.texCoords[3], 0.75f);
        }
        // Without a size range the constant size stays at 1.
        if (!(c.members & 0x4)) { EXPECT_EQ(batch->properties.size.x, 1.0f); }
        EXPECT_EQ(batch->properties.srcBlend, 2u);
        EXPECT_EQ(batch->properties.vertexAlpha, 1);
        // The link holds one batch only.
        RwAtomic* second = RwParticleBatchCreate(8, 0x1, 0);
        // The refused batch still belongs to the caller, which is why the test destroys it itself.
        EXPECT_EQ(RwEmitterAttachParticleBatch(e, second), nullptr);
        RwAtomicDestroy(second);
        // One texture serves all the cases and is destroyed once after the loop, so the property
        // lets go of it before its emitter is destroyed.
        std->texture = nullptr;
        RwEmitterDestroy(e);
    }
    RwTextureDestroy(texture);
}

} // namespace
