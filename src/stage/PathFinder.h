// The stage's path finder: the provider of the path-finding seam that start-up
// installs. It reads the stage's walkable floor (the mesh text and the ".nav"
// faces of src/stage/PathMesh.h) from the stage's files when the stage has
// them, and then answers from it:
// - a face question writes the corners of the face under the point (the one
//   whose height there is nearest the point's) and answers 1, or answers 0
//   when no face lies under the point;
// - a route question answers 1 with the route from the start over the faces
//   to the goal (the start, the corners it turns round, the goal), or 0 when
//   either end lies on no face or no faces lead from one to the other. The
//   route stays the finder's until its next question.
// A stage without the files has no floor: every question then succeeds and
// writes nothing, so a caller sees the face it filled before asking and the
// route count it set (a count of 0 copies nothing). Obstacles and group ids
// are taken and not kept; the mesh file names are kept for whoever asks.
#pragma once

#include "src/common/stageservices.h"
#include "src/stage/PathMesh.h"

#include <string>
#include <string_view>
#include <vector>

namespace stage
{
class PathFinder final : public PathFinderStub
{
public:
    RwInt32 Load(const char* meshFileName, const char* navigationFileName) override;
    RwInt32 Release() override;
    RwInt32 FindFace(RwV3d point, const RwReal* size, RwV3d* face) override;
    RwInt32 FindPath(RwV3d start, RwV3d goal, RwV3d** points, RwInt32* count) override;
    RwInt32 AddObstacle(const RwBBox* box) override;
    RwInt32 RemoveObstacle(const RwBBox* box) override;
    RwInt32 ApplyGevId(RwInt32 id) override;
    // 0: the mesh gives no distance.
    RwReal Distance(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f) override;
    RwInt32 Query4(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d) override;
    RwInt32 Query6(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f) override;
    RwInt32 Query8(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f, RwInt32 g,
                   RwInt32 h) override;
    RwInt32 Query1(RwInt32 a) override;

    // The floor from the mesh text and the ".nav" text: false, with the
    // reason and no floor kept, when either is refused or the ".nav" faces
    // do not fit the mesh.
    bool LoadFloor(std::string_view meshText, std::string_view navText, std::string* error);
    bool HasFloor() const { return !faces.empty(); }
    RwInt32 GetFaceCount() const { return static_cast<RwInt32>(faces.size()); }

    const std::string& GetMeshFileName() const { return meshFile; }
    const std::string& GetNavigationFileName() const { return navigationFile; }
    // How many questions it has answered since it was made: what the stage's
    // users asked of it.
    RwInt32 GetFaceQueries() const { return faceQueries; }
    RwInt32 GetPathQueries() const { return pathQueries; }

private:
    struct Face
    {
        RwInt32 corners[3] = {0, 0, 0}; // vertex numbers
        RwV3d centre{0, 0, 0};
        std::vector<RwInt32> links; // faces across a shared edge
    };
    // The face under the point, or -1.
    RwInt32 locate(const RwV3d& point) const;
    // The faces from one to the other, both included; empty when none lead.
    std::vector<RwInt32> faceChain(RwInt32 from, RwInt32 to) const;
    // The straightest route through the chain's shared edges.
    void pullRoute(const std::vector<RwInt32>& chain, const RwV3d& start, const RwV3d& goal);
    // Whether the straight line from a to b, seen from above, stays on the
    // floor, crossing from face to face only where the faces are linked.
    bool straightOver(const RwV3d& a, const RwV3d& b) const;
    // Leaves out the bends that a straight line past them makes needless.
    void straightenRoute();
    bool inside(RwInt32 face, const RwV3d& point) const;

    PathMeshSoup soup;
    std::vector<Face> faces;
    std::vector<RwV3d> route;
    std::string meshFile;
    std::string navigationFile;
    RwInt32 faceQueries = 0;
    RwInt32 pathQueries = 0;
};

// Start-up gives the stages this path finder; removing it leaves them none.
void InstallPathFinderMaker();
void RemovePathFinderMaker();
} // namespace stage
