// Textured blob shadows under at most ten casters (the projectiles use them);
// a blob shrinks as its caster rises above the ground.
#pragma once

#include "engine/core/rwim3d.h"
#include "engine/core/rwtypes.h"
#include "src/common/visualservices.h"

#include <memory>

struct RwCamera;
struct RwRaster;
struct RwTexture;
struct RwWorld;

struct SimpleShadowCaster
{
    GameObject* owner = nullptr; // also skipped by the ground test
    const RwV3d* position = nullptr;
    RwReal size = 0;     // full blob width
    RwReal rayStart = 0; // height above the position where the ground test starts
    RwV3d scale{1, 1, 1};
    RwV3d ground{0, 0, 0};
    RwInt32 grounded = 0;
};

namespace effects
{

class SimpleShadow final : public ::SimpleShadow
{
public:
    static constexpr RwInt32 SlotCount = 10;

    SimpleShadow();
    ~SimpleShadow() override;
    SimpleShadow(const SimpleShadow&) = delete;
    SimpleShadow& operator=(const SimpleShadow&) = delete;

    // The ray length is the collision world's height. camera: the view the
    // blobs are tested against; null takes the framework's main camera at
    // each update.
    void Load(RwWorld* collisionWorld, RwCamera* camera = nullptr);
    RwInt32 RegisterModel(GameObject* owner, RwClump* clump) override;
    RwInt32 Register(GameObject* owner, const RwV3d* position, RwReal radius,
                     RwInt32 raise) override;
    void Unregister(GameObject* owner) override;
    void Update();
    void Render();
    void Release();

    const SimpleShadowCaster* GetCaster(RwInt32 slot) const
    {
        return slot >= 0 && slot < SlotCount ? casters_[slot].get() : nullptr;
    }
    RwReal GetRayLength() const { return rayLength_; }
    RwRaster* GetRaster() const { return raster_; }

private:
    RwInt32 add(std::unique_ptr<SimpleShadowCaster> caster);
    void buildQuad();

    RwReal rayLength_ = 0;
    RwRaster* raster_ = nullptr;
    RwTexture* texture_ = nullptr;
    RwCamera* camera_ = nullptr;
    std::unique_ptr<SimpleShadowCaster> casters_[SlotCount];
    RwIm3DVertex quad_[4] = {};
    RwImVertexIndex indices_[6] = {};
};

} // namespace effects
