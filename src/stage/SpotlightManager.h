// The searchlight cones of stage 13: owners register a cone on the world
// matrix of a moving frame, and every frame each cone in view is drawn along
// that matrix in two passes: an additive glow, then a darkening of what lies
// behind its inner faces. Only the drawing lives here.
#pragma once

#include "src/common/stageservices.h"

#include "engine/core/rwtypes.h"

#include <vector>

struct RwAtomic;
struct RwCamera;
struct RwClump;
struct RwMaterial;

namespace stage
{
class SpotlightManager final : public ::SpotlightManager
{
public:
    // Reads the two cone models ("models\object\spotlight\00.dff" for kind 0,
    // "01.dff" for kind 1), the next clumps of the pack stream, and keeps the
    // material whose colour each pass rewrites. The cones are tested against
    // the camera's view.
    explicit SpotlightManager(RwCamera* mainCamera);
    // Takes cone models already read (either may be null).
    SpotlightManager(RwCamera* mainCamera, RwClump* cone0, RwClump* cone1);
    SpotlightManager(const SpotlightManager&) = delete;
    SpotlightManager& operator=(const SpotlightManager&) = delete;
    ~SpotlightManager() override;

    // Kinds 0 and 1 are appended; other kinds are ignored.
    void Add(const RwMatrix* target, RwInt32 kind) override;
    // The first entry of that matrix, when there is one.
    void Remove(const RwMatrix* target) override;
    void Update(RwReal dt);
    void Render();
    // Every entry and both models.
    void Release();

    static constexpr RwInt32 kindCount = 2;
    // The cone's length by kind.
    static constexpr RwReal coneLength[kindCount] = {134.0f, 43.0f};

    struct Entry
    {
        const RwMatrix* matrix;
        RwInt32 kind;
    };
    const std::vector<Entry>& GetEntries() const { return entries; }
    RwClump* GetCone(RwInt32 kind) const { return cones[kind]; }
    RwMaterial* GetMaterial(RwInt32 kind) const { return materials[kind]; }
    // The material of the last atomic with a geometry: its first one.
    static RwAtomic* FindMaterial(RwAtomic* atomic, void* material);

private:
    void findMaterials();

    RwCamera* camera;
    std::vector<Entry> entries;
    RwClump* cones[kindCount] = {nullptr, nullptr};
    RwMaterial* materials[kindCount] = {nullptr, nullptr};
};
} // namespace stage
