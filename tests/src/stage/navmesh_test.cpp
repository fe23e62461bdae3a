// The navigation-mesh library and its ".nav" text (fixtures written here
// character by character from the format), and the stage's path finder.
#include "src/stage/AIEngine.h"
#include "src/stage/PathFinder.h"
#include "tools/databuilder/stagedescription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace navmesh_test {

using namespace aiengine;

namespace
{
// Two unit squares side by side along X (triangles 0 to 3, corners 0 to 5)
// and one lone triangle far away (triangle 4, corners 6 to 8).
struct Soup
{
    std::vector<RwV3d> vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0},  {0, 0, 1}, {1, 0, 1},
                                   {2, 0, 1}, {9, 3, 9}, {10, 3, 9}, {9, 3, 10}};
    std::vector<std::int32_t> indices = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 6, 8, 7};
    TriangleSoup soup(std::int32_t triangles = 5) const
    {
        return {vertices.data(), static_cast<std::int32_t>(vertices.size()), indices.data(),
                triangles * 3};
    }
    RwV3d centroid(int t) const
    {
        const RwV3d& a = vertices[static_cast<std::size_t>(indices[t * 3])];
        const RwV3d& b = vertices[static_cast<std::size_t>(indices[t * 3 + 1])];
        const RwV3d& c = vertices[static_cast<std::size_t>(indices[t * 3 + 2])];
        return {(a.x + b.x + c.x) * 0.33333334f, (a.y + b.y + c.y) * 0.33333334f,
                (a.z + b.z + c.z) * 0.33333334f};
    }
};

NavMeshList* parse(const std::string& text, const TriangleSoup& soup, std::string* error = nullptr)
{
    return ParseNav(text.data(), text.size(), soup, error);
}

struct TempFolder
{
    TempFolder()
    {
        path = std::filesystem::temp_directory_path() /
               ("pomel_nav_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string base(const char* name) const { return (path / name).string(); }
    std::filesystem::path path;
    static inline int counter = 0;
};
} // namespace

TEST(NavFile, ReadsFacesNeighboursAndCentroids)
{
    const Soup s;
    // Triangle 1 touches 0 and 2; triangle 0 only 1; triangle 4 none; the
    // face with no neighbours keeps its space after the count.
    const std::string text = "1\n"
                             "1 2 0 2 0 1 1 4 0  2 3 1 3 3\n";
    std::string error;
    NavMeshList* list = parse(text, s.soup(), &error);
    ASSERT_NE(list, nullptr) << error;
    ASSERT_EQ(list->meshes.size(), 1u);
    const std::vector<NavFace>& faces = list->meshes[0].faces;
    ASSERT_EQ(faces.size(), 4u);
    const int triangles[] = {1, 0, 4, 2};
    const int counts[] = {2, 1, 0, 3};
    for (std::size_t i = 0; i < faces.size(); ++i)
    {
        EXPECT_EQ(faces[i].triangle, triangles[i]);
        EXPECT_EQ(faces[i].neighbourCount, counts[i]);
        const RwV3d c = s.centroid(triangles[i]);
        EXPECT_FLOAT_EQ(faces[i].centroid.x, c.x);
        EXPECT_FLOAT_EQ(faces[i].centroid.y, c.y);
        EXPECT_FLOAT_EQ(faces[i].centroid.z, c.z);
    }
    EXPECT_EQ(faces[0].neighbours[0], 0);
    EXPECT_EQ(faces[0].neighbours[1], 2);
    EXPECT_EQ(faces[3].neighbours[2], 3);
    // The first triangle (1: corners (1,0,0), (0,0,1), (1,0,1)) faces up.
    EXPECT_NEAR(list->meshes[0].normal.y, 1.0f, 1e-6);

    // Path cost: |dx| + |dz| of the centroids, truncated, plus the cost of b.
    const std::int32_t costs[5] = {0, 0, 0, 0, 7};
    const RwV3d c1 = s.centroid(1), c4 = s.centroid(4);
    const auto expected =
        static_cast<std::int32_t>(std::fabs(c1.x - c4.x) + std::fabs(c1.z - c4.z)) + 7;
    EXPECT_EQ(PathCost(list, 1, 4, costs, 5), expected);
    EXPECT_EQ(PathCost(list, 4, 1, costs, 5), expected - 7);
    EXPECT_EQ(PathCost(list, 1, 3, costs, 5), -1); // triangle 3 is not a face
    EXPECT_EQ(PathCost(list, 1, 4, costs, 4), -1); // b outside the cost table
    EXPECT_EQ(PathCost(nullptr, 1, 4, costs, 5), -1);
    FreeMeshList(list);
}

TEST(NavFile, LoneFaceAndLineEnds)
{
    const Soup s;
    for (const char* text : {"1\n4 0 \n", "1\n4 0\n", "1\r\n4 0 \r\n", " 1 \n4 0 \n"})
    {
        std::string error;
        NavMeshList* list = parse(text, s.soup(), &error);
        ASSERT_NE(list, nullptr) << text << ": " << error;
        ASSERT_EQ(list->meshes[0].faces.size(), 1u);
        EXPECT_EQ(list->meshes[0].faces[0].triangle, 4);
        EXPECT_EQ(list->meshes[0].faces[0].neighbourCount, 0);
        FreeMeshList(list);
    }
}

TEST(NavFile, RefusesWhatItCannotHold)
{
    const Soup s;
    struct Case
    {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"2\n0 0 \n1 0 \n", "I need ONLY ONE navigation mesh! Check your scene!"},
        {"0\n", "I need ONLY ONE"},
        {"-1\n0 0 \n", "I need ONLY ONE"},
        {"", "the mesh count is not a number"},
        {"1", "does not end"},
        {"1\n", "triangle index is not a number"},
        {"1\n5 0 \n", "names a triangle the mesh lacks"},
        {"1\n0 1 5\n", "neighbour names a triangle the mesh lacks"},
        {"1\n0 4 1 2 3 4\n", "more than three neighbours"},
        {"1\n0 2 1\n", "fewer neighbours than its count"},
        {"1\n0 1 1", "cut short"},
        {"1\n0 1 1x\n", "neither a space nor a line feed"},
        {"1\n0\n", "lacks its neighbour count"},
        {"1\n0 x\n", "neighbour count is not a number"},
        {"1\n0 1\n", "neighbours do not follow"},
        {"1\n99999999999 0 \n", "not a number"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_EQ(parse(c.text, s.soup(), &error), nullptr) << c.text;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
    }
    // A soup whose corners name missing vertices is refused before the text:
    // far beyond the nine vertices, one past the last, below the first.
    for (std::int32_t missing : {99, 9, -1})
    {
        SCOPED_TRACE(missing);
        std::vector<std::int32_t> bad = {0, 1, missing};
        const TriangleSoup badSoup{s.vertices.data(), 9, bad.data(), 3};
        std::string error;
        EXPECT_EQ(parse("1\n0 0 \n", badSoup, &error), nullptr);
        EXPECT_NE(error.find("names no vertex"), std::string::npos);
    }
}

TEST(NavMeshBuild, MeshesOfConnectedTrianglesAndTheirText)
{
    const Soup s;
    NavMeshList list;
    std::string error;
    ASSERT_TRUE(BuildMeshes(s.soup(), list, &error)) << error;
    ASSERT_EQ(list.meshes.size(), 2u);
    // The strip grows from triangle 0 through its neighbours, edge by edge;
    // the lone triangle is a mesh of its own.
    EXPECT_EQ(FormatNav(list), "2\n"
                               "0 1 1 1 2 0 2 2 2 1 3 3 1 2\n"
                               "4 0 \n");
    EXPECT_NEAR(list.meshes[0].normal.y, 1.0f, 1e-6);
    EXPECT_NEAR(list.meshes[1].normal.y, 1.0f, 1e-6);
    const RwV3d c2 = s.centroid(2);
    EXPECT_FLOAT_EQ(list.meshes[0].faces[2].centroid.x, c2.x);

    std::vector<std::int32_t> ragged = {0, 1, 2, 3};
    EXPECT_FALSE(BuildMeshes({s.vertices.data(), 9, ragged.data(), 4}, list, &error));
    EXPECT_TRUE(list.meshes.empty());
}

TEST(NavMeshBuild, FilesWrittenAndReadBack)
{
    const Soup s;
    TempFolder folder;
    const std::string strip = folder.base("strip");
    const std::string both = folder.base("both");
    EXPECT_EQ(BuildMesh(s.soup(4), strip.c_str()), 1);
    EXPECT_EQ(BuildMesh(s.soup(), both.c_str()), 2);
    NavMeshList* list = ReadMesh(strip.c_str(), s.soup());
    ASSERT_NE(list, nullptr);
    NavMeshList built;
    ASSERT_TRUE(BuildMeshes(s.soup(4), built, nullptr));
    EXPECT_EQ(FormatNav(*list), FormatNav(built));
    FreeMeshList(list);

    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadMesh(both.c_str(), s.soup()), nullptr);
    EXPECT_EQ(ReadMesh(folder.base("missing").c_str(), s.soup()), nullptr);
    EXPECT_EQ(BuildMesh(s.soup(), (folder.base("no/such/folder")).c_str()), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("I need ONLY ONE navigation mesh! Check your scene!\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("cannot write"), std::string::npos) << said;
}

TEST(NavLibrary, StartUpShutDownAndPaths)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShutDown(), kFail);
    auto* path = new NavPath{2, new RwV3d[2]};
    EXPECT_EQ(FreePath(path), kFail); // not started: the path stays the caller's
    EXPECT_EQ(StartUp(16), 0);
    EXPECT_TRUE(IsStarted());
    EXPECT_EQ(StartUp(16), 0);
    EXPECT_EQ(FreePath(nullptr), kFail);
    EXPECT_EQ(FreePath(path), 0);
    EXPECT_EQ(FreePath(new NavPath{0, nullptr}), 0);
    EXPECT_EQ(ShutDown(), 0);
    EXPECT_FALSE(IsStarted());
    EXPECT_EQ(StartUp(-1), kFail);
    EXPECT_EQ(StartUp(kMaxWorkSize + 1), kFail);
    EXPECT_EQ(ShutDown(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "You did not initialize AI engine, DO IT NOW!\n"
                    "You did not initialize AI engine, DO IT NOW!\n"
                    "You have initialized AI engine ALREADY!\n"
                    "Not enough memory?\n"
                    "You have initialized AI engine ALREADY!\n"
                    "Not enough memory?\n");
}

TEST(NavLibrary, DecimalValues)
{
    struct Case
    {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {{"", 0},
                          {"0", 0},
                          {"42", 42},
                          {"007", 7},
                          {"2147483647", 2147483647},
                          {"2147483648", -1},
                          {"4a", -1},
                          {"-4", -1},
                          {" 4", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(DecimalValue(c.text, c.text + std::strlen(c.text)), c.value) << c.text;
}

TEST(PathFinder, AnswersSuccessWithoutWritingItsOutputs)
{
    for (RwInt32 stage = 0; stage <= 16; ++stage)
        EXPECT_EQ(PathFinderStub::StageHasPathFinder(stage),
                  stage != 0 && stage != 12 && stage != 16)
            << stage;
    EXPECT_EQ(PathFinderStub::MeshFileName(3), "PathMesh\\MeshEx_03.txt");
    EXPECT_EQ(PathFinderStub::NavigationFileName(14), "PathMesh\\NaviEx_14");

    stage::PathFinder finder;
    EXPECT_EQ(finder.Load("PathMesh\\MeshEx_03.txt", "PathMesh\\NaviEx_03"), 1);
    EXPECT_EQ(finder.GetNavigationFileName(), "PathMesh\\NaviEx_03");
    const RwV3d point{1, 2, 3};
    const RwReal size = 25;
    RwV3d face[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    EXPECT_EQ(finder.FindFace(point, &size, face), 1);
    for (const RwV3d& corner : face)
    {
        EXPECT_EQ(corner.x, 9) << "the caller's face as it was";
        EXPECT_EQ(corner.y, 9);
        EXPECT_EQ(corner.z, 9);
    }
    RwV3d stale{7, 7, 7};
    RwV3d* points = &stale;
    RwInt32 count = 0;
    EXPECT_EQ(finder.FindPath(point, {4, 5, 6}, &points, &count), 1);
    EXPECT_EQ(points, &stale);
    EXPECT_EQ(count, 0) << "a caller whose count is 0 copies nothing";
    EXPECT_EQ(finder.GetFaceQueries(), 1);
    EXPECT_EQ(finder.GetPathQueries(), 1);
    const RwBBox box{{1, 1, 1}, {0, 0, 0}};
    EXPECT_EQ(finder.AddObstacle(&box), 1);
    EXPECT_EQ(finder.RemoveObstacle(&box), 1);
    EXPECT_EQ(finder.ApplyGevId(5), 1);
    EXPECT_EQ(finder.Distance(1, 2, 3, 4, 5, 6), 0.0f);
    EXPECT_EQ(finder.Query4(1, 2, 3, 4), 1);
    EXPECT_EQ(finder.Query6(1, 2, 3, 4, 5, 6), 1);
    EXPECT_EQ(finder.Query8(1, 2, 3, 4, 5, 6, 7, 8), 1);
    EXPECT_EQ(finder.Query1(1), 1);
    EXPECT_EQ(finder.Release(), 1);
    EXPECT_EQ(finder.GetMeshFileName(), "");
}

TEST(NavMeshBuild, TheDataSetFloorIsOneMeshOfNeighbours)
{
    const databuilder::NavFloor floor = databuilder::SampleNavFloor(2);
    const std::string text = databuilder::SampleNavText(floor);
    std::string error;
    NavMeshList* list = ParseNav(text.data(), text.size(), floor.Soup(), &error);
    ASSERT_NE(list, nullptr) << error;
    const std::vector<NavFace>& faces = list->meshes[0].faces;
    ASSERT_EQ(faces.size(), 8u);
    // 24 triangle edges, 8 of them on the border: the other 16 each name
    // the triangle across.
    int neighbours = 0;
    for (const NavFace& face : faces)
        neighbours += face.neighbourCount;
    EXPECT_EQ(neighbours, 24 - 8);
    // Opposite corners: triangle 0 (centroid (10/3, 0, 10/3)) and triangle 7
    // (centroid (50/3, 0, 50/3)).
    const std::int32_t costs[8] = {0, 0, 0, 0, 0, 0, 0, 5};
    EXPECT_EQ(PathCost(list, 0, 7, costs, 8), static_cast<std::int32_t>(2 * 40.0f / 3.0f) + 5);
    FreeMeshList(list);
}
}  // namespace navmesh_test
