// The figure kit's figures read back from their model bytes: a skinned actor
// of the kit's skeleton with the named frames, its size set by the look; the
// clips sit in the one animation where the clip table says; and a drawn
// figure shows its look's colours where its parts are and moves with its
// clip.
#include "tests/tools/dictionarytexture.h"
#include "tools/databuilder/figurekit.h"
#include "tools/databuilder/figurecast.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "src/player/FollowerMembers.h"
#include "src/services/ClipTable.h"
#include "src/services/directions.h"
#include "src/services/utility.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace figurekit_test {

namespace
{
using namespace databuilder;

RwClump* readClump(const std::vector<std::uint8_t>& bytes)
{
    RwMemory memory{const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (s == nullptr) return nullptr;
    RwClump* clump = nullptr;
    if (RwStreamFindChunk(s, rwID_CLUMP, nullptr, nullptr)) clump = RwClumpStreamRead(s);
    RwStreamClose(s, &memory);
    return clump;
}

RwAtomic* onlyAtomic(RwClump* clump)
{
    RwAtomic* found = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* data)
        {
            *static_cast<RwAtomic**>(data) = a;
            return a;
        },
        &found);
    return found;
}

RwFrame* named(RwClump* clump, const char* name)
{
    FrameSearch search;
    std::strncpy(search.name, name, sizeof(search.name) - 1);
    RwFrameForAllChildren(RwClumpGetFrame(clump), FindFrameByName, &search);
    return search.found;
}

class FigureKit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_NE(SharedEngine(error), nullptr) << error;
    }
    void TearDown() override
    {
        for (RwClump* c : clumps_)
            RwClumpDestroy(c);
        for (RwAnimation* a : animations_)
            RwAnimationDestroy(a);
        if (camera_ != nullptr)
        {
            RwRasterDestroy(RwCameraGetRaster(camera_));
            RwRasterDestroy(RwCameraGetZRaster(camera_));
            RwFrame* f = RwCameraGetFrame(camera_);
            RwCameraSetFrame(camera_, nullptr);
            RwFrameDestroy(f);
            RwCameraDestroy(camera_);
        }
        if (dictionary_ != nullptr)
        {
            RwTexDictionarySetCurrent(nullptr);
            RwTexDictionaryDestroy(dictionary_);
        }
    }

    RwClump* figure(const FigureLook& look)
    {
        std::string error;
        RwClump* made = BuildFigure(look, characterFrames);
        EXPECT_NE(made, nullptr);
        if (made == nullptr) return nullptr;
        const std::vector<std::uint8_t> bytes = WriteModel(made, error);
        RwClumpDestroy(made);
        EXPECT_FALSE(bytes.empty()) << error;
        RwClump* clump = readClump(bytes);
        if (clump != nullptr) clumps_.push_back(clump);
        return clump;
    }

    RwAnimation* keep(RwAnimation* a)
    {
        if (a != nullptr) animations_.push_back(a);
        return a;
    }

    // The figure's texture in a dictionary made current, as a pack's common
    // dictionary is while its models are read.
    // The figure's cloth and face in a dictionary made current, as a pack's
    // common dictionary is while its models are read.
    void installTexture(const FigureLook& look)
    {
        dictionary_ = RwTexDictionaryCreate();
        ASSERT_NE(dictionary_, nullptr);
        for (const DictionaryTexture& t :
             {FigureTexture(look), FigureFaceTexture(), FigureShineTexture()})
            ASSERT_TRUE(toolstest::AddDictionaryTexture(dictionary_, t)) << t.name;
        RwTexDictionarySetCurrent(dictionary_);
    }

    // Poses the figure at `time` of the animation and draws it, seen from
    // in front (the figure faces +z) by a camera at the height of its middle.
    std::vector<RwUInt32> draw(RwClump* clump, RwAnimation* animation, float time)
    {
        RwAtomic* atomic = onlyAtomic(clump);
        RwHierarchy* h = GetClumpHierarchy(clump);
        EXPECT_NE(h, nullptr);
        if (h == nullptr || atomic == nullptr) return {};
        RwHierarchyAttachFrames(h);
        RwAnimationPlayerSetAnimation(h->currentAnim, animation);
        RwAnimationPlayerSetTime(h->currentAnim, time);
        RwHierarchyUpdateMatrices(h);
        RwAtomicSetSkinHierarchy(atomic, h);
        if (camera_ == nullptr)
        {
            camera_ = RwCameraCreate();
            RwFrame* f = RwFrameCreate();
            // Turned half a turn about y to look along -z, from 60 units in
            // front of the figure.
            const RwV3d up{0, 1, 0};
            RwFrameRotate(f, &up, 180, rwCOMBINEREPLACE);
            const RwV3d at{0, 0.8f * actorScale, 60};
            RwFrameTranslate(f, &at, rwCOMBINEPOSTCONCAT);
            RwCameraSetFrame(camera_, f);
            RwCameraSetRaster(camera_, RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA));
            RwCameraSetZRaster(camera_, RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER));
            const RwV2d window{0.5f, 0.375f};
            RwCameraSetViewWindow(camera_, &window);
            RwCameraSetNearClip(camera_, 1.0f);
            RwCameraSetFarClip(camera_, 500.0f);
        }
        RwColorRGBA clear{0, 0, 0, 255};
        RwCameraClear(camera_, &clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
        RwCameraBeginUpdate(camera_);
        RwEngineInstancePtr->dOpenDevice.renderStateSet(
            rwRENDERSTATECULLMODE, reinterpret_cast<void*>(2)); // back faces, as the game draws
        EXPECT_NE(RwClumpRender(clump), nullptr);
        RwCameraEndUpdate(camera_);
        std::vector<RwUInt32> out(640 * 480);
        auto* pixels = reinterpret_cast<RwUInt32*>(
            RwRasterLock(RwCameraGetRaster(camera_), 0, rwRASTERLOCKREAD));
        EXPECT_NE(pixels, nullptr);
        if (pixels != nullptr) std::memcpy(out.data(), pixels, out.size() * 4);
        RwRasterUnlock(RwCameraGetRaster(camera_));
        return out;
    }

    std::vector<RwClump*> clumps_;
    std::vector<RwAnimation*> animations_;
    RwCamera* camera_ = nullptr;
    RwTexDictionary* dictionary_ = nullptr;
};

TEST_F(FigureKit, ReadsBackAsASkinnedActorOfTheLooksSize)
{
    struct Case
    {
        float height, headSize;
        int shape;
    };
    const Case cases[] = {{1, 1, figurePerson},
                          {1.3f, 1, figureRound},
                          {0.7f, 1.5f, figureBoxy},
                          {1, 0.8f, figureLong}};
    float standardTop = 0;
    ASSERT_NO_FATAL_FAILURE(installTexture(FigureLook{}));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shape);
        FigureLook look;
        look.height = c.height;
        look.headSize = c.headSize;
        look.shape = c.shape;
        RwClump* clump = figure(look);
        ASSERT_NE(clump, nullptr);
        RwAtomic* atomic = onlyAtomic(clump);
        ASSERT_NE(atomic, nullptr);
        RwGeometry* g = atomic->geometry;
        const RwSkin* skin = RwGeometryGetSkin(g);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->numBones, figureKitJointCount);
        RwHierarchy* h = GetClumpHierarchy(clump);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->numNodes, figureKitJointCount);
        // The cloth first (clothes replace the first texture), then the
        // face and a plain colour.
        ASSERT_EQ(g->matList.numMaterials, 3);
        const RwTexture* cloth = RwMaterialGetTexture(g->matList.materials[0]);
        ASSERT_NE(cloth, nullptr);
        EXPECT_STREQ(cloth->name, FigureLook{}.texture.c_str());
        int faces = 0, plain = 0;
        for (int m = 1; m < 3; ++m)
        {
            const RwTexture* t = RwMaterialGetTexture(g->matList.materials[m]);
            if (t == nullptr)
                ++plain;
            else if (std::strcmp(t->name, figureFaceTexture) == 0)
                ++faces;
        }
        EXPECT_EQ(faces, 1);
        EXPECT_EQ(plain, 1);
        for (const CharacterFrame& f : characterFrames)
            EXPECT_NE(named(clump, f.name), nullptr) << f.name;

        // Weights make one whole at every vertex, every bone moves some of
        // the body, and the bones of a vertex are the skeleton's.
        std::vector<int> perBone(figureKitJointCount, 0);
        float top = 0, bottom = 1e9f;
        const RwV3d* verts = RwGeometryGetMorphTarget(g, 0)->verts;
        for (RwInt32 v = 0; v < g->numVertices; ++v)
        {
            const RwMatrixWeights& w = skin->vertexWeights[v];
            EXPECT_NEAR(w.w0 + w.w1 + w.w2 + w.w3, 1.0f, 1e-5f) << v;
            const float ws[4] = {w.w0, w.w1, w.w2, w.w3};
            for (int k = 0; k < 4; ++k)
            {
                if (ws[k] == 0) continue;
                const RwUInt32 b = RwSkinVertexBone(skin->vertexBoneIndices[v], k);
                ASSERT_LT(b, static_cast<RwUInt32>(figureKitJointCount)) << v;
                ++perBone[b];
            }
            top = std::max(top, verts[v].y);
            bottom = std::min(bottom, verts[v].y);
        }
        for (int b = 0; b < figureKitJointCount; ++b)
            EXPECT_GT(perBone[b], 0) << "bone " << b;

        // Below the hips, the soles are on the ground: the hips' height down.
        EXPECT_NEAR(bottom, -figureKitJointOffsets[jointHips][1], 1e-4f);
        // The head's top follows headSize, the whole the height.
        if (c.shape == figurePerson) standardTop = top;
        const float neck =
            figureKitJointOffsets[jointChest][1] + figureKitJointOffsets[jointHead][1];
        if (c.shape == figureBoxy)
        {
            EXPECT_GT(top - neck, 1.4f * (standardTop - neck));
        }
        RwHierarchyAttachFrames(h);
        RwFrame* hips = h->pNodeInfo[0].pFrame;
        ASSERT_NE(hips, nullptr);
        const RwMatrix* ltm = RwFrameGetWorldMatrix(hips);
        EXPECT_NEAR(ltm->pos.y, c.height * actorScale * figureKitJointOffsets[jointHips][1], 1e-3f);
        EXPECT_NEAR(ltm->up.y, c.height * actorScale, 1e-3f);
    }
}

TEST_F(FigureKit, ClipsSitInTheOneAnimationWhereTheTableSays)
{
    std::vector<FigureClip> all;
    for (int c = 0; c < figureClipCount; ++c)
        all.push_back(static_cast<FigureClip>(c));
    const std::string text = FigureClipTable(all);
    RwAnimation* clips = keep(BuildFigureClips());
    ASSERT_NE(clips, nullptr);
    ClipTable* table = ParseClipTableText(text.data(), text.size(), ClipLayout::model, clips);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->clipCount, figureClipCount);

    RwClump* clump = figure(FigureLook{});
    ASSERT_NE(clump, nullptr);
    RwHierarchy* h = GetClumpHierarchy(clump);
    ASSERT_NE(h, nullptr);
    RwAnimationPlayer* alone =
        RwAnimationPlayerCreate(h->numNodes, h->currentAnim->maxKeyFrameSize);
    ASSERT_NE(alone, nullptr);
    float previousEnd = -1;
    for (int c = 0; c < figureClipCount; ++c)
    {
        SCOPED_TRACE(c);
        const FigureClip clip = static_cast<FigureClip>(c);
        const ClipRecord& r = table->clips[c];
        const float frames = static_cast<float>(FigureClipFrames(clip));
        EXPECT_NEAR(r.duration, frames / 60.0f, 1e-5f);
        EXPECT_EQ(r.loop, FigureClipLoops(clip) ? 1 : 0);
        EXPECT_EQ(r.keyCount, 0); // no morph keys
        EXPECT_GT(r.startTime, previousEnd) << "clips overlap";
        EXPECT_LE(r.endTime, clips->duration + 1e-5f);
        previousEnd = r.endTime;

        // The long animation at the clip's stretch poses each node as the
        // clip alone does.
        RwAnimation* single = keep(BuildFigureClip(clip));
        ASSERT_NE(single, nullptr);
        EXPECT_NEAR(single->duration, frames / 60.0f, 1e-5f);
        RwAnimationPlayerSetAnimation(alone, single);
        RwAnimationPlayerSetAnimation(h->currentAnim, clips);
        for (float u : {0.0f, 0.3f, 0.55f, 1.0f})
        {
            RwAnimationPlayerSetTime(alone, u * single->duration);
            RwAnimationPlayerSetTime(h->currentAnim, r.startTime + u * r.duration);
            for (RwInt32 n = 0; n < h->numNodes; ++n)
            {
                const auto* a = static_cast<const RwHierarchyInterpFrame*>(
                    rwAnimationPlayerGetInterpFrame(alone, n));
                const auto* b = static_cast<const RwHierarchyInterpFrame*>(
                    rwAnimationPlayerGetInterpFrame(h->currentAnim, n));
                EXPECT_NEAR(a->q.x, b->q.x, 1e-4f) << "node " << n << " at " << u;
                EXPECT_NEAR(a->q.y, b->q.y, 1e-4f) << "node " << n << " at " << u;
                EXPECT_NEAR(a->q.z, b->q.z, 1e-4f) << "node " << n << " at " << u;
                EXPECT_NEAR(a->q.w, b->q.w, 1e-4f) << "node " << n << " at " << u;
                EXPECT_NEAR(a->t.y, b->t.y, 1e-4f) << "node " << n << " at " << u;
            }
        }
        // A looping clip ends as it starts.
        if (FigureClipLoops(clip))
        {
            RwAnimationPlayerSetTime(alone, 0);
            std::vector<RwHierarchyQuat> start;
            for (RwInt32 n = 0; n < h->numNodes; ++n)
                start.push_back(static_cast<const RwHierarchyInterpFrame*>(
                                    rwAnimationPlayerGetInterpFrame(alone, n))
                                    ->q);
            RwAnimationPlayerSetTime(alone, single->duration);
            for (RwInt32 n = 0; n < h->numNodes; ++n)
            {
                const RwHierarchyQuat& q = static_cast<const RwHierarchyInterpFrame*>(
                                               rwAnimationPlayerGetInterpFrame(alone, n))
                                               ->q;
                EXPECT_NEAR(std::fabs(q.x * start[n].x + q.y * start[n].y + q.z * start[n].z +
                                      q.w * start[n].w),
                            1.0f, 1e-4f)
                    << "node " << n;
            }
        }
    }
    RwAnimationPlayerDestroy(alone);
    ClipTable::Release(table);
}

TEST_F(FigureKit, DrawnFigureShowsItsLookAndMovesWithItsClip)
{
    FigureLook look;
    look.head = {250, 220, 40, 255}; // yellow head
    look.body = {40, 200, 60, 255};  // green body
    look.limbs = {40, 60, 230, 255}; // blue limbs
    look.accent = {230, 40, 200, 255};
    look.texture = "figurekit_test";
    ASSERT_NO_FATAL_FAILURE(installTexture(look));
    RwClump* clump = figure(look);
    ASSERT_NE(clump, nullptr);
    RwAnimation* clips = keep(BuildFigureClips());
    ASSERT_NE(clips, nullptr);

    auto start = [](FigureClip c) { return static_cast<float>(FigureClipStartFrame(c)) / 60.0f; };
    const std::vector<RwUInt32> idle = draw(clump, clips, start(FigureClip::idle));
    ASSERT_EQ(idle.size(), 640u * 480u);
    // Where each colour shows: the rows of its pixels (a pixel counts when
    // it is nearest that colour and bright enough to be lit figure).
    auto rowsOf = [](const std::vector<RwUInt32>& px, RwColorRGBA want, int& count)
    {
        int lo = 480, hi = -1;
        count = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
            {
                const RwUInt32 p = px[static_cast<std::size_t>(y * 640 + x)];
                const int r = static_cast<int>(p >> 16 & 255), g = static_cast<int>(p >> 8 & 255),
                          b = static_cast<int>(p & 255);
                if (r + g + b < 90) continue;
                // Same hue: each channel within a third of the wanted one
                // scaled to the pixel's brightness.
                const float scale = static_cast<float>(r + g + b) /
                                    static_cast<float>(want.red + want.green + want.blue);
                if (std::fabs(r - want.red * scale) > 45 ||
                    std::fabs(g - want.green * scale) > 45 || std::fabs(b - want.blue * scale) > 45)
                    continue;
                ++count;
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
        return std::pair<int, int>{lo, hi};
    };
    int heads = 0, bodies = 0, limbs = 0;
    const auto head = rowsOf(idle, look.head, heads);
    const auto body = rowsOf(idle, look.body, bodies);
    const auto legs = rowsOf(idle, look.limbs, limbs);
    EXPECT_GT(heads, 200);
    EXPECT_GT(bodies, 400);
    EXPECT_GT(limbs, 400);
    // The head above the body, the body above the feet.
    EXPECT_LT(head.second, body.second);
    EXPECT_LT(head.first, body.first);
    EXPECT_LT(body.first, legs.second);
    EXPECT_GT(legs.second, body.second);

    // Standing, the hands (accent) hang below the shoulders; the attack's
    // wind-up raises the right one above the head.
    int accents = 0;
    EXPECT_GT(rowsOf(idle, look.accent, accents).first, body.first);
    EXPECT_GT(accents, 100);
    const std::vector<RwUInt32> windUp =
        draw(clump, clips, start(FigureClip::attack) + 8.0f / 60.0f);
    EXPECT_LT(rowsOf(windUp, look.accent, accents).first, head.first);

    // The same figure with its meshes as triangle strips draws the same.
    look.strips = true;
    RwClump* stripped = figure(look);
    ASSERT_NE(stripped, nullptr);
    const RwMeshHeader* meshes = onlyAtomic(stripped)->geometry->meshHeader;
    ASSERT_NE(meshes, nullptr);
    EXPECT_EQ(meshes->flags & 0xff, static_cast<RwUInt32>(rwMESHTRIANGLESTRIP));
    const std::vector<RwUInt32> strip = draw(stripped, clips, start(FigureClip::idle));
    ASSERT_EQ(strip.size(), idle.size());
    int differ = 0;
    for (std::size_t i = 0; i < idle.size(); ++i)
        if (idle[i] != strip[i]) ++differ;
    EXPECT_LT(differ, 200) << "pixels that differ between lists and strips";
}

// A shiny look: the plain material reflects the shine, read back from the
// model bytes with its environment found in the dictionary, and the body
// draws through the skinned material-effects pipeline: its plain parts come
// out brighter than a matt figure's, its cloth as it was.
TEST_F(FigureKit, ShinyFigureReflectsItsEnvironmentThroughTheSkinnedEffectsPipeline)
{
    FigureLook look;
    look.body = {40, 200, 60, 255};
    look.limbs = {40, 60, 160, 255};
    look.texture = "figurekit_shine_test";
    ASSERT_NO_FATAL_FAILURE(installTexture(look));
    RwClump* matt = figure(look);
    look.shine = figureShineTexture;
    RwClump* shiny = figure(look);
    ASSERT_NE(matt, nullptr);
    ASSERT_NE(shiny, nullptr);

    RwAtomic* atomic = onlyAtomic(shiny);
    ASSERT_NE(atomic, nullptr);
    EXPECT_TRUE(RwAtomicGetMaterialEffectsEnabled(atomic));
    EXPECT_EQ(RwSkinAtomicGetType(atomic), rwSKINTYPEMATFX);
    EXPECT_FALSE(RwAtomicGetMaterialEffectsEnabled(onlyAtomic(matt)));
    EXPECT_EQ(RwSkinAtomicGetType(onlyAtomic(matt)), rwSKINTYPEGENERIC);
    // Only the plain material shines, with the dictionary's environment.
    int shining = 0;
    std::vector<RwMaterial*> materials;
    RwGeometryForAllMaterials(
        RwAtomicGetGeometry(atomic),
        [](RwMaterial* m, void* data)
        {
            static_cast<std::vector<RwMaterial*>*>(data)->push_back(m);
            return m;
        },
        &materials);
    EXPECT_EQ(materials.size(), 3u);
    for (RwMaterial* m : materials)
    {
        if (RwMaterialGetEffectType(m) != rwMATFXEFFECTENVMAP) continue;
        ++shining;
        EXPECT_EQ(RwMaterialGetTexture(m), nullptr) << "the plain material has no cloth";
        RwTexture* env = RwMaterialGetEnvMapTexture(m);
        ASSERT_NE(env, nullptr);
        EXPECT_STREQ(RwTextureGetName(env), figureShineTexture);
        EXPECT_NE(RwTextureGetRaster(env), nullptr) << "found in the dictionary";
        EXPECT_FLOAT_EQ(RwMaterialGetEnvMapCoefficient(m), figureShineCoefficient);
    }
    EXPECT_EQ(shining, 1);

    RwAnimation* clips = keep(BuildFigureClips());
    ASSERT_NE(clips, nullptr);
    const float idle = static_cast<float>(FigureClipStartFrame(FigureClip::idle)) / 60.0f;
    const std::vector<RwUInt32> plain = draw(matt, clips, idle);
    const std::vector<RwUInt32> polished = draw(shiny, clips, idle);
    ASSERT_EQ(plain.size(), polished.size());
    // Per pixel of the matt figure's limbs (blue over red and green) and of
    // its cloth (green over the others): how much brighter the shiny one is.
    auto sum = [](RwUInt32 p)
    { return static_cast<int>((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)); };
    long limbGain = 0, clothGain = 0;
    int limbs = 0, cloth = 0;
    for (std::size_t i = 0; i < plain.size(); ++i)
    {
        const RwUInt32 p = plain[i];
        const int r = static_cast<int>(p >> 16 & 255), gr = static_cast<int>(p >> 8 & 255),
                  b = static_cast<int>(p & 255);
        if (b > r + 40 && b > gr + 40)
        {
            ++limbs;
            limbGain += sum(polished[i]) - sum(p);
        }
        else if (gr > r + 60 && gr > b + 60)
        {
            ++cloth;
            clothGain += sum(polished[i]) - sum(p);
        }
    }
    ASSERT_GT(limbs, 300);
    ASSERT_GT(cloth, 300);
    EXPECT_GT(limbGain / limbs, 40) << "the limbs reflect the environment";
    EXPECT_LT(std::abs(clothGain / cloth), 4) << "the cloth is as matt as before";
}

TEST_F(FigureKit, ClipSetTablesGiveEachNumberItsStretch)
{
    // Attack keys sit at 8 and 14 of its 30 frames: the wind-up and the
    // strike as stretches of their own, timed to the stage's half second,
    // a use repeated, and the whole walk looping.
    const FigureClipUse windUp{FigureClip::attack, 30, false, 8.0f / 30, 14.0f / 30};
    const FigureClipUse walk{FigureClip::walk, 60, true};
    const FigureClipUse byNumber[] = {walk, windUp, windUp, {FigureClip::walk, 60, false}};
    const std::string text = FigureClipSetTable(byNumber);
    RwAnimation* set = keep(BuildFigureClipSet(byNumber));
    ASSERT_NE(set, nullptr);
    ClipTable* table = ParseClipTableText(text.data(), text.size(), ClipLayout::model, set);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->clipCount, 4);
    // Repeats share one stretch; the loop flag is each number's own.
    EXPECT_EQ(table->clips[1].startTime, table->clips[2].startTime);
    EXPECT_EQ(table->clips[0].startTime, table->clips[3].startTime);
    EXPECT_EQ(table->clips[0].loop, 1);
    EXPECT_EQ(table->clips[3].loop, 0);
    EXPECT_NEAR(table->clips[1].duration, 0.5f, 1e-5f);
    EXPECT_NEAR(table->clips[0].duration, 1.0f, 1e-5f);
    EXPECT_GE(table->clips[1].startTime, table->clips[0].endTime);
    EXPECT_NEAR(set->duration, table->clips[1].endTime, 1e-5f);

    // The stretch starts at the attack's pose at its frame 8 and ends at
    // its pose at frame 14.
    RwClump* clump = figure(FigureLook{});
    ASSERT_NE(clump, nullptr);
    RwHierarchy* h = GetClumpHierarchy(clump);
    ASSERT_NE(h, nullptr);
    RwAnimation* attack = keep(BuildFigureClip(FigureClip::attack));
    RwAnimationPlayer* alone =
        RwAnimationPlayerCreate(h->numNodes, h->currentAnim->maxKeyFrameSize);
    ASSERT_NE(alone, nullptr);
    RwAnimationPlayerSetAnimation(alone, attack);
    RwAnimationPlayerSetAnimation(h->currentAnim, set);
    for (const auto& [clipTime, setTime] : {std::pair{8.0f / 60, table->clips[1].startTime},
                                            std::pair{14.0f / 60, table->clips[1].endTime}})
    {
        RwAnimationPlayerSetTime(alone, clipTime);
        RwAnimationPlayerSetTime(h->currentAnim, setTime);
        for (RwInt32 n = 0; n < h->numNodes; ++n)
        {
            const auto* a = static_cast<const RwHierarchyInterpFrame*>(
                rwAnimationPlayerGetInterpFrame(alone, n));
            const auto* b = static_cast<const RwHierarchyInterpFrame*>(
                rwAnimationPlayerGetInterpFrame(h->currentAnim, n));
            EXPECT_NEAR(
                std::fabs(a->q.x * b->q.x + a->q.y * b->q.y + a->q.z * b->q.z + a->q.w * b->q.w),
                1.0f, 1e-4f)
                << "node " << n << " at " << clipTime;
        }
    }
    RwAnimationPlayerDestroy(alone);
    ClipTable::Release(table);
}

TEST_F(FigureKit, CastTablesCoverTheGamesClipNumbers)
{
    struct Case
    {
        const char* what;
        std::string text;
        int count;
        std::vector<FigureClipUse> uses;
    };
    const Case cases[] = {{"player", PlayerClipTable(), 127, PlayerClipUses()},
                          {"follower", FollowerClipTable(), 29, FollowerClipUses()},
                          {"display", PlayerDisplayClipTable(), 6, PlayerClipUses()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RwAnimation* set = keep(BuildFigureClipSet(c.uses));
        ASSERT_NE(set, nullptr);
        ClipTable* table = ParseClipTableText(c.text.data(), c.text.size(), ClipLayout::model, set);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->clipCount, c.count);
        for (int i = 0; i < table->clipCount; ++i)
        {
            const ClipRecord& r = table->clips[i];
            // Loops last a second, the rest half of one, as the states are
            // timed (the display table loops all it shows), but the player's
            // blast (122), which lasts as long as the blast takes to grow to
            // its widest at 20 a second; every clip lies inside the animation.
            if (c.count == 6)
                EXPECT_EQ(r.loop, 1) << i;
            else if (c.count == 127 && i == 122)
                EXPECT_GE(r.duration, (145.0f - 20.0f) / 20.0f) << i;
            else
                EXPECT_NEAR(r.duration, r.loop ? 1.0f : 0.5f, 1e-5f) << i;
            EXPECT_GE(r.startTime, 0.0f) << i;
            EXPECT_LE(r.endTime, set->duration + 1e-5f) << i;
        }
        ClipTable::Release(table);
    }
    // The states that wait for their clip's end to move on play once: the
    // attack's phases, the landing from a jump.
    const std::string player = PlayerClipTable();
    ClipTable* table = ParseClipTableText(player.data(), player.size(), ClipLayout::model, nullptr);
    ASSERT_NE(table, nullptr);
    for (int state : {28, 29, 30, 35, 36, 51, 106})
        EXPECT_EQ(table->clips[state].loop, 0) << state;
    for (int state : {0, 4, 5, 17, 124})
        EXPECT_EQ(table->clips[state].loop, 1) << state;
    ClipTable::Release(table);
    // The stomping follower's take-off and bounce frames lie inside its
    // attack's and its landing's clips, so that their events fire.
    const std::string follower = FollowerClipTable();
    table = ParseClipTableText(follower.data(), follower.size(), ClipLayout::model, nullptr);
    ASSERT_NE(table, nullptr);
    for (auto [motion, event] : {std::pair{13, player::StompFollower::kTakeOffEvent},
                                 std::pair{15, player::StompFollower::kBounceEvent}})
    {
        EXPECT_LT(table->clips[motion].keyFrame[0], event) << motion;
        EXPECT_GT(table->clips[motion].keyFrame[1], event) << motion;
    }
    ClipTable::Release(table);
    // The standby character: twelve states, standing and walking looping
    // for a second, the rest a quarter of one; its walk holds both frames its
    // footsteps fall on, so that they alternate while it loops.
    const std::string standby = StandbyClipTable();
    table = ParseClipTableText(standby.data(), standby.size(), ClipLayout::model, nullptr);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->clipCount, 12);
    for (int state = 0; state < 12; ++state)
    {
        EXPECT_EQ(table->clips[state].loop, state <= 1 ? 1 : 0) << state;
        EXPECT_NEAR(table->clips[state].duration, state <= 1 ? 1.0f : 0.25f, 1e-5f) << state;
    }
    EXPECT_LT(table->clips[1].keyFrame[0], 308);
    EXPECT_GT(table->clips[1].keyFrame[1], 324);
    ClipTable::Release(table);
}

// The residents and the bosses' pilots keep the clip lengths and loops their
// states were timed by (a second each, standing and the idles looping, for a
// resident; the boss's own for a pilot), now over the kit's clips; their
// reads are answered with a figure of their own look, a resident's with the
// frame its prop sits in, the robot's pilot raised to its cockpit.
TEST_F(FigureKit, ResidentsAndPilotsKeepTheirTimingsAndHaveLooksOfTheirOwn)
{
    struct Case
    {
        int pilotStage; // 0: the residents
        int count, frames;
        std::vector<int> loops;   // empty: all loop
        std::vector<int> blended; // a tenth of a second shorter
    };
    const Case cases[] = {{0, 18, 60, {0, 6, 10, 12}, {}},      {6, 6, 30, {0, 2, 3, 5}, {}},
                          {9, 8, 30, {0, 6}, {1, 7}},           {12, 26, 15, {}, {}},
                          {15, 8, 15, {0, 4}, {2, 3, 5, 6, 7}}, {16, 25, 15, {}, {}}};
    std::vector<RwColorRGBA> bodies = {CastLook(1).body, CastLook(2).body};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pilotStage);
        const std::vector<FigureClipUse> uses =
            c.pilotStage == 0 ? ResidentClipUses() : PilotClipUses(c.pilotStage);
        const std::string text =
            c.pilotStage == 0 ? ResidentClipTable() : PilotClipTable(c.pilotStage);
        RwAnimation* set = keep(BuildFigureClipSet(uses));
        ASSERT_NE(set, nullptr);
        ClipTable* table = ParseClipTableText(text.data(), text.size(), ClipLayout::model, set);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->clipCount, c.count);
        for (int i = 0; i < table->clipCount; ++i)
        {
            const ClipRecord& r = table->clips[i];
            const bool loops = c.loops.empty() || std::count(c.loops.begin(), c.loops.end(), i);
            EXPECT_EQ(r.loop, loops ? 1 : 0) << i;
            const int frames =
                std::count(c.blended.begin(), c.blended.end(), i) ? c.frames - 6 : c.frames;
            EXPECT_NEAR(r.duration, static_cast<float>(frames) / 60, 1e-5f) << i;
            EXPECT_LE(r.endTime, set->duration + 1e-5f) << i;
        }
        ClipTable::Release(table);
        if (c.pilotStage != 0) bodies.push_back(PilotLook(c.pilotStage).body);
    }
    for (int n : {4, 5, 6, 8})
        bodies.push_back(CastLook(n).body);
    // Every body colour is its own, far enough from every other's to tell.
    for (std::size_t i = 0; i < bodies.size(); ++i)
        for (std::size_t j = i + 1; j < bodies.size(); ++j)
            EXPECT_GT(std::abs(bodies[i].red - bodies[j].red) +
                          std::abs(bodies[i].green - bodies[j].green) +
                          std::abs(bodies[i].blue - bodies[j].blue),
                      60)
                << i << " and " << j;

    std::string error;
    Bytes ch04, ch08, robotPilot, rider;
    ASSERT_TRUE(CastObjectBytes(
        {"models\\object\\ch04\\ch04.dff", StreamKind::clump, StreamObject::enemyFigure, false},
        ch04, error));
    ASSERT_TRUE(CastObjectBytes(
        {"models\\object\\ch08\\ch08.dff", StreamKind::clump, StreamObject::enemyFigure, false},
        ch08, error));
    ASSERT_TRUE(CastObjectBytes(
        {"models\\object\\me16\\boss.dff", StreamKind::clump, StreamObject::enemyFigure, false},
        robotPilot, error));
    ASSERT_TRUE(CastObjectBytes(
        {"models\\object\\me12\\Boss.anm", StreamKind::animation, StreamObject::figureWalk, false},
        rider, error));
    EXPECT_FALSE(CastObjectBytes(
        {"models\\object\\me03\\BossBox.dff", StreamKind::clump, StreamObject::enemyFigure, false},
        rider, error));
    RwClump* teddyHolder = readClump(ch04);
    RwClump* sitter = readClump(ch08);
    RwClump* driver = readClump(robotPilot);
    ASSERT_TRUE(teddyHolder != nullptr && sitter != nullptr && driver != nullptr);
    clumps_.insert(clumps_.end(), {teddyHolder, sitter, driver});
    EXPECT_NE(named(teddyHolder, "Hand Teddy"), nullptr);
    EXPECT_EQ(named(sitter, "Hand Teddy"), nullptr);
    EXPECT_NE(RwAtomicGetGeometry(onlyAtomic(sitter))->meshHeader, nullptr);
    // The driver's hips stand 120 above its seat.
    RwFrame* hips = RwAtomicGetFrame(onlyAtomic(driver));
    EXPECT_GT(RwFrameGetWorldMatrix(hips)->pos.y, 120.0f);
}

TEST_F(FigureKit, CastAnswersThePlayersAndFollowersReadsOnly)
{
    struct Case
    {
        StreamEntry entry;
        bool answered;
        RwUInt32 chunk; // of the bytes answered
    };
    const Case cases[] = {
        {{"models\\object\\ch01\\ch01.anm", StreamKind::animation, StreamObject::figureWalk, false},
         true,
         rwID_ANIMANIMATION},
        {{"models\\object\\ch02\\ch02.anm", StreamKind::animation, StreamObject::figureWalk, false},
         true,
         rwID_ANIMANIMATION},
        {{"models\\object\\ch12\\ch12.anm", StreamKind::animation, StreamObject::figureWalk, true},
         true,
         rwID_ANIMANIMATION},
        {{"models\\object\\ch12\\ch12.dff", StreamKind::clump, StreamObject::followerFigure, true},
         true,
         rwID_CLUMP},
        {{"models\\object\\ch13\\banana_p.anm", StreamKind::animation, StreamObject::figureWalk,
          true},
         false,
         0},
        {{"models\\object\\ch00\\ch00.anm", StreamKind::animation, StreamObject::figureWalk, false},
         true,
         rwID_ANIMANIMATION},
        {{"models\\object\\ch00\\ch00.dff", StreamKind::clump, StreamObject::enemyFigure, false},
         true,
         rwID_CLUMP},
        {{"models\\object\\ch01\\it01\\it01.anm", StreamKind::animation, StreamObject::figureWalk,
          false},
         false,
         0},
        {{"models\\object\\ch04\\ch04.dff", StreamKind::clump, StreamObject::propFigure, false},
         false,
         0},
        // A boss stage's placeholders for the followers' reads stay so.
        {{"models\\object\\ch12\\ch12.anm", StreamKind::animation, StreamObject::placeholder, true},
         false,
         0},
        {{"models\\object\\ch12\\ch12.dff", StreamKind::clump, StreamObject::placeholder, true},
         false,
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry.name);
        Bytes out;
        std::string error;
        EXPECT_EQ(CastObjectBytes(c.entry, out, error), c.answered);
        if (!c.answered) continue;
        ASSERT_GE(out.size(), 4u) << error;
        const RwUInt32 chunk =
            static_cast<RwUInt32>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
        EXPECT_EQ(chunk, c.chunk);
    }
    // A follower's body has the follower's frames and its own look.
    Bytes ch12, ch15;
    std::string error;
    ASSERT_TRUE(CastObjectBytes(
        {"models\\object\\ch12\\ch12.dff", StreamKind::clump, StreamObject::followerFigure, true},
        ch12, error));
    ASSERT_TRUE(CastObjectBytes(
        {"models\\object\\ch15\\ch15.dff", StreamKind::clump, StreamObject::followerFigure, true},
        ch15, error));
    EXPECT_NE(ch12, ch15);
    RwClump* clump = readClump(ch12);
    ASSERT_NE(clump, nullptr);
    clumps_.push_back(clump);
    for (const CharacterFrame& f : followerFrames)
        EXPECT_NE(named(clump, f.name), nullptr) << f.name;
    // Stage 1's own follower reads back with its meshes as strips; the
    // others as lists.
    Bytes ch11;
    ASSERT_TRUE(CastObjectBytes(
        {"models\\object\\ch11\\ch11.dff", StreamKind::clump, StreamObject::followerFigure, true},
        ch11, error));
    RwClump* strips = readClump(ch11);
    ASSERT_NE(strips, nullptr);
    clumps_.push_back(strips);
    for (auto [figure, stripped] : {std::pair{strips, true}, std::pair{clump, false}})
    {
        RwGeometry* g = RwAtomicGetGeometry(onlyAtomic(figure));
        ASSERT_NE(g->meshHeader, nullptr);
        EXPECT_EQ((g->flags & rwGEOMETRYTRISTRIP) != 0, stripped);
        EXPECT_EQ((g->meshHeader->flags & 0xff) == rwMESHTRIANGLESTRIP, stripped);
    }
}

// Every picture a figure met in the stages names (its cloth, the face on
// its head, the environment a shiny one reflects) is in what the builder adds
// to a stage's dictionary, which the partner selection's takes as well: a
// name left out draws that part in its plain colour, a head with no face.
TEST(FigureKitDictionary, StageTexturesHoldEveryPictureTheCastNames)
{
    std::vector<DictionaryTexture> textures;
    AddCastStageTextures(textures);
    const auto held = [&](const std::string& name)
    {
        return std::count_if(textures.begin(), textures.end(),
                             [&](const DictionaryTexture& t) { return t.name == name; });
    };
    for (int character : {0, 2, 9, 10, 11, 12, 13, 14, 15, 16, 17})
    {
        const FigureLook look = CastLook(character);
        EXPECT_EQ(held(look.texture), 1) << "ch" << character << "'s cloth";
        EXPECT_EQ(held(look.face), 1) << "ch" << character << "'s face";
        EXPECT_TRUE(look.shine.empty() || held(look.shine) == 1) << "ch" << character << "'s shine";
    }
}

} // namespace
}  // namespace figurekit_test
