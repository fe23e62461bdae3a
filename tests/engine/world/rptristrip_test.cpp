// Triangle strips built by the mesh builder.
#include "engine/world/rptristrip.h"

#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace rptristrip_test {

namespace
{
using Indices = std::vector<RwUInt16>;
using Triangle = std::array<RwUInt16, 3>;

// A triangle turned so that its smallest index comes first; winding is kept.
Triangle canonical(Triangle t)
{
    // Strict comparisons let a triangle with a repeated index stop too: {5, 5, 3} becomes {5, 3,
    // 5}, then {3, 5, 5}, and stays there.
    while (t[0] > t[1] || t[0] > t[2])
        t = {t[1], t[2], t[0]};
    return t;
}

// The triangles a strip draws: triangle k is indices k..k+2, odd ones turned
// round, zero-area ones dropped.
std::vector<Triangle> decode(const Indices& strip)
{
    std::vector<Triangle> out;
    // Written as k + 2 < size so that a strip shorter than three indices gives no triangles;
    // size() - 2 would wrap round.
    for (std::size_t k = 0; k + 2 < strip.size(); ++k)
    {
        Triangle t = {strip[k], strip[k + 1], strip[k + 2]};
        // Parity comes from the position in the strip, not from the number of triangles kept. In
        // {3, 2, 1, 0}, k = 0 gives {3, 2, 1}, stored as {1, 3, 2}, and k = 1 gives {2, 1, 0},
        // swapped to {1, 2, 0} and stored as {0, 1, 2}.
        if (k % 2 == 1) std::swap(t[0], t[1]);
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
        out.push_back(canonical(t));
    }
    // Sorting makes the result independent of drawing order, while a triangle drawn twice still
    // shows up twice.
    std::sort(out.begin(), out.end());
    return out;
}

// Fixture with two materials that live inside the running engine: they are made after the base
// set-up and destroyed before the base tear-down.
class WorldStrips : public StartedEngine
{
protected:
    void attachPlugins() override { ASSERT_TRUE(RwWorldPluginRegister()); }

    void SetUp() override
    {
        StartedEngine::SetUp();
        // The loop variable is a reference to the pointer, so the new material lands in the member
        // array.
        for (auto*& m : materials_)
            m = RwMaterialCreate();
    }

    void TearDown() override
    {
        for (RwMaterial* m : materials_)
            RwMaterialDestroy(m);
        StartedEngine::TearDown();
    }

    // Strips the triangles; each names one of two materials by its index.
    RwMeshHeader* strip(const std::vector<Triangle>& tris, const std::vector<int>& matOf = {})
    {
        RwMeshBuildList* list = RwMeshBuildListCreate(static_cast<RwUInt32>(tris.size()));
        for (std::size_t i = 0; i < tris.size(); ++i)
        {
            // Without matOf everything goes to material 0; otherwise matOf needs an entry of 0 or
            // 1 for each triangle, since neither index is checked.
            const int m = matOf.empty() ? 0 : matOf[i];
            RwMeshBuildListAddTriangle(list, materials_[m], tris[i][0], tris[i][1], tris[i][2],
                                       static_cast<RwUInt16>(m), 0, 0, 0);
        }
        RwMeshHeader* header = RwMeshHeaderBuild(list, 1);
        // The list is destroyed here only when the build fails; after a success it is no longer
        // this function's to free.
        if (header == nullptr) RwMeshBuildListDestroy(list);
        return header;
    }

    static Indices only(RwMeshHeader* header)
    {
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(header->numMeshes, 1);
        const RwMesh& mesh = RwMeshHeaderGetMeshes(header)[0];
        // The indices are copied out, so the result stays valid after the header is destroyed.
        return Indices(mesh.indices, mesh.indices + mesh.numIndices);
    }

    RwMaterial* materials_[2] = {};
};

TEST_F(WorldStrips, SmallRunsGiveTheKnownStrips)
{
    struct Case
    {
        const char* what;
        std::vector<Triangle> tris;
        Indices strip;
    };
    // In the last case 2, 3, 3 are the joining indices. Windows k = 1 to 5 have no area, and {3,
    // 4, 5} comes at k = 6, an even place, so its winding is kept; with one 3 fewer it would fall
    // on k = 5 and be turned round.
    const Case cases[] = {
        {"one triangle", {{0, 1, 2}}, {0, 1, 2}},
        {"two across an edge", {{0, 1, 2}, {2, 1, 3}}, {3, 2, 1, 0}},
        {"two apart", {{0, 1, 2}, {3, 4, 5}}, {0, 1, 2, 2, 3, 3, 3, 4, 5}},
    };
    for (const Case& c : cases)
    {
        RwMeshHeader* h = strip(c.tris);
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_EQ(h->flags, static_cast<RwUInt32>(rwMESHTRIANGLESTRIP)) << c.what;
        EXPECT_EQ(only(h), c.strip) << c.what;
        EXPECT_EQ(h->totalIndices, c.strip.size()) << c.what;
        RwMeshHeaderDestroy(h);
    }
}

TEST_F(WorldStrips, OnlyEdgesSharedInOppositeDirectionsJoinTriangles)
{
    // Opposite directions: one strip of four indices.
    RwMeshHeader* h = strip({{0, 1, 2}, {1, 0, 3}});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(only(h).size(), 4u);
    // {1, 0, 3} appears as {0, 3, 1} because decode turns the smallest index to the front.
    EXPECT_EQ(decode(only(h)), (std::vector<Triangle>{{0, 1, 2}, {0, 3, 1}}));
    RwMeshHeaderDestroy(h);
    // The same direction: two strips joined by zero-area triangles.
    h = strip({{0, 1, 2}, {0, 1, 3}});
    ASSERT_NE(h, nullptr);
    EXPECT_GT(only(h).size(), 4u);
    EXPECT_EQ(decode(only(h)), (std::vector<Triangle>{{0, 1, 2}, {0, 1, 3}}));
    RwMeshHeaderDestroy(h);
}

TEST_F(WorldStrips, EachMaterialGetsOneStripInMaterialOrder)
{
    // Triangles 0 and 2 share the edge 1-2 in opposite directions and both use material 1, so they
    // need four indices. The lone triangle of material 0 needs three and still comes first,
    // although it was added second.
    RwMeshHeader* h = strip({{0, 1, 2}, {3, 4, 5}, {2, 1, 6}}, {1, 0, 1});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->numMeshes, 2);
    const RwMesh* m = RwMeshHeaderGetMeshes(h);
    EXPECT_EQ(m[0].material, materials_[0]);
    EXPECT_EQ(Indices(m[0].indices, m[0].indices + m[0].numIndices), (Indices{3, 4, 5}));
    EXPECT_EQ(m[1].material, materials_[1]);
    EXPECT_EQ(m[1].numIndices, 4u);
    EXPECT_EQ(h->totalIndices, 7u);
    // The meshes' indices lie in one block, the second mesh starting right after the first one's
    // three.
    EXPECT_EQ(m[1].indices, m[0].indices + 3);
    RwMeshHeaderDestroy(h);
}

TEST_F(WorldStrips, StripsDrawExactlyTheTrianglesGiven)
{
    // The fixed seed repeats the same sequence on each run, so the round number in a message is
    // enough to find a failing case again.
    std::mt19937 random(1234);
    for (int round = 0; round < 60; ++round)
    {
        // A grid of quads with consistent winding, some cells left out, the
        // order shuffled, sometimes with triangles of no shared edge.
        const int n = 2 + round % 9;
        std::vector<Triangle> tris;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                if (random() % 5 == 0) continue;
                const auto v = [n](int i, int j) { return static_cast<RwUInt16>(j * (n + 1) + i); };
                // The two halves share the diagonal in opposite directions and can follow each
                // other in a strip. With n = 8 the first cell gives {0, 1, 10} and {0, 10, 9}.
                tris.push_back({v(x, y), v(x + 1, y), v(x + 1, y + 1)});
                tris.push_back({v(x, y), v(x + 1, y + 1), v(x, y + 1)});
            }
        for (int extra = round % 4; extra > 0; --extra)
        {
            // These indices start at 500, well clear of the grid, whose highest index is 120 when
            // n is 10.
            const auto a = static_cast<RwUInt16>(500 + random() % 50);
            tris.push_back({a, static_cast<RwUInt16>(a + 100), static_cast<RwUInt16>(a + 200)});
        }
        // Zero-area triangles draw nothing, whatever becomes of them.
        std::vector<Triangle> flat;
        if (round % 5 == 4)
            for (int i = 0; i < 3; ++i)
            {
                const auto a = static_cast<RwUInt16>(random() % 30);
                const auto b = static_cast<RwUInt16>(random() % 30);
                // The three forms put the repeated index at each possible pair of positions.
                flat.push_back(i == 0   ? Triangle{a, a, b}
                               : i == 1 ? Triangle{a, b, a}
                                        : Triangle{b, a, a});
            }
        if (tris.empty()) continue;
        std::shuffle(tris.begin(), tris.end(), random);
        std::vector<int> matOf(tris.size() + flat.size());
        for (int& m : matOf)
            m = round % 3 == 0 ? static_cast<int>(random() % 2) : 0;

        std::vector<Triangle> all = tris;
        all.insert(all.end(), flat.begin(), flat.end());
        RwMeshHeader* h = strip(all, matOf);
        ASSERT_NE(h, nullptr) << round;
        RwUInt32 total = 0;
        for (int mat = 0; mat < 2; ++mat)
        {
            std::vector<Triangle> expected;
            // Set by flat triangles as well: a material that has nothing else must still get a
            // mesh, one that decodes to no triangles.
            bool any = false;
            for (std::size_t i = 0; i < all.size(); ++i)
                if (matOf[i] == mat)
                {
                    any = true;
                    // The flat triangles were appended after the real ones, so an index below
                    // tris.size() marks one that must be drawn.
                    if (i < tris.size()) expected.push_back(canonical(tris[i]));
                }
            std::sort(expected.begin(), expected.end());
            const RwMesh* mesh = nullptr;
            for (RwUInt32 k = 0; k < h->numMeshes; ++k)
                if (RwMeshHeaderGetMeshes(h)[k].material == materials_[mat])
                    mesh = &RwMeshHeaderGetMeshes(h)[k];
            if (!any)
            {
                EXPECT_EQ(mesh, nullptr) << round;
                continue;
            }
            ASSERT_NE(mesh, nullptr) << round;
            total += mesh->numIndices;
            EXPECT_EQ(decode(Indices(mesh->indices, mesh->indices + mesh->numIndices)), expected)
                << round;
        }
        EXPECT_EQ(h->totalIndices, total);
        RwMeshHeaderDestroy(h);
    }
}

TEST_F(WorldStrips, GridBecomesFewerIndicesThanAList)
{
    std::vector<Triangle> tris;
    const int n = 8;
    const auto v = [](int i, int j) { return static_cast<RwUInt16>(j * (n + 1) + i); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            tris.push_back({v(x, y), v(x + 1, y), v(x + 1, y + 1)});
            tris.push_back({v(x, y), v(x + 1, y + 1), v(x, y + 1)});
        }
    RwMeshHeader* h = strip(tris);
    ASSERT_NE(h, nullptr);
    // The 128 triangles would take 384 indices as a list; the strip must stay below three quarters
    // of that, 288.
    EXPECT_LT(h->totalIndices, 3 * tris.size() * 3 / 4);
    RwMeshHeaderDestroy(h);
}
} // namespace
}  // namespace rptristrip_test
