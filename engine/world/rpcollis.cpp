/*
 * Finds the triangles of a world or an atomic that a line, sphere or box touches, by walking
 * binary trees whose leaves are runs of triangles, and reads, checks and writes those trees. Each
 * tree hangs in a plugin slot of its world sector or geometry, which owns it; the slot offsets are
 * set by registration, so that must come first. World queries walk the sectors and then each
 * sector's tree, while atomic queries first move the line or sphere into the atomic's own space.
 * Every hit goes through a report object to the caller's callback, and a null return from it ends
 * the query.
 */
#include "engine/world/rpcollis.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpcollprim.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"

#include <bitset>
#include <cmath>
#include <cstring>

namespace
{
constexpr RwUInt32 treeHint = rwMEMHINTDUR_OBJECT | rwID_COLLTREE;
// The first version word of the chunked form; below it the word counts leaves.
constexpr RwUInt32 chunkedFormVersion = 0x36001;
// An old-form leaf holds at most this many triangles.
constexpr RwUInt32 oldLeafLimit = 239;
// Flags (4 bytes), the box's lower and upper corners (24) and the triangle and node counts (8).
constexpr RwUInt32 recordSize = 36;

RwInt32 engineOpens = 0;
// The offsets stay at -1 until registration succeeds. The tree getters and setters test for that
// before they touch an object.
RwInt32 engineOffset = -1;
RwInt32 sectorOffset = -1;
RwInt32 geometryOffset = -1;

// The plugin data is one pointer stored inside the owner's own memory, so the slot is the object's
// address plus the offset given at registration.
RwCollisionTree** slotOf(void* object, RwInt32 offset)
{
    return reinterpret_cast<RwCollisionTree**>(static_cast<RwUInt8*>(object) + offset);
}
RwCollisionTree* treeOf(const void* object, RwInt32 offset)
{
    return *reinterpret_cast<RwCollisionTree* const*>(static_cast<const RwUInt8*>(object) + offset);
}

// Only records the error. The caller still has to free what it holds and return its failure value.
void refuse()
{
    RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
}

// Vectors ------------------------------------------------------------------------------------

RwV3d sub(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
RwReal dot(const RwV3d& a, const RwV3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
RwV3d cross(const RwV3d& a, const RwV3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// An axis other than 0 or 1 reads z, so a bad axis number would pass here without notice;
// nodesAreSound refuses axis 3 for that reason.
RwReal at(const RwV3d& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
RwReal& at(RwV3d& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

RwV3d unitNormal(const RwV3d& p0, const RwV3d& p1, const RwV3d& p2)
{
    // The normal's side follows the order of the corners: swapping two of them turns it round.
    const RwV3d n = cross(sub(p1, p0), sub(p2, p0));
    const RwReal k = RwMathInvSqrt(dot(n, n)); // 0 for a degenerate triangle
    return {n.x * k, n.y * k, n.z * k};
}

// Trees --------------------------------------------------------------------------------------

std::size_t headSize()
{
    // Rounds up to a multiple of 16, so the nodes start 16-byte aligned relative to the block: a
    // size of 41 would become 48. Creation uses it both for the block's size and for the array
    // addresses, which must agree.
    return (sizeof(RwCollisionTree) + 15) & ~std::size_t{15};
}

// The axis sits in bits 2 and 3 of the left half's type: types 0, 4 and 8 give 0, 1 and 2. Bit 0,
// which the old-form reader sets on left halves, is shifted out, so 5 also gives axis 1.
int axisOf(const RwCollisionTreeNode& node)
{
    return (node.left.type >> 2) & 3;
}

// A child of a node, or the root: a node, or a leaf of count map entries.
struct Child
{
    bool isNode;
    RwUInt32 index;
    RwUInt32 count;
};

// The count doubles as a tag. With the marker value, index is a node number; otherwise index is
// the leaf's first map entry.
Child childOf(const RwCollisionTreeHalf& half)
{
    if (half.count == rwCOLLTREECHILDNODE) return {true, half.index, 0};
    return {false, half.index, half.count};
}

// A tree without nodes is one leaf over all its entries, so the walks need no special case for it.
Child rootOf(const RwCollisionTree* tree)
{
    if (tree->numNodes > 0) return {true, 0, 0};
    return {false, 0, tree->numTriangles};
}

// The nodes reachable from the root: each node's children come after it and
// have no other parent (so every walk ends and visits a node once), axes are
// those of a vector, the depth stays within the walk stacks, and leaves lie
// inside the map's entries.
bool nodesAreSound(const RwCollisionTree* tree)
{
    // Nothing to check: the root is then a leaf that covers exactly the tree's entries.
    if (tree->numNodes == 0) return true;
    if (tree->nodes == nullptr) return false;
    struct Pending
    {
        RwUInt32 node;
        RwInt32 depth;
    };
    Pending stack[2 * rwCOLLTREESTACKDEPTH + 2];
    int top = 0;
    // Node numbers are 16 bits wide, so 65536 flags cover every index a half can hold.
    std::bitset<65536> reached;
    stack[top++] = {0, 1};
    while (top > 0)
    {
        const Pending p = stack[--top];
        const RwCollisionTreeNode& node = tree->nodes[p.node];
        if (axisOf(node) == 3) return false;
        for (const RwCollisionTreeHalf* half : {&node.left, &node.right})
        {
            if (half->count == rwCOLLTREECHILDNODE)
            {
                // A child number above its parent's rules out cycles, and the reached flag rules
                // out two parents. With nodes 0 and 1, a half of node 1 that names node 0 or 1
                // fails the first test.
                if (half->index <= p.node || half->index >= tree->numNodes ||
                    reached[half->index] || p.depth >= rwCOLLTREESTACKDEPTH ||
                    top >= static_cast<int>(sizeof stack / sizeof stack[0]))
                    return false;
                reached[half->index] = true;
                stack[top++] = {half->index, p.depth + 1};
            }
            else if (static_cast<RwUInt32>(half->index) + half->count > tree->numTriangles)
                return false;
        }
    }
    // Nodes that the root does not lead to have not been looked at; the queries never get to them
    // either.
    return true;
}

bool mapIsSound(const RwCollisionTree* tree, RwInt32 ownerTriangles)
{
    // Without a map, entry numbers are used directly as triangle numbers, so it is enough that the
    // owner has at least that many triangles.
    if ((tree->flags & rwCOLLTREEMAP) == 0) return tree->numTriangles <= ownerTriangles;
    if (tree->map == nullptr && tree->numTriangles > 0) return false;
    for (RwUInt32 i = 0; i < tree->numTriangles; ++i)
        if (tree->map[i] >= ownerTriangles) return false;
    return true;
}

// Little-endian fields.
RwUInt32 u32At(const RwUInt8* b)
{
    // Built byte by byte, so the result depends on neither the host's byte order nor the buffer's
    // alignment. The casts come before the shifts so that a high top byte is not shifted into a
    // sign bit.
    return static_cast<RwUInt32>(b[0]) | static_cast<RwUInt32>(b[1]) << 8 |
           static_cast<RwUInt32>(b[2]) << 16 | static_cast<RwUInt32>(b[3]) << 24;
}
RwUInt16 u16At(const RwUInt8* b)
{
    return static_cast<RwUInt16>(b[0] | b[1] << 8);
}
RwReal realAt(const RwUInt8* b)
{
    const RwUInt32 bits = u32At(b);
    RwReal r;
    // Copies the bits rather than converting the number, and avoids reading an integer through a
    // float pointer.
    std::memcpy(&r, &bits, 4);
    return r;
}
void putU32(RwUInt8* b, RwUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<RwUInt8>(v >> (8 * i));
}
void putU16(RwUInt8* b, RwUInt16 v)
{
    b[0] = static_cast<RwUInt8>(v);
    b[1] = static_cast<RwUInt8>(v >> 8);
}
void putReal(RwUInt8* b, RwReal r)
{
    RwUInt32 bits;
    std::memcpy(&bits, &r, 4);
    putU32(b, bits);
}

// Treats a short read as a failure, so callers never decode a partly filled buffer.
bool readExactly(RwStream* stream, void* buffer, RwUInt32 bytes)
{
    return RwStreamRead(stream, buffer, bytes) == bytes;
}

bool readU32(RwStream* stream, RwUInt32& value)
{
    RwUInt8 b[4];
    if (!readExactly(stream, b, 4)) return false;
    value = u32At(b);
    return true;
}

// The bytes the sub-chunk still holds fit `bytes`; refused otherwise, before
// anything is allocated for them.
bool holds(RwStream* stream, RwUInt64 bytes)
{
    RwUInt64 left;
    // When the stream cannot say how much is left, the check passes, and a short stream shows up
    // in the reads that follow.
    if (_rwStreamBytesLeft(stream, &left) && left < bytes)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return false;
    }
    return true;
}

// Nodes in their stream form, decoded in place: the 16 bytes of each node
// become its fields.
void decodeNodes(RwCollisionTreeNode* nodes, RwUInt32 count)
{
    for (RwUInt32 i = 0; i < count; ++i)
    {
        // The bytes are copied out first because storing left would overwrite stream bytes that
        // still have to be decoded. This works only while a node takes exactly 16 bytes in memory.
        RwUInt8 b[16];
        std::memcpy(b, &nodes[i], 16);
        nodes[i].left = {b[0], b[1], u16At(b + 2), realAt(b + 4)};
        nodes[i].right = {b[8], b[9], u16At(b + 10), realAt(b + 12)};
    }
}

RwCollisionTree* readChunkedTree(RwStream* stream)
{
    // Reads in stream order: tree chunk header, struct header, fixed record, nodes, map. Sizes are
    // checked before the tree is allocated; what the nodes and the map say is left for readInto to
    // check.
    RwUInt32 length;
    RwUInt32 structLength;
    if (!RwStreamFindChunk(stream, rwID_COLLTREE, &length, nullptr) ||
        !RwStreamFindChunk(stream, rwID_STRUCT, &structLength, nullptr))
        return nullptr;
    RwUInt8 record[recordSize];
    // Also keeps the subtraction of recordSize further down from wrapping below zero.
    if (structLength < recordSize)
    {
        refuse();
        return nullptr;
    }
    if (!readExactly(stream, record, recordSize)) return nullptr;
    const RwUInt32 flags = u32At(record);
    // The record holds the lower corner at byte 4 and the upper at byte 16, but RwBBox takes the
    // upper corner first, hence the crossed order.
    const RwBBox box{{realAt(record + 16), realAt(record + 20), realAt(record + 24)},
                     {realAt(record + 4), realAt(record + 8), realAt(record + 12)}};
    const RwUInt32 numTriangles = u32At(record + 28);
    const RwUInt32 numNodes = u32At(record + 32);
    // The tree stores both counts in 16 bits. A larger one would be cut by the casts below and no
    // longer match the arrays.
    if (numTriangles > 0xffff || numNodes > 0xffff)
    {
        refuse();
        return nullptr;
    }
    // For example, 3 nodes and 10 mapped triangles need 48 + 20 = 68 bytes, so the struct must be
    // at least 36 + 68 = 104 long.
    const RwUInt64 arrays =
        16ull * numNodes + ((flags & rwCOLLTREEMAP) != 0 ? 2ull * numTriangles : 0);
    if (structLength - recordSize < arrays)
    {
        refuse();
        return nullptr;
    }
    if (!holds(stream, arrays)) return nullptr;

    // The flags are passed on as read, so the map is allocated exactly when the size above counted
    // it.
    RwCollisionTree* tree = RwCollisionTreeCreate(static_cast<RwUInt16>(numTriangles),
                                                  static_cast<RwUInt16>(numNodes), &box, flags);
    if (tree == nullptr) return nullptr;
    if (numNodes > 0)
    {
        if (!readExactly(stream, tree->nodes, 16 * numNodes))
        {
            RwCollisionTreeDestroy(tree);
            return nullptr;
        }
        decodeNodes(tree->nodes, numNodes);
    }
    if (tree->map != nullptr && numTriangles > 0)
    {
        if (!readExactly(stream, tree->map, 2 * numTriangles))
        {
            RwCollisionTreeDestroy(tree);
            return nullptr;
        }
        // Each entry is decoded from the same two bytes it is stored in, so the loop never
        // overwrites an entry it has yet to read.
        const auto* bytes = reinterpret_cast<const RwUInt8*>(tree->map);
        for (RwUInt32 i = 0; i < numTriangles; ++i)
            tree->map[i] = u16At(bytes + 2 * i);
    }
    return tree;
}

// The old form's leaves, one word each in the order of a depth-first walk,
// left before right. false on a short read or a refused count; *tooBig when a
// leaf holds more than an old tree may.
bool readOldLeaves(RwStream* stream, RwCollisionTree* tree, RwUInt32& words, bool& tooBig)
{
    RwCollisionTreeHalf* stack[2 * rwCOLLTREESTACKDEPTH + 2];
    int top = 0;
    // The right half is pushed first so that the left one is popped first. The leaf words come in
    // that order, and swapping the pushes would give leaves each other's ranges.
    stack[top++] = &tree->nodes[0].right;
    stack[top++] = &tree->nodes[0].left;
    words = 0;
    while (top > 0)
    {
        RwCollisionTreeHalf* half = stack[--top];
        if (half->count == rwCOLLTREECHILDNODE)
        {
            // The shape was checked: depth and indices are in bounds.
            RwCollisionTreeNode& node = tree->nodes[half->index];
            stack[top++] = &node.right;
            stack[top++] = &node.left;
            continue;
        }
        RwUInt32 word;
        if (!readU32(stream, word)) return false;
        ++words;
        // The high half is the count and the low half the first entry: 0x0005000A is 5 triangles
        // from entry 10.
        const RwUInt32 count = word >> 16;
        if (count > oldLeafLimit)
        {
            tooBig = true;
            return false;
        }
        const RwUInt32 first = word & 0xffff;
        // Both parts are small here, at most 0xffff + 239, so the sum cannot wrap.
        if (first + count > tree->numTriangles)
        {
            refuse();
            return false;
        }
        // Replaces the zeros readOldTree left in the leaf. Only now does the half describe a real
        // run.
        half->count = static_cast<RwUInt8>(count);
        half->index = static_cast<RwUInt16>(first);
    }
    return true;
}

// The old form after its leaf count; the box comes from the owner. *tooBig as
// above, with no tree.
RwCollisionTree* readOldTree(RwStream* stream, RwUInt32 leaves, const RwBBox& box, bool& tooBig)
{
    RwUInt32 numTriangles;
    if (!readU32(stream, numTriangles)) return nullptr;
    // Zero is tested first because leaves - 1 would wrap. A binary tree with n leaves has n - 1
    // inner nodes, so up to 65536 leaves fit the 16-bit node count.
    if (leaves == 0 || leaves - 1 > 0xffff || numTriangles > 0xffff)
    {
        refuse();
        return nullptr;
    }
    const RwUInt32 numNodes = leaves - 1;
    // In this form map entries take 4 bytes each. For 3 leaves and 10 triangles that is 32 bytes
    // of nodes, 12 of leaf words and 40 of map, 84 in all.
    if (!holds(stream, 16ull * numNodes + 4ull * leaves + 4ull * numTriangles)) return nullptr;
    RwCollisionTree* tree = RwCollisionTreeCreate(
        static_cast<RwUInt16>(numTriangles), static_cast<RwUInt16>(numNodes), &box, rwCOLLTREEMAP);
    if (tree == nullptr) return nullptr;
    // Every failure from here on must go through this, since the tree is already allocated and no
    // one else holds it.
    auto fail = [tree]() -> RwCollisionTree*
    {
        RwCollisionTreeDestroy(tree);
        return nullptr;
    };

    if (numNodes == 0)
    {
        // The one leaf covers every entry; its word is not needed.
        if (RwStreamSkip(stream, 4) == nullptr) return fail();
    }
    else
    {
        for (RwUInt32 i = 0; i < numNodes; ++i)
        {
            RwUInt8 b[16];
            if (!readExactly(stream, b, 16)) return fail();
            // From the low byte up, this word holds the kind of the right child, the kind of the
            // left child and the axis. With 0x00040201 the axis type is 4 (y), the left child is a
            // node and the right one a leaf. The next word holds the left node number in its high
            // half and the right one in its low half.
            const RwUInt32 a = u32At(b);
            const RwUInt32 children = u32At(b + 4);
            const RwUInt32 axis = (a >> 16) & 0xff;
            // The value goes straight into the type field, from which axisOf takes the axis, so
            // only the three types of a real axis are let through.
            if (axis != 0 && axis != 4 && axis != 8)
            {
                refuse();
                return fail();
            }
            // A leaf's place in the map comes with the leaf words below.
            const bool leftNode = ((a >> 8) & 0xff) == 2;
            const bool rightNode = (a & 0xff) == 2;
            RwCollisionTreeNode& node = tree->nodes[i];
            // A leaf gets count 0 and index 0 for now, which always passes the range test in
            // nodesAreSound. That lets the shape be checked before the leaf words are read.
            node.left = {
                static_cast<RwUInt8>(axis | 1), leftNode ? rwCOLLTREECHILDNODE : RwUInt8{0},
                leftNode ? static_cast<RwUInt16>(children >> 16) : RwUInt16{0}, realAt(b + 8)};
            node.right = {static_cast<RwUInt8>(axis), rightNode ? rwCOLLTREECHILDNODE : RwUInt8{0},
                          rightNode ? static_cast<RwUInt16>(children & 0xffff) : RwUInt16{0},
                          realAt(b + 12)};
        }
        // The shape first, so that the leaf walk stays in bounds.
        if (!nodesAreSound(tree))
        {
            refuse();
            return fail();
        }
        // Counts the leaf words actually used, so that the rest can be skipped and the map entries
        // are read from the right place.
        RwUInt32 words = 0;
        if (!readOldLeaves(stream, tree, words, tooBig)) return fail();
        // Leaves of nodes no walk reaches are never used.
        if (words < leaves && RwStreamSkip(stream, 4 * (leaves - words)) == nullptr) return fail();
    }
    for (RwUInt32 i = 0; i < numTriangles; ++i)
    {
        RwUInt32 entry;
        if (!readU32(stream, entry)) return fail();
        // Entries are narrowed to 16 bits below; a larger one would otherwise turn into some other
        // triangle's number.
        if (entry > 0xffff)
        {
            refuse();
            return fail();
        }
        tree->map[i] = static_cast<RwUInt16>(entry);
    }
    return tree;
}

// Reads the sub-chunk into the owner's slot: the tree, checked against the
// owner's triangles; ownerBox for the old form.
RwStream* readInto(RwStream* stream, RwCollisionTree** slot, RwInt32 ownerTriangles,
                   const RwBBox& ownerBox)
{
    RwUInt32 word;
    if (!readU32(stream, word)) return nullptr;
    bool tooBig = false;
    // The first word tells the two forms apart. A valid leaf count is at most 65536, far below
    // 0x36001 (221185), so a count cannot be mistaken for a version.
    RwCollisionTree* tree = word >= chunkedFormVersion
                                ? readChunkedTree(stream)
                                : readOldTree(stream, word, ownerBox, tooBig);
    if (tree == nullptr)
    {
        // The slot is not touched on this path, and returning the stream keeps an oversized leaf
        // from counting as a read failure.
        if (!tooBig) return nullptr;
        // Such a tree is dropped and the owner reads on without one.
        RwErrorRecord(static_cast<RwInt32>(rwID_COLLISPLUGIN), rwERRCOLLISLEAFTOOBIG);
        return stream;
    }
    // Comes before the slot is changed, so a refused tree leaves the owner with the one it had.
    // The node check runs first; both must pass because the queries use node, map and triangle
    // numbers as array indices.
    if (!nodesAreSound(tree) || !mapIsSound(tree, ownerTriangles))
    {
        refuse();
        RwCollisionTreeDestroy(tree);
        return nullptr;
    }
    // A second sub-chunk for the same owner replaces the first.
    if (*slot != nullptr) RwCollisionTreeDestroy(*slot);
    *slot = tree;
    return stream;
}

// Queries ------------------------------------------------------------------------------------

// The triangles a tree indexes, and how each hit is reported.
struct Mesh
{
    const RwTriangle* triangles;
    const RwV3d* vertices;
    const RwCollisionTree* tree;
};

RwUInt32 triangleAt(const RwCollisionTree* tree, RwUInt32 entry)
{
    // The pointer and the flag must both be there for the map to be used; otherwise the entry is
    // itself the triangle number.
    return tree->map != nullptr && (tree->flags & rwCOLLTREEMAP) != 0 ? tree->map[entry] : entry;
}

// Fills the record from the triangle's corners.
void fill(RwCollisionTriangle& record, RwInt32 index, const RwV3d* p0, const RwV3d* p1,
          const RwV3d* p2, const RwV3d& normal)
{
    // The record points at the caller's corners and does not copy them, so the vertices are valid
    // only as long as those corners are. morphTest passes a local array, whose corners are gone
    // once the callback has returned.
    record.normal = normal;
    record.point = *p0;
    record.index = index;
    record.vertices[0] = const_cast<RwV3d*>(p0);
    record.vertices[1] = const_cast<RwV3d*>(p1);
    record.vertices[2] = const_cast<RwV3d*>(p2);
}

// A line as start + delta * t with t from 0 to 1, plus per-axis values worked out once so that the
// walks need no division at each split.
struct Line
{
    RwV3d start;
    RwV3d end;
    RwV3d delta;
    RwV3d recip;
    RwV3d tol;
};

Line makeLine(const RwV3d& start, const RwV3d& end)
{
    Line line{start, end, sub(end, start), {}, {}};
    for (int k = 0; k < 3; ++k)
    {
        const RwReal d = at(line.delta, k);
        // An axis the line does not move along gets 0 instead of a division by zero. lineStep and
        // clipToBox handle that case without using the reciprocal.
        at(line.recip, k) = d != 0.0f ? 1.0f / d : 0.0f;
        // The tolerance grows with the coordinates, as float rounding does: ends at 100 and -200
        // give 0.0002 on that axis.
        at(line.tol, k) = 0.000001f * std::fmax(std::fabs(at(start, k)), std::fabs(at(end, k)));
    }
    return line;
}

// Which children of a split the part [t0, t1] of the line reaches, in the
// order it meets them, with the part of the line in each.
struct LineStep
{
    bool firstIsLeft;
    RwReal first0, first1;
    // The second range means something only when this is set; otherwise the line stays in the
    // first child.
    bool both;
    RwReal second0, second1;
};

// leftValue is the upper bound of the left child and rightValue the lower bound of the right one,
// so the two may overlap or leave a gap. With start 0, delta 10, leftValue 6 and rightValue 4, and
// tolerance aside, the left child gets t 0 to 0.6 and the right one 0.4 to 1.
LineStep lineStep(const Line& line, int a, RwReal leftValue, RwReal rightValue, RwReal t0,
                  RwReal t1)
{
    const RwReal s = at(line.start, a);
    const RwReal d = at(line.delta, a);
    const RwReal r = at(line.recip, a);
    const RwReal pa0 = s + d * t0;
    const RwReal pa1 = s + d * t1;
    // Both limits are moved outwards, so a triangle lying right on a split is not lost to
    // rounding; the cost is a few more visits.
    const RwReal leftLimit = leftValue + at(line.tol, a);
    const RwReal rightLimit = rightValue - at(line.tol, a);
    // Going down the axis, the line meets the right child first. A delta of 0 also lands here: the
    // two ends are then equal, neither crossing is computed, and if both children are reached each
    // gets the whole part.
    if (d <= 0.0f)
    {
        if (pa1 > leftLimit) return {false, t0, t1, false, 0, 0};
        if (pa0 < rightLimit) return {true, t0, t1, false, 0, 0};
        const RwReal rightEnd = pa1 < rightLimit ? t1 + (rightLimit - pa1) * r : t1;
        const RwReal leftStart = leftLimit < pa0 ? t0 + (leftLimit - pa0) * r : t0;
        return {false, t0, rightEnd, true, leftStart, t1};
    }
    if (pa1 < rightLimit) return {true, t0, t1, false, 0, 0};
    if (pa0 > leftLimit) return {false, t0, t1, false, 0, 0};
    const RwReal leftEnd = leftLimit < pa1 ? t1 + (leftLimit - pa1) * r : t1;
    const RwReal rightStart = pa0 < rightLimit ? t0 + (rightLimit - pa0) * r : t0;
    return {true, t0, leftEnd, true, rightStart, t1};
}

// Tests one triangle against the line; false when the report ends the query.
template <typename Report>
bool lineTriangle(const Line& line, const Mesh& mesh, RwUInt32 index, Report& report)
{
    const RwTriangle& t = mesh.triangles[index];
    const RwV3d* p0 = &mesh.vertices[t.vertIndex[0]];
    const RwV3d* p1 = &mesh.vertices[t.vertIndex[1]];
    const RwV3d* p2 = &mesh.vertices[t.vertIndex[2]];
    RwReal distance;
    // A miss returns true, which means carry on. Only the callback can end the walk.
    if (!RwCollisionLineTriangleTest(&line.start, &line.delta, p0, p1, p2, &distance)) return true;
    RwCollisionTriangle record;
    fill(record, static_cast<RwInt32>(index), p0, p1, p2, unitNormal(*p0, *p1, *p2));
    return report(record, distance);
}

// The line walk of a tree over [t0, t1]; false when the query ends.
template <typename Report>
bool lineWalkTree(const Line& line, const Mesh& mesh, RwReal t0, RwReal t1, Report& report)
{
    const RwCollisionTree* tree = mesh.tree;
    struct Pending
    {
        Child child;
        RwReal t0, t1;
    };
    Pending stack[rwCOLLTREESTACKDEPTH];
    int top = 0;
    // Near children are followed at once and far ones are stacked with their part of the line, so
    // leaves are visited in the order the line meets them. Within a leaf, triangles come in map
    // order, not by distance.
    stack[top++] = {rootOf(tree), t0, t1};
    while (top > 0)
    {
        Pending p = stack[--top];
        while (p.child.isNode)
        {
            const RwCollisionTreeNode& node = tree->nodes[p.child.index];
            const LineStep step =
                lineStep(line, axisOf(node), node.left.value, node.right.value, p.t0, p.t1);
            const RwCollisionTreeHalf& first = step.firstIsLeft ? node.left : node.right;
            const RwCollisionTreeHalf& second = step.firstIsLeft ? node.right : node.left;
            // Deeper than the stack: the far side is left out (sound trees are
            // never that deep).
            if (step.both && top < rwCOLLTREESTACKDEPTH)
                stack[top++] = {childOf(second), step.second0, step.second1};
            p = {childOf(first), step.first0, step.first1};
        }
        const RwUInt32 end = p.child.index + p.child.count;
        // Trees given to the setters are not checked there, so the run is also cut at the tree's
        // entry count.
        for (RwUInt32 e = p.child.index; e < end && e < tree->numTriangles; ++e)
            if (!lineTriangle(line, mesh, triangleAt(tree, e), report)) return false;
    }
    return true;
}

// The region of a sphere or box query: outer bounds everything it touches,
// whatever lies inside inner it touches for certain.
struct Region
{
    RwBBox outer;
    RwBBox inner;
    bool isSphere;
    RwSphere sphere;
};

Region sphereRegion(const RwSphere& sphere)
{
    const RwV3d& c = sphere.center;
    const RwReal r = sphere.radius;
    // A cube fits inside a sphere when its half edge is at most radius / sqrt(3), about 0.577.
    // With radius 10 the half edge is 5.7 and the corners lie about 9.87 from the centre, so the
    // whole cube is inside.
    const RwReal i = 0.57f * r;
    return {{{c.x + r, c.y + r, c.z + r}, {c.x - r, c.y - r, c.z - r}},
            {{c.x + i, c.y + i, c.z + i}, {c.x - i, c.y - i, c.z - i}},
            true,
            sphere};
}

// For a box the certain part is the box itself, so any subtree that lies inside it is reported
// without triangle tests.
Region boxRegion(const RwBBox& box)
{
    return {box, box, false, {}};
}

bool boxesOverlap(const RwBBox& a, const RwBBox& b)
{
    // Boxes that only touch count as overlapping, since just a strict gap on some axis separates
    // them.
    return !(a.inf.x > b.sup.x || a.inf.y > b.sup.y || a.inf.z > b.sup.z || b.inf.x > a.sup.x ||
             b.inf.y > a.sup.y || b.inf.z > a.sup.z);
}

// One triangle of a region query: untested when its part of the tree lies
// inside the inner bounds.
template <typename Report>
bool regionTriangle(const Region& region, const Mesh& mesh, RwUInt32 index, bool untested,
                    Report& report)
{
    const RwTriangle& t = mesh.triangles[index];
    const RwV3d* p0 = &mesh.vertices[t.vertIndex[0]];
    const RwV3d* p1 = &mesh.vertices[t.vertIndex[1]];
    const RwV3d* p2 = &mesh.vertices[t.vertIndex[2]];
    RwCollisionTriangle record;
    RwReal distance = 0.0f;
    // The sphere test supplies the normal and distance itself. Dividing by the radius makes the
    // reported distance a fraction of the sphere's size.
    if (region.isSphere && !untested)
    {
        RwV3d normal;
        if (!RwCollisionSphereTriangleTest(&region.sphere, p0, p1, p2, &normal, &distance))
            return true;
        fill(record, static_cast<RwInt32>(index), p0, p1, p2, normal);
        return report(record, distance / region.sphere.radius);
    }
    if (!untested && !RwCollisionBoxTriangleTest(&region.outer, p0, p1, p2)) return true;
    const RwV3d normal = unitNormal(*p0, *p1, *p2);
    // No test has run for this triangle, so the distance is that of the centre from the triangle's
    // plane, signed by the side the normal points to. Box hits keep distance 0.
    if (region.isSphere)
        distance = dot(normal, sub(region.sphere.center, *p0)) / region.sphere.radius;
    fill(record, static_cast<RwInt32>(index), p0, p1, p2, normal);
    return report(record, distance);
}

// The run of map entries a subtree's leaves use: from its leftmost leaf's
// first entry to its rightmost leaf's end.
void subtreeRun(const RwCollisionTree* tree, RwUInt32 node, RwUInt32& first, RwUInt32& end)
{
    // Works only if the leaves, taken from left to right, use consecutive map entries, because
    // everything between the two ends is taken as part of the subtree. A loop that runs out of
    // steps leaves its output as the caller set it.
    RwUInt32 n = node;
    // Sound trees go deeper at every step; the count bounds hand-made ones.
    for (RwUInt32 guard = 0; guard <= tree->numNodes; ++guard)
    {
        const RwCollisionTreeHalf& h = tree->nodes[n].left;
        if (h.count != rwCOLLTREECHILDNODE)
        {
            first = h.index;
            break;
        }
        n = h.index;
    }
    n = node;
    for (RwUInt32 guard = 0; guard <= tree->numNodes; ++guard)
    {
        const RwCollisionTreeHalf& h = tree->nodes[n].right;
        if (h.count != rwCOLLTREECHILDNODE)
        {
            end = static_cast<RwUInt32>(h.index) + h.count;
            break;
        }
        n = h.index;
    }
}

// The region walk of a tree; false when the query ends.
template <typename Report>
bool regionWalkTree(const Region& region, const Mesh& mesh, Report& report)
{
    const RwCollisionTree* tree = mesh.tree;
    const RwBBox& box = tree->boundingBox;
    if (region.isSphere)
    {
        // Sums the squared gap between the centre and the box on each axis. If the centre is past
        // one face by 2 and within the box on the other axes, the sum is 4, so a sphere of radius
        // 1.5 (2.25) is turned away.
        RwReal gap2 = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            const RwReal c = at(region.sphere.center, k);
            const RwReal gap = c < at(box.inf, k)   ? at(box.inf, k) - c
                               : c > at(box.sup, k) ? c - at(box.sup, k)
                                                    : 0.0f;
            gap2 += gap * gap;
        }
        if (gap2 > region.sphere.radius * region.sphere.radius) return true;
    }
    if (!boxesOverlap(region.outer, box)) return true;

    // Two bits per axis note where the tree's box sticks out of the inner bounds: the lower bit
    // for the low side, the upper for the high side. If only the top in y sticks out, the mask is
    // 2 << 2 = 8. A mask of 0 means that everything below touches the region.
    RwUInt32 rootMask = 0;
    for (int k = 0; k < 3; ++k)
    {
        if (at(box.inf, k) < at(region.inner.inf, k)) rootMask |= 1u << (2 * k);
        if (at(box.sup, k) > at(region.inner.sup, k)) rootMask |= 2u << (2 * k);
    }

    struct Pending
    {
        Child child;
        RwUInt32 mask;
    };
    Pending stack[rwCOLLTREESTACKDEPTH];
    int top = 0;
    stack[top++] = {rootOf(tree), rootMask};
    while (top > 0)
    {
        Pending p = stack[--top];
        // Stops early at mask 0: the subtree needs no more splitting, and its whole run is
        // reported below.
        while (p.child.isNode && p.mask != 0)
        {
            const RwCollisionTreeNode& node = tree->nodes[p.child.index];
            const int a = axisOf(node);
            // The outer bounds decide which children are visited. If just one is reached, it keeps
            // the parent's mask, which can cause extra tests but no wrong hit.
            if (node.right.value <= at(region.outer.sup, a))
            {
                if (at(region.outer.inf, a) < node.left.value)
                {
                    RwUInt32 leftMask = p.mask;
                    RwUInt32 rightMask = p.mask;
                    // The left child ends at left.value, so if the inner bounds reach that far its
                    // high side no longer sticks out. With an inner upper bound of 5.7 and
                    // left.value 3 the bit is cleared; with 7 it stays. The right child's low side
                    // works the same way.
                    if (node.left.value <= at(region.inner.sup, a)) leftMask &= ~(2u << (2 * a));
                    if (at(region.inner.inf, a) < node.right.value) rightMask &= ~(1u << (2 * a));
                    if (top < rwCOLLTREESTACKDEPTH) stack[top++] = {childOf(node.right), rightMask};
                    p = {childOf(node.left), leftMask};
                }
                else
                    p.child = childOf(node.right);
            }
            else
                p.child = childOf(node.left);
        }
        RwUInt32 first = p.child.index;
        RwUInt32 end = p.child.index + p.child.count;
        // The walk stopped at a node, whose index is a node number and not a map entry, so the run
        // has to be found from its outermost leaves.
        if (p.child.isNode) subtreeRun(tree, p.child.index, first, end);
        const bool untested = p.mask == 0;
        for (RwUInt32 e = first; e < end && e < tree->numTriangles; ++e)
            if (!regionTriangle(region, mesh, triangleAt(tree, e), untested, report)) return false;
    }
    return true;
}

// World queries ------------------------------------------------------------------------------

struct WorldReport
{
    RwIntersection* intersection;
    RwWorldSector* sector;
    RwIntersectionCallBackWorldTriangle callBack;
    void* data;

    bool operator()(RwCollisionTriangle& record, RwReal distance)
    {
        // The record lives on the stack of the triangle test, so a callback that wants to keep it
        // must copy it.
        return callBack(intersection, sector, &record, distance, data) != nullptr;
    }
};

// The sector's tree and arrays, when it can be queried.
bool sectorMesh(RwWorldSector* sector, Mesh& mesh)
{
    // A sector without a tree is skipped and gives no hits, unlike an atomic's geometry, whose
    // triangles are then tested one by one.
    const RwCollisionTree* tree = RwWorldSectorGetCollisionTree(sector);
    if (tree == nullptr || sector->triangles == nullptr || sector->vertices == nullptr)
        return false;
    mesh = {sector->triangles, sector->vertices, tree};
    return true;
}

// Uses the same near-first walk as lineWalkTree, one level up: sectors come in the order the line
// meets them, and each tree walk starts with just the part of the line that falls in its sector.
void worldLine(RwWorld* world, RwIntersection* intersection,
               RwIntersectionCallBackWorldTriangle callBack, void* data)
{
    const Line line = makeLine(intersection->t.line.start, intersection->t.line.end);
    struct Pending
    {
        RwSector* sector;
        RwReal t0, t1;
    };
    Pending stack[rwSECTORSTACKDEPTH];
    int top = 0;
    if (world->rootSector == nullptr) return;
    stack[top++] = {world->rootSector, 0.0f, 1.0f};
    while (top > 0)
    {
        Pending p = stack[--top];
        while (!rwSectorIsAtomic(p.sector))
        {
            RwPlaneSector* plane = rwSectorAsPlane(p.sector);
            // The plane's type is 0, 4 or 8, so dividing by 4 gives the axis number that at
            // expects.
            const LineStep step =
                lineStep(line, plane->type / 4, plane->leftValue, plane->rightValue, p.t0, p.t1);
            RwSector* first = step.firstIsLeft ? plane->leftSubTree : plane->rightSubTree;
            RwSector* second = step.firstIsLeft ? plane->rightSubTree : plane->leftSubTree;
            if (step.both && top < rwSECTORSTACKDEPTH)
                stack[top++] = {second, step.second0, step.second1};
            p = {first, step.first0, step.first1};
        }
        RwWorldSector* sector = rwSectorAsAtomic(p.sector);
        Mesh mesh;
        if (!sectorMesh(sector, mesh)) continue;
        WorldReport report{intersection, sector, callBack, data};
        // A false result came from the callback, so it ends the whole query and not just this
        // sector.
        if (!lineWalkTree(line, mesh, p.t0, p.t1, report)) return;
    }
}

// Picks sectors by the outer bounds alone. The inner bounds come into play in regionWalkTree,
// which starts a fresh mask from each tree's own box.
void worldRegion(RwWorld* world, const Region& region, RwIntersection* intersection,
                 RwIntersectionCallBackWorldTriangle callBack, void* data)
{
    RwSector* stack[rwSECTORSTACKDEPTH];
    int top = 0;
    if (world->rootSector == nullptr) return;
    stack[top++] = world->rootSector;
    while (top > 0)
    {
        RwSector* sector = stack[--top];
        while (!rwSectorIsAtomic(sector))
        {
            RwPlaneSector* plane = rwSectorAsPlane(sector);
            const int a = plane->type / 4;
            if (plane->rightValue <= at(region.outer.sup, a))
            {
                if (at(region.outer.inf, a) < plane->leftValue)
                {
                    if (top < rwSECTORSTACKDEPTH) stack[top++] = plane->rightSubTree;
                    sector = plane->leftSubTree;
                }
                else
                    sector = plane->rightSubTree;
            }
            else
                sector = plane->leftSubTree;
        }
        RwWorldSector* atomicSector = rwSectorAsAtomic(sector);
        Mesh mesh;
        if (!sectorMesh(atomicSector, mesh)) continue;
        WorldReport report{intersection, atomicSector, callBack, data};
        if (!regionWalkTree(region, mesh, report)) return;
    }
}

// Atomic queries -----------------------------------------------------------------------------

struct AtomicReport
{
    RwIntersection* intersection;
    RwIntersectionCallBackGeometryTriangle callBack;
    void* data;

    bool operator()(RwCollisionTriangle& record, RwReal distance)
    {
        return callBack(intersection, &record, distance, data) != nullptr;
    }
};

// [t0, t1] of the line cut to the box grown by the tolerance; false when
// nothing of the line is left.
bool clipToBox(const Line& line, const RwBBox& box, RwReal& t0, RwReal& t1)
{
    // Cuts the line against one pair of box faces after the other, narrowing [t0, t1] each time.
    // The caller must set the starting range, as both values are read as well as written.
    for (int k = 0; k < 3; ++k)
    {
        // The tolerance matters most for flat meshes, whose box has no thickness on one axis and
        // could be missed through rounding.
        const RwReal low = at(box.inf, k) - at(line.tol, k);
        const RwReal high = at(box.sup, k) + at(line.tol, k);
        const RwReal s = at(line.start, k);
        // A line that does not move on this axis is either between the two faces for its whole
        // length or misses the box.
        if (at(line.delta, k) == 0.0f)
        {
            if (s < low || s > high) return false;
            continue;
        }
        RwReal enter = (low - s) * at(line.recip, k);
        RwReal leave = (high - s) * at(line.recip, k);
        // A negative delta meets the high face first. For a box from 2 to 6, start 10 and delta
        // -10, the values come out as 0.8 and 0.4 and are swapped to 0.4 and 0.8.
        if (enter > leave) std::swap(enter, leave);
        if (enter > t0) t0 = enter;
        if (leave < t1) t1 = leave;
        if (t0 > t1) return false;
    }
    return true;
}

// Every triangle of an interpolated atomic against a line or a sphere, on
// copies of the corners.
void morphTest(RwAtomic* atomic, const Line* line, const RwSphere* sphere, AtomicReport& report)
{
    // Exactly one of line and sphere is given, and a null line selects the sphere. No tree is
    // used, because the corners move with the interpolator while a tree's split values stay fixed.
    RwGeometry* g = atomic->geometry;
    const RwInterpolator& in = atomic->interpolator;
    // Targets beyond the geometry's are taken as the first, as the atomic
    // pipeline takes them.
    const RwInt32 start = in.startMorphTarget >= 0 && in.startMorphTarget < g->numMorphTargets
                              ? in.startMorphTarget
                              : 0;
    const RwInt32 end =
        in.endMorphTarget >= 0 && in.endMorphTarget < g->numMorphTargets ? in.endMorphTarget : 0;
    const RwV3d* s = g->morphTargets[start].verts;
    const RwV3d* e = g->morphTargets[end].verts;
    if (s == nullptr || e == nullptr) return;
    // How far the blend has gone from the start target to the end target: 0 gives the first, 1 the
    // second.
    const RwReal t = in.position * in.recipTime;
    for (RwInt32 i = 0; i < g->numTriangles; ++i)
    {
        const RwTriangle& tri = g->triangles[i];
        RwV3d p[3];
        for (int k = 0; k < 3; ++k)
        {
            const RwV3d& a = s[tri.vertIndex[k]];
            const RwV3d& b = e[tri.vertIndex[k]];
            // With a single target the corner is taken as it is, free of any rounding from the
            // blend.
            p[k] = start == end
                       ? a
                       : RwV3d{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        }
        RwCollisionTriangle record;
        RwReal distance;
        if (line != nullptr)
        {
            if (!RwCollisionLineTriangleTest(&line->start, &line->delta, &p[0], &p[1], &p[2],
                                             &distance))
                continue;
            fill(record, i, &p[0], &p[1], &p[2], unitNormal(p[0], p[1], p[2]));
            if (!report(record, distance)) return;
        }
        else
        {
            RwV3d normal;
            if (!RwCollisionSphereTriangleTest(sphere, &p[0], &p[1], &p[2], &normal, &distance))
                continue;
            fill(record, i, &p[0], &p[1], &p[2], normal);
            if (!report(record, distance / sphere->radius)) return;
        }
    }
}

// Moves the line into the atomic's space instead of moving every vertex out of it. Hits are
// therefore reported there too: the record's normal, point and vertices are in the geometry's own
// coordinates.
void atomicLine(RwAtomic* atomic, const RwMatrix& inverse, AtomicReport& report)
{
    RwV3d ends[2] = {report.intersection->t.line.start, report.intersection->t.line.end};
    RwV3dTransformPoints(ends, ends, 2, &inverse);
    const Line line = makeLine(ends[0], ends[1]);
    RwGeometry* g = atomic->geometry;
    // A geometry with several morph targets goes to the blended test even if it has a tree.
    if (g->numMorphTargets > 1)
    {
        morphTest(atomic, &line, nullptr, report);
        return;
    }
    const Mesh mesh{g->triangles, g->morphTargets[0].verts, RwGeometryGetCollisionTree(g)};
    if (mesh.vertices == nullptr) return;
    if (mesh.tree == nullptr)
    {
        for (RwInt32 i = 0; i < g->numTriangles; ++i)
            if (!lineTriangle(line, mesh, static_cast<RwUInt32>(i), report)) return;
        return;
    }
    // Cutting the line to the tree's box rejects most far misses before the walk and gives the
    // walk a shorter part to start from.
    RwReal t0 = 0.0f;
    RwReal t1 = 1.0f;
    if (!clipToBox(line, mesh.tree->boundingBox, t0, t1)) return;
    lineWalkTree(line, mesh, t0, t1, report);
}

void atomicSphere(RwAtomic* atomic, const RwSphere& worldSphere, const RwMatrix& inverse,
                  AtomicReport& report)
{
    RwSphere sphere;
    RwV3dTransformPoint(&sphere.center, &worldSphere.center, &inverse);
    // The radius is scaled by the length of one axis of the inverse, which takes the atomic's
    // scale to be the same on all axes. For an atomic scaled by 2 that length is 0.5, so a radius
    // of 4 becomes 2.
    sphere.radius = worldSphere.radius * RwMathSqrt(dot(inverse.at, inverse.at));
    RwGeometry* g = atomic->geometry;
    if (g->numMorphTargets > 1)
    {
        morphTest(atomic, nullptr, &sphere, report);
        return;
    }
    const Mesh mesh{g->triangles, g->morphTargets[0].verts, RwGeometryGetCollisionTree(g)};
    if (mesh.vertices == nullptr) return;
    const Region region = sphereRegion(sphere);
    if (mesh.tree != nullptr)
    {
        regionWalkTree(region, mesh, report);
        return;
    }
    // Without a tree nothing is known to lie inside the inner bounds, so every triangle is tested.
    for (RwInt32 i = 0; i < g->numTriangles; ++i)
        if (!regionTriangle(region, mesh, static_cast<RwUInt32>(i), false, report)) return;
}

// Plugin callbacks ---------------------------------------------------------------------------

void* engineOpen(void* instance, RwInt32 offset, RwInt32)
{
    *reinterpret_cast<RwInt32*>(static_cast<RwUInt8*>(instance) + offset) = 0;
    ++engineOpens;
    return instance;
}

// The count stops at 0, so a close without a matching open cannot make it negative.
void* engineClose(void* instance, RwInt32, RwInt32)
{
    if (engineOpens > 0) --engineOpens;
    return instance;
}

void* atomicConstruct(void* object, RwInt32 offset, RwInt32)
{
    *reinterpret_cast<RwInt32*>(static_cast<RwUInt8*>(object) + offset) = 0;
    return object;
}

// The slot must start out null, because readInto, the setters and the destructor all free whatever
// pointer they find in it.
void* treeConstruct(void* object, RwInt32 offset, RwInt32)
{
    *slotOf(object, offset) = nullptr;
    return object;
}

// The owner frees its tree here, so a tree placed in a slot must not be freed by anyone else or
// shared between two owners.
void* treeDestruct(void* object, RwInt32 offset, RwInt32)
{
    RwCollisionTree** slot = slotOf(object, offset);
    if (*slot != nullptr) RwCollisionTreeDestroy(*slot);
    *slot = nullptr;
    return object;
}
} // namespace

// Registration -------------------------------------------------------------------------------

RwInt32 RwCollisionPluginRegister()
{
    // Registers on the engine, atomics, world sectors and geometries in turn and stops at the
    // first failure, leaving the steps already done in place.
    const RwInt32 engine = RwEngineAddPlugin(static_cast<RwInt32>(sizeof(RwInt32)),
                                             rwID_COLLISPLUGIN, engineOpen, engineClose);
    if (engine < 1) return 0;
    engineOffset = engine;
    if (RwAtomicAddPlugin(static_cast<RwInt32>(sizeof(RwInt32)), rwID_COLLISPLUGIN, atomicConstruct,
                          nullptr, nullptr) < 1)
        return 0;
    const RwInt32 sector =
        RwWorldSectorAddPlugin(static_cast<RwInt32>(sizeof(RwCollisionTree*)), rwID_COLLISPLUGIN,
                               treeConstruct, treeDestruct, nullptr);
    // The offset is stored only after the stream callbacks are registered too, so until both steps
    // have succeeded the sector getter returns null.
    if (sector < 0 ||
        RwWorldSectorAddPluginStream(rwID_COLLISPLUGIN, _rwCollisionSectorStreamRead,
                                     _rwCollisionStreamWrite, _rwCollisionStreamGetSize) < 0)
        return 0;
    sectorOffset = sector;
    const RwInt32 geometry =
        RwGeometryAddPlugin(static_cast<RwInt32>(sizeof(RwCollisionTree*)), rwID_COLLISPLUGIN,
                            treeConstruct, treeDestruct, nullptr);
    if (geometry < 0 ||
        RwGeometryAddPluginStream(rwID_COLLISPLUGIN, _rwCollisionGeometryStreamRead,
                                  _rwCollisionStreamWrite, _rwCollisionStreamGetSize) < 0)
        return 0;
    geometryOffset = geometry;
    return 1;
}

RwInt32 _rwCollisionEngineOpenCount()
{
    return engineOpens;
}

// Trees --------------------------------------------------------------------------------------

RwCollisionTree* RwCollisionTreeCreate(RwUInt16 numTriangles, RwUInt16 numNodes,
                                       const RwBBox* boundingBox, RwUInt32 flags)
{
    // Head, nodes and map share one block, in that order. The arrays come back unfilled, so the
    // caller must write every node and map entry before the tree is checked or queried. The box is
    // copied and must not be null.
    const bool hasMap = (flags & rwCOLLTREEMAP) != 0;
    const std::size_t size = headSize() + sizeof(RwCollisionTreeNode) * numNodes +
                             (hasMap ? sizeof(RwUInt16) * numTriangles : 0);
    auto* block = static_cast<RwUInt8*>(RwMalloc(size, treeHint));
    if (block == nullptr)
    {
        RwErrorRecord(static_cast<RwInt32>(rwID_COLLISPLUGIN), static_cast<RwInt32>(rwERRNOMEMORY));
        return nullptr;
    }
    auto* tree = reinterpret_cast<RwCollisionTree*>(block);
    tree->flags = flags;
    tree->boundingBox = *boundingBox;
    tree->numTriangles = numTriangles;
    tree->numNodes = numNodes;
    // An array the tree does not have gets a null pointer, which is what the soundness checks and
    // triangleAt test for.
    tree->nodes =
        numNodes > 0 ? reinterpret_cast<RwCollisionTreeNode*>(block + headSize()) : nullptr;
    tree->map = hasMap ? reinterpret_cast<RwUInt16*>(block + headSize() +
                                                     sizeof(RwCollisionTreeNode) * numNodes)
                       : nullptr;
    return tree;
}

// Nodes and map lie in the same block and go with it, so pointers into them must not be used
// afterwards.
void RwCollisionTreeDestroy(RwCollisionTree* tree)
{
    RwFree(tree);
}

// The setters do not run this check, so a tree built by hand should pass it before it is attached.
// ownerTriangles is the triangle count of the sector or geometry that will own the tree.
RwBool _rwCollisionTreeIsSound(const RwCollisionTree* tree, RwInt32 ownerTriangles)
{
    return nodesAreSound(tree) && mapIsSound(tree, ownerTriangles) ? 1 : 0;
}

RwCollisionTree* RwWorldSectorGetCollisionTree(const RwWorldSector* sector)
{
    return sectorOffset >= 0 ? treeOf(sector, sectorOffset) : nullptr;
}

// The sector takes over the tree and frees the one it had. Setting the same tree again is
// harmless, and null just removes the old one. A null return means the plugin is not registered;
// the tree then still belongs to the caller.
RwWorldSector* RwWorldSectorSetCollisionTree(RwWorldSector* sector, RwCollisionTree* tree)
{
    if (sectorOffset < 0) return nullptr;
    RwCollisionTree** slot = slotOf(sector, sectorOffset);
    if (*slot != nullptr && *slot != tree) RwCollisionTreeDestroy(*slot);
    *slot = tree;
    return sector;
}

RwCollisionTree* RwGeometryGetCollisionTree(const RwGeometry* geometry)
{
    return geometryOffset >= 0 ? treeOf(geometry, geometryOffset) : nullptr;
}

// Follows the same ownership rules as the sector setter.
RwGeometry* RwGeometrySetCollisionTree(RwGeometry* geometry, RwCollisionTree* tree)
{
    if (geometryOffset < 0) return nullptr;
    RwCollisionTree** slot = slotOf(geometry, geometryOffset);
    if (*slot != nullptr && *slot != tree) RwCollisionTreeDestroy(*slot);
    *slot = tree;
    return geometry;
}

// Streams ------------------------------------------------------------------------------------

RwStream* _rwCollisionSectorStreamRead(RwStream* stream, RwInt32, void* object, RwInt32 offset,
                                       RwInt32)
{
    auto* sector = static_cast<RwWorldSector*>(object);
    return readInto(stream, slotOf(object, offset), sector->numTriangles, sector->tightBoundingBox);
}

RwStream* _rwCollisionGeometryStreamRead(RwStream* stream, RwInt32, void* object, RwInt32 offset,
                                         RwInt32)
{
    auto* geometry = static_cast<RwGeometry*>(object);
    // The old form stores no box, so one is built around the first morph target's bounding sphere:
    // centre x 1 and radius 2 give x from -1 to 3. The morph targets must therefore be filled in
    // before this extension is read, or an old tree gets an empty box at the origin.
    RwBBox box{{0, 0, 0}, {0, 0, 0}};
    if (geometry->numMorphTargets > 0 && geometry->morphTargets != nullptr)
    {
        const RwBoundingSphere& s = geometry->morphTargets[0].boundingSphere;
        box = {{s.center.x + s.radius, s.center.y + s.radius, s.center.z + s.radius},
               {s.center.x - s.radius, s.center.y - s.radius, s.center.z - s.radius}};
    }
    return readInto(stream, slotOf(object, offset), geometry->numTriangles, box);
}

RwInt32 _rwCollisionStreamGetSize(const void* object, RwInt32 offset, RwInt32)
{
    const RwCollisionTree* tree = treeOf(object, offset);
    if (tree == nullptr) return 0;
    // The 48 bytes are the 12-byte struct header and the 36-byte record. With 3 nodes and 10
    // mapped triangles this comes to 48 + 48 + 20 = 116.
    RwInt32 payload = 48 + 16 * static_cast<RwInt32>(tree->numNodes);
    if ((tree->flags & rwCOLLTREEMAP) != 0) payload += 2 * static_cast<RwInt32>(tree->numTriangles);
    // Adds the version word (4) and the tree chunk's header (12), so the example above gives 132.
    // The total must match what _rwCollisionStreamWrite puts out, or a reader loses its place.
    return payload + 16;
}

RwStream* _rwCollisionStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset,
                                  RwInt32)
{
    const RwCollisionTree* tree = treeOf(object, offset);
    // Writes nothing, in step with the size of 0 reported for an owner without a tree.
    if (tree == nullptr) return stream;
    const bool hasMap = (tree->flags & rwCOLLTREEMAP) != 0 && tree->map != nullptr;
    const RwUInt32 payload = 48 + 16u * tree->numNodes + (hasMap ? 2u * tree->numTriangles : 0u);

    RwUInt8 word[4];
    // The engine version goes first because readInto uses this word to choose the form; from
    // 0x36001 up it expects the chunks written here.
    putU32(word, static_cast<RwUInt32>(RwEngineGetVersion()));
    // The tree chunk's payload includes the struct header, the struct's own does not: 116 and 104
    // for 3 nodes and 10 mapped triangles.
    if (RwStreamWrite(stream, word, 4) == nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_COLLTREE, payload) == nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, payload - 12) == nullptr)
        return nullptr;

    RwUInt8 record[recordSize];
    // The map flag is dropped when there is no map to write, since the reader would otherwise
    // expect 2 bytes per triangle after the nodes.
    putU32(record, hasMap ? tree->flags : tree->flags & ~RwUInt32{rwCOLLTREEMAP});
    putReal(record + 4, tree->boundingBox.inf.x);
    putReal(record + 8, tree->boundingBox.inf.y);
    putReal(record + 12, tree->boundingBox.inf.z);
    putReal(record + 16, tree->boundingBox.sup.x);
    putReal(record + 20, tree->boundingBox.sup.y);
    putReal(record + 24, tree->boundingBox.sup.z);
    putU32(record + 28, tree->numTriangles);
    putU32(record + 32, tree->numNodes);
    if (RwStreamWrite(stream, record, recordSize) == nullptr) return nullptr;

    // Written field by field in the byte layout decodeNodes expects; a change to one needs the
    // same change in the other.
    for (RwUInt32 i = 0; i < tree->numNodes; ++i)
    {
        const RwCollisionTreeNode& node = tree->nodes[i];
        RwUInt8 b[16];
        b[0] = node.left.type;
        b[1] = node.left.count;
        putU16(b + 2, node.left.index);
        putReal(b + 4, node.left.value);
        b[8] = node.right.type;
        b[9] = node.right.count;
        putU16(b + 10, node.right.index);
        putReal(b + 12, node.right.value);
        if (RwStreamWrite(stream, b, 16) == nullptr) return nullptr;
    }
    if (hasMap)
        for (RwUInt32 i = 0; i < tree->numTriangles; ++i)
        {
            RwUInt8 b[2];
            putU16(b, tree->map[i]);
            if (RwStreamWrite(stream, b, 2) == nullptr) return nullptr;
        }
    return stream;
}

// Queries ------------------------------------------------------------------------------------

RwWorld* RwWorldForAllTriangleHits(RwWorld* world, RwIntersection* intersection,
                                   RwIntersectionCallBackWorldTriangle callBack, void* data)
{
    // An unknown type makes no callbacks. The world is returned in every case, so the result does
    // not tell whether anything was hit or whether the callback stopped the query.
    switch (intersection->type)
    {
        case rwINTERSECTLINE:
            worldLine(world, intersection, callBack, data);
            break;
        case rwINTERSECTSPHERE:
            worldRegion(world, sphereRegion(intersection->t.sphere), intersection, callBack, data);
            break;
        case rwINTERSECTBOX:
            worldRegion(world, boxRegion(intersection->t.box), intersection, callBack, data);
            break;
        case rwINTERSECTATOMIC:
            // An atomic is tested as its world bounding sphere, not by its own triangles, so hits
            // may lie near it without touching its mesh.
            if (intersection->t.object != nullptr)
                worldRegion(world,
                            sphereRegion(*RwAtomicGetWorldBoundingSphere(intersection->t.object)),
                            intersection, callBack, data);
            break;
        default:
            break;
    }
    return world;
}

RwAtomic* RwAtomicForAllTriangleHits(RwAtomic* atomic, RwIntersection* intersection,
                                     RwIntersectionCallBackGeometryTriangle callBack, void* data)
{
    RwGeometry* g = atomic->geometry;
    const RwUInt32 type = intersection->type;
    // The query functions below read triangles and the first morph target without further checks,
    // so a geometry lacking either ends here with no hits.
    if (g == nullptr || g->numTriangles <= 0 || g->triangles == nullptr ||
        g->numMorphTargets <= 0 || g->morphTargets == nullptr)
        return atomic;
    // Box queries are not handled for atomics and return without a callback, unlike in the world
    // query.
    if (type != rwINTERSECTLINE && type != rwINTERSECTSPHERE &&
        (type != rwINTERSECTATOMIC || intersection->t.object == nullptr))
        return atomic;

    // Starts as the identity, so an atomic without a frame is queried as if its own space were the
    // world's.
    RwMatrix inverse{{1, 0, 0}, rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY,
                     {0, 1, 0}, 0,
                     {0, 0, 1}, 0,
                     {0, 0, 0}, 0};
    if (RwFrame* frame = RwAtomicGetFrame(atomic); frame != nullptr)
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(frame));

    // The callback gets no atomic, so a caller that queries several must pass the current one
    // through data.
    AtomicReport report{intersection, callBack, data};
    if (type == rwINTERSECTLINE)
        atomicLine(atomic, inverse, report);
    else if (type == rwINTERSECTSPHERE)
        atomicSphere(atomic, intersection->t.sphere, inverse, report);
    else
        atomicSphere(atomic, *RwAtomicGetWorldBoundingSphere(intersection->t.object), inverse,
                     report);
    return atomic;
}
