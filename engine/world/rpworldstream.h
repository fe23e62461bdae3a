// The world file: chunk 0x0b with its material list and its sector tree of
// plane-sector (0x0a) and atomic-sector (0x09) chunks, read into a world whose
// sectors and arrays lie in one allocation.
#pragma once

#include "engine/core/rwtypes.h"
#include "engine/world/rpworld.h"

// Reads a world; the stream stands after the header of chunk 0x0b. 0 on
// failure, with nothing left allocated.
RwWorld* RwWorldStreamRead(RwStream* stream);

// Where the sector readers take their records and arrays from: the rest of
// the world's block, and what the world's header allows of each kind.
struct RwWorldBlockCursor
{
    RwUInt8* next;
    RwUInt8* end;
    RwInt64 atomicSectorsLeft;
    RwInt64 planeSectorsLeft;
    RwInt64 verticesLeft;
    RwInt64 trianglesLeft;
    RwInt32 depth; // plane sectors above the one being read
};

// The sector readers: each starts after its chunk's header, whose payload
// length it is given, takes its record from the cursor and advances it. On
// failure they release what they made of their subtree and return 0.
RwSector* RwWorldSectorStreamRead(RwStream* stream, RwUInt32 length, RwWorldBlockCursor* cursor,
                                  RwWorld* world, RwUInt32 format);
RwSector* RwPlaneSectorStreamRead(RwStream* stream, RwUInt32 length, RwWorldBlockCursor* cursor,
                                  RwWorld* world, RwUInt32 format);
