// Shadows projected onto the actual triangles of the stage's shadow
// receivers (the collision world and the clumps of special objects) for up
// to 1000 casters, nearest to the camera first, with the blob texture
// "shadow" of "models\object\shadow\".
#pragma once

#include "engine/core/rwim3d.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/visualservices.h"

#include <memory>
#include <vector>

struct RwCamera;
struct RwTexture;

constexpr const char* kShadowTextureFolder = "models\\object\\shadow\\";
constexpr const char* kShadowTextureName = "shadow";

// The blob texture both shadow systems draw with; null when it cannot be
// read (the shadows then draw untextured).
RwTexture* ReadShadowTexture();

// A corner of a projected shadow triangle: where it lies and its place on the
// blob texture (0-1 across the blob's square).
struct ShadowCorner
{
    RwV3d position{0, 0, 0};
    RwReal u = 0;
    RwReal v = 0;
};

// A triangle cut to the blob's square (0 <= u, v <= 1) has at most seven
// corners.
constexpr int kShadowPieceCorners = 7;

// The part of the triangle over the blob's square, as a convex polygon whose
// corners keep the triangle's winding; answers its corners (fewer than 3:
// none of it is over the square). Position and texture place are cut alike.
int ClipShadowTriangle(const ShadowCorner (&triangle)[3],
                       ShadowCorner (&piece)[kShadowPieceCorners]);

struct ShadowCaster
{
    const RwV3d* position = nullptr; // also the key
    RwV3d ground{0, 0, 0};
    RwReal radius = 0;
    RwReal distance = 501.0f; // horizontal distance from the camera
    RwInt32 viewTest = 0;
    RwInt32 farCut = 0;
    const RwInt32* exclusion = nullptr;
};

namespace effects
{

class ShadowManager final : public ::ShadowManager
{
public:
    static constexpr RwInt32 MaxCasters = 1000;
    static constexpr RwInt32 BufferVertices = 100;

    ShadowManager() = default;
    ~ShadowManager() override;
    ShadowManager(const ShadowManager&) = delete;
    ShadowManager& operator=(const ShadowManager&) = delete;

    void Load(RwCamera* camera);
    void AddCaster(const RwV3d* position, RwReal radius, RwInt32 viewTest, RwInt32 farCut,
                   const RwInt32* exclusion) override;
    void RemoveCaster(const RwV3d* position) override;
    void Update();
    void Render();
    void Release();

    RwInt32 GetCasterCount() const { return static_cast<RwInt32>(casters_.size()); }
    const ShadowCaster* GetCaster(RwInt32 i) const
    {
        return i >= 0 && i < GetCasterCount() ? casters_[std::size_t(i)].get() : nullptr;
    }
    // This frame's casters to draw, nearest first.
    const std::vector<const ShadowCaster*>& GetVisible() const { return visible_; }
    // Batches drawn by the last Render.
    RwInt32 GetBatchCount() const { return batches_; }

    // Projection of one caster (Render calls it for each visible caster).
    void ProjectCaster(const ShadowCaster& caster);

    // The triangle walks' state; public for the engine's callbacks.
    struct Projection
    {
        ShadowManager* manager;
        RwV3d ground;
        RwV3d offset; // subtracted from every vertex: toward the camera
        RwReal size;
        RwReal fade;
        RwBool skipReach;
        RwMatrix atomicMatrix;
    };
    void AddTriangle(const Projection& p, const RwV3d (&v)[3], const RwV3d& normal, bool world);

private:
    void flush();

    RwTexture* texture_ = nullptr;
    RwCamera* camera_ = nullptr;
    // Registration order. Each caster keeps its place in memory, so the
    // visible list stays good when casters come and go between the update
    // and the render.
    std::vector<std::unique_ptr<ShadowCaster>> casters_;
    std::vector<const ShadowCaster*> visible_;
    RwIm3DVertex buffer_[BufferVertices] = {};
    RwInt32 fill_ = 0;
    RwInt32 batches_ = 0;
    bool loaded_ = false;
};

} // namespace effects
