// The stage's path finder: the provider of the path-finding seam that start-up
// installs. It opens no mesh: every question succeeds and writes nothing, so
// a caller sees the face it filled before asking and the route count it set
// (a count of 0 copies nothing). Obstacles and group ids are taken and not
// kept; the mesh file names are kept for whoever asks.
#pragma once

#include "src/common/stageservices.h"

#include <string>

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

    const std::string& GetMeshFileName() const { return meshFile; }
    const std::string& GetNavigationFileName() const { return navigationFile; }
    // How many questions it has answered since it was made: what the stage's
    // users asked of it.
    RwInt32 GetFaceQueries() const { return faceQueries; }
    RwInt32 GetPathQueries() const { return pathQueries; }

private:
    std::string meshFile;
    std::string navigationFile;
    RwInt32 faceQueries = 0;
    RwInt32 pathQueries = 0;
};

// Start-up gives the stages this path finder; removing it leaves them none.
void InstallPathFinderMaker();
void RemovePathFinderMaker();
} // namespace stage
