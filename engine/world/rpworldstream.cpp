/*
 * Reads a world from a stream into one memory block that holds the world's record, its sectors and
 * their arrays. The header's totals size the block; the material list is read next, then the
 * sector tree by recursion, left before right. One cursor passes through the whole tree with the
 * next unused byte, the counts still allowed and the depth, so sectors cannot take more than the
 * header declared. On failure a null travels up the tree while each level releases the constructed
 * sectors it holds, and the world read tears down the rest.
 */
#include "engine/world/rpworldstream.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpbulkdecode.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"

#include <cstring>

namespace
{
constexpr RwUInt32 worldHint = rwMEMHINTDUR_OBJECT | rwID_WORLD;
// The fields end exactly here: the last one read is the 12-byte lower corner of the box at offset
// 52.
constexpr RwUInt32 worldStructSize = 64;
constexpr RwUInt32 planeStructSize = 24;
// The fields used end at byte 36, after the two corners of the tight box; the remaining 8 bytes
// are read and ignored.
constexpr RwUInt32 sectorHeadSize = 44;
// Triangles were stored with their material index first before this version.
constexpr RwUInt32 firstVertexFirstVersion = 0x36002;
// Arrays are carved at this alignment; each atomic sector has at most this
// many arrays, and so needs at most this much padding.
constexpr RwUInt64 carveAlignment = 8;
// Vertices, normals, colours and triangles make the 4; each texture-coordinate set adds one more
// array.
constexpr RwUInt64 arraysPerSector = 4 + rwMAXTEXTURECOORDS;
// The fewest bytes a file spends on each thing its header counts: an atomic
// sector is its chunk, struct and extension headers and its head; a plane
// sector its chunk and struct headers and its struct.
constexpr RwUInt64 atomicSectorMinBytes = 12 + 12 + sectorHeadSize + 12;
constexpr RwUInt64 planeSectorMinBytes = 12 + 12 + planeStructSize;
// Keeping the block below 2 GB also means its size survives the cast to RwUInt32 when the world is
// recorded.
constexpr RwUInt64 largestBlock = 0x7fffffff;

// Only records the error; the caller still has to return its own failure value.
void refuse()
{
    RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
}

// Counts are read as signed numbers, so a field with its top bit set comes out negative and fails
// the callers' range checks.
RwInt32 readInt(const RwUInt8* b)
{
    return static_cast<RwInt32>(rwReadLE32(b));
}

RwV3d readV3d(const RwUInt8* b)
{
    return RwV3d{rwReadLEReal(b), rwReadLEReal(b + 4), rwReadLEReal(b + 8)};
}

// Reads a struct chunk's first `size` bytes and skips the rest; a shorter
// payload is refused.
bool readStruct(RwStream* stream, RwUInt8* record, RwUInt32 size, RwUInt32* version)
{
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, version)) return false;
    // The length is tested before reading, so a short struct is refused instead of letting the
    // read run into the next chunk.
    if (length < size)
    {
        refuse();
        return false;
    }
    if (RwStreamRead(stream, record, size) != size) return false;
    return length == size || RwStreamSkip(stream, length - size) != nullptr;
}

// Carves an array the reader fills entirely from the stream.
void* takeArray(RwWorldBlockCursor* cursor, RwUInt64 bytes)
{
    // The address itself is rounded up, not the offset into the block: with an alignment of 8, a
    // cursor at 0x1004 yields an array at 0x1008 and loses 4 bytes.
    const auto at = reinterpret_cast<std::uintptr_t>(cursor->next);
    const auto aligned =
        (at + carveAlignment - 1) & ~static_cast<std::uintptr_t>(carveAlignment - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(cursor->end);
    // The first test keeps end - aligned from wrapping below zero, and comparing sizes instead of
    // adding them avoids an overflow. A refusal leaves the cursor where it was.
    if (aligned > end || bytes > end - aligned)
    {
        refuse();
        return nullptr;
    }
    cursor->next = reinterpret_cast<RwUInt8*>(aligned + bytes);
    return reinterpret_cast<void*>(aligned);
}

// Carves a record, cleared: the block is not, as most of it is read into.
void* take(RwWorldBlockCursor* cursor, RwUInt64 bytes)
{
    // Readers rely on the zeros: array pointers that the format does not call for, and subtrees
    // not yet read, stay null.
    void* at = takeArray(cursor, bytes);
    if (at != nullptr) std::memset(at, 0, static_cast<std::size_t>(bytes));
    return at;
}

// An explicit count in bits 16 to 23 wins over the two flags: 0x00030000 gives 3 whichever flag is
// set. The result can be as high as 255, so the caller must check it against rwMAXTEXTURECOORDS
// before indexing texCoords.
RwInt32 texCoordSetsOf(RwUInt32 format)
{
    const RwInt32 counted = static_cast<RwInt32>((format >> 16) & 0xff);
    if (counted != 0) return counted;
    if (format & rwGEOMETRYTEXTURED2) return 2;
    if (format & rwGEOMETRYTEXTURED) return 1;
    return 0;
}

// Reads one sector chunk of either kind, fenced to its payload.
RwSector* readChild(RwStream* stream, bool atomic, RwWorldBlockCursor* cursor, RwWorld* world,
                    RwUInt32 format)
{
    // The kind comes from a flag in the parent or the world header, since it decides which chunk
    // to look for. Together with readPlaneSector this forms the recursion down the tree.
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, atomic ? rwID_ATOMICSECT : rwID_PLANESECT, &length, nullptr))
        return nullptr;
    return atomic ? RwWorldSectorStreamRead(stream, length, cursor, world, format)
                  : RwPlaneSectorStreamRead(stream, length, cursor, world, format);
}

// Reads the arrays of an atomic sector from its struct, whose remaining
// payload is `left` bytes.
bool readSectorArrays(RwStream* stream, RwWorldSector* sector, RwWorldBlockCursor* cursor,
                      const RwWorld* world, RwUInt32 format, RwUInt32 version, RwUInt32 left)
{
    // The counts are widened to 64 bits so that the products below cannot overflow.
    const RwUInt64 nv = sector->numVertices;
    const RwUInt64 nt = sector->numTriangles;
    const RwInt32 sets = world->numTexCoordSets;
    const bool normals = (format & rwGEOMETRYNORMALS) != 0;
    const bool prelit = (format & rwGEOMETRYPRELIT) != 0;
    // The whole need is checked before any array is carved. 100 vertices with normals, colours and
    // one texture set take 28 bytes each, and 50 triangles 8 each: 2800 + 400 = 3200 bytes must
    // remain.
    RwUInt64 needed = 8 * nt;
    if (nv != 0) needed += nv * (12 + (normals ? 4 : 0) + (prelit ? 4 : 0) + 8 * sets);
    if (needed > left)
    {
        refuse();
        return false;
    }
    // The arrays are read in the order in which the file stores them, so these blocks cannot be
    // swapped. With no vertices the pointers stay null.
    if (nv != 0)
    {
        sector->vertices = static_cast<RwV3d*>(takeArray(cursor, 12 * nv));
        if (sector->vertices == nullptr ||
            RwStreamReadReal(stream, &sector->vertices[0].x, static_cast<RwUInt32>(12 * nv)) ==
                nullptr)
            return false;
        // Normals and colours are single bytes, which have no byte order to convert, so they are
        // read raw, unlike the reals around them.
        if (normals)
        {
            sector->normals = static_cast<RwPackedNormal*>(takeArray(cursor, 4 * nv));
            if (sector->normals == nullptr ||
                RwStreamRead(stream, sector->normals, static_cast<RwUInt32>(4 * nv)) != 4 * nv)
                return false;
        }
        if (prelit)
        {
            sector->preLitColors = static_cast<RwColorRGBA*>(takeArray(cursor, 4 * nv));
            if (sector->preLitColors == nullptr ||
                RwStreamRead(stream, sector->preLitColors, static_cast<RwUInt32>(4 * nv)) != 4 * nv)
                return false;
        }
        for (RwInt32 s = 0; s < sets; ++s)
        {
            sector->texCoords[s] = static_cast<RwTexCoords*>(takeArray(cursor, 8 * nv));
            if (sector->texCoords[s] == nullptr ||
                RwStreamReadReal(stream, &sector->texCoords[s][0].u,
                                 static_cast<RwUInt32>(8 * nv)) == nullptr)
                return false;
        }
    }
    if (nt != 0)
    {
        sector->triangles = static_cast<RwTriangle*>(takeArray(cursor, 8 * nt));
        if (sector->triangles == nullptr) return false;
        const RwInt32 numMaterials = world->matList.numMaterials;
        // Meshes index the world's list and pipelines read vertices by index:
        // every triangle must name what the file holds.
        if (version >= firstVertexFirstVersion)
        {
            // When the stream can lend its bytes, they are decoded straight into the sector's
            // array and the maxima come out of the same pass; otherwise the triangles are read
            // first and scanned afterwards.
            const RwUInt8* bytes = _rwStreamBorrow(stream, static_cast<RwUInt32>(8 * nt));
            RwTriangleMaxima m{0, 0};
            if (bytes != nullptr)
                m = _rwDecodeSectorTriangles(bytes, sector->triangles, static_cast<RwUInt32>(nt));
            else if (RwStreamReadInt16(stream, reinterpret_cast<RwInt16*>(sector->triangles),
                                       static_cast<RwUInt32>(8 * nt)) == nullptr)
                return false;
            else
                m = _rwTriangleMaxima(sector->triangles, static_cast<RwUInt32>(nt));
            // If the largest indices fit, all of them do. The material index is relative to the
            // sector's window: with base 3 and 8 materials, index 4 names the last one and index 5
            // is refused. A sector with triangles but no vertices is refused too, as no index is
            // below 0.
            if (m.vertex >= nv ||
                sector->matListWindowBase + static_cast<RwInt32>(m.material) >= numMaterials)
            {
                refuse();
                return false;
            }
            return true;
        }
        if (RwStreamReadInt16(stream, reinterpret_cast<RwInt16*>(sector->triangles),
                              static_cast<RwUInt32>(8 * nt)) == nullptr)
            return false;
        for (RwUInt64 t = 0; t < nt; ++t)
        {
            RwTriangle& tri = sector->triangles[t];
            if (version < firstVertexFirstVersion)
            {
                // The four values were read in file order, material first, into a struct that
                // keeps it last, so they are rotated by one: 7, 10, 11, 12 becomes vertices 10,
                // 11, 12 with material 7. The material is saved first because its slot is
                // overwritten at once.
                const RwUInt16 mat = tri.vertIndex[0];
                tri.vertIndex[0] = tri.vertIndex[1];
                tri.vertIndex[1] = tri.vertIndex[2];
                tri.vertIndex[2] = tri.matIndex;
                tri.matIndex = mat;
            }
            // Checked after the rotation, when each field holds what its name says.
            if (tri.vertIndex[0] >= nv || tri.vertIndex[1] >= nv || tri.vertIndex[2] >= nv ||
                sector->matListWindowBase + static_cast<RwInt32>(tri.matIndex) >= numMaterials)
            {
                refuse();
                return false;
            }
        }
    }
    return true;
}

RwSector* readAtomicSector(RwStream* stream, RwWorldBlockCursor* cursor, RwWorld* world,
                           RwUInt32 format)
{
    RwUInt32 length = 0;
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) return nullptr;
    // Taken right after the chunk header, so that the end of the struct can be found later however
    // much of it was read.
    const RwUInt64 structStart = _rwStreamTell(stream);
    RwUInt8 head[sectorHeadSize];
    if (length < sectorHeadSize)
    {
        refuse();
        return nullptr;
    }
    if (RwStreamRead(stream, head, sectorHeadSize) != sectorHeadSize) return nullptr;
    const RwInt32 windowBase = readInt(head);
    const RwInt32 numTriangles = readInt(head + 4);
    const RwInt32 numVertices = readInt(head + 8);
    // A native sector has no arrays in its struct and the block holds no room for them, so its
    // counts are not charged against the world's totals.
    const bool native = (format & rwGEOMETRYNATIVE) != 0;
    // The sector keeps its counts in 16 bits, and what it holds must fit what
    // the world's header declared, which sized the block.
    if (windowBase < 0 || windowBase > 0xffff || numTriangles < 0 || numTriangles > 0xffff ||
        numVertices < 0 || numVertices > 0xffff || cursor->atomicSectorsLeft <= 0 ||
        (!native && (numVertices > cursor->verticesLeft || numTriangles > cursor->trianglesLeft)))
    {
        refuse();
        return nullptr;
    }
    // Counting down here bounds the number of records carved to the number for which the block was
    // sized.
    --cursor->atomicSectorsLeft;
    if (!native)
    {
        cursor->verticesLeft -= numVertices;
        cursor->trianglesLeft -= numTriangles;
    }
    // The size comes from the registry because plugin data lies in the same record as the sector.
    auto* sector = static_cast<RwWorldSector*>(
        take(cursor, static_cast<RwUInt64>(_rwWorldSectorGetRegistry()->sizeOfStruct)));
    if (sector == nullptr) return nullptr;
    sector->type = rwSECTORATOMIC;
    sector->tightBoundingBox.inf = readV3d(head + 12);
    sector->tightBoundingBox.sup = readV3d(head + 24);
    sector->matListWindowBase = static_cast<RwUInt16>(windowBase);
    sector->numTriangles = static_cast<RwUInt16>(numTriangles);
    sector->numVertices = static_cast<RwUInt16>(numVertices);
    rwLinkListInitialize(&sector->atomicTies);
    rwLinkListInitialize(&sector->lightTies);

    if (!native)
    {
        // Reads of the arrays cannot pass the end of the struct. The earlier limit is put back
        // before the result is looked at, so a failure does not leave the stream fenced.
        const RwUInt64 saved = _rwStreamLimitPush(stream, length - sectorHeadSize);
        const bool read = readSectorArrays(stream, sector, cursor, world, format, version,
                                           length - sectorHeadSize);
        _rwStreamLimitPop(stream, saved);
        // No release is needed up to here: the sector has no plugin data yet, and its memory goes
        // with the world's block.
        if (!read) return nullptr;
    }
    if (!_rwStreamFinishChunk(stream, structStart, length)) return nullptr;

    RwPluginRegistry* registry = _rwWorldSectorGetRegistry();
    // From this point the sector is constructed, and any later failure has to release it.
    if (RwPluginRegistryInitObject(registry, sector) == nullptr) return nullptr;
    RwWorldPendingRights* rights = _rwWorldSectorGetPendingRights();
    *rights = RwWorldPendingRights{0, 0};
    if (RwPluginRegistryReadDataChunks(registry, stream, sector) == nullptr)
    {
        *rights = RwWorldPendingRights{0, 0};
        // Lets go of what the constructors and the extension chunks attached; the record itself
        // stays in the block.
        _rwWorldSectorRelease(sector);
        return nullptr;
    }
    // Copied and cleared before use, so that these rights cannot be taken for those of the next
    // sector. They are handed on only now, when all plugin data of the sector has been read.
    const RwWorldPendingRights pending = *rights;
    *rights = RwWorldPendingRights{0, 0};
    if (pending.pluginID != 0)
        RwPluginRegistryInvokeRights(registry, pending.pluginID, sector, pending.data);
    return sector;
}

RwSector* readPlaneSector(RwStream* stream, RwWorldBlockCursor* cursor, RwWorld* world,
                          RwUInt32 format)
{
    RwUInt8 record[planeStructSize];
    // Layout of the record: axis at 0, split value at 4, the two child kinds at 8 and 12, the two
    // bounds at 16 and 20.
    if (!readStruct(stream, record, planeStructSize, nullptr)) return nullptr;
    const RwInt32 type = readInt(record);
    // The type is an offset into a vector; only the three axes are offsets
    // that stay inside it. The walks of the tree keep a bounded stack.
    if ((type != rwSECTORPLANEX && type != rwSECTORPLANEY && type != rwSECTORPLANEZ) ||
        cursor->planeSectorsLeft <= 0 || cursor->depth >= rwSECTORSTACKDEPTH)
    {
        refuse();
        return nullptr;
    }
    --cursor->planeSectorsLeft;
    auto* plane = static_cast<RwPlaneSector*>(take(cursor, sizeof(RwPlaneSector)));
    if (plane == nullptr) return nullptr;
    plane->type = type;
    plane->value = rwReadLEReal(record + 4);
    // With the flag the sides may overlap: a left bound of 12 and a right bound of 8 share the
    // span from 8 to 12. Without it the stored bounds are ignored and both sides end at the split
    // value.
    if (format & rwWORLDSECTORSOVERLAP)
    {
        plane->leftValue = rwReadLEReal(record + 16);
        plane->rightValue = rwReadLEReal(record + 20);
    }
    else
    {
        plane->leftValue = plane->value;
        plane->rightValue = plane->value;
    }
    const bool leftIsAtomic = readInt(record + 8) != 0;
    const bool rightIsAtomic = readInt(record + 12) != 0;

    // The depth is raised for both children and lowered again on success and failure alike, so
    // siblings start from the same depth. The root is at 0, which allows 64 plane sectors nested
    // in one another.
    ++cursor->depth;
    plane->leftSubTree = readChild(stream, leftIsAtomic, cursor, world, format);
    if (plane->leftSubTree != nullptr)
    {
        plane->rightSubTree = readChild(stream, rightIsAtomic, cursor, world, format);
        // The left subtree is complete and constructed by now, and since this plane is not
        // returned, nobody above could reach it to release it.
        if (plane->rightSubTree == nullptr) _rwSectorTreeRelease(plane->leftSubTree);
    }
    --cursor->depth;
    // When the left side fails the right one is not read, and its pointer is still null from the
    // cleared record.
    return plane->leftSubTree != nullptr && plane->rightSubTree != nullptr ? plane : nullptr;
}

// Reads a sector chunk's payload of `length` bytes with `body`, which cannot
// read past it; what it leaves is skipped.
template <typename Body> RwSector* readFenced(RwStream* stream, RwUInt32 length, Body&& body)
{
    const RwUInt64 start = _rwStreamTell(stream);
    const RwUInt64 saved = _rwStreamLimitPush(stream, length);
    RwSector* sector = body();
    // Lifted on failure too, so that the enclosing chunk's limit is in force again before the
    // remainder is skipped.
    _rwStreamLimitPop(stream, saved);
    if (sector != nullptr && !_rwStreamFinishChunk(stream, start, length))
    {
        // The tree release takes either kind of sector, so a plane gives up everything below it.
        _rwSectorTreeRelease(sector);
        return nullptr;
    }
    return sector;
}
} // namespace

// Expects the sector's chunk header to have been read already, with `length` taken from it. The
// cursor must point into the block of `world`, whose material list must be complete, as triangles
// are checked against it.
RwSector* RwWorldSectorStreamRead(RwStream* stream, RwUInt32 length, RwWorldBlockCursor* cursor,
                                  RwWorld* world, RwUInt32 format)
{
    return readFenced(stream, length,
                      [&] { return readAtomicSector(stream, cursor, world, format); });
}

// Has the same preconditions as the atomic reader; the children are read inside this chunk's
// limit, so their own limits nest within it.
RwSector* RwPlaneSectorStreamRead(RwStream* stream, RwUInt32 length, RwWorldBlockCursor* cursor,
                                  RwWorld* world, RwUInt32 format)
{
    return readFenced(stream, length,
                      [&] { return readPlaneSector(stream, cursor, world, format); });
}

// Starts at the world's struct chunk. Returns the finished world, or null after undoing whatever
// was built.
RwWorld* RwWorldStreamRead(RwStream* stream)
{
    RwUInt8 record[worldStructSize];
    if (!readStruct(stream, record, worldStructSize, nullptr)) return nullptr;
    const bool rootIsAtomic = readInt(record) != 0;
    const RwInt32 numTriangles = readInt(record + 16);
    const RwInt32 numVertices = readInt(record + 20);
    const RwInt32 numPlaneSectors = readInt(record + 24);
    const RwInt32 numAtomicSectors = readInt(record + 28);
    const RwInt32 reserved = readInt(record + 32);
    const RwUInt32 format = rwReadLE32(record + 36);
    if (reserved > 0)
    {
        RwErrorRecord(rwERRBADVERSION);
        return nullptr;
    }
    const RwInt32 sets = texCoordSetsOf(format);
    const bool native = (format & rwGEOMETRYNATIVE) != 0;
    // A tree needs at least one leaf, hence the minimum of one atomic sector. The check on the
    // sets keeps later writes inside each sector's texCoords array.
    if (numTriangles < 0 || numVertices < 0 || numPlaneSectors < 0 || numAtomicSectors < 1 ||
        sets > rwMAXTEXTURECOORDS)
    {
        refuse();
        return nullptr;
    }

    // The block is sized from the header's totals; a header that declares
    // more than the stream could hold is refused before anything is taken.
    const RwUInt64 na = static_cast<RwUInt64>(numAtomicSectors);
    const RwUInt64 np = static_cast<RwUInt64>(numPlaneSectors);
    // Native geometry is not stored in the block, so its vertices and triangles count as zero in
    // both sums below.
    const RwUInt64 nv = native ? 0 : static_cast<RwUInt64>(numVertices);
    const RwUInt64 nt = native ? 0 : static_cast<RwUInt64>(numTriangles);
    RwUInt64 left = 0;
    // The sum is a lower bound that counts only positions per vertex: one atomic sector, 100
    // vertices and 50 triangles need at least 80 + 1200 + 400 = 1680 bytes. A stream that cannot
    // tell what it has left skips this test, and the limit on the block size still applies.
    if (_rwStreamBytesLeft(stream, &left) &&
        atomicSectorMinBytes * na + planeSectorMinBytes * np + 12 * nv + 8 * nt > left)
    {
        refuse();
        return nullptr;
    }
    const RwUInt64 worldSize = static_cast<RwUInt64>(_rwWorldGetRegistry()->sizeOfStruct);
    const RwUInt64 sectorSize = static_cast<RwUInt64>(_rwWorldSectorGetRegistry()->sizeOfStruct);
    const RwUInt64 vertexSize = 12 + ((format & rwGEOMETRYNORMALS) ? 4 : 0) +
                                ((format & rwGEOMETRYPRELIT) ? 4 : 0) + 8 * sets;
    // Each atomic sector brings the worst-case padding for its arrays, so rounding addresses up
    // does not use space meant for data.
    const RwUInt64 blockSize = worldSize + (sectorSize + carveAlignment * arraysPerSector) * na +
                               sizeof(RwPlaneSector) * np + vertexSize * nv + 8 * nt;
    if (blockSize > largestBlock)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    auto* block = static_cast<RwUInt8*>(RwMalloc(static_cast<std::size_t>(blockSize), worldHint));
    if (block == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Only the world's record is cleared here; sector records are cleared as they are carved, and
    // the arrays are filled from the stream.
    std::memset(block, 0, static_cast<std::size_t>(worldSize));

    auto* world = reinterpret_cast<RwWorld*>(block);
    world->object.type = rwOBJTYPEWORLD;
    // Tells the teardown that the sectors lie in the world's own block and must not be freed one
    // by one.
    world->object.privateFlags = rwWORLDSINGLEMALLOC;
    rwLinkListInitialize(&world->clumpList);
    rwLinkListInitialize(&world->localLights);
    rwLinkListInitialize(&world->globalLights);
    // The cursor of an empty list rests on its terminator, so the list has to be initialized
    // first.
    world->clumpCursor = rwLinkListGetTerminator(&world->clumpList);
    RwMaterialListInitialize(&world->matList);
    // The world must be found from its sectors while they are read (their
    // mesh streams index its material list).
    if (!_rwWorldRecordAdd(world, static_cast<RwUInt32>(blockSize)))
    {
        // Without a record the world is not yet a live one, so the bare block is freed; every
        // later failure goes through _rwWorldDestroy.
        RwFree(block);
        return nullptr;
    }
    world->renderOrder = rwRENDERORDERBACK2FRONT;
    world->flags = format;
    const RwV3d inverseOrigin = readV3d(record + 4);
    // The file stores the origin negated.
    world->origin = RwV3d{-inverseOrigin.x, -inverseOrigin.y, -inverseOrigin.z};
    world->numTexCoordSets = sets;
    world->renderCallback = RwWorldDefaultSectorRender;

    // `constructed` says whether the constructors of the world's own plugins ran, and so whether
    // their data has to be destroyed.
    auto fail = [world](RwBool constructed) -> RwWorld*
    {
        _rwWorldDestroy(world, constructed);
        return nullptr;
    };

    RwUInt32 listLength = 0;
    if (!RwStreamFindChunk(stream, rwID_MATLIST, &listLength, nullptr)) return fail(0);
    const RwUInt64 listStart = _rwStreamTell(stream);
    // Fences the list to its own chunk. It has to be read before the sectors, whose material
    // indices are checked against its length.
    const RwUInt64 listSaved = _rwStreamLimitPush(stream, listLength);
    RwMaterialList* list = RwMaterialListStreamRead(stream, &world->matList);
    _rwStreamLimitPop(stream, listSaved);
    if (list == nullptr || !_rwStreamFinishChunk(stream, listStart, listLength)) return fail(0);

    // Carving starts right behind the world's record, and the header's counts become the
    // allowances that the sectors draw down.
    RwWorldBlockCursor cursor = {block + worldSize,
                                 block + blockSize,
                                 numAtomicSectors,
                                 numPlaneSectors,
                                 numVertices,
                                 numTriangles,
                                 0};
    world->rootSector = readChild(stream, rootIsAtomic, &cursor, world, format);
    // The failed tree has already released its constructed sectors, and the null root leaves the
    // teardown none to visit.
    if (world->rootSector == nullptr) return fail(0);

    world->numClumpsInWorld = 0;
    // The upper corner comes first here, whereas a sector's head stores the lower one first.
    world->boundingBox.sup = readV3d(record + 40);
    world->boundingBox.inf = readV3d(record + 52);
    // Needs both the world box and the finished tree, as each region is cut from the box by the
    // planes above it.
    _rwWorldSetSectorBoundingBoxes(world);

    RwPluginRegistry* registry = _rwWorldGetRegistry();
    if (RwPluginRegistryInitObject(registry, world) == nullptr) return fail(0);
    RwWorldPendingRights* rights = _rwWorldGetPendingRights();
    *rights = RwWorldPendingRights{0, 0};
    if (RwPluginRegistryReadDataChunks(registry, stream, world) == nullptr)
    {
        *rights = RwWorldPendingRights{0, 0};
        // The constructors have run by now, so the world's plugin data must be torn down as well.
        return fail(1);
    }
    const RwWorldPendingRights pending = *rights;
    *rights = RwWorldPendingRights{0, 0};
    if (pending.pluginID != 0)
        RwPluginRegistryInvokeRights(registry, pending.pluginID, world, pending.data);

    // Comes last because a sector's extension may already have supplied its meshes; only sectors
    // without any get them built from their triangles.
    if (_rwWorldBuildSectorMeshes(world) == nullptr) return fail(1);
    return world;
}
