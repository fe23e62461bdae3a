// Model effects on a fake clock: templates read through the pack stream,
// instances copied from them, key playback, endings, loops, sub-effects, the
// render states of drawing, and the manager's tables.
#include "src/effects/CseEffect.h"
#include "src/effects/CseManager.h"
#include "src/effects/SpecEffLink.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/framework/framework.h"
#include "tests/src/services/animtestfigure.h"
#include "tests/support/csemodel.h"
#include "tools/databuilder/modelfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace cseeffect_test {

namespace
{
using chunkbytes::Bytes;

// Every render state set through the device hook, in order. Tests clear it just before a Render,
// so that it holds the changes of that drawing alone.
std::vector<std::pair<RwInt32, std::intptr_t>> states;
std::vector<std::string> debugLines;

// Takes the place of the device's render state function. The value arrives as a pointer but
// carries a plain number, so it is stored as an integer; the 1 reports success to the caller.
RwBool recordState(RwInt32 state, void* value)
{
    states.emplace_back(state, reinterpret_cast<std::intptr_t>(value));
    return 1;
}

void captureDebug(const char* text)
{
    debugLines.emplace_back(text);
}

// Stands in for a particle sub-effect.
class FakeParticles : public SpecEffBase
{
public:
    // The test decides by hand when the sub-effect is over; nothing here changes the flag by
    // itself.
    RwInt32 IsPlaying() override { return playing; }
    void Stop() override { ++stops; }
    void SetParam(RwReal value) override { param = value; }
    // Keeps the pointer and not the matrix, so that a test can check which matrix the effect
    // handed over.
    void SetMatrix(const RwMatrix* matrix) override { placed = matrix; }
    RwInt32 playing = 1;
    int stops = 0;
    RwReal param = -1.0f;
    const RwMatrix* placed = nullptr;
};

// "ring" on track 1 (billboard, no depth write), "flash" on track 1 too.
CseFileRecord twoParts()
{
    // Both parts name track 1, which lets the tests check that one track is shared and that the
    // parts still differ in billboard and depth write.
    CseFileRecord f;
    f.parts = {{"ring", 1, 0, 0, 1}, {"flash", 0, 1, 0, 1}};
    f.blendPairIndex = 6;
    return f;
}

// Frames: 60 per second.
CseTrackRecord textureTrack(bool loop)
{
    CseTrackRecord t;
    t.trackId = 1;
    t.endFrame = 120;
    t.loop = loop ? 1 : 0;
    // A key holds its frame, red, green, blue, alpha, morph target, text and texture; -1 or an
    // empty string leaves that item out. Frames 0, 30 and 60 fall at 0, 0.5 and 1 s, and the end
    // frame 120 makes the track 2 s long.
    t.keys = {{0, -1, -1, -1, -1, -1, "", "aaaa.bmp"},
              {30, -1, -1, -1, -1, -1, "", "bbbb.bmp"},
              {60, -1, -1, -1, -1, -1, "", "cccc.bmp"}};
    return t;
}

class CseTest : public animfigure::FigureEngine
{
protected:
    void SetUp() override
    {
        FigureEngine::SetUp();
        states.clear();
        debugLines.clear();
        SetDebugOutputHook(captureDebug);
        // The engine must be running before its device table can be changed, so this comes after
        // the base SetUp.
        RwEngineInstancePtr->dOpenDevice.renderStateSet = &recordState;
        dictionary = RwTexDictionaryCreate();
        RwTexDictionarySetCurrent(dictionary);
        for (const char* name : {"bk", "aaaa", "bbbb", "cccc"})
        {
            // The textures have names but no raster, which is enough for lookups and comparisons.
            // The names carry no extension, although the keys ask for files such as aaaa.bmp.
            RwTexture* t = RwTextureCreate(nullptr);
            RwTextureSetName(t, name);
            RwTexDictionaryAddTexture(dictionary, t);
        }
    }

    void TearDown() override
    {
        // The template and the manager's effects refer to textures and engine objects, so they go
        // before the dictionary, and the dictionary before the engine.
        templ.reset();
        manager.Release();
        RwTexDictionarySetCurrent(nullptr);
        RwTexDictionaryDestroy(dictionary);
        SetDebugOutputHook(nullptr);
        FigureEngine::TearDown();
    }

    RwTexture* texture(const char* name) { return RwTexDictionaryFindTexture(dictionary, name); }

    // A template made as LoadCse makes it, with the model built in memory.
    CseEffect* makeTemplate(const CseFileRecord& file, const char* name = "fxe001.cse")
    {
        CseFileData data;
        std::string error;
        const Bytes bytes = WriteCse(file);
        EXPECT_TRUE(ParseCse(bytes.data(), bytes.size(), data, error)) << error;
        templ = std::make_unique<CseEffect>();
        templ->SetName(name);
        auto* self = templ.get();
        // The model goes in before the description, because the description's parts are bound to
        // the named frames of the model.
        modelInto(*self);
        self->SetDefaultTexture(self->LoadTexture("bk"));
        self->TakeDescription(std::move(data), -1);
        return self;
    }

    // Returns nothing because the fatal ASSERT macros need a void function. A failure leaves only
    // this helper and the caller runs on, though the test is marked as failed.
    void modelInto(CseEffect& effect)
    {
        Bytes objects;
        // The model is written to bytes and read back through the pack stream, so the effect gets
        // its clump by the same route as a shipped one. The source clump is destroyed before the
        // first assertion can leave the function.
        RwClump* clump = csemodel::buildEffectModel();
        std::string error;
        objects = databuilder::WriteModel(clump, error);
        RwClumpDestroy(clump);
        ASSERT_FALSE(objects.empty()) << error;
        beginPack(objects);
        ASSERT_TRUE(effect.LoadModel("fx\\model.dff"));
        EndPack();
        ClosePackFiles();
    }

    // A playing instance of the template.
    std::unique_ptr<CseEffect> instanceOf(CseEffect* t, RwReal startTime = 0.0f)
    {
        // The copy shares the template's tracks, so the instance must be destroyed before its
        // template. A start time above 0 delays the playback by that many seconds.
        auto e = std::make_unique<CseEffect>();
        EXPECT_TRUE(e->CopyFrom(*t, startTime));
        EXPECT_EQ(e->Restart(), 1);
        return e;
    }

    static void run(CseEffect& e, RwReal seconds, RwReal dt = 1.0f / 60.0f)
    {
        // The cast cuts off the fraction, so 0.5 is added to round: 0.6 s at 1/60 s may come out
        // as 35.99 and must still give 36 steps.
        const int steps = static_cast<int>(seconds / dt + 0.5f);
        for (int i = 0; i < steps; ++i)
            e.Update(dt, nullptr);
    }

    bool drew() const
    {
        // An effect that draws selects its blend pair first, so a source blend entry since the
        // last clear is the sign that something was drawn.
        for (auto& s : states)
            if (s.first == rwRENDERSTATESRCBLEND) return true;
        return false;
    }

    RwTexDictionary* dictionary = nullptr;
    std::unique_ptr<CseEffect> templ;
    CseManager manager;
};
} // namespace

TEST_F(CseTest, LoadsThroughThePackStreamAndBindsPartsToNamedFrames)
{
    CseFileRecord file = twoParts();
    CseTrackRecord t = textureTrack(false);
    t.endFrame = 180; // 3 s, longer than the 2 s animation
    file.tracks = {t};
    RwClump* clump = csemodel::buildEffectModel();
    std::string error;
    // The object stream ends up as model, animation, model. Loading reads it in order, so the
    // first effect takes the first two and the refused one must use up the last.
    Bytes objects = databuilder::WriteModel(clump, error);
    RwClumpDestroy(clump);
    RwAnimation* walk = animfigure::buildWalk();
    chunkbytes::append(objects, animationChunk(walk));
    RwAnimationDestroy(walk);
    // A second effect follows in the stream: the first's bad description must
    // not take the second's model.
    RwClump* second = csemodel::buildEffectModel();
    chunkbytes::append(objects, databuilder::WriteModel(second, error));
    RwClumpDestroy(second);
    Bytes bad = WriteCse(file);
    // Three bytes short, the description breaks off inside its last data and cannot be parsed.
    bad.resize(bad.size() - 3);
    const Bytes good = WriteCse(file);
    beginPack(objects, {{"fx\\fxe001.cse", std::string(good.begin(), good.end())},
                        {"fx\\fxe002.cse", std::string(bad.begin(), bad.end())}});

    CseEffect effect;
    // The folder in the effect's own path is dropped and the given one put in front, so
    // data\fxe001.cse is opened as fx\fxe001.cse. Only the bare name is kept.
    ASSERT_TRUE(LoadCse(&effect, "fx\\", "data\\fxe001.cse", 3));
    EXPECT_STREQ(effect.GetName(), "fxe001.cse");
    EXPECT_EQ(effect.GetLanguage(), 3);
    EXPECT_EQ(effect.GetKind(), kSpecEffKindModel);
    EXPECT_FLOAT_EQ(effect.GetAnimationLength(), animfigure::walkDuration);
    // The animation decides the length when the model has one: 2 s here, not the 3 s of the track.
    EXPECT_FLOAT_EQ(effect.GetLength(), animfigure::walkDuration);
    EXPECT_EQ(effect.GetBlendPairIndex(), 6);
    EXPECT_EQ(effect.GetDefaultTexture(), texture("bk"));
    ASSERT_EQ(effect.GetPartCount(), 2);
    CsePart* ring = effect.GetPart(0);
    CsePart* flash = effect.GetPart(1);
    ASSERT_NE(ring->frame, nullptr);
    ASSERT_NE(ring->atomic, nullptr);
    EXPECT_EQ(RwAtomicGetFrame(ring->atomic), ring->frame);
    EXPECT_NE(flash->frame, ring->frame);
    EXPECT_EQ(ring->track, flash->track); // one track shared
    EXPECT_EQ(ring->track->textureKeys[1].texture, texture("bbbb"));
    // The part without depth write draws through the hook; the other not.
    EXPECT_NE(RwAtomicGetRenderCallBack(ring->atomic), RwAtomicGetRenderCallBack(flash->atomic));

    // A looping instance runs the animation on its own copy of the model and
    // starts it again every 2 s.
    CseEffect instance;
    // The clump is copied, because each instance poses its own model. The tracks are only read
    // during playback, so the copy points at those of the template.
    ASSERT_TRUE(instance.CopyFrom(effect, 0.0f));
    EXPECT_NE(instance.GetClump(), effect.GetClump());
    EXPECT_EQ(instance.GetPart(0)->track, ring->track);
    instance.SetLoop();
    ASSERT_EQ(instance.Restart(), 1);
    RwAnimationPlayer* player = instance.GetHierarchy()->currentAnim;
    run(instance, 1.5f);
    EXPECT_NEAR(player->currentTime, 1.5f, 0.02f);
    EXPECT_NEAR(animfigure::poseTime(instance.GetClump()), 1.5f, 0.02f);
    // The total is now 2.1 s, so the animation and the effect's clock have both wrapped at 2 s and
    // stand near 0.1 s.
    run(instance, 0.6f);
    EXPECT_EQ(instance.IsPlaying(), 1);
    EXPECT_LT(player->currentTime, 0.2f);
    EXPECT_LT(instance.GetTime(), 0.2f);

    // A refused load must leave the effect empty: no clump and no parts, even though the model was
    // read from the stream.
    CseEffect refused;
    EXPECT_FALSE(LoadCse(&refused, "fx\\", "fxe002.cse", -1));
    EXPECT_EQ(refused.GetClump(), nullptr);
    EXPECT_EQ(refused.GetPartCount(), 0);
    // The stream moved past the refused effect's model.
    EXPECT_EQ(VpkReader::Instance().ReadClump("next"), nullptr);

    debugLines.clear();
    EXPECT_FALSE(LoadCse(&refused, "fx\\", "missing.cse", -1));
    EXPECT_FALSE(debugLines.empty());
    EXPECT_FALSE(LoadCse(&refused, "fx\\", "a_name_too_long_x.cse", -1));
}

TEST_F(CseTest, TexturesStepThroughTheirKeysAndFallBackToTheDefault)
{
    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(false)};
    CseEffect* t = makeTemplate(file);
    auto e = instanceOf(t);
    CsePart* part = e->GetPart(0);
    // At 0.1 s key 0 is showing. The next run reaches 0.6 s, past key 1 at 0.5 s, and the one
    // after it 1.1 s, past the last key at 1 s.
    e->Update(0.1f, nullptr);
    EXPECT_EQ(part->currentTexture, texture("aaaa"));
    run(*e, 0.5f);
    EXPECT_EQ(part->currentTexture, texture("bbbb"));
    // The last key only ends the one before it: without loop the default
    // texture shows from then on.
    run(*e, 0.5f);
    EXPECT_EQ(part->currentTexture, texture("bk"));
    EXPECT_EQ(part->textureKeyIndex, kCseNoTextureKey);
    run(*e, 0.5f);
    EXPECT_EQ(part->currentTexture, texture("bk"));

    // Drawing gives every material the texture and selects the file's blend
    // pair, then the default pair.
    states.clear();
    e->Render();
    // Keeps only the two blend states, in the order they were set, and leaves out the depth and
    // other states.
    const std::vector<std::pair<RwInt32, std::intptr_t>> blends = []
    {
        std::vector<std::pair<RwInt32, std::intptr_t>> out;
        for (auto& s : states)
            if (s.first == 10 || s.first == 11) out.push_back(s);
        return out;
    }();
    // The file's pair 5, 2 is set once for the whole effect, not once per part, and the pair 5, 6
    // is put back afterwards so that later drawing is not affected.
    EXPECT_EQ(blends,
              (std::vector<std::pair<RwInt32, std::intptr_t>>{{10, 5}, {11, 2}, {10, 5}, {11, 6}}));
    EXPECT_EQ(RwAtomicGetGeometry(part->atomic)->matList.materials[0]->texture, texture("bk"));

    // A blend pair the table lacks falls back to the default once, at load.
    file.blendPairIndex = 9;
    debugLines.clear();
    // The instance shares the tracks of the current template, which the next makeTemplate
    // destroys, so it has to go first.
    e.reset();
    CseEffect* other = makeTemplate(file);
    EXPECT_EQ(other->GetBlendPairIndex(), 0);
    EXPECT_EQ(debugLines.size(), 1u);
}

TEST_F(CseTest, ALoopingEffectRestartsItsKeysEveryLength)
{
    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(true)};
    CseEffect* t = makeTemplate(file);
    // Without an animation the length comes from the track: 120 frames at 60 per second.
    EXPECT_FLOAT_EQ(t->GetLength(), 2.0f);
    auto e = instanceOf(t);
    e->SetLoop();
    CsePart* part = e->GetPart(0);
    // Two periods run side by side. The texture keys repeat after 1 s, at their last key, while
    // the effect rewinds after 2 s. The runs stop at 0.6, 1.1, 2.05 and 2.65 s, the last being
    // 0.65 s into the second round.
    run(*e, 0.6f);
    EXPECT_EQ(part->currentTexture, texture("bbbb"));
    run(*e, 0.5f); // key 2 of 3 reached: looping goes back to the first
    EXPECT_EQ(part->currentTexture, texture("aaaa"));
    run(*e, 0.95f);
    EXPECT_EQ(e->IsPlaying(), 1);
    EXPECT_LT(e->GetTime(), 0.1f); // rewound at 2 s
    EXPECT_EQ(part->textureKeyIndex, 0);
    run(*e, 0.6f);
    EXPECT_EQ(part->currentTexture, texture("bbbb"));
}

TEST_F(CseTest, ADelayedEffectWaitsThenPlaysInFull)
{
    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(false)};
    CseEffect* t = makeTemplate(file);
    auto e = instanceOf(t, 0.5f);
    CsePart* part = e->GetPart(0);
    // The delay of 0.5 s is 30 steps. 29 of them stay inside it, so Update answers 0, nothing is
    // drawn and the key time does not move.
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ(e->Update(1.0f / 60.0f, nullptr), 0);
    states.clear();
    e->Render();
    EXPECT_FALSE(drew());
    EXPECT_EQ(part->textureKeyTime, 0.0f);
    // Six more steps and the single one below make 36, which is 0.6 s on the clock and about 0.1 s
    // into the keys.
    run(*e, 0.1f);
    EXPECT_TRUE(e->Update(1.0f / 60.0f, nullptr));
    e->Render();
    EXPECT_TRUE(drew());
    // The whole 2 s of keys play after the wait, then the effect ends.
    run(*e, 1.8f);
    EXPECT_EQ(e->IsPlaying(), 1);
    // The end is due about 0.1 s later, or 6 steps. The limit of 12 leaves room for rounding and
    // keeps the test from hanging if the effect never ends.
    for (int i = 0; i < 12 && e->IsPlaying() != 0; ++i)
        e->Update(1.0f / 60.0f, nullptr);
    EXPECT_EQ(e->IsPlaying(), 0);
    EXPECT_EQ(e->GetTime(), 0.0f); // rewound
}

TEST_F(CseTest, ColoursEnterEachKeyAndBlendTowardTheNext)
{
    CseFileRecord file = twoParts();
    CseTrackRecord t;
    t.trackId = 1;
    t.endFrame = 60;
    // Black, then red with some green half a second later, then all zero at 1 s. Green 51 is 0.2
    // of 255, a value that survives the way to a float and back to a byte.
    t.keys = {{0, 0, 0, 0, 255, -1, "", ""},
              {30, 255, 51, 0, 255, -1, "", ""},
              {60, 0, 0, 0, 0, -1, "", ""}};
    file.tracks = {t};
    CseEffect* templ0 = makeTemplate(file);
    auto e = instanceOf(templ0);
    CsePart* part = e->GetPart(1);
    // Entering a key sets its colour and does not blend yet, so red is still exactly 0 after this
    // step.
    e->Update(1.0f / 60.0f, nullptr); // enters key 0
    EXPECT_FLOAT_EQ(part->currentColour.alpha, 1.0f);
    EXPECT_FLOAT_EQ(part->currentColour.red, 0.0f);
    // The step for one frame is 1 / 30, and 0.1 s counts as about 5.9988 frames, so red rises to
    // about 0.19996. A plain 0.2 would lie outside the tolerance.
    e->Update(0.1f, nullptr);
    // (255 - 0) / 255 / 30 per 1/60 s, scaled by dt x 59.988003.
    EXPECT_NEAR(part->currentColour.red, 0.1f * 59.988003f / (0.5f * 59.999996f), 1e-5f);
    // The clock passes 0.5 s here. Entering key 1 replaces the blended colour with the key's own,
    // so rounding errors do not carry over from one key to the next.
    run(*e, 0.4f);
    // Key 1 entered: its bytes exactly.
    EXPECT_EQ(part->colourKeyIndex, 1);
    EXPECT_NEAR(part->currentColour.red, 1.0f, 1e-6f);
    EXPECT_NEAR(part->currentColour.green, 0.2f, 1e-6f);
    // The colour reaches the materials, as bytes, with modulation on.
    e->Render();
    RwGeometry* g = RwAtomicGetGeometry(part->atomic);
    EXPECT_NE(g->flags & rwGEOMETRYMODULATEMATERIALCOLOR, 0u);
    EXPECT_EQ(g->matList.materials[0]->color.red, 255);
    EXPECT_EQ(g->matList.materials[0]->color.green, 51);
    // A rewind starts over from key 0 with modulation off.
    e->Reset();
    EXPECT_EQ(part->colourKeyIndex, 0);
    EXPECT_EQ(part->colourKeyEntered, 1u);
    EXPECT_EQ(g->flags & rwGEOMETRYMODULATEMATERIALCOLOR, 0u);
}

TEST_F(CseTest, ParticlesOnTheFirstPartKeepTheEffectPlayingUntilStopped)
{
    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(false)};
    // A text on a key names a sub-effect; the part gets one slot for it when the template is made.
    file.tracks[0].keys[0].text = "spark.cps";
    CseEffect* t = makeTemplate(file);
    auto e = instanceOf(t);
    // No particle manager runs here: the sub-effect slot is filled by hand.
    FakeParticles particles;
    CsePart* first = e->GetPart(0);
    ASSERT_EQ(first->subEffects.size(), 1u);
    EXPECT_STREQ(first->subEffects[0].name, "spark.cps");
    first->subEffects[0].effect = &particles;
    // The track ends at 2 s, but a playing sub-effect on the first part holds the effect open. The
    // clock is not rewound meanwhile and goes past 4 s.
    run(*e, 5.0f);
    EXPECT_EQ(e->IsPlaying(), 1);
    EXPECT_GT(e->GetTime(), 4.0f);
    // Once the sub-effect reports that it is over, the next update ends the effect.
    particles.playing = 0;
    e->Update(1.0f / 60.0f, nullptr);
    EXPECT_EQ(e->IsPlaying(), 0);

    // Restart answers 1 when it starts the effect and 0 when it finds it playing, so a second call
    // does not disturb a running effect.
    EXPECT_EQ(e->Restart(), 1);
    EXPECT_EQ(e->Restart(), 0); // already playing
    particles.playing = 1;
    // Stop is passed on to the sub-effects. The count of 1 also shows that the ending by itself,
    // above, did not call it.
    e->Stop();
    EXPECT_EQ(e->IsPlaying(), 0);
    EXPECT_EQ(particles.stops, 1);
}

TEST_F(CseTest, AnEffectWhoseOnlyStringKeyIsEndStillEnds)
{
    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(false)};
    file.tracks[0].keys[2].text = "end";
    CseEffect* t = makeTemplate(file);
    auto e = instanceOf(t);
    // The text "end" takes a slot but creates no effect. An empty slot must not count as playing,
    // or the effect would never finish.
    ASSERT_EQ(e->GetPart(0)->subEffects.size(), 1u);
    EXPECT_EQ(e->GetPart(0)->subEffects[0].effect, nullptr);
    run(*e, 2.1f);
    EXPECT_EQ(e->IsPlaying(), 0);
}

TEST_F(CseTest, SomeEffectsDrawOverEverything)
{
    // The third letter gives a base and the digits after it are added: i is 500, e is 100, s is
    // 300 and a is 0, so fxi036 becomes 536. Missing digits add nothing, as in fxe, and a name
    // that is too short gives 0.
    const std::pair<const char*, int> codes[] = {
        {"fxi036.cse", 536}, {"fxe025.cse", 125}, {"fxs001.cse", 301}, {"fxa700.cse", 700},
        {"fxi025", 525},     {"ab", 0},           {"fxe", 100},        {"fx_-12.cse", -12}};
    for (auto& [name, code] : codes)
        EXPECT_EQ(CseEffect::EffectCode(name), code) << name;
    for (const char* name : {"fxi025.cse", "fxi026.cse", "fxi034.cse", "fxi036.cse", "fxi040.cse",
                             "fxa700.cse", "fxa703.cse", "fxa709.cse", "fxa710.cse"})
        EXPECT_TRUE(CseEffect::DrawsOverEverything(name)) << name;
    // Neighbours of the listed codes, such as 527, 533, 541 and 704, keep the usual depth test, so
    // the rule goes by single codes and not by wide ranges.
    for (const char* name : {"fxi033.cse", "fxi027.cse", "fxi041.cse", "fxa704.cse"})
        EXPECT_FALSE(CseEffect::DrawsOverEverything(name)) << name;

    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(false)};
    // Three ways of drawing: the depth test off for the effect and again around each atomic, off
    // once for the whole effect, and left alone apart from the closing 1.
    for (const char* name : {"fxi036.cse", "fxi025.cse", "fxe001.cse"})
    {
        SCOPED_TRACE(name);
        CseEffect* t = makeTemplate(file, name);
        auto e = instanceOf(t);
        e->Update(0.1f, nullptr);
        states.clear();
        e->Render();
        std::vector<std::intptr_t> depthTest;
        std::vector<std::intptr_t> depthWrite;
        for (auto& s : states)
        {
            if (s.first == rwRENDERSTATEZTESTENABLE) depthTest.push_back(s.second);
            if (s.first == rwRENDERSTATEZWRITEENABLE) depthWrite.push_back(s.second);
        }
        if (std::string(name) == "fxi036.cse") // the effect, each atomic, the closing 1
            EXPECT_EQ(depthTest, (std::vector<std::intptr_t>{0, 0, 1, 0, 1, 1}));
        else if (std::string(name) == "fxi025.cse")
            EXPECT_EQ(depthTest, (std::vector<std::intptr_t>{0, 1}));
        else
            EXPECT_EQ(depthTest, (std::vector<std::intptr_t>{1}));
        // Only the ring draws without writing depth.
        EXPECT_EQ(depthWrite, (std::vector<std::intptr_t>{0, 1}));
        // The instance first and then its template, because the instance still points at the
        // template's tracks.
        e.reset();
        templ.reset();
    }
}

TEST_F(CseTest, MorphsRunWhileTheirKeysLastThenGoBackToTheStart)
{
    CseFileRecord file = twoParts();
    CseTrackRecord t;
    t.trackId = 1;
    t.endFrame = 60;
    // The sixth value is the morph target: 0, then 1, then none. The third key only closes the
    // sequence, so three track keys make two morph keys over 60 frames, or 1 s.
    t.keys = {{0, -1, -1, -1, -1, 0, "", ""},
              {30, -1, -1, -1, -1, 1, "", ""},
              {60, -1, -1, -1, -1, -1, "", ""}};
    file.tracks = {t};
    CseEffect* templ0 = makeTemplate(file);
    EXPECT_FLOAT_EQ(templ0->GetMorphLength(), 1.0f);
    auto e = instanceOf(templ0);
    RwAtomic* atomic = e->GetPart(0)->atomic;
    ASSERT_EQ(RwGeometryGetNumMorphKeys(RwAtomicGetGeometry(atomic)), 2);
    e->Update(0.25f, nullptr);
    EXPECT_NEAR(RwAtomicGetMorphPosition(atomic), 0.25f, 1e-5f);
    // 0.25 s and 0.5 s make 0.75 s, which lies in the second key, as that starts at 0.5 s.
    run(*e, 0.5f);
    EXPECT_EQ(RwAtomicGetMorphKey(atomic), 1);
    e->Reset();
    EXPECT_EQ(RwAtomicGetMorphKey(atomic), 0);
    EXPECT_EQ(RwAtomicGetMorphPosition(atomic), 0.0f);
}

TEST_F(CseTest, TheManagerUpdatesPlayingLinksOnlyAndRefusesPastItsTables)
{
    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(true)};
    makeTemplate(file, "fxe001.cse");
    // The manager takes ownership and leaves templ empty, so the template is reached by its name
    // from here on.
    ASSERT_TRUE(manager.AddTemplate(std::move(templ)));
    // No pack is open at this point, so the 1 comes from finding the name among the templates
    // already held and not from a load.
    EXPECT_EQ(manager.LoadTemplate("fxe001.cse", "fx\\", nullptr, -1), 1);
    EXPECT_EQ(manager.CreateInstance("nothing.cse", 0.0f, nullptr, -1), nullptr);

    SpecEffLink link;
    link.Init();
    auto* playing = static_cast<CseEffect*>(manager.CreateInstance("fxe001.cse", 0.0f, &link, -1));
    auto* idle = static_cast<CseEffect*>(manager.CreateInstance("fxe001.cse", 0.0f, nullptr, -1));
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(manager.GetTableCount(), 1);
    EXPECT_EQ(manager.GetInstanceCount(0), 2);
    SpecEffLinkItem item;
    item.effect = playing;
    std::strcpy(item.effectName, "fxe001.cse");
    item.startTime = 0.0f;
    link.AddItem(item);
    link.Restart();
    // The idle effect is playing too, but it has no link. Its clock staying at 0 shows that Update
    // goes by the state of the owner link.
    idle->Restart();
    manager.Update(0.25f, nullptr);
    EXPECT_FLOAT_EQ(playing->GetTime(), 0.25f);
    EXPECT_EQ(idle->GetTime(), 0.0f);
    EXPECT_FLOAT_EQ(manager.GetClock(), 0.25f);

    // Two instances exist already, so counting from 2 fills the template's table exactly. The next
    // request is refused with null and a debug text.
    for (int i = 2; i < kCseMaxInstances; ++i)
        ASSERT_NE(manager.CreateInstance("fxe001.cse", 0.0f, nullptr, -1), nullptr);
    debugLines.clear();
    EXPECT_EQ(manager.CreateInstance("fxe001.cse", 0.0f, nullptr, -1), nullptr);
    EXPECT_FALSE(debugLines.empty());
    link.Release();
}

// A link stays playing while any of its items plays: a one-shot model effect
// that has ended must not be drawn again because a sibling still runs, and
// an instance that plays is drawn whatever its link says.
TEST_F(CseTest, TheManagerDrawsTheInstancesThatPlayThemselves)
{
    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(false)};
    makeTemplate(file, "fxe001.cse");
    ASSERT_TRUE(manager.AddTemplate(std::move(templ)));

    SpecEffLink link;
    link.Init();
    auto* oneShot = static_cast<CseEffect*>(manager.CreateInstance("fxe001.cse", 0.0f, &link, -1));
    ASSERT_NE(oneShot, nullptr);
    // It never ends by itself, so it keeps the link playing after the one-shot is over.
    FakeParticles endless;
    for (SpecEffBase* effect :
         {static_cast<SpecEffBase*>(oneShot), static_cast<SpecEffBase*>(&endless)})
    {
        SpecEffLinkItem item;
        item.effect = effect;
        std::strcpy(item.effectName, effect == oneShot ? "fxe001.cse" : "fire.cps");
        item.startTime = 0.0f;
        link.AddItem(item);
    }
    link.Restart();
    ASSERT_EQ(oneShot->IsPlaying(), 1);
    states.clear();
    manager.Render();
    EXPECT_TRUE(drew());

    // The effect lasts 2 s, or about 120 steps; 200 is a limit that stops the loop if it never
    // ends.
    for (int i = 0; i < 200 && oneShot->IsPlaying() != 0; ++i)
        manager.Update(1.0f / 60.0f, nullptr);
    ASSERT_EQ(oneShot->IsPlaying(), 0);
    ASSERT_NE(link.IsPlaying(), 0); // the particles still play
    states.clear();
    manager.Render();
    EXPECT_FALSE(drew());

    // Without an owner link that plays, an instance restarted by itself
    // (as a stage event does with a link's model) is drawn.
    auto* loose = static_cast<CseEffect*>(manager.CreateInstance("fxe001.cse", 0.0f, nullptr, -1));
    ASSERT_NE(loose, nullptr);
    loose->Restart();
    states.clear();
    manager.Render();
    EXPECT_TRUE(drew());
    // Released here while endless, a local that is destroyed before the link, still exists.
    link.Release();
}

TEST_F(CseTest, TheManagerRefusesTemplatesPastItsTable)
{
    // Distinct names fill the template table to its last place. The templates need no model for
    // this.
    for (int i = 0; i < kCseMaxTemplates; ++i)
    {
        auto t = std::make_unique<CseEffect>();
        t->SetName(("t" + std::to_string(i)).c_str());
        ASSERT_TRUE(manager.AddTemplate(std::move(t)));
    }
    debugLines.clear();
    EXPECT_EQ(manager.LoadTemplate("fxe999.cse", "fx\\", nullptr, -1), 0);
    EXPECT_FALSE(debugLines.empty());
    // A template without a model gives no instance.
    EXPECT_EQ(manager.CreateInstance("t5", 0.0f, nullptr, -1), nullptr);
    RegisterCseManager();
    // Registering only installs a maker function. Whoever calls the maker owns the engine it
    // returns, hence the delete.
    ModelEffectEngine* made = GetModelEffectEngineMaker()();
    EXPECT_NE(dynamic_cast<CseManager*>(made), nullptr);
    delete made;
    // The maker is global, so it is taken out again and later tests do not get this engine.
    SetModelEffectEngineMaker(nullptr);
}

TEST_F(CseTest, BillboardPartsTurnTowardTheCamera)
{
    Framework framework;
    RwCamera* camera = RwCameraCreate();
    RwFrame* eye = RwFrameCreate();
    RwCameraSetFrame(camera, eye);
    const RwV3d up{0.0f, 1.0f, 0.0f};
    // The camera is turned a quarter about the vertical, so its axes differ from the world's and a
    // part that keeps its old matrix cannot pass by chance.
    RwFrameRotate(eye, &up, 90.0f, rwCOMBINEREPLACE);
    framework.currentCamera = camera;
    SetFramework(&framework);

    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(false)};
    CseEffect* t = makeTemplate(file);
    auto e = instanceOf(t);
    e->Update(0.1f, nullptr);
    // A copy of the camera's matrix, so the expected axes stay fixed while the frames are updated.
    const RwMatrix view = *RwFrameGetWorldMatrix(eye);
    CsePart* ring = e->GetPart(0);
    auto near = [](RwV3d a, RwV3d b)
    {
        return std::abs(a.x - b.x) < 1e-5f && std::abs(a.y - b.y) < 1e-5f &&
               std::abs(a.z - b.z) < 1e-5f;
    };

    e->Render(); // mode 0: faces the camera fully
    const RwMatrix* m = RwFrameGetWorldMatrix(ring->frame);
    EXPECT_TRUE(near(m->right, view.right));
    // The part's local Z axis points along the camera's up and its local Y back against the
    // viewing direction, so the face that looks along local Y is turned to the viewer.
    EXPECT_TRUE(near(m->up, RwV3d{-view.at.x, -view.at.y, -view.at.z}));
    EXPECT_TRUE(near(m->at, view.up));

    ring->billboardMode = 2; // turns about the vertical only
    e->Render();
    m = RwFrameGetWorldMatrix(ring->frame);
    EXPECT_TRUE(near(m->right, RwV3d{-view.right.x, -view.right.y, -view.right.z}));
    EXPECT_TRUE(near(m->at, RwV3d{0.0f, 1.0f, 0.0f}));
    // The camera's right, x, 0, z, becomes z, 0, -x: a quarter turn in the ground plane. The part
    // therefore stays upright however the camera is tilted.
    EXPECT_TRUE(near(m->up, RwV3d{view.right.z, 0.0f, -view.right.x}));

    // The flash part has no billboard flag: its frame keeps its matrix.
    const RwMatrix* flash = RwFrameGetWorldMatrix(e->GetPart(1)->frame);
    EXPECT_TRUE(near(flash->right, RwV3d{1.0f, 0.0f, 0.0f}));

    // The framework is a local, so the global pointer is cleared before it goes. The camera is
    // then detached from its frame before either is destroyed.
    SetFramework(nullptr);
    RwCameraSetFrame(camera, nullptr);
    RwFrameDestroy(eye);
    RwCameraDestroy(camera);
}

TEST_F(CseTest, PlacingPassesThePartFramesToTheSubEffectsAndTheEditorOperationsWork)
{
    CseFileRecord file = twoParts();
    file.tracks = {textureTrack(false)};
    file.tracks[0].keys[0].text = "spark.cps";
    CseEffect* t = makeTemplate(file);
    auto e = instanceOf(t);
    FakeParticles particles;
    CsePart* ring = e->GetPart(0);
    ring->subEffects[0].effect = &particles;

    // Starts from the root frame's own matrix and changes the position alone, so the rotation
    // stays as it was.
    RwMatrix place = *RwFrameGetMatrix(e->GetFrame());
    place.pos = {5.0f, 0.0f, -2.0f};
    e->SetMatrix(&place);
    // The sub-effect is given the address of the part frame's world matrix and not a copy, so it
    // can follow the part as that moves.
    EXPECT_EQ(particles.placed, RwFrameGetWorldMatrix(ring->frame));
    EXPECT_FLOAT_EQ(RwFrameGetWorldMatrix(ring->frame)->pos.x, 5.0f);
    // One call sets the effect's own start time and passes the same value on to its sub-effects.
    e->SetParam(0.75f);
    EXPECT_FLOAT_EQ(e->GetStartTime(), 0.75f);
    EXPECT_FLOAT_EQ(particles.param, 0.75f);
    e->SetSubEffectParam(0.25f);
    EXPECT_FLOAT_EQ(particles.param, 0.25f);

    // The start time is refused with null while the effect plays. After Rewind, which stops it and
    // sets the start time to -1, the same call is accepted and answers the effect.
    EXPECT_EQ(e->SetStartTime(1.0f), nullptr); // playing
    // Both parts use track 1; the first one in part order is returned. No part uses track 2, which
    // gives null.
    EXPECT_EQ(e->FindPartByTrack(1), ring);
    EXPECT_EQ(e->FindPartByTrack(2), nullptr);
    e->Rewind();
    EXPECT_EQ(e->IsPlaying(), 0);
    EXPECT_FLOAT_EQ(e->GetStartTime(), -1.0f);
    EXPECT_EQ(e->SetStartTime(1.0f), e.get());
    ring->currentTexture = nullptr;
    e->ShowDefaultTexture(0);
    // There are only two parts, so index 7 is out of range and must be ignored.
    e->ShowDefaultTexture(7);
    EXPECT_EQ(ring->currentTexture, texture("bk"));
    // The test dictionary's textures have no rasters.
    EXPECT_EQ(CseEffect::MeasureTextureMemory(), 0u);
    // Locals are destroyed in reverse order, so particles goes before the effect. Emptying the
    // slot leaves the effect no pointer to it.
    ring->subEffects[0].effect = nullptr;
}
}  // namespace cseeffect_test
