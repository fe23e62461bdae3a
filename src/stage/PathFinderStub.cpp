/*
 * Builds mesh file names from a stage number and gives fixed answers to path questions. Its state
 * is the pair of names that Load stores and Release empties. No answer depends on them, so a
 * question may come before Load or after Release.
 */
#include "src/stage/PathFinderStub.h"

#include <cstdio>

namespace stage
{
namespace
{
std::string numbered(const char* format, RwInt32 stageNumber)
{
    char name[64];
    // Pads to two digits: stage 7 gives "PathMesh\MeshEx_07.txt". A longer number widens the name,
    // and even the longest int fits the 64 bytes.
    std::snprintf(name, sizeof name, format, static_cast<int>(stageNumber));
    return name;
}
} // namespace

bool PathFinderStub::StageHasPathFinder(RwInt32 stageNumber)
{
    return stageNumber != 0 && stageNumber != 12 && stageNumber != 16;
}

std::string PathFinderStub::MeshFileName(RwInt32 stageNumber)
{
    return numbered("PathMesh\\MeshEx_%02d.txt", stageNumber);
}

std::string PathFinderStub::NavigationFileName(RwInt32 stageNumber)
{
    return numbered("PathMesh\\NaviEx_%02d", stageNumber);
}

RwInt32 PathFinderStub::Load(const char* meshFileName, const char* navigationFileName)
{
    // A null name is kept as an empty one, since a std::string must not be assigned from a null
    // pointer.
    meshFile = meshFileName != nullptr ? meshFileName : "";
    navigationFile = navigationFileName != nullptr ? navigationFileName : "";
    return 1;
}

RwInt32 PathFinderStub::Release()
{
    meshFile.clear();
    navigationFile.clear();
    return 1;
}

RwInt32 PathFinderStub::FindFace(RwV3d point, const RwReal* size, RwV3d* face)
{
    (void)size;
    // A caller that passes a face must give room for three corners; null is accepted and skipped.
    if (face != nullptr)
        for (int i = 0; i < 3; ++i)
            face[i] = point;
    return 1;
}

RwInt32 PathFinderStub::FindPath(RwV3d start, RwV3d goal, RwV3d** points, RwInt32* count)
{
    (void)start;
    (void)goal;
    if (points != nullptr) *points = nullptr;
    if (count != nullptr) *count = 0;
    return 1;
}

RwInt32 PathFinderStub::AddObstacle(const RwBBox* box)
{
    (void)box;
    return 1;
}

RwInt32 PathFinderStub::RemoveObstacle(const RwBBox* box)
{
    (void)box;
    return 1;
}

RwInt32 PathFinderStub::ApplyGevId(RwInt32 id)
{
    (void)id;
    return 1;
}

RwReal PathFinderStub::Distance(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f)
{
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f;
    return 0.0f;
}
} // namespace stage
