/*
 * Groups the triangles of a soup into connected navigation meshes, stores them as text and reads
 * them back. BuildMesh runs BuildMeshes, FormatNav and a file write; ReadMesh loads the file and
 * lets ParseNav check it against the same soup, since centroids and normals are not stored but
 * computed again. Loading accepts only a file with a single mesh, and its caller owns the returned
 * list. PathCost works on such a list. Start-up and shut-down manage shared work arrays that the
 * mesh functions do not touch, though FreePath refuses to run before start-up.
 */
#include "src/stage/AIEngine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace aiengine
{
namespace
{
// State shared by the whole module: StartUp gives every array n zeroed entries, and ShutDown
// replaces the object with a fresh one.
struct WorkArrays
{
    bool started = false;
    std::vector<std::int32_t> a, b, c;
    std::vector<RwV3d> points;
    std::vector<std::int32_t> d;
} work;

void say(const char* text)
{
    std::fputs(text, stderr);
}

std::int32_t triangleCount(const TriangleSoup& soup)
{
    return soup.indexCount / 3;
}

// Once this has passed, the other functions index the soup without further checks. An empty soup
// passes even with null pointers, and error may be null.
bool checkSoup(const TriangleSoup& soup, std::string* error)
{
    auto fail = [&](const char* why)
    {
        if (error != nullptr) *error = why;
        return false;
    };
    if (soup.indexCount < 0 || soup.indexCount % 3 != 0 || soup.vertexCount < 0)
        return fail("the index count is not a multiple of 3");
    if (soup.indexCount > 0 && (soup.indices == nullptr || soup.vertices == nullptr))
        return fail("the triangles have no data");
    for (std::int32_t i = 0; i < soup.indexCount; ++i)
        if (soup.indices[i] < 0 || soup.indices[i] >= soup.vertexCount)
            return fail("a triangle corner names no vertex");
    return true;
}

RwV3d corner(const TriangleSoup& soup, std::int32_t triangle, int k)
{
    return soup.vertices[soup.indices[triangle * 3 + k]];
}

RwV3d unitNormal(const TriangleSoup& soup, std::int32_t triangle)
{
    const RwV3d p0 = corner(soup, triangle, 0);
    const RwV3d p1 = corner(soup, triangle, 1);
    const RwV3d p2 = corner(soup, triangle, 2);
    const RwV3d e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const RwV3d e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    RwV3d n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const RwReal length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A triangle with almost no area keeps its tiny raw product instead of being divided by nearly
    // zero. The corner order decides the sign: (0,0,0), (1,0,0), (0,0,1) gives (0, -1, 0).
    if (length > 0.0001f) n = {n.x / length, n.y / length, n.z / length};
    return n;
}

NavFace faceOf(const TriangleSoup& soup, std::int32_t triangle)
{
    NavFace face;
    face.triangle = triangle;
    face.centroid = TriangleCentroid(corner(soup, triangle, 0), corner(soup, triangle, 1),
                                     corner(soup, triangle, 2));
    return face;
}

// Parsing state over the text of a ".nav" file.
struct Cursor
{
    const char* at;
    const char* end;
    bool atEnd() const { return at >= end; }
    // The end reads as a zero character, which matches none of the expected ones, so the parser
    // needs no separate end test and the text no terminator.
    char peek() const { return at < end ? *at : '\0'; }
};

// A run of digits as a value; -1 for none or too large.
std::int32_t readNumber(Cursor& c)
{
    const char* begin = c.at;
    while (c.at < c.end && *c.at >= '0' && *c.at <= '9')
        ++c.at;
    if (c.at == begin) return -1;
    // The cursor has already moved past all the digits, even when their value turns out too large.
    return DecimalValue(begin, c.at);
}

bool readLineFeed(Cursor& c)
{
    if (c.peek() == '\r') ++c.at; // a file that went through a text-mode copy
    if (c.peek() != '\n') return false;
    ++c.at;
    return true;
}
} // namespace

RwV3d TriangleCentroid(const RwV3d& a, const RwV3d& b, const RwV3d& c)
{
    constexpr RwReal third = 0.33333334f;
    return {(a.x + b.x + c.x) * third, (a.y + b.y + c.y) * third, (a.z + b.z + c.z) * third};
}

std::int32_t StartUp(std::int32_t n)
{
    if (work.started) say("You have initialized AI engine ALREADY!\n");
    // Set before the checks, so the engine counts as started even when this call fails, and
    // ShutDown is then accepted. A second call only warns and sizes the arrays anew.
    work.started = true;
    if (n < 0 || n > kMaxWorkSize)
    {
        say("Not enough memory?\n");
        return kFail;
    }
    try
    {
        const auto size = static_cast<std::size_t>(n);
        work.a.assign(size, 0);
        work.b.assign(size, 0);
        work.c.assign(size, 0);
        work.points.assign(size, RwV3d{0, 0, 0});
        work.d.assign(size, 0);
    }
    catch (const std::bad_alloc&)
    {
        say("Not enough memory?\n");
        return kFail;
    }
    return 0;
}

std::int32_t ShutDown()
{
    if (!work.started)
    {
        say("You did not initialize AI engine, DO IT NOW!\n");
        return kFail;
    }
    // Assigning an empty object releases the arrays and clears the started flag together.
    work = WorkArrays{};
    return 0;
}

bool IsStarted()
{
    return work.started;
}

bool BuildMeshes(const TriangleSoup& soup, NavMeshList& out, std::string* error)
{
    // Cleared before the check, so a rejected soup leaves an empty list and not the previous
    // result.
    out.meshes.clear();
    if (!checkSoup(soup, error)) return false;
    const std::int32_t triangles = triangleCount(soup);
    const auto at = [](std::int32_t i) { return static_cast<std::size_t>(i); };
    // Another triangle shares the edge (u, v) of t when it uses both u and v
    // (just u when u == v). Every triangle is filed once under each pair of
    // its distinct corners and each corner paired with itself, so the sharers
    // of an edge are one run of the sorted list, in ascending order, instead
    // of a walk over every user of u: a soup where many triangles meet at one
    // vertex would otherwise cost the square of their number. The run of a
    // corner paired with itself is the triangles that use the vertex, which
    // seed the meshes vertex by vertex.
    struct Key
    {
        std::int32_t lo, hi, triangle;
    };
    std::vector<Key> keys;
    keys.reserve(at(triangles) * 6);
    for (std::int32_t t = 0; t < triangles; ++t)
    {
        const std::int32_t* c = &soup.indices[t * 3];
        for (int k = 0; k < 3; ++k)
        {
            bool repeat = false;
            for (int j = 0; j < k; ++j)
                repeat = repeat || c[j] == c[k];
            if (repeat) continue;
            // A triangle (5, 2, 9) files (5,5), (2,2), (2,5), (9,9), (5,9) and (2,9), which is the
            // limit of six that keyOf has room for. The smaller index comes first, so both
            // directions of an edge meet in one run.
            keys.push_back({c[k], c[k], t});
            for (int j = 0; j < k; ++j)
                keys.push_back({std::min(c[j], c[k]), std::max(c[j], c[k]), t});
        }
    }
    // Ordered by (lo, hi) and, the keys having been filed triangle by
    // triangle, by triangle within a pair: two stable counting sorts over the
    // vertices, as a comparison sort costs more than the rest of the build.
    {
        std::vector<Key> sorted(keys.size());
        std::vector<std::size_t> first(at(soup.vertexCount) + 1);
        auto sortBy = [&](std::int32_t Key::*field, std::vector<Key>& from, std::vector<Key>& to)
        {
            std::fill(first.begin(), first.end(), 0);
            // Counting one place further on makes the running sums start positions: the values 1,
            // 0, 1 give counts 0, 1, 2 and sums 0, 1, 3, so the keys go to places 1, 0 and 2.
            for (const Key& key : from)
                ++first[at(key.*field) + 1];
            for (std::size_t v = 1; v < first.size(); ++v)
                first[v] += first[v - 1];
            for (const Key& key : from)
                to[first[at(key.*field)]++] = key;
        };
        // The less significant field has to be sorted first; the stable second pass then keeps the
        // order by hi within equal lo.
        sortBy(&Key::hi, keys, sorted);
        sortBy(&Key::lo, sorted, keys);
    }
    // Per key its run's first index; per run the triangles not yet placed in a
    // mesh, so that a face with all its neighbours stops walking a run that
    // has nobody left to place.
    constexpr std::size_t none = ~std::size_t{0};
    std::vector<std::size_t> runStart(keys.size());
    std::vector<std::size_t> runEnd(keys.size());
    std::vector<std::size_t> unplaced(keys.size(), 0);
    // Per triangle the indices of its keys (up to six).
    std::vector<std::size_t> keyOf(at(triangles) * 6, none);
    for (std::size_t i = 0, begin = 0; i < keys.size(); ++i)
    {
        // Runs of two and three keys give the starts 0, 0, 2, 2, 2, and the backward pass below
        // gives the ends 2, 2, 5, 5, 5. The counts of unplaced keys sit at indices 0 and 2.
        if (i > 0 && (keys[i].lo != keys[i - 1].lo || keys[i].hi != keys[i - 1].hi)) begin = i;
        runStart[i] = begin;
        ++unplaced[begin];
        std::size_t* slot = &keyOf[at(keys[i].triangle) * 6];
        while (*slot != none)
            ++slot;
        *slot = i;
    }
    for (std::size_t i = keys.size(); i-- > 0;)
        runEnd[i] = i + 1 == keys.size() || runStart[i + 1] != runStart[i] ? i + 1 : runEnd[i + 1];
    // The run of t's key for the edge (u, v).
    auto runOf = [&](std::int32_t t, std::int32_t u, std::int32_t v)
    {
        const std::int32_t lo = std::min(u, v);
        const std::int32_t hi = std::max(u, v);
        std::size_t k = 0;
        // t files every pair of its corners, so the search ends inside its keys.
        while (keys[keyOf[at(t) * 6 + k]].lo != lo || keys[keyOf[at(t) * 6 + k]].hi != hi)
            ++k;
        return runStart[keyOf[at(t) * 6 + k]];
    };

    std::vector<char> placed(at(triangles), 0);
    // Takes one off for each key the triangle filed, the exact reverse of the counting above, so a
    // run's count reaches 0 when its last triangle is placed.
    auto place = [&](std::int32_t t)
    {
        placed[at(t)] = 1;
        for (std::size_t k = 0; k < 6 && keyOf[at(t) * 6 + k] != none; ++k)
            --unplaced[runStart[keyOf[at(t) * 6 + k]]];
    };
    std::vector<std::int32_t> open;
    for (const Key& user : keys)
    {
        const std::int32_t seed = user.triangle;
        // Only the keys that pair a corner with itself start a mesh. Every triangle has at least
        // one, so none is left out, and the lowest used vertex starts the first mesh.
        if (user.lo != user.hi || placed[at(seed)]) continue;
        NavMesh mesh;
        mesh.normal = unitNormal(soup, seed);
        open.assign(1, seed);
        place(seed);
        // The list grows while it is walked, which makes it a breadth-first queue; it is read by
        // index because an append may move its storage. Its order is also the order of the faces
        // in the mesh.
        for (std::size_t next = 0; next < open.size(); ++next)
        {
            const std::int32_t t = open[next];
            NavFace face = faceOf(soup, t);
            const std::int32_t* c = &soup.indices[t * 3];
            for (int e = 0; e < 3; ++e)
            {
                const std::size_t run = runOf(t, c[e], c[(e + 1) % 3]);
                for (std::size_t i = run; i < runEnd[run]; ++i)
                {
                    const bool full = face.neighbourCount == kMaxNeighbours;
                    // A face that is full still walks the run while someone there is unplaced,
                    // because those triangles belong to this mesh even if they cannot be listed as
                    // neighbours.
                    if (full && unplaced[run] == 0) break;
                    const std::int32_t other = keys[i].triangle;
                    if (other == t) continue;
                    if (!placed[at(other)])
                    {
                        // Marked when queued, not when visited, so that a triangle reached from
                        // several faces enters the queue once.
                        place(other);
                        open.push_back(other);
                    }
                    const std::int32_t* begin = face.neighbours;
                    const std::int32_t* end = face.neighbours + face.neighbourCount;
                    // A triangle that shares two edges with this one turns up in two runs but is
                    // listed once. With more sharers than places, those of the earlier edges and
                    // lower triangle numbers win.
                    if (!full && std::find(begin, end, other) == end)
                        face.neighbours[face.neighbourCount++] = other;
                }
            }
            mesh.faces.push_back(face);
        }
        out.meshes.push_back(std::move(mesh));
    }
    return true;
}

std::string FormatNav(const NavMeshList& list)
{
    // Digits go straight into the text: a mesh of thousands of faces would
    // otherwise make several short strings per face.
    std::string text;
    auto number = [&](std::int64_t value, char after)
    {
        char digits[24];
        // A 64-bit value takes at most 20 characters, so the buffer has room for it and the
        // character after it.
        char* end = std::to_chars(digits, digits + sizeof digits - 1, value).ptr;
        *end++ = after;
        text.append(digits, end);
    };
    number(static_cast<std::int64_t>(list.meshes.size()), '\n');
    for (const NavMesh& mesh : list.meshes)
    {
        for (std::size_t i = 0; i < mesh.faces.size(); ++i)
        {
            const NavFace& face = mesh.faces[i];
            const char end = i + 1 < mesh.faces.size() ? ' ' : '\n';
            number(face.triangle, ' ');
            number(face.neighbourCount, ' ');
            // The count has already written its own space, so a face without neighbours ends in
            // two separators, as in "5 0  6", and ParseNav consumes both. Two triangles sharing an
            // edge give the line "0 1 1 1 1 0".
            if (face.neighbourCount <= 0) text += end;
            for (std::int32_t k = 0; k < face.neighbourCount; ++k)
                number(face.neighbours[k], k + 1 < face.neighbourCount ? ' ' : end);
        }
    }
    return text;
}

std::int32_t BuildMesh(const TriangleSoup& soup, const char* baseName)
{
    NavMeshList list;
    std::string error;
    if (baseName == nullptr || !BuildMeshes(soup, list, &error))
    {
        std::fprintf(stderr, "navigation mesh: %s\n",
                     baseName == nullptr ? "no file name" : error.c_str());
        return -1;
    }
    const std::string text = FormatNav(list);
    const std::string path = std::string(baseName) + ".nav";
    std::FILE* file = std::fopen(path.c_str(), "w");
    const bool written =
        file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered text may reach the disk only at the close, so a failing close also means failure.
    if (file != nullptr && std::fclose(file) != 0) return -1;
    if (!written)
    {
        std::fprintf(stderr, "navigation mesh: cannot write %s\n", path.c_str());
        return -1;
    }
    // Zero or several meshes are written and counted here as well, but ParseNav refuses such a
    // file, so the caller should look for exactly 1.
    return static_cast<std::int32_t>(list.meshes.size());
}

NavMeshList* ParseNav(const char* text, std::size_t size, const TriangleSoup& soup,
                      std::string* error)
{
    auto fail = [&](const std::string& why) -> NavMeshList*
    {
        if (error != nullptr) *error = why;
        return nullptr;
    };
    std::string soupError;
    if (!checkSoup(soup, &soupError)) return fail(soupError);
    if (text == nullptr && size > 0) return fail("no text");
    Cursor c{text, text + size};
    // The count as "%d" reads it: white space, a sign, digits.
    while (c.peek() == ' ' || c.peek() == '\t')
        ++c.at;
    // The sign is remembered because readNumber takes digits only; "-1" would otherwise pass as
    // one mesh.
    const bool negative = c.peek() == '-';
    if (c.peek() == '-' || c.peek() == '+') ++c.at;
    const std::int32_t count = readNumber(c);
    if (count < 0) return fail("the mesh count is not a number");
    while (c.peek() == ' ' || c.peek() == '\t')
        ++c.at;
    if (!readLineFeed(c)) return fail("the mesh count's line does not end");
    if (negative || count != 1) return fail("I need ONLY ONE navigation mesh! Check your scene!");

    const std::int32_t triangles = triangleCount(soup);
    // Held by a unique pointer so that each failing return below frees the partial list; success
    // passes it to the caller, who frees it with FreeMeshList.
    auto list = std::make_unique<NavMeshList>();
    NavMesh& mesh = list->meshes.emplace_back();
    // At least one face is required, and the first line feed after a face ends the parsing; text
    // beyond it is not looked at.
    for (;;)
    {
        NavFace face;
        face.triangle = readNumber(c);
        if (face.triangle < 0) return fail("a face's triangle index is not a number");
        if (face.triangle >= triangles) return fail("a face names a triangle the mesh lacks");
        if (c.peek() != ' ') return fail("a face lacks its neighbour count");
        ++c.at;
        face.neighbourCount = readNumber(c);
        if (face.neighbourCount < 0) return fail("a face's neighbour count is not a number");
        if (face.neighbourCount > kMaxNeighbours)
            return fail("a face has more than three neighbours");
        // The space after the count; one with no neighbours may lack it at
        // the end of the line.
        if (c.peek() == ' ')
            ++c.at;
        else if (face.neighbourCount > 0 || (c.peek() != '\n' && c.peek() != '\r'))
            return fail("a face's neighbours do not follow its count");
        for (std::int32_t k = 0; k < face.neighbourCount; ++k)
        {
            if (k > 0)
            {
                if (c.peek() != ' ') return fail("a face lists fewer neighbours than its count");
                ++c.at;
            }
            const std::int32_t n = readNumber(c);
            if (n < 0) return fail("a neighbour is not a number");
            // Both kinds of index are checked against the soup, so later lookups by triangle stay
            // inside it.
            if (n >= triangles) return fail("a neighbour names a triangle the mesh lacks");
            face.neighbours[k] = n;
        }
        face.centroid = faceOf(soup, face.triangle).centroid;
        // The first face is the one the mesh was grown from, so this gives the same normal as
        // BuildMeshes did.
        if (mesh.faces.empty()) mesh.normal = unitNormal(soup, face.triangle);
        mesh.faces.push_back(face);
        if (c.peek() == ' ')
        {
            ++c.at;
            continue;
        }
        if (readLineFeed(c)) break;
        return fail(c.atEnd() ? "the mesh line is cut short"
                              : "a face is followed by neither a "
                                "space nor a line feed");
    }
    return list.release();
}

NavMeshList* ReadMesh(const char* baseName, const TriangleSoup& soup)
{
    if (baseName == nullptr) return nullptr;
    const std::string path = std::string(baseName) + ".nav";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return nullptr;
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    bool tooLarge = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    {
        // Tested before appending, so the text in memory never exceeds the limit.
        if (text.size() + got > kMaxNavFileSize)
        {
            tooLarge = true;
            break;
        }
        text.append(buffer, got);
    }
    std::fclose(file);
    if (tooLarge)
    {
        std::fprintf(stderr, "navigation mesh %s: the file is too large\n", path.c_str());
        return nullptr;
    }
    std::string error;
    NavMeshList* list = ParseNav(text.data(), text.size(), soup, &error);
    if (list == nullptr)
    {
        // The message about the number of meshes is printed as it stands, the others with the
        // file's path.
        if (error.rfind("I need", 0) == 0)
            std::fprintf(stderr, "%s\n", error.c_str());
        else
            std::fprintf(stderr, "navigation mesh %s: %s\n", path.c_str(), error.c_str());
    }
    return list;
}

void FreeMeshList(NavMeshList* list)
{
    delete list;
}

std::int32_t FreePath(NavPath* path)
{
    if (!work.started)
    {
        say("You did not initialize AI engine, DO IT NOW!\n");
        return kFail;
    }
    if (path == nullptr) return kFail;
    // The points are an array allocated with new[] and owned by the path when the count is
    // positive; the path itself must come from new.
    if (path->count > 0) delete[] path->points;
    delete path;
    return 0;
}

std::int32_t PathCost(const NavMeshList* list, std::int32_t a, std::int32_t b,
                      const std::int32_t* costTable, std::int32_t costCount)
{
    if (list == nullptr || list->meshes.empty()) return -1;
    // The target triangle is also the index into the cost table, so the table has to reach that
    // far.
    if (costTable == nullptr || b < 0 || b >= costCount) return -1;
    const std::vector<NavFace>& faces = list->meshes.front().faces;
    auto find = [&](std::int32_t triangle) -> const NavFace*
    {
        for (const NavFace& face : faces)
            if (face.triangle == triangle) return &face;
        return nullptr;
    };
    const NavFace* fa = find(a);
    const NavFace* fb = find(b);
    if (fa == nullptr || fb == nullptr) return -1;
    const double distance = std::fabs(static_cast<double>(fa->centroid.x) - fb->centroid.x) +
                            std::fabs(static_cast<double>(fa->centroid.z) - fb->centroid.z);
    // Only x and z count, added as separate distances, and the fraction is cut before the target's
    // cost is added: 3.7 along x, 4.6 along z and a cost of 5 give 8 + 5 = 13.
    const double total = std::trunc(distance) + costTable[b];
    // Written as a negation so that a sum that is not a number also gives the largest value.
    // Negative sums become 0, which leaves -1 to mean failure.
    if (!(total < 2147483647.0)) return 2147483647;
    if (total < 0) return 0;
    return static_cast<std::int32_t>(total);
}

std::int32_t DecimalValue(const char* begin, const char* end)
{
    if (begin == nullptr || end == nullptr || end <= begin) return 0;
    std::int64_t value = 0;
    for (const char* p = begin; p < end; ++p)
    {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the run is;
        // 2147483648 already gives -1.
        if (value > 2147483647) return -1;
    }
    return static_cast<std::int32_t>(value);
}
} // namespace aiengine
