// Bone indices at the edge of a skin's bones: the last bone is a bone, the
// bone count is not. A skin that names a bone it has no matrix for would make
// the blending read past the matrices, so the read refuses it.
#include "engine/plugins/rpskin.h"

#include "animtestsupport.h"
#include "engine/core/rwplugin.h"
#include "engine/world/rpgeometry.h"
#include "skinfixture.h"

#include <vector>

namespace
{
using namespace animtest;
using namespace skintest;

class SkinEdges : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwAnimationToolkitRegister());
        ASSERT_TRUE(RwHierarchyPluginRegister());
        ASSERT_TRUE(RwSkinPluginRegister());
    }

    // True when the geometry's extension took the skin.
    static bool read(const Bytes& payload, RwGeometry* g)
    {
        return readFrom(
            skinExtension(payload), [&](RwStream* s)
            { return RwPluginRegistryReadDataChunks(_rwGeometryGetRegistry(), s, g) != nullptr; });
    }
};

TEST_F(SkinEdges, BoneIndicesMustLieBelowTheBoneCount)
{
    enum class Where
    {
        used,     // an entry of the used-bone list
        weighted, // a vertex's bone with a weight
    };
    struct Case
    {
        const char* what;
        RwUInt8 bones;
        Where where;
        RwUInt8 index;
        bool accepted;
    };
    const Case cases[] = {
        {"used bone, the last one", 3, Where::used, 2, true},
        {"used bone equal to the bone count", 3, Where::used, 3, false},
        {"used bone one past the count", 3, Where::used, 4, false},
        {"used bone of a one-bone skin", 1, Where::used, 1, false},
        {"used bone of a full skin, the last", 255, Where::used, 254, true},
        {"used bone of a full skin, the count", 255, Where::used, 255, false},
        {"weighted bone, the last one", 3, Where::weighted, 2, true},
        {"weighted bone equal to the bone count", 3, Where::weighted, 3, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SkinData d;
        d.numBones = c.bones;
        d.weightsPerVertex = 2;
        for (RwUInt8 b = 0; b < c.bones; ++b)
            d.bones.push_back({static_cast<RwReal>(b)});
        d.used = {0};
        d.vertices = {{{0, 0, 0, 0}, {1, 0, 0, 0}}, {{0, 0, 0, 0}, {0.5f, 0.5f, 0, 0}}};
        if (c.where == Where::used)
            d.used.push_back(c.index);
        else
            d.vertices[1].bones[1] = c.index;

        RwGeometry* g = RwGeometryCreate(2, 0, rwGEOMETRYPOSITIONS);
        ASSERT_NE(g, nullptr);
        takeError();
        EXPECT_EQ(read(currentForm(d), g), c.accepted);
        const RwSkin* skin = RwGeometryGetSkin(g);
        if (c.accepted)
        {
            ASSERT_NE(skin, nullptr);
            EXPECT_EQ(RwSkinGetNumBones(skin), c.bones);
            EXPECT_TRUE(noError());
        }
        else
        {
            EXPECT_EQ(skin, nullptr) << "a refused skin is not attached";
            const RwError e = takeError();
            EXPECT_EQ(e.pluginID, 0x116);
            EXPECT_EQ(e.errorCode, 1);
        }
        RwGeometryDestroy(g);
    }
}

} // namespace
