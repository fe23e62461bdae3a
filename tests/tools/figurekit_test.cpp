// The figure kit's figures read back from their model bytes: a skinned actor
// of the kit's skeleton with the named frames, its size set by the look; the
// clips sit in the one animation where the clip table says; and a drawn
// figure shows its look's colours where its parts are and moves with its
// clip.
#include "tools/databuilder/figurekit.h"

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
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/services/ClipTable.h"
#include "src/services/directions.h"
#include "src/services/utility.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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
        for (RwClump* c : clumps_) RwClumpDestroy(c);
        for (RwAnimation* a : animations_) RwAnimationDestroy(a);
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
    void installTexture(const FigureLook& look)
    {
        const DictionaryTexture t = FigureTexture(look);
        RwRaster* raster = RwRasterCreate(static_cast<RwInt32>(t.width), static_cast<RwInt32>(t.height), 32,
                                          rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        ASSERT_NE(raster, nullptr);
        RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE);
        ASSERT_NE(pixels, nullptr);
        for (std::uint32_t y = 0; y < t.height; ++y)
            for (std::uint32_t x = 0; x < t.width; ++x)
            {
                const std::uint8_t* s = &t.pixels[(y * t.width + x) * 4];
                RwUInt8* d = pixels + y * static_cast<std::uint32_t>(RwRasterGetStride(raster)) + x * 4;
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = s[3];
            }
        RwRasterUnlock(raster);
        RwTexture* texture = RwTextureCreate(raster);
        RwTextureSetName(texture, t.name.c_str());
        dictionary_ = RwTexDictionaryCreate();
        RwTexDictionaryAddTexture(dictionary_, texture);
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
        RwEngineInstancePtr->dOpenDevice.renderStateSet(rwRENDERSTATECULLMODE, reinterpret_cast<void*>(2)); // back faces, as the game draws
        EXPECT_NE(RwClumpRender(clump), nullptr);
        RwCameraEndUpdate(camera_);
        std::vector<RwUInt32> out(640 * 480);
        auto* pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(RwCameraGetRaster(camera_), 0, rwRASTERLOCKREAD));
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
    const Case cases[] = {{1, 1, figurePerson}, {1.3f, 1, figureRound}, {0.7f, 1.5f, figureBoxy},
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
        ASSERT_GE(g->matList.numMaterials, 1);
        const RwTexture* t = RwMaterialGetTexture(g->matList.materials[0]);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, FigureLook{}.texture.c_str());
        for (const CharacterFrame& f : characterFrames) EXPECT_NE(named(clump, f.name), nullptr) << f.name;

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
        for (int b = 0; b < figureKitJointCount; ++b) EXPECT_GT(perBone[b], 0) << "bone " << b;

        // Below the hips, the soles are on the ground: the hips' height down.
        EXPECT_NEAR(bottom, -figureKitJointOffsets[jointHips][1], 1e-4f);
        // The head's top follows headSize, the whole the height.
        if (c.shape == figurePerson) standardTop = top;
        const float neck = figureKitJointOffsets[jointChest][1] + figureKitJointOffsets[jointHead][1];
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
    for (int c = 0; c < figureClipCount; ++c) all.push_back(static_cast<FigureClip>(c));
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
    RwAnimationPlayer* alone = RwAnimationPlayerCreate(h->numNodes, h->currentAnim->maxKeyFrameSize);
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
                const auto* a = static_cast<const RwHierarchyInterpFrame*>(rwAnimationPlayerGetInterpFrame(alone, n));
                const auto* b =
                    static_cast<const RwHierarchyInterpFrame*>(rwAnimationPlayerGetInterpFrame(h->currentAnim, n));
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
                start.push_back(static_cast<const RwHierarchyInterpFrame*>(rwAnimationPlayerGetInterpFrame(alone, n))->q);
            RwAnimationPlayerSetTime(alone, single->duration);
            for (RwInt32 n = 0; n < h->numNodes; ++n)
            {
                const RwHierarchyQuat& q =
                    static_cast<const RwHierarchyInterpFrame*>(rwAnimationPlayerGetInterpFrame(alone, n))->q;
                EXPECT_NEAR(std::fabs(q.x * start[n].x + q.y * start[n].y + q.z * start[n].z + q.w * start[n].w),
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
                if (std::fabs(r - want.red * scale) > 45 || std::fabs(g - want.green * scale) > 45 ||
                    std::fabs(b - want.blue * scale) > 45)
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
    const std::vector<RwUInt32> windUp = draw(clump, clips, start(FigureClip::attack) + 8.0f / 60.0f);
    EXPECT_LT(rowsOf(windUp, look.accent, accents).first, head.first);
}

} // namespace
