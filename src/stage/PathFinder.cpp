/*
 * Finds walking routes over a floor of triangles built from a mesh text and a navigation text.
 * LoadFloor makes the faces and links them across shared edges. FindPath then locates the faces
 * under both ends, searches a chain of linked faces, pulls a route through the edges crossed and
 * straightens it. The route stays in a member that callers see through a pointer, so it lasts
 * until the next search, load or release changes it. Side tests use X and Z alone; height counts
 * in choosing between stacked faces and in path costs.
 */
#include "src/stage/PathFinder.h"

#include "src/common/debugout.h"
#include "src/framework/VPKlib.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <queue>
#include <unordered_map>

namespace stage
{
namespace
{
// Twice the signed area of (o, a, b) seen from above: positive when b lies
// counter-clockwise of a about o in the X-Z plane.
RwReal turn(const RwV3d& o, const RwV3d& a, const RwV3d& b)
{
    // With o at the origin, a at x 1 and b at z 1 the result is 1 * 1 - 0 * 0 = 1; swapping a and
    // b gives -1.
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

// Height is ignored, so two points one above the other count as the same spot.
bool sameSpot(const RwV3d& a, const RwV3d& b)
{
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

RwReal distance(const RwV3d& a, const RwV3d& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// Holds a whole pack file for one scope. Copying is barred because both copies would free the same
// buffer.
struct PackText
{
    explicit PackText(const std::string& name) : buffer(PackReadWhole(name.c_str())) {}
    ~PackText() { PackFreeWhole(buffer); }
    PackText(const PackText&) = delete;
    PackText& operator=(const PackText&) = delete;
    bool Read() const { return buffer != nullptr; }
    // Needs Read() to be true, as it dereferences the buffer. The view points into that buffer and
    // must not outlive this object.
    std::string_view Text() const
    {
        return {reinterpret_cast<const char*>(buffer->start), buffer->length};
    }
    PackBuffer* buffer;
};
} // namespace

// Answers 1 even when the mesh cannot be read; the failure shows in the debug output and in
// HasFloor().
RwInt32 PathFinder::Load(const char* meshFileName, const char* navigationFileName)
{
    Release();
    meshFile = meshFileName != nullptr ? meshFileName : "";
    navigationFile = navigationFileName != nullptr ? navigationFileName : "";
    // A stage without a mesh is one whose enemies go straight where they go.
    if (meshFile.empty() || !PackExists(meshFile.c_str())) return 1;
    // The navigation name comes without its extension, the mesh name is used as given.
    const std::string navName = navigationFile + ".nav";
    const PackText mesh(meshFile);
    const PackText nav(navName);
    std::string error;
    if (!mesh.Read())
        error = meshFile + " is empty";
    else if (!nav.Read())
        error = navName + " is missing or empty";
    else
        LoadFloor(mesh.Text(), nav.Text(), &error);
    if (!HasFloor())
        DebugPrintf("stage: the path mesh cannot be read (%s); enemies go straight\n",
                    error.c_str());
    return 1;
}

// Works in two passes: first all faces, then their links, because a link stores an index into
// faces and may point to a face listed later. error may be null.
bool PathFinder::LoadFloor(std::string_view meshText, std::string_view navText, std::string* error)
{
    soup = PathMeshSoup{};
    faces.clear();
    route.clear();
    auto fail = [&](const std::string& why)
    {
        // Both are emptied together, so a load that fails halfway leaves no faces without their
        // vertices.
        soup = PathMeshSoup{};
        faces.clear();
        if (error != nullptr) *error = why;
        return false;
    };
    std::string why;
    if (!ReadPathMeshText(meshText, soup, &why)) return fail("mesh: " + why);
    // The soup has to be read before this, since the navigation is parsed against it. The deleter
    // frees the list on every way out, including the failures below.
    const std::unique_ptr<aiengine::NavMeshList, void (*)(aiengine::NavMeshList*)> list(
        aiengine::ParseNav(navText.data(), navText.size(), soup.Soup(), &why),
        aiengine::FreeMeshList);
    if (list == nullptr) return fail("navigation: " + why);
    const std::vector<aiengine::NavFace>& navFaces = list->meshes.front().faces;
    // From triangle number in the mesh to index in faces. The two differ when the navigation lists
    // triangles in another order: if it starts with 4 and 7, triangle 7 is face 1, and links to it
    // store 1.
    std::unordered_map<RwInt32, RwInt32> faceOfTriangle;
    for (const aiengine::NavFace& f : navFaces)
    {
        if (!faceOfTriangle.emplace(f.triangle, static_cast<RwInt32>(faces.size())).second)
            return fail("navigation: triangle " + std::to_string(f.triangle) + " is listed twice");
        Face face;
        // Three indices per triangle: triangle 5 takes its corners from indices 15, 16 and 17.
        for (int k = 0; k < 3; ++k)
            face.corners[k] = soup.indices[static_cast<std::size_t>(f.triangle) * 3 + k];
        face.centre = f.centroid;
        faces.push_back(face);
    }
    // A listed neighbour is a way across only where the two faces share an
    // edge: anything else in the file leads nowhere.
    for (std::size_t i = 0; i < navFaces.size(); ++i)
        for (RwInt32 k = 0; k < navFaces[i].neighbourCount; ++k)
        {
            const auto other = faceOfTriangle.find(navFaces[i].neighbours[k]);
            // Skips neighbours that have no face of their own and a face that names itself.
            if (other == faceOfTriangle.end() || other->second == static_cast<RwInt32>(i)) continue;
            // Corners are compared by vertex index, not by position. Two in common make an edge,
            // one is a mere touching corner, and three would be the same triangle again.
            int shared = 0;
            for (RwInt32 a : faces[i].corners)
                for (RwInt32 b : faces[static_cast<std::size_t>(other->second)].corners)
                    shared += a == b ? 1 : 0;
            std::vector<RwInt32>& links = faces[i].links;
            // The link is entered for face i alone; the way back exists when the other face lists
            // this one too. A neighbour named twice is linked once.
            if (shared == 2 && std::find(links.begin(), links.end(), other->second) == links.end())
                links.push_back(other->second);
        }
    return true;
}

RwInt32 PathFinder::Release()
{
    meshFile.clear();
    navigationFile.clear();
    soup = PathMeshSoup{};
    faces.clear();
    route.clear();
    return 1;
}

// Tests the point from above, whatever its height. Needs a valid face index.
bool PathFinder::inside(RwInt32 face, const RwV3d& point) const
{
    const Face& f = faces[static_cast<std::size_t>(face)];
    const RwV3d& a = soup.vertices[static_cast<std::size_t>(f.corners[0])];
    const RwV3d& b = soup.vertices[static_cast<std::size_t>(f.corners[1])];
    const RwV3d& c = soup.vertices[static_cast<std::size_t>(f.corners[2])];
    const RwReal area = turn(a, b, c);
    if (std::fabs(area) < 1e-6f) return false;
    // Each weight is the part of the area opposite a corner. For corners (0,0), (4,0), (0,4) and
    // point (1,1) the area is 16, wa is 8 / 16 = 0.5, wb is 0.25 and 0.25 is left for the third.
    // Dividing by the signed area makes the corners' winding irrelevant.
    const RwReal wa = turn(point, b, c) / area;
    const RwReal wb = turn(point, c, a) / area;
    const RwReal slack = -1e-4f;
    return wa >= slack && wb >= slack && 1.0f - wa - wb >= slack;
}

// Walks from the face under a across linked faces along the line and succeeds when it reaches a
// face that holds b. If a is on no face the loop does not start and the answer is false. The step
// limit ends a walk that would go round in circles.
bool PathFinder::straightOver(const RwV3d& a, const RwV3d& b) const
{
    RwInt32 face = locate(a);
    RwInt32 came = -1;
    const RwReal dx = b.x - a.x, dz = b.z - a.z;
    // Each step leaves the face through the edge the line meets last; a
    // line through a corner may find no way on and counts as blocked.
    for (std::size_t step = 0; face >= 0 && step <= faces.size(); ++step)
    {
        if (inside(face, b)) return true;
        const Face& f = faces[static_cast<std::size_t>(face)];
        RwReal bestT = -1.0f;
        RwInt32 next = -1;
        for (int k = 0; k < 3; ++k)
        {
            const RwInt32 u = f.corners[k], v = f.corners[(k + 1) % 3];
            const RwV3d& p = soup.vertices[static_cast<std::size_t>(u)];
            const RwV3d& q = soup.vertices[static_cast<std::size_t>(v)];
            const RwReal ex = q.x - p.x, ez = q.z - p.z;
            // Solves a + t * (dx, dz) = p + s * (ex, ez): t runs along the line, s along the edge.
            // A value near zero means they are parallel and do not cross. For a (1,1), b (5,1) and
            // an edge from (3,0) to (3,4), t is 8 / 16 = 0.5 and s is 4 / 16 = 0.25.
            const RwReal denominator = dx * ez - dz * ex;
            if (std::fabs(denominator) < 1e-9f) continue;
            const RwReal wx = p.x - a.x, wz = p.z - a.z;
            const RwReal t = (wx * ez - wz * ex) / denominator;
            const RwReal s = (wx * dz - wz * dx) / denominator;
            // Drops crossings beyond the edge's ends, and those no further along than the best so
            // far, so the exit edge wins over the entry edge.
            if (s < -1e-4f || s > 1.0f + 1e-4f || t <= bestT) continue;
            // The face across this edge, if the faces are linked there.
            RwInt32 across = -1;
            for (RwInt32 link : f.links)
            {
                const Face& g = faces[static_cast<std::size_t>(link)];
                int shared = 0;
                for (RwInt32 corner : g.corners)
                    shared += corner == u || corner == v ? 1 : 0;
                if (shared == 2) across = link;
            }
            // The edge just crossed is passed over, so rounding cannot send the walk back. An edge
            // without a link is kept: if it is the exit, next is -1 and the line is blocked.
            if (across == came && across != -1) continue;
            bestT = t;
            next = across;
        }
        came = face;
        face = next;
    }
    return false;
}

// The pulled route is tight only within its chain of faces, and that chain was chosen by face
// centres; a direct line over other faces may still be open. This removes the bends such a line
// makes needless.
void PathFinder::straightenRoute()
{
    // Long routes keep their bends: each test walks the faces.
    constexpr std::size_t longest = 64;
    if (route.size() < 3 || route.size() > longest) return;
    std::vector<RwV3d> straight{route.front()};
    std::size_t i = 0;
    while (i + 1 < route.size())
    {
        // Tries the farthest point first and steps back. The next point is taken without a test,
        // so i moves on each time: with 0 to 3 blocked and 0 to 2 open, points 0, 2 and 3 remain.
        std::size_t j = route.size() - 1;
        while (j > i + 1 && !straightOver(route[i], route[j]))
            --j;
        straight.push_back(route[j]);
        i = j;
    }
    route.swap(straight);
}

// The face under or over the point that is nearest in height, or -1 when none holds it. With a
// floor at height 0 and a bridge at 10, a point at 8 is on the bridge. On a tie the earlier face
// wins.
RwInt32 PathFinder::locate(const RwV3d& point) const
{
    RwInt32 best = -1;
    RwReal bestGap = std::numeric_limits<RwReal>::max();
    for (std::size_t i = 0; i < faces.size(); ++i)
    {
        const RwV3d& a = soup.vertices[static_cast<std::size_t>(faces[i].corners[0])];
        const RwV3d& b = soup.vertices[static_cast<std::size_t>(faces[i].corners[1])];
        const RwV3d& c = soup.vertices[static_cast<std::size_t>(faces[i].corners[2])];
        const RwReal area = turn(a, b, c);
        if (std::fabs(area) < 1e-6f) continue; // upright: nothing stands on it
        // The point's weights of the three corners, seen from above; a point
        // on an edge belongs to both faces.
        const RwReal wa = turn(point, b, c) / area;
        const RwReal wb = turn(point, c, a) / area;
        const RwReal wc = 1.0f - wa - wb;
        const RwReal slack = -1e-4f;
        if (wa < slack || wb < slack || wc < slack) continue;
        // The weighted sum of the corner heights is the face's height at this spot.
        const RwReal gap = std::fabs(wa * a.y + wb * b.y + wc * c.y - point.y);
        if (gap < bestGap)
        {
            bestGap = gap;
            best = static_cast<RwInt32>(i);
        }
    }
    return best;
}

// An A* search giving the faces from start to goal, both included: one face when they are the
// same, empty when no links lead there.
std::vector<RwInt32> PathFinder::faceChain(RwInt32 from, RwInt32 to) const
{
    // Shortest over the faces' centres, the straight distance to the goal's
    // centre as the estimate.
    const std::size_t n = faces.size();
    std::vector<RwReal> cost(n, std::numeric_limits<RwReal>::max());
    std::vector<RwInt32> previous(n, -1);
    std::vector<bool> done(n, false);
    using Entry = std::pair<RwReal, RwInt32>;
    // Smallest estimated total on top. A face whose cost drops is pushed again rather than changed
    // in place.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const RwV3d& goal = faces[static_cast<std::size_t>(to)].centre;
    cost[static_cast<std::size_t>(from)] = 0.0f;
    open.push({distance(faces[static_cast<std::size_t>(from)].centre, goal), from});
    while (!open.empty())
    {
        const RwInt32 f = open.top().second;
        open.pop();
        const auto fi = static_cast<std::size_t>(f);
        // An older, dearer entry of a face that is already settled.
        if (done[fi]) continue;
        done[fi] = true;
        if (f == to) break;
        for (RwInt32 next : faces[fi].links)
        {
            const auto ni = static_cast<std::size_t>(next);
            const RwReal c = cost[fi] + distance(faces[fi].centre, faces[ni].centre);
            if (done[ni] || c >= cost[ni]) continue;
            cost[ni] = c;
            previous[ni] = f;
            open.push({c + distance(faces[ni].centre, goal), next});
        }
    }
    std::vector<RwInt32> chain;
    if (!done[static_cast<std::size_t>(to)]) return chain;
    // The start's previous is -1, which ends the walk back; the chain comes out goal first and is
    // reversed below.
    for (RwInt32 f = to; f != -1; f = previous[static_cast<std::size_t>(f)])
        chain.push_back(f);
    return {chain.rbegin(), chain.rend()};
}

// Fills route with start, the bends and goal. It holds at least two points even when start and
// goal coincide. Neighbours in the chain must share an edge, which the links ensure.
void PathFinder::pullRoute(const std::vector<RwInt32>& chain, const RwV3d& start, const RwV3d& goal)
{
    // The edges crossed, each as its left and right end seen going across;
    // the start and the goal are edges of no width at either end.
    struct Gate
    {
        RwV3d left, right;
    };
    // An edge the start or the goal lies on bounds nothing: the route
    // begins or ends on it already.
    const auto onEdge = [](const RwV3d& p, const RwV3d& a, const RwV3d& b)
    {
        const RwReal ex = b.x - a.x, ez = b.z - a.z;
        const RwReal length2 = ex * ex + ez * ez;
        if (length2 <= 0.0f) return false;
        const RwReal t = ((p.x - a.x) * ex + (p.z - a.z) * ez) / length2;
        // turn gives the distance from the edge times its length, so the tolerance grows with the
        // edge: one 10 long accepts a point up to 0.001 away.
        return t >= 0.0f && t <= 1.0f && std::fabs(turn(a, b, p)) <= 1e-4f * length2;
    };
    std::vector<Gate> gates{{start, start}};
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    {
        const Face& here = faces[static_cast<std::size_t>(chain[i])];
        const Face& there = faces[static_cast<std::size_t>(chain[i + 1])];
        RwInt32 edge[2] = {0, 0};
        RwInt32 across = 0;
        int shared = 0;
        // Sorts the corners of the face being left into the two it shares with the next face and
        // the one opposite.
        for (RwInt32 a : here.corners)
        {
            bool onEdge = false;
            for (RwInt32 b : there.corners)
                onEdge = onEdge || a == b;
            if (onEdge && shared < 2)
                edge[shared++] = a;
            else if (!onEdge)
                across = a;
        }
        const RwV3d& a = soup.vertices[static_cast<std::size_t>(edge[0])];
        const RwV3d& b = soup.vertices[static_cast<std::size_t>(edge[1])];
        const RwV3d& o = soup.vertices[static_cast<std::size_t>(across)];
        if (onEdge(start, a, b) || onEdge(goal, a, b)) continue;
        // Going from the corner opposite the edge through the edge's middle.
        const RwV3d middle{(a.x + b.x) * 0.5f, 0.0f, (a.z + b.z) * 0.5f};
        // Left is the counter-clockwise side. With o at (0,0) and the middle at (1,0), an end at
        // (1,1) gives 1 and is left. Deciding it here frees the result from the order of the
        // corners.
        if (turn(o, middle, a) > 0.0f)
            gates.push_back({a, b});
        else
            gates.push_back({b, a});
    }
    gates.push_back({goal, goal});

    // The funnel: the route bends only round an edge's end that the
    // straight line from the last bend would pass on the wrong side.
    route.assign(1, start);
    // An edge's end the apex already stands on is no new bend.
    const auto bendAt = [this](const RwV3d& p)
    {
        if (!sameSpot(route.back(), p)) route.push_back(p);
    };
    // The apex is the last bend, and left and right are the sides of the open view from it. The
    // indices remember which gate each came from.
    RwV3d apex = start, left = start, right = start;
    std::size_t apexAt = 0, leftAt = 0, rightAt = 0;
    for (std::size_t i = 1; i < gates.size(); ++i)
    {
        const RwV3d& l = gates[i].left;
        const RwV3d& r = gates[i].right;
        // The right side moves only inwards. While the new end stays short of the left side the
        // view narrows; once it reaches or crosses it, the route must bend round the left end. A
        // side still at the apex bounds nothing and takes the new end as it is.
        if (turn(apex, right, r) >= 0.0f)
        {
            if (sameSpot(apex, right) || turn(apex, left, r) < 0.0f)
            {
                right = r;
                rightAt = i;
            }
            else
            {
                bendAt(left);
                apex = right = left;
                apexAt = rightAt = leftAt;
                // Scanning resumes after the gate that gave the bend, because the later gates were
                // judged from the old apex. If left came from gate 3 and the crossing showed at
                // gate 6, gate 4 is next.
                i = apexAt;
                continue;
            }
        }
        // The same test mirrored: the left side narrows, or the route bends round the right end.
        if (turn(apex, left, l) <= 0.0f)
        {
            if (sameSpot(apex, left) || turn(apex, right, l) > 0.0f)
            {
                left = l;
                leftAt = i;
            }
            else
            {
                bendAt(right);
                apex = left = right;
                apexAt = leftAt = rightAt;
                i = apexAt;
                continue;
            }
        }
    }
    // The last gate is the goal: a bend found there is the goal itself.
    if (route.size() > 1 && sameSpot(route.back(), goal))
        route.back() = goal;
    else
        route.push_back(goal);
}

// Answers 0 when the point is on no face. Without a floor it answers 1 and leaves face untouched;
// otherwise face, if given, needs room for three corners.
RwInt32 PathFinder::FindFace(RwV3d point, const RwReal* size, RwV3d* face)
{
    // Every face is as wide as it is drawn, whoever asks.
    (void)size;
    ++faceQueries;
    if (!HasFloor()) return 1;
    const RwInt32 f = locate(point);
    if (f < 0) return 0;
    if (face != nullptr)
        for (int k = 0; k < 3; ++k)
            face[k] = soup.vertices[static_cast<std::size_t>(
                faces[static_cast<std::size_t>(f)].corners[k])];
    return 1;
}

// Answers 0 when an end is off the floor or no chain joins them. Without a floor it answers 1 but
// sets neither points nor count, so the caller must give both a starting value. The points belong
// to this object and are not the caller's to free.
RwInt32 PathFinder::FindPath(RwV3d start, RwV3d goal, RwV3d** points, RwInt32* count)
{
    ++pathQueries;
    if (!HasFloor()) return 1;
    const RwInt32 from = locate(start);
    const RwInt32 to = locate(goal);
    if (from < 0 || to < 0) return 0;
    const std::vector<RwInt32> chain = faceChain(from, to);
    if (chain.empty()) return 0;
    // pullRoute rebuilds route from scratch and straightenRoute then shortens it in place, so the
    // order is fixed.
    pullRoute(chain, start, goal);
    straightenRoute();
    if (points != nullptr) *points = route.data();
    if (count != nullptr) *count = static_cast<RwInt32>(route.size());
    return 1;
}

// Obstacles are accepted and ignored: routes depend on the loaded faces alone.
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

// This and the queries below ignore their arguments and give fixed answers, whether or not a floor
// is loaded.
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
// The new finder passes to whoever calls the maker.
PathFinderStub* makePathFinder()
{
    return new PathFinder;
}
} // namespace

// Registers the function, not an object, so no finder exists until the maker is called.
void InstallPathFinderMaker()
{
    SetPathFinderMaker(makePathFinder);
}

void RemovePathFinderMaker()
{
    SetPathFinderMaker(nullptr);
}
} // namespace stage
