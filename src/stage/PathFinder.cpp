#include "src/stage/PathFinder.h"

namespace stage
{
RwInt32 PathFinder::Load(const char* meshFileName, const char* navigationFileName)
{
    meshFile = meshFileName != nullptr ? meshFileName : "";
    navigationFile = navigationFileName != nullptr ? navigationFileName : "";
    return 1;
}

RwInt32 PathFinder::Release()
{
    meshFile.clear();
    navigationFile.clear();
    return 1;
}

RwInt32 PathFinder::FindFace(RwV3d point, const RwReal* size, RwV3d* face)
{
    (void)point;
    (void)size;
    (void)face;
    ++faceQueries;
    return 1;
}

RwInt32 PathFinder::FindPath(RwV3d start, RwV3d goal, RwV3d** points, RwInt32* count)
{
    (void)start;
    (void)goal;
    (void)points;
    (void)count;
    ++pathQueries;
    return 1;
}

RwInt32 PathFinder::AddObstacle(const RwBBox* box)
{
    (void)box;
    return 1;
}

RwInt32 PathFinder::RemoveObstacle(const RwBBox* box)
{
    (void)box;
    return 1;
}

RwInt32 PathFinder::ApplyGevId(RwInt32 id)
{
    (void)id;
    return 1;
}

RwReal PathFinder::Distance(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f)
{
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f;
    return 0.0f;
}

RwInt32 PathFinder::Query4(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d)
{
    (void)a, (void)b, (void)c, (void)d;
    return 1;
}

RwInt32 PathFinder::Query6(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f)
{
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f;
    return 1;
}

RwInt32 PathFinder::Query8(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f,
                           RwInt32 g, RwInt32 h)
{
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g, (void)h;
    return 1;
}

RwInt32 PathFinder::Query1(RwInt32 a)
{
    (void)a;
    return 1;
}

namespace
{
PathFinderStub* makePathFinder()
{
    return new PathFinder;
}
} // namespace

void InstallPathFinderMaker()
{
    SetPathFinderMaker(makePathFinder);
}

void RemovePathFinderMaker()
{
    SetPathFinderMaker(nullptr);
}
} // namespace stage
