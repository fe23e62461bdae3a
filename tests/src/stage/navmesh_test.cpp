// The navigation-mesh library and its ".nav" text, the path mesh's text
// (fixtures written here character by character from the formats), and the
// stage's path finder over a floor.
#include "src/stage/AIEngine.h"
#include "src/stage/PathFinder.h"
#include "src/stage/PathMesh.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/stagenine.h"

#include <map>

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
    // Corners run so that every normal points up: triangle 0 is (0,0,0), (0,0,1), (1,0,0), whose
    // cross product lies along +y. Joined triangles share corner numbers, not just positions; 0
    // and 1 share the edge 1-3, and triangle 4 shares no corner.
    std::vector<std::int32_t> indices = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 6, 8, 7};
    // Passing 4 cuts off the lone triangle and leaves just the connected strip, since it is last
    // in the index list. The result points into this object's vectors, so the Soup has to outlive
    // it and must not be resized meanwhile.
    TriangleSoup soup(std::int32_t triangles = 5) const
    {
        return {vertices.data(), static_cast<std::int32_t>(vertices.size()), indices.data(),
                triangles * 3};
    }
    // Mean of the three corners, worked out apart from the library so the tests have their own
    // figure to compare with. Triangle 1 gives (0 + 1 + 1) / 3, about 0.667, on both x and z.
    RwV3d centroid(int t) const
    {
        const RwV3d& a = vertices[static_cast<std::size_t>(indices[t * 3])];
        const RwV3d& b = vertices[static_cast<std::size_t>(indices[t * 3 + 1])];
        const RwV3d& c = vertices[static_cast<std::size_t>(indices[t * 3 + 2])];
        return {(a.x + b.x + c.x) * 0.33333334f, (a.y + b.y + c.y) * 0.33333334f,
                (a.z + b.z + c.z) * 0.33333334f};
    }
};

// Passes the length explicitly, so the text need not end in a zero byte. A list that comes back
// belongs to the test, which gives it to FreeMeshList; a refusal is null with the reason in error.
NavMeshList* parse(const std::string& text, const TriangleSoup& soup, std::string* error = nullptr)
{
    return ParseNav(text.data(), text.size(), soup, error);
}

struct TempFolder
{
    // The process id keeps test programs running side by side apart, and the counter keeps folders
    // within one process apart.
    TempFolder()
    {
        path = std::filesystem::temp_directory_path() /
               ("pomel_nav_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        // The error_code form of remove_all reports failure instead of throwing, which matters in
        // a destructor: an exception leaving it would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string base(const char* name) const { return (path / name).string(); }
    std::filesystem::path path;
    static inline int counter = 0;
};
} // namespace

// Reads one mesh of four faces and then asks for path costs over it. The text lists triangles 1,
// 0, 4, 2, so faces must keep the order of the text rather than that of the triangle numbers.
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
    // Decoded from the text as triangle, count, neighbours: "1 2 0 2", "0 1 1", "4 0", "2 3 1 3
    // 3". The last names triangle 3 twice although 3 is no face of this mesh; a neighbour only has
    // to be a triangle of the soup.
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
    // Centroid 1 is about (0.67, 0, 0.67) and centroid 4 about (9.33, 3, 9.33). The sum 8.67 +
    // 8.67 = 17.33 truncates to 17, and the cost 7 of triangle 4 makes 24. The height difference
    // of 3 does not count.
    const RwV3d c1 = s.centroid(1), c4 = s.centroid(4);
    const auto expected =
        static_cast<std::int32_t>(std::fabs(c1.x - c4.x) + std::fabs(c1.z - c4.z)) + 7;
    EXPECT_EQ(PathCost(list, 1, 4, costs, 5), expected);
    // The other way round the target is triangle 1, whose cost is 0, so the answer is 17: the cost
    // belongs to the triangle entered, not to the one left.
    EXPECT_EQ(PathCost(list, 4, 1, costs, 5), expected - 7);
    EXPECT_EQ(PathCost(list, 1, 3, costs, 5), -1); // triangle 3 is not a face
    EXPECT_EQ(PathCost(list, 1, 4, costs, 4), -1); // b outside the cost table
    EXPECT_EQ(PathCost(nullptr, 1, 4, costs, 5), -1);
    // Freed last because faces refers into the list.
    FreeMeshList(list);
}

TEST(NavFile, LoneFaceAndLineEnds)
{
    const Soup s;
    // The blank after a count of 0 is optional, a line may end in CR LF, and blanks may surround
    // the mesh count. The first form is what FormatNav writes for a lone face.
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

// Each malformed text must give null and a reason that contains the expected fragment. The soup
// has triangles 0 to 4, so 5 is the first number out of range, and 99999999999 does not fit 32
// bits. A last line without its line feed counts as cut short here, unlike in the path mesh's
// text.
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
        // The navigation text used with this soup is well formed, so the refusal can only come
        // from the corner check. Without that check a centroid would be computed from memory
        // outside the vertex array.
        std::vector<std::int32_t> bad = {0, 1, missing};
        const TriangleSoup badSoup{s.vertices.data(), 9, bad.data(), 3};
        std::string error;
        EXPECT_EQ(parse("1\n0 0 \n", badSoup, &error), nullptr);
        EXPECT_NE(error.find("names no vertex"), std::string::npos);
    }
}

// Builds meshes from triangles alone and checks the written form. The first mesh reads as "0 1 1",
// "1 2 0 2", "2 2 1 3", "3 1 2". Two meshes can be built and formatted, though ParseNav accepts a
// text with exactly one.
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

    // Four indices are not a whole number of triangles. The list still holds the two meshes from
    // above, so this also shows that a failed build empties its output instead of leaving the old
    // result.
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
    // BuildMesh answers with the number of meshes it wrote: one for the strip alone, two once the
    // lone triangle is included.
    EXPECT_EQ(BuildMesh(s.soup(4), strip.c_str()), 1);
    EXPECT_EQ(BuildMesh(s.soup(), both.c_str()), 2);
    // Read against all five triangles although it was built from four. That works because the
    // strip's numbers 0 to 3 mean the same triangles in both soups.
    NavMeshList* list = ReadMesh(strip.c_str(), s.soup());
    ASSERT_NE(list, nullptr);
    NavMeshList built;
    ASSERT_TRUE(BuildMeshes(s.soup(4), built, nullptr));
    EXPECT_EQ(FormatNav(*list), FormatNav(built));
    FreeMeshList(list);

    // The file with two meshes was written without complaint and is refused only on reading. The
    // missing file also gives null, and a path in a folder that does not exist makes BuildMesh
    // answer -1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadMesh(both.c_str(), s.soup()), nullptr);
    EXPECT_EQ(ReadMesh(folder.base("missing").c_str(), s.soup()), nullptr);
    EXPECT_EQ(BuildMesh(s.soup(), (folder.base("no/such/folder")).c_str()), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("I need ONLY ONE navigation mesh! Check your scene!\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("cannot write"), std::string::npos) << said;
}

// The started state belongs to the library as a whole, so the order of calls matters and the test
// ends with a successful ShutDown. The captured messages are compared as one text, which also
// proves which calls stay silent.
TEST(NavLibrary, StartUpShutDownAndPaths)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShutDown(), kFail);
    // Allocated with new and new[] because FreePath takes over both the path and its points once
    // it succeeds. The refused call must leave them alone, or the later FreePath of the same
    // pointer would free them twice.
    auto* path = new NavPath{2, new RwV3d[2]};
    EXPECT_EQ(FreePath(path), kFail); // not started: the path stays the caller's
    EXPECT_EQ(StartUp(16), 0);
    EXPECT_TRUE(IsStarted());
    // A second start succeeds but prints the "ALREADY" message.
    EXPECT_EQ(StartUp(16), 0);
    // A null path fails without a message, while a path with no points is valid and is freed.
    EXPECT_EQ(FreePath(nullptr), kFail);
    EXPECT_EQ(FreePath(path), 0);
    EXPECT_EQ(FreePath(new NavPath{0, nullptr}), 0);
    EXPECT_EQ(ShutDown(), 0);
    EXPECT_FALSE(IsStarted());
    // A size out of range fails, yet the engine counts as started afterwards. That is why the next
    // StartUp prints "ALREADY" before its memory message, and why the ShutDown after it answers 0.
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

// Reads the characters between two pointers. Empty text is 0 and leading zeros are harmless; a
// sign, a blank, a letter or a value above 2147483647 gives -1, which no accepted text can
// produce.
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

// Covers the finder with file names but no floor loaded. Its questions answer 1 for success and
// leave the caller's outputs as they were, so a caller has to set those up beforehand.
TEST(PathFinder, AnswersSuccessWithoutWritingItsOutputs)
{
    for (RwInt32 stage = 0; stage <= 16; ++stage)
        EXPECT_EQ(PathFinderStub::StageHasPathFinder(stage),
                  stage != 0 && stage != 12 && stage != 16)
            << stage;
    // The stage number is padded to two digits: 3 becomes 03, while 14 stays as it is.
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
    // A recognisable old pointer shows that FindPath does not touch it. It must not be read as a
    // route; the count of 0 is what tells the caller there are no points.
    RwV3d stale{7, 7, 7};
    RwV3d* points = &stale;
    RwInt32 count = 0;
    EXPECT_EQ(finder.FindPath(point, {4, 5, 6}, &points, &count), 1);
    EXPECT_EQ(points, &stale);
    EXPECT_EQ(count, 0) << "a caller whose count is 0 copies nothing";
    // The finder counts its queries, one of each kind so far.
    EXPECT_EQ(finder.GetFaceQueries(), 1);
    EXPECT_EQ(finder.GetPathQueries(), 1);
    // RwBBox holds its upper corner first, so this is the unit box from 0 to 1.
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

// Ties the data builder's sample floor to the parser: its text must load against its own triangles
// and be a single mesh.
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
    // Centroids differ by 50/3 - 10/3 = 40/3 on x and on z. Together that is 26.67, truncated to
    // 26, and the cost 5 of triangle 7 makes 31.
    EXPECT_EQ(PathCost(list, 0, 7, costs, 8), static_cast<std::int32_t>(2 * 40.0f / 3.0f) + 5);
    FreeMeshList(list);
}

// The first line holds the vertex and triangle counts, then come one vertex a line and one
// triangle a line.
TEST(PathMeshFile, TextOfAFloorAndBack)
{
    stage::PathMeshSoup soup;
    soup.vertices = {{0, 0, 0}, {10.5f, 0, 0}, {0, -2, 10}, {10.5f, 0, 1e-3f}};
    soup.indices = {0, 2, 1, 1, 2, 3};
    const std::string text = "4 2\n"
                             "0 0 0\n"
                             "10.5 0 0\n"
                             "0 -2 10\n"
                             "10.5 0 0.001\n"
                             "0 2 1\n"
                             "1 2 3\n";
    EXPECT_EQ(stage::FormatPathMeshText(soup), text);
    // Remarks, blank lines, tabs, CR LF and a last line without its end
    // read the same.
    const std::string loose = "; a floor\r\n4\t2\r\n\r\n0 0 0\r\n10.5 0 0\r\n  ; turned\r\n"
                              "0 -2 10\r\n 10.5 0 1e-3 \r\n0 2 1\r\n1\t2 3";
    for (const std::string& t : {text, loose})
    {
        stage::PathMeshSoup read;
        std::string error;
        ASSERT_TRUE(stage::ReadPathMeshText(t, read, &error)) << t << ": " << error;
        EXPECT_EQ(read.indices, soup.indices);
        ASSERT_EQ(read.vertices.size(), soup.vertices.size());
        // Compared exactly, not nearly: the written digits must bring back the same float. 0.001
        // in the text and 1e-3 in the loose form both have to give 1e-3f.
        for (std::size_t v = 0; v < soup.vertices.size(); ++v)
        {
            EXPECT_EQ(read.vertices[v].x, soup.vertices[v].x);
            EXPECT_EQ(read.vertices[v].y, soup.vertices[v].y);
            EXPECT_EQ(read.vertices[v].z, soup.vertices[v].z);
        }
    }
}

// Each case spoils one thing in a small mesh text. Vertices and triangles are numbered from 0 in
// the messages, so "vertex 2" is the third. A count of 60000 triangles is accepted as such and
// fails only because the lines run out.
TEST(PathMeshFile, RefusesWhatItCannotHold)
{
    struct Case
    {
        const char* text;
        const char* why;
    };
    // Two sizes are refused for different reasons: 1e39 does not fit a float and so is no real,
    // whereas 2e6 fits but lies beyond the allowed distance. "1,5" shows that a decimal comma is
    // not taken.
    const Case cases[] = {
        {"", "empty"},
        {"; only a remark\n", "empty"},
        {"3\n", "counts"},
        {"3 1 7\n", "counts"},
        {"3 x\n", "counts"},
        {"2 1\n0 0 0\n1 0 0\n0 1 2\n", "vertex count"},
        {"70000 1\n", "vertex count"},
        {"3 0\n0 0 0\n1 0 0\n0 0 1\n", "triangle count"},
        {"3 -1\n", "triangle count"},
        {"3 60000\n0 0 0\n1 0 0\n0 0 1\n0 1 2\n", "cut short"},
        {"3 1\n0 0 0\n1 0 0\n", "cut short in vertex 2"},
        {"3 1\n0 0 0\n1 0 0\n0 0 1\n", "cut short in triangle 0"},
        {"3 1\n0 0 0\n1 0\n0 0 1\n0 1 2\n", "vertex 1 is not three reals"},
        {"3 1\n0 0 0\n1 0 0 4\n0 0 1\n0 1 2\n", "vertex 1 is not three reals"},
        {"3 1\n0 0 0\n1,5 0 0\n0 0 1\n0 1 2\n", "vertex 1 is not three reals"},
        {"3 1\n0 0 0\nnan 0 0\n0 0 1\n0 1 2\n", "vertex 1 is not three reals"},
        {"3 1\n0 0 0\n1e39 0 0\n0 0 1\n0 1 2\n", "vertex 1 is not three reals"},
        {"3 1\n0 0 0\n2e6 0 0\n0 0 1\n0 1 2\n", "vertex 1 lies too far out"},
        {"3 1\n0 0 0\n1 0 0\n0 0 1\n0 1\n", "triangle 0 is not three vertex numbers"},
        {"3 1\n0 0 0\n1 0 0\n0 0 1\n0 1 2.5\n", "triangle 0 is not three vertex numbers"},
        {"3 1\n0 0 0\n1 0 0\n0 0 1\n0 1 3\n", "triangle 0 names no vertex"},
        {"3 1\n0 0 0\n1 0 0\n0 0 1\n0 -1 2\n", "triangle 0 names no vertex"},
        {"3 1\n0 0 0\n1 0 0\n0 0 1\n0 1 1\n", "triangle 0 repeats a corner"},
        {"3 1\n0 0 0\n1 0 0\n0 0 1\n0 1 2\n0 1 2\n", "more follows"},
    };
    for (const Case& c : cases)
    {
        stage::PathMeshSoup read;
        std::string error;
        EXPECT_FALSE(stage::ReadPathMeshText(c.text, read, &error)) << c.text;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
        // A refused text leaves nothing half read, even when the fault comes after good vertices.
        EXPECT_TRUE(read.vertices.empty() && read.indices.empty()) << c.text;
    }
}

namespace
{
// A floor of 10-unit cells (column, row) at height 0, two triangles a cell,
// with its ".nav" text as the library builds it.
struct CellFloor
{
    stage::PathMeshSoup soup;
    std::string nav;
};

// Makes a floor from any set of cells. Cells (0,0) and (1,0) give corners 0 to 5 and triangles 0 2
// 1, 1 2 3, 1 3 4, 4 3 5. A cell listed twice would add its triangles twice.
CellFloor cellFloor(const std::vector<std::pair<int, int>>& cells)
{
    CellFloor f;
    // Grid corner to vertex number, so cells side by side use the same numbers along their common
    // edge, as the joined triangles of Soup do.
    std::map<std::pair<int, int>, std::int32_t> vertexAt;
    auto vertex = [&](int x, int z)
    {
        // The next free number is offered; emplace keeps the existing one when the corner is
        // known, and the vertex is appended only when it was new. This keeps the numbers in step
        // with the vertex list.
        const auto [it, added] =
            vertexAt.emplace(std::pair{x, z}, static_cast<std::int32_t>(f.soup.vertices.size()));
        if (added)
            f.soup.vertices.push_back(
                {static_cast<RwReal>(x) * 10, 0, static_cast<RwReal>(z) * 10});
        return it->second;
    };
    for (const auto& [x, z] : cells)
    {
        const std::int32_t a = vertex(x, z), b = vertex(x + 1, z), c = vertex(x, z + 1),
                           d = vertex(x + 1, z + 1);
        // The cell is cut along the diagonal from b (x + 1, z) to c (x, z + 1). The first half
        // holds the corner with the lowest x and z, and both halves face up. Triangle numbers run
        // two per cell, in the order of the cells.
        for (std::int32_t i : {a, c, b, b, c, d})
            f.soup.indices.push_back(i);
    }
    NavMeshList list;
    // If the build fails the text stays empty, and LoadFloor then refuses the floor, so loadFloor
    // reports it.
    if (BuildMeshes(f.soup.Soup(), list, nullptr)) f.nav = FormatNav(list);
    return f;
}

// A failing ASSERT leaves only this helper, not the test that called it. Callers therefore wrap it
// in ASSERT_NO_FATAL_FAILURE to stop as well.
void loadFloor(stage::PathFinder& finder, const CellFloor& f)
{
    std::string error;
    ASSERT_TRUE(finder.LoadFloor(stage::FormatPathMeshText(f.soup), f.nav, &error)) << error;
}
} // namespace

// Routes must bend only at corners they cannot avoid. The expected bends leave out start and goal,
// so a straight course has none.
TEST(PathFinder, RoutesRoundTheCornersOfItsFloor)
{
    // An L (the bottom row and the right column of a 3 x 3 square) and a U
    // (the 3 x 3 square without the two lower middle cells).
    const CellFloor ell = cellFloor({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}});
    const CellFloor you = cellFloor({{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}});
    struct Case
    {
        const CellFloor* floor;
        RwV3d start, goal;
        std::vector<RwV3d> bends;
    };
    // On the U the gap spans x 10 to 20 and z 0 to 20. From (1, 29) to (20, 20) the line passes x
    // = 10 at z of about 24.7, clear of the corner (10, 20), so one bend is enough. From (25, 5)
    // to (5, 5) both corners are needed.
    const Case cases[] = {
        {&ell, {5, 0, 5}, {25, 0, 5}, {}},                         // along the row
        {&ell, {5, 0, 5}, {25, 1, 25}, {{20, 0, 10}}},             // round the inner corner
        {&ell, {25, 0, 25}, {1, 0, 9}, {{20, 0, 10}}},             // and back
        {&ell, {5, 0, 2}, {5, 0, 8}, {}},                          // within one cell
        {&you, {25, 0, 5}, {5, 0, 5}, {{20, 0, 20}, {10, 0, 20}}}, // over the top
        {&you, {1, 0, 29}, {29, 0, 1}, {{20, 0, 20}}},             // past the near corner
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.start.x << "," << c.start.z << " to " << c.goal.x << "," << c.goal.z);
        stage::PathFinder finder;
        ASSERT_NO_FATAL_FAILURE(loadFloor(finder, *c.floor));
        RwV3d* points = nullptr;
        RwInt32 count = 0;
        ASSERT_EQ(finder.FindPath(c.start, c.goal, &points, &count), 1);
        ASSERT_NE(points, nullptr);
        std::string shown;
        for (RwInt32 k = 0; k < count; ++k)
            shown += " (" + std::to_string(points[k].x) + ", " + std::to_string(points[k].z) + ")";
        // Start and goal are part of the route, hence the 2 added.
        ASSERT_EQ(count, static_cast<RwInt32>(c.bends.size()) + 2) << shown;
        EXPECT_EQ(points[0].x, c.start.x);
        EXPECT_EQ(points[0].y, c.start.y);
        // The end keeps the goal's own height, 1 in the second case, although the floor lies at 0.
        EXPECT_EQ(points[count - 1].y, c.goal.y);
        EXPECT_EQ(points[count - 1].z, c.goal.z);
        for (std::size_t k = 0; k < c.bends.size(); ++k)
        {
            EXPECT_NEAR(points[k + 1].x, c.bends[k].x, 1e-4) << k;
            EXPECT_NEAR(points[k + 1].z, c.bends[k].z, 1e-4) << k;
        }
    }
}

// With a floor loaded the answers mean something: 1 for a point over a listed face, 0 for anything
// else. The five cells give ten faces.
TEST(PathFinder, FacesUnderPointsAndWhatLiesOffItsFloor)
{
    const CellFloor ell = cellFloor({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}});
    stage::PathFinder finder;
    ASSERT_NO_FATAL_FAILURE(loadFloor(finder, ell));
    EXPECT_TRUE(finder.HasFloor());
    EXPECT_EQ(finder.GetFaceCount(), 10);
    // The face under (13, 5, 6): the corners of the cell's half toward its
    // corner (10, 0, 0).
    RwV3d face[3] = {};
    // Within its cell the point is at (3, 6), and 3 + 6 is less than 10, so it lies on the near
    // side of the diagonal. Its height of 5 above the floor does not keep the face from being
    // found.
    ASSERT_EQ(finder.FindFace({13, 5, 6}, nullptr, face), 1);
    RwReal cx = 0, cz = 0;
    for (const RwV3d& v : face)
    {
        EXPECT_TRUE(v.x >= 10 && v.x <= 20 && v.z >= 0 && v.z <= 10) << v.x << "," << v.z;
        cx += v.x / 3;
        cz += v.z / 3;
    }
    // The near half has its centroid at (13.33, 3.33), which sums to 16.67; the far half's sums to
    // 23.33. The limit of 20 separates them whatever the order of the corners.
    EXPECT_LT(cx + cz, 20.0f) << "the other half of the cell";
    // Off the floor: in the L's empty corner and beyond its edge. Nothing
    // is written and no route leads there.
    for (const RwV3d& off : {RwV3d{5, 0, 25}, RwV3d{-1, 0, 5}, RwV3d{31, 0, 5}})
    {
        RwV3d untouched[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
        EXPECT_EQ(finder.FindFace(off, nullptr, untouched), 0);
        EXPECT_EQ(untouched[0].x, 7);
        RwV3d* points = nullptr;
        RwInt32 count = 0;
        EXPECT_EQ(finder.FindPath({5, 0, 5}, off, &points, &count), 0);
        EXPECT_EQ(finder.FindPath(off, {5, 0, 5}, &points, &count), 0);
        EXPECT_EQ(points, nullptr);
        EXPECT_EQ(count, 0);
    }

    // Faces the ".nav" text gives no neighbours are islands: nothing leads
    // from one to another, though both are floor.
    const CellFloor row = cellFloor({{0, 0}, {1, 0}});
    stage::PathFinder islands;
    std::string error;
    ASSERT_TRUE(islands.LoadFloor(stage::FormatPathMeshText(row.soup), "1\n0 0  3 0 \n", &error))
        << error;
    // The start lies in triangle 0 and the goal in triangle 3, the two listed faces. Triangles 1
    // and 2 would join them by shape, but the route follows the text's neighbours.
    RwV3d* points = nullptr;
    RwInt32 count = 0;
    EXPECT_EQ(islands.FindPath({2, 0, 2}, {18, 0, 8}, &points, &count), 0);
    EXPECT_EQ(islands.FindFace({8, 0, 8}, nullptr, face), 0) << "triangle 1 is not listed";
}

// Both texts must be good and agree with each other, and the start of the message says which one
// failed. The row has triangles 0 to 3, so 9 is lacking.
TEST(PathFinder, AFloorThatDoesNotFitItsNavigationIsNoFloor)
{
    const CellFloor row = cellFloor({{0, 0}, {1, 0}});
    const std::string mesh = stage::FormatPathMeshText(row.soup);
    struct Case
    {
        std::string mesh, nav;
        const char* why;
    };
    const Case cases[] = {
        {"3 1\n", row.nav, "mesh: "},
        {mesh, "", "navigation: "},
        {mesh, "1\n0 0  9 0 \n", "lacks"},
        {mesh, "1\n0 0  0 0 \n", "listed twice"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nav);
        stage::PathFinder finder;
        // A good floor goes in first, so the failed load has to drop it too; otherwise stages
        // could mix an old floor with new files.
        ASSERT_NO_FATAL_FAILURE(loadFloor(finder, row));
        std::string error;
        EXPECT_FALSE(finder.LoadFloor(c.mesh, c.nav, &error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_FALSE(finder.HasFloor());
        // Without a floor the questions answer as on a stage without one.
        RwV3d face[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
        // The point lies outside the earlier floor, so a floor left in place would answer 0. The 1
        // with an untouched face shows the finder is back to answering without a floor.
        EXPECT_EQ(finder.FindFace({99, 0, 99}, nullptr, face), 1);
        EXPECT_EQ(face[2].z, 7);
    }
}

// Loads the arena's own mesh and navigation texts together, which also proves that the two fit.
// Each floor square gives two faces.
TEST(NavMeshBuild, TheArenaFloorLeadsTheRidersToTheTanksLandingPlaces)
{
    stage::PathFinder finder;
    std::string error;
    ASSERT_TRUE(finder.LoadFloor(stage::FormatPathMeshText(databuilder::StageNineNavFloor()),
                                 databuilder::StageNineNavText(), &error))
        << error;
    EXPECT_EQ(finder.GetFaceCount(),
              2 * databuilder::stageNineFloorSquares * databuilder::stageNineFloorSquares);
    // The floor is open: from a rider's corner the course is straight.
    const RwV3d rider{-150, 0, -150};
    // Two of the landing places are 30 above the floor, and a route must still be found. A count
    // of 2 means just start and goal, without a bend.
    for (const RwV3d& landing : {RwV3d{0, 30, -270}, RwV3d{300, 30, 0}, RwV3d{0, 0, 90}})
    {
        RwV3d* points = nullptr;
        RwInt32 count = 0;
        EXPECT_EQ(finder.FindPath(rider, landing, &points, &count), 1);
        std::string shown;
        for (RwInt32 k = 0; k < count; ++k)
            shown += " (" + std::to_string(points[k].x) + ", " + std::to_string(points[k].z) + ")";
        EXPECT_EQ(count, 2) << shown;
    }
    // The walls stand at 600; the floor keeps clear of them.
    RwV3d face[3] = {};
    // Probes one unit to either side of the floor's edge, which is the wall's distance less the
    // margin, so a change to the floor's extent alone would show here.
    const RwReal edge = 600 - databuilder::stageNineFloorMargin;
    EXPECT_EQ(finder.FindFace({edge - 1, 0, 0}, nullptr, face), 1);
    EXPECT_EQ(finder.FindFace({edge + 1, 0, 0}, nullptr, face), 0);
}
}  // namespace navmesh_test
