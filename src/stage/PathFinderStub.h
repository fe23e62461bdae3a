// The stage's path finder: which navigation-mesh face lies under a point
// and a route from one place to another. This one keeps no mesh: every
// question succeeds, the face under a point is the point itself (all three
// corners), and a route has no points, so a caller never reads an answer it
// did not get. The stage makes one for every stage but 0, 12 and 16 and
// tells it the names of the stage's mesh files, which it does not open.
#pragma once

#include "engine/core/rwtypes.h"

#include <string>

namespace stage
{
class PathFinderStub
{
public:
    virtual ~PathFinderStub() = default;

    // The stages that have a path finder.
    static bool StageHasPathFinder(RwInt32 stageNumber);
    // "PathMesh\MeshEx_%02d.txt" and "PathMesh\NaviEx_%02d".
    static std::string MeshFileName(RwInt32 stageNumber);
    static std::string NavigationFileName(RwInt32 stageNumber);

    // Remembers the names; answers 1.
    RwInt32 Load(const char* meshFileName, const char* navigationFileName);
    RwInt32 Release();
    // face: three corners, all set to the point. size: the asking enemy's
    // size, not used.
    RwInt32 FindFace(RwV3d point, const RwReal* size, RwV3d* face);
    // A route of no points: *points null, *count 0.
    RwInt32 FindPath(RwV3d start, RwV3d goal, RwV3d** points, RwInt32* count);
    RwInt32 AddObstacle(const RwBBox* box);
    RwInt32 RemoveObstacle(const RwBBox* box);
    RwInt32 ApplyGevId(RwInt32 id);
    // The distance between two places over the mesh: 0.
    RwReal Distance(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f);

    const std::string& GetMeshFileName() const { return meshFile; }
    const std::string& GetNavigationFileName() const { return navigationFile; }

private:
    std::string meshFile;
    std::string navigationFile;
};
} // namespace stage
