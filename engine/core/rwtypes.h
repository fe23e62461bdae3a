// Basic types shared by every part of the engine.
#pragma once

#include <cstddef>
#include <cstdint>

using RwInt8 = std::int8_t;
using RwUInt8 = std::uint8_t;
using RwInt16 = std::int16_t;
using RwUInt16 = std::uint16_t;
using RwInt32 = std::int32_t;
using RwUInt32 = std::uint32_t;
using RwInt64 = std::int64_t;
using RwUInt64 = std::uint64_t;
using RwReal = float;
using RwBool = std::int32_t;
using RwChar = char;

struct RwV2d
{
    RwReal x, y;
};

struct RwV3d
{
    RwReal x, y, z;
};

struct RwBBox
{
    RwV3d sup; // maximum corner
    RwV3d inf; // minimum corner
};

struct RwBoundingSphere
{
    RwV3d center;
    RwReal radius;
};

struct RwColorRGBA
{
    RwUInt8 red, green, blue, alpha;
};

struct RwRGBAReal
{
    RwReal red, green, blue, alpha;
};

// How a surface reflects light: ambient, specular and diffuse factors.
struct RwSurfaceProperties
{
    RwReal ambient;
    RwReal specular; // not used by the device driver
    RwReal diffuse;
};

static_assert(sizeof(RwV3d) == 12, "vectors are copied as arrays of three reals");
static_assert(sizeof(RwColorRGBA) == 4, "colours are four bytes in image pixel order");

// Head of every engine object.
struct RwObjectHeader
{
    RwUInt8 type;
    RwUInt8 subType;
    RwUInt8 flags;
    RwUInt8 privateFlags;
    void* parent;
};

// Object header type values.
enum RwObjectType : RwUInt8
{
    rwOBJTYPEFRAME = 0,
    rwOBJTYPEATOMIC = 1,
    rwOBJTYPECLUMP = 2,
    rwOBJTYPELIGHT = 3,
    rwOBJTYPECAMERA = 4,
    rwOBJTYPETEXDICTIONARY = 6,
    rwOBJTYPEWORLD = 7,
    rwOBJTYPEGEOMETRY = 8,
};

// Intrusive circular doubly-linked lists: a list is a head link whose next and
// prev point at itself when empty.
struct RwLLLink
{
    RwLLLink* next;
    RwLLLink* prev;
};

struct RwLinkList
{
    RwLLLink link;
};

inline void rwLinkListInitialize(RwLinkList* list)
{
    list->link.next = &list->link;
    list->link.prev = &list->link;
}

inline bool rwLinkListEmpty(const RwLinkList* list)
{
    return list->link.next == &list->link;
}

inline RwLLLink* rwLinkListGetFirstLLLink(RwLinkList* list)
{
    return list->link.next;
}
inline RwLLLink* rwLinkListGetLastLLLink(RwLinkList* list)
{
    return list->link.prev;
}
inline RwLLLink* rwLinkListGetTerminator(RwLinkList* list)
{
    return &list->link;
}

// Inserts at the head of the list.
inline void rwLinkListAddLLLink(RwLinkList* list, RwLLLink* link)
{
    link->next = list->link.next;
    link->prev = &list->link;
    list->link.next->prev = link;
    list->link.next = link;
}

// Inserts at the tail of the list.
inline void rwLinkListAppendLLLink(RwLinkList* list, RwLLLink* link)
{
    link->prev = list->link.prev;
    link->next = &list->link;
    list->link.prev->next = link;
    list->link.prev = link;
}

inline void rwLLLinkRemove(RwLLLink* link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
}

inline void rwLLLinkInitialize(RwLLLink* link)
{
    link->next = nullptr;
    link->prev = nullptr;
}

// The record that contains a link, from the address of its link member.
#define rwLLLinkGetData(linkvar, type, member)                                                     \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(linkvar) - offsetof(type, member)))

// Engine primitive types, shared by meshes and immediate mode.
enum RwPrimitiveType : RwInt32
{
    rwPRIMTYPENAPRIMTYPE = 0,
    rwPRIMTYPELINELIST = 1,
    rwPRIMTYPEPOLYLINE = 2,
    rwPRIMTYPETRILIST = 3,
    rwPRIMTYPETRISTRIP = 4,
    rwPRIMTYPETRIFAN = 5,
    rwPRIMTYPEPOINTLIST = 6,
};

// Engine objects used by the instance before their own modules are built.
struct RwCamera;
struct RwWorld;
struct RwRaster;
struct RwImage;
struct RwTexture;
struct RwStream;
