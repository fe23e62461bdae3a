// Small services that actors of every kind call many times per frame: the
// image folder of a model file, finding frames by the name in their user
// data, facing and turning matrices and frames toward a direction, copying a
// clump, and the ballistic jump arc.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstddef>

struct RwAtomic;
struct RwClump;
struct RwFrame;
struct RwIm2DVertex;
struct RwMaterial;
struct RwMatrix;
struct RwRaster;

// The folder of the model's images: the name with a backslash in place of
// the dot of its three-letter extension ("a\b.dff" gives "a\b\"). 0, with the
// output left empty, when the name is shorter than four characters or the
// result does not fit in capacity bytes.
RwInt32 MakeModelImagePath(const char* modelName, char* out, std::size_t capacity);

// Frame searches: the name is matched without regard to case against the
// first string of every string user-data array of a frame.
constexpr std::size_t frameSearchNameLength = 64;
struct FrameSearch
{
    RwFrame* found = nullptr;
    char name[frameSearchNameLength] = {};
};
struct FrameMultiSearch
{
    RwFrame** frames = nullptr;
    RwInt32 count = 0;
    RwInt32 maximum = 0;
    char name[frameSearchNameLength] = {};
};
// Frame callbacks, also called directly on a root: the frame to go on, null
// once the search is over.
RwFrame* FindFrameByName(RwFrame* frame, void* search);
RwFrame* FindFramesByName(RwFrame* frame, void* search);

// at = the direction; right and up made from world up (or world z when the
// direction is within a little of vertical); nothing normalised.
void SetMatrixDirection(RwMatrix* matrix, const RwV3d* direction);
void SetFrameDirection(RwFrame* frame, const RwV3d* direction);
// One step of stepAngle degrees toward the direction; 1 when the matrix faces
// it (reached or passed; with snap set a passed turn is set exactly). A
// direction exactly behind is turned toward about the matrix's up axis.
RwInt32 TurnMatrixToward(RwMatrix* matrix, const RwV3d* direction, RwReal stepAngle, RwInt32 snap);
RwInt32 TurnFrameToward(RwFrame* frame, const RwV3d* direction, RwReal stepAngle, RwInt32 snap);

// An independent copy of the clump through a memory stream, with its
// materials bound again to the textures of the current dictionaries; null
// when a stream step fails.
RwClump* DuplicateClump(RwClump* clump);
RwAtomic* RebindAtomicTextures(RwAtomic* atomic, void* data);
RwMaterial* RebindMaterialTexture(RwMaterial* material, void* data);

// The ballistic arc of a jump or a throw, stepped once per frame.
class JumpArc
{
public:
    static constexpr RwReal DefaultGravity = -300.0f;

    void Start(RwReal verticalSpeed, RwReal horizontalSpeed);
    // Peaks at height h after time t.
    void StartToHeight(RwReal height, RwReal time, RwReal horizontalSpeed);
    // Lands on the end point after time t.
    void StartToPoint(const RwV3d* start, const RwV3d* end, RwReal time);
    const RwV3d* Advance(RwReal dt);
    void Step(const RwV3d* direction, const RwV3d* upAxis, RwReal dt, RwV3d* out);
    void Restart();

    RwV3d upAxis{0, 1, 0};
    RwV3d verticalDisplacement{0, 0, 0};
    RwV3d direction{0, 0, 0};
    RwV3d horizontalDisplacement{0, 0, 0};
    RwV3d displacement{0, 0, 0};
    RwReal gravity = DefaultGravity;
    RwReal verticalSpeed = 0;
    RwReal horizontalSpeed = 0;
    RwReal verticalDistance = 0;
    RwReal horizontalDistance = 0;
    RwReal startVerticalSpeed = 0;
    RwReal startHorizontalSpeed = 0;
};

// Four screen vertices (top-left, bottom-left, top-right, bottom-right) of a
// rectangle showing the source rectangle of a texture of the given size.
// recipZ is the reciprocal depth the caller's camera gives 2D drawing.
void BuildScreenQuad(RwIm2DVertex* vertices, RwReal x, RwReal y, RwReal width, RwReal height,
                     RwReal recipZ, RwReal u0, RwReal v0, RwReal u1, RwReal v1, RwReal textureWidth,
                     RwReal textureHeight);
// Reports an infinity or not-a-number on the debugger output with where it
// was found; 1 when the value is finite.
RwInt32 CheckFloat(const char* file, RwInt32 line, RwReal value);
