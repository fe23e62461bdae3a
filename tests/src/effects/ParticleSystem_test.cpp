// Particle systems: the ".cps" reader and writer, copies, and how a system
// drives an emitter of the particle manager.
#include "src/effects/ParticleSystem.h"

#include "effectsfixture.h"
#include "engine/plugins/rpprtstdemitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{
// Each test writes ".cps" text into the Fx folder, has LoadCps parse it into a ParticleSystem,
// then checks the fields or what reaches an emitter slot. SetUp makes prt the global particle
// manager and sets the folder in which LoadCps looks up bare file names. The systems are locals of
// the test bodies, so they are gone before TearDown releases the manager that lends them slots.
class CpsTest : public EffectsTest
{
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        prt.Init();
        SetPrtMan(&prt);
        // The folder part is what counts: no any.sev is written, yet LoadCps finds Fx\t.cps under
        // the bare name t.cps.
        SetEffectTexturePath("Fx\\any.sev", 0);
    }
    void TearDown() override
    {
        // Released while still the global manager; the pointer is cleared afterwards because prt
        // dies with the fixture.
        prt.Release();
        SetPrtMan(nullptr);
        EffectsTest::TearDown();
    }

    // A system read from the text.
    void read(ParticleSystem& s, const std::string& text)
    {
        writeText("Fx\\t.cps", text);
        // Defaults come before loading because the reader leaves a field alone when its key is
        // missing or not recognised; emitterLife keeps its -1 that way.
        s.SetDefaults();
        // A fatal failure leaves this helper only; the calling test carries on after it.
        ASSERT_EQ(LoadCps(&s, "t.cps"), 1);
    }

    PrtMan prt;
};

// Written from the format's description, every key once, with lines that
// do not count mixed in.
const char kCps[] = "*VOSK_PARTICLE_SYSTEM_FILE_FORMAT\r\n"
                    "*Version:50\r\n"
                    "\r\n"
                    "*SystemLifeTime:-1000\r\n"
                    "*ParticleLifeTime: 1.25\r\n"
                    "*ParticleLifeTimeVariaty: 0.25\r\n"
                    "*ParticlePerGen:12\r\n"
                    "*ParticlePerGenVar:3\r\n"
                    "*BirthInterval: 0.10\r\n"
                    "*BirthIntervalVariaty: 0.02\r\n"
                    "*Alpha:200.00\r\n"
                    "*EndAlpha:10.00\r\n"
                    "*Speed: 4.50\r\n"
                    "*SpeedVariaty: 0.50\r\n"
                    "comment line: *Speed:99\r\n"
                    "*Gravity: 0.00,-9.80, 1.00\r\n"
                    "*ImagePath:C:\\images\r\n"
                    "*TextureName:flare.png\r\n"
                    "*SartRGB:255.00,128.00,0.000000, 0.50\r\n"
                    "*EndRGB:10.00,20.00,30.00, 1.00\r\n"
                    "*Emitter Size X: 1.00\r\n"
                    "*Emitter Size Y: 2.00\r\n"
                    "*Emitter Size Z: 3.00\r\n"
                    "*Initial Direction X: 0.10\r\n"
                    "*Initial Direction Y: 0.90\r\n"
                    "*Initial Direction Z: 0.20\r\n"
                    "*Initial Direction X Bias: 0.30\r\n"
                    "*Initial Direction Y Bias: 0.40\r\n"
                    "*Initial Direction Z Bias: 0.50\r\n"
                    "*Start Size X: 1.00\r\n"
                    "*Start Size Y: 2.00\r\n"
                    "*Start Size X Bias: 0.10\r\n"
                    "*Start Size Y Bias: 0.20\r\n"
                    "*End Size X: 3.00\r\n"
                    "*End Size Y: 4.00\r\n"
                    "*End Size X Bias: 0.30\r\n"
                    "*End Size Y Bias: 0.40\r\n"
                    "*Render Emitter:1\r\n"
                    "*AutoRotate Emitter:1\r\n"
                    "*AutoRotate X: 5.00\r\n"
                    "*AutoRotate Y: 6.00\r\n"
                    "*AutoRotate Z: 7.00\r\n"
                    "*Alpha Blending:2\r\n"
                    "*Source blend function:1\r\n"
                    "*Destination blend function:1\r\n"
                    "*Emitter Position X Y Z: 1.00, 2.00, 3.00\r\n"
                    "*Emitter Right: 1.00, 0.00, 0.00\r\n"
                    "*Emitter Up: 0.00, 1.00, 0.00\r\n"
                    "*Emitter At: 0.00, 0.00, 1.00\r\n"
                    "*Camera Position X Y Z: 9.00, 9.00, 9.00\r\n"
                    "*Particle Rotate:1\r\n"
                    "*Particle Rotate Radius:90\r\n"
                    "*emitter life time: 5.00\r\n";
} // namespace

TEST_F(CpsTest, ReadsTheHandWrittenFile)
{
    ParticleSystem s;
    read(s, kCps);
    EXPECT_STREQ(s.fileName, "t.cps");
    EXPECT_FLOAT_EQ(s.particleLife, 1.25f);
    EXPECT_FLOAT_EQ(s.particleLifeVariation, 0.25f);
    EXPECT_EQ(s.perEmission, 12);
    EXPECT_EQ(s.perEmissionVariation, 3);
    // The emission count and its variation are kept a second time, as a pair, beside the live
    // fields.
    EXPECT_EQ(s.savedEmission[0], 12);
    EXPECT_EQ(s.savedEmission[1], 3);
    EXPECT_FLOAT_EQ(s.interval, 0.1f);
    EXPECT_FLOAT_EQ(s.intervalVariation, 0.02f);
    EXPECT_FLOAT_EQ(s.speed, 4.5f); // the comment line did not count
    EXPECT_FLOAT_EQ(s.speedVariation, 0.5f);
    EXPECT_FLOAT_EQ(s.gravity.y, -9.8f);
    EXPECT_FLOAT_EQ(s.gravity.z, 1.0f);
    // The extension is dropped: flare.png is stored as flare.
    EXPECT_STREQ(s.textureName, "flare");
    EXPECT_EQ(s.texture, nullptr); // no such picture: drawn untextured
    // Colour: the fourth start value is ignored, alpha from its own keys.
    const RwReal colour[16] = {255, 128, 0, 200, 0, 0, 0, 0, 10, 20, 30, 10, 0, 0, 0, 0};
    // The block is four groups of four: start colour, start variation, end colour, end variation.
    // Alpha is the last of each group, so *Alpha:200 lands at index 3 and *EndAlpha:10 at index
    // 11; this file has no keys for the variations, which stay 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(s.colourBlock[i], colour[i]) << i;
    // Start size, start bias, end size and end bias follow each other as X, Y pairs, so *End Size
    // Y Bias is the last entry, index 7.
    const RwReal size[8] = {1, 2, 0.1f, 0.2f, 3, 4, 0.3f, 0.4f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(s.sizeBlock[i], size[i]) << i;
    EXPECT_FLOAT_EQ(s.emitterSize.z, 3.0f);
    EXPECT_FLOAT_EQ(s.direction.y, 0.9f);
    EXPECT_FLOAT_EQ(s.directionVariation.x, 0.3f);
    // This flag is read through a free function, not from a field of the system that was loaded.
    EXPECT_EQ(GetCpsRenderEmitter(), 1);
    EXPECT_EQ(s.autoRotate, 1);
    EXPECT_FLOAT_EQ(s.autoRotateVector[2], 7.0f);
    EXPECT_EQ(s.alphaBlending, 1); // 2 is no flag value
    EXPECT_EQ(s.sourceBlend, 1);
    EXPECT_EQ(s.destinationBlend, 1);
    EXPECT_FLOAT_EQ(s.emitterMatrix.pos.y, 2.0f);
    EXPECT_FLOAT_EQ(s.emitterMatrix.at.z, 1.0f);
    EXPECT_EQ(s.particleRotate, 1);
    // The angle is kept twice, in whole degrees and in radians: 90 * 0.017453292 is about 1.5708.
    EXPECT_FLOAT_EQ(s.rotateRadians, 90 * 0.017453292f);
    EXPECT_EQ(s.rotateDegrees, 90);
    EXPECT_EQ(s.emitterLife, -1.0f); // its key was in another letter case
}

TEST_F(CpsTest, DefaultsAndAnUnreadableFile)
{
    ParticleSystem s;
    s.SetDefaults();
    EXPECT_EQ(s.editorFlag, 1);
    EXPECT_EQ(s.emitterLife, -1.0f);
    EXPECT_EQ(s.alive, 1);
    EXPECT_EQ(s.alphaBlending, 1);
    EXPECT_EQ(s.sourceBlend, 4);
    EXPECT_EQ(s.destinationBlend, 5);
    // A system fresh from SetDefaults is the only holder of its blocks.
    EXPECT_EQ(*s.sharedCount, 1);
    EXPECT_EQ(s.emitterMatrix.right.x, 1.0f);
    EXPECT_EQ(s.emitterMatrix.up.y, 1.0f);
    EXPECT_EQ(s.emitterMatrix.at.z, 1.0f);
    EXPECT_EQ(LoadCps(&s, "absent.cps"), 0);
    // A failed load leaves no file name behind.
    EXPECT_EQ(s.fileName, nullptr);
}

TEST_F(CpsTest, MalformedValuesReadAsZeroOrLeaveTheField)
{
    ParticleSystem s;
    // Each value breaks the number rules in its own way: 99999999999 is beyond a 32-bit integer,
    // 1e39 beyond a float, nan and -inf are not finite. The last line has a key of 2000
    // characters, which must not upset the reader.
    std::string text = "*ParticlePerGen:99999999999\n*Speed:nan\n*SpeedVariaty:1e39\n"
                       "*ParticleLifeTime:-inf\n*Gravity:1\n*SartRGB:\n*Speed\n"
                       "*Particle Rotate Radius:3e38\n*BirthInterval:0x10\n*TextureName:" +
                       std::string(300, 'a') + "\n*" + std::string(2000, 'b') + ":1\n";
    read(s, text);
    EXPECT_EQ(s.perEmission, 0);
    EXPECT_EQ(s.speed, 0.0f);
    EXPECT_EQ(s.speedVariation, 0.0f);
    EXPECT_EQ(s.particleLife, 0.0f);
    // A list that is too short still gives the values it has: "1" sets x and leaves y at 0.
    EXPECT_EQ(s.gravity.x, 1.0f);
    EXPECT_EQ(s.gravity.y, 0.0f);
    // 3e38 fits a float but not an integer, so the degrees become 0.
    EXPECT_EQ(s.rotateDegrees, 0);
    // Hexadecimal is not accepted: 0x10 gives 0, not 16.
    EXPECT_EQ(s.interval, 0.0f);
    // A name of 300 characters is dropped as a whole, not cut to fit.
    EXPECT_EQ(s.textureName, nullptr);
}

TEST_F(CpsTest, CopiesShareTheBlocksUntilTheLastLetsGo)
{
    ParticleSystem templ;
    read(templ, kCps);
    {
        ParticleSystem copy;
        copy.SetDefaults();
        copy.CopyFrom(templ);
        // Compares the pointers: the copy uses the template's own block instead of the one it had
        // from SetDefaults.
        EXPECT_EQ(copy.colourBlock, templ.colourBlock);
        EXPECT_EQ(*templ.sharedCount, 2);
        // The name is duplicated, unlike the blocks, so it does not depend on the template's
        // lifetime.
        EXPECT_NE(copy.fileName, templ.fileName);
        EXPECT_STREQ(copy.fileName, "t.cps");
        templ.Release(); // the copy keeps the blocks
        EXPECT_EQ(*copy.sharedCount, 1);
        EXPECT_FLOAT_EQ(copy.colourBlock[0], 255.0f);
    }
}

TEST_F(CpsTest, AttachWritesTheEmitter)
{
    ParticleSystem s;
    // The added line repeats a key that kCps already has; the later value, 0, replaces 0.10.
    read(s, std::string(kCps) + "*BirthInterval:0\n");
    PrtEmitterSlot* slot = prt.AcquireSlot();
    ASSERT_NE(slot, nullptr);
    s.Attach(slot);
    const RwStdEmitter& e = *slot->standard;
    EXPECT_FLOAT_EQ(e.interval, kEffectMinInterval); // a birth interval of 0
    EXPECT_EQ(e.perEmission, 12);
    EXPECT_FLOAT_EQ(e.lifetime, 1.25f);
    EXPECT_FLOAT_EQ(e.force.y, -9.8f);
    EXPECT_FLOAT_EQ(slot->colour->start[0], 255.0f);
    EXPECT_FLOAT_EQ(slot->size->end.y, 4.0f);
    EXPECT_TRUE(slot->emitter->flags & rwEMITTERFLAGEMIT);
    // The slot's frame starts at the emitter position given in the file, 1, 2, 3.
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(slot->frame)->pos.z, 3.0f);
    // Blend indices 1 and 1 draw with factors 2 and 2 (one, one).
    RwReal dt = 0.05f;
    s.Update(dt);
    s.Render();
    ASSERT_NE(slot->batch->atomic, nullptr);
    EXPECT_EQ(slot->batch->srcBlend, 2u);
    EXPECT_EQ(slot->batch->destBlend, 2u);
    // The factors must also reach the atomic's own particle properties, not just the slot's batch.
    EXPECT_EQ(RwParticleBatchGetProperties(slot->batch->atomic)->destBlend, 2u);
    // Moving it replaces the file's placement.
    RwMatrix at = identity_;
    at.pos = RwV3d{7, 8, 9};
    s.SetMatrix(&at);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(slot->frame)->pos.x, 7.0f);
    s.Detach();
    // Detaching hands the slot back to the manager and clears the system's pointer, so the system
    // cannot go on driving a slot that another effect may take.
    EXPECT_EQ(slot->inUse, 0);
    EXPECT_EQ(s.slot, nullptr);
}

TEST_F(CpsTest, EmitterLifeEndsEmissionThenTheEffect)
{
    ParticleSystem s;
    read(s, cps(0.5f, 2.0f));
    PrtEmitterSlot* slot = prt.AcquireSlot();
    s.Attach(slot);
    RwReal t = 0.0f;
    // t adds up the same float steps that Update is given. 0.1 has no exact binary form, so
    // counting a fixed 20 steps might not match the time the system has seen.
    while (t < 2.0f)
    {
        ASSERT_EQ(s.Update(0.1f), 1);
        t += 0.1f;
        EXPECT_TRUE(slot->emitter->flags & rwEMITTERFLAGEMIT) << t;
    }
    // The first update past 2 s switches emission off; particles remain.
    EXPECT_EQ(s.Update(0.1f), 1);
    EXPECT_FALSE(slot->emitter->flags & rwEMITTERFLAGEMIT);
    EXPECT_GT(slot->emitter->numParticles, 0);
    // Counts the updates that still answer 1. The limit of 50 ends the loop if the effect does not
    // finish; at 0.1 s a step, the 7 allowed below are 0.7 s for the remaining particles to die.
    int updates = 0;
    while (s.Update(0.1f) == 1 && updates < 50)
        ++updates;
    EXPECT_EQ(slot->emitter->numParticles, 0);
    EXPECT_EQ(s.alive, 0);
    EXPECT_LE(updates, 7);
    s.Detach();
}

TEST_F(CpsTest, WriterAndReaderAgree)
{
    ParticleSystem s;
    read(s, kCps);
    ASSERT_TRUE(SaveCps(&s, "Fx/saved.cps"));
    std::ifstream in("Fx/saved.cps");
    std::stringstream text;
    text << in.rdbuf();
    // rfind with position 0 tries a match at the start only, so this checks that the text begins
    // with these lines.
    EXPECT_EQ(text.str().rfind(
                  "*VOSK_PARTICLE_SYSTEM_FILE_FORMAT\n*Version:50\n\n*SystemLifeTime:-1000\n\n"
                  "*ParticleLifeTime: 1.25\n",
                  0),
              0u);
    // The fourth value was 0.50 in the source text. The reader dropped it, so it is written as
    // 0.00, and the start alpha travels through its own key.
    EXPECT_NE(text.str().find("*SartRGB:255.00,128.00,0.000000, 0.00\n"), std::string::npos);
    ParticleSystem again;
    again.SetDefaults();
    ASSERT_EQ(LoadCps(&again, "saved.cps"), 1);
    EXPECT_FLOAT_EQ(again.particleLife, s.particleLife);
    EXPECT_EQ(again.perEmission, 12);
    EXPECT_FLOAT_EQ(again.colourBlock[3], 200.0f);
    EXPECT_FLOAT_EQ(again.colourBlock[11], 10.0f);
    EXPECT_FLOAT_EQ(again.sizeBlock[7], 0.4f);
    EXPECT_FLOAT_EQ(again.emitterMatrix.pos.z, 3.0f);
    EXPECT_EQ(again.rotateDegrees, 90);
    EXPECT_EQ(again.sourceBlend, 1);
    EXPECT_STREQ(again.textureName, "flare");
    EXPECT_EQ(again.emitterLife, -1.0f);
}
