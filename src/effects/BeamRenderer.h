// A glowing six-sided beam and a ball, drawn additively in immediate mode
// (lasers, energy balls, the beam between two posts).
#pragma once

#include "engine/core/rwim3d.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/effectservices.h"

struct RwTexture;
struct RwWorld;

class BeamRenderer
{
public:
    static constexpr int PrismVertices = 12;
    static constexpr int PrismIndices = 36;
    static constexpr int BallVertices = 26;
    static constexpr int BallIndices = 144;

    BeamRenderer() = default;
    ~BeamRenderer() = default;

    // Both colours opaque yellow, the meshes built.
    void Init();
    void SetBeamColour(const RwColorRGBA& colour);
    void SetBallColour(const RwColorRGBA& colour);
    // A null colour keeps the last one.
    void DrawBeam(const RwMatrix* matrix, const RwColorRGBA* colour);
    void DrawAlongMatrix(const RwMatrix* matrix, RwReal length, RwReal width,
                         const RwColorRGBA* colour);
    // Nothing is drawn when start and end coincide (no direction).
    void DrawBetween(const RwV3d* start, const RwV3d* end, RwReal width, const RwColorRGBA* colour);
    // Nothing is drawn for a zero direction.
    void DrawAlongDirection(const RwV3d* start, const RwV3d* direction, RwReal length, RwReal width,
                            const RwColorRGBA* colour);
    void DrawBall(const RwV3d* position, RwReal radius, const RwColorRGBA* colour, RwInt32 raise);

    const RwColorRGBA& GetBeamColour() const { return beamColour_; }
    const RwColorRGBA& GetBallColour() const { return ballColour_; }
    const RwIm3DVertex* GetPrism() const { return prism_; }
    const RwImVertexIndex* GetPrismIndices() const { return prismIndices_; }
    const RwIm3DVertex* GetBall() const { return ball_; }
    const RwImVertexIndex* GetBallIndices() const { return ballIndices_; }
    // How many times a mesh's vertex colours were rewritten.
    int GetColourWrites() const { return colourWrites_; }

    // The matrix that takes the unit prism from start along d (not
    // normalised) with the given width and length scale; false for a zero d.
    static bool BeamBasis(const RwV3d& start, const RwV3d& d, RwReal width, RwReal lengthScale,
                          RwMatrix& out);

private:
    void buildMeshes();
    void applyBeamColour(const RwColorRGBA* colour);
    void applyBallColour(const RwColorRGBA* colour);
    void draw(RwIm3DVertex* vertices, int count, RwImVertexIndex* indices, int indexCount,
              RwMatrix* matrix, RwUInt32 flags);

    RwColorRGBA beamColour_{255, 255, 0, 255};
    RwColorRGBA ballColour_{255, 255, 0, 255};
    RwIm3DVertex prism_[PrismVertices] = {};
    RwImVertexIndex prismIndices_[PrismIndices] = {};
    RwIm3DVertex ball_[BallVertices] = {};
    RwImVertexIndex ballIndices_[BallIndices] = {};
    int colourWrites_ = 0;
};

// A flat textured square lying on the ground, turned about the vertical
// axis and faded: where a lobbed shot will land.
class TargetMarker
{
public:
    // The world is not used.
    void Init(RwWorld* world);
    void SetPosition(const RwV3d* position);
    // Each render lifts the position by 0.1 until the next SetPosition, so
    // layered renders of a frame lie apart. The render states are left set.
    void Render(RwTexture* texture, RwReal angle, RwReal alpha);
    void Release() {}
    void SetHalfSize(RwReal s);

    const RwV3d& GetPosition() const { return position_; }
    const RwIm3DVertex* GetQuad() const { return quad_; }
    const RwMatrix& GetMatrix() const { return matrix_; }

private:
    RwIm3DVertex quad_[4] = {};
    RwMatrix matrix_{};
    RwV3d position_{0, 0, 0};
};

// The stage's beam renderer and target marker are reached through
// GetBeamRenderer and GetTargetMarker (src/common/effectservices.h).
