// libFuzzer target: arbitrary bytes as a stage description file, read line
// piece by line piece with every keyword applied (lights are made, worlds
// and models come from an empty pack stream). The stage world's fixed lists
// must never be overrun, and releasing the record must leave nothing.
#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "src/stage/StageDescription.h"

#include <cstdlib>

namespace
{
RwCamera* g_camera = nullptr;

// Makes a partner and keeps an effect on every other call, so that both
// answers are seen.
class Target : public StageDescriptionTarget
{
public:
    bool PlayKeptEffect(RwInt32) override { return (++calls & 1) != 0; }
    bool CreatePartner(RwInt32) override { return (++calls & 1) != 0; }
    void LoadSpecialModel(RwInt32 n) override
    {
        if (n < 0 || n >= kStageSpecialModelSets) std::abort();
    }
    int calls = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::silence();
    fuzzengine::start({RwWorldPluginRegister}, 0, 1024 * 1024);
    g_camera = RwCameraCreate();
    if (g_camera == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Target target;
    StageDescription record;
    ReadStageDescriptionText(reinterpret_cast<const char*>(data), size, 3, g_camera, target,
                             record);
    if (record.followerCount < 0 || record.followerCount > kStageFollowerSlots ||
        record.actorCount < 0 || record.actorCount > kStageActorSlots ||
        record.keptEffectCount < 0 || record.keptEffectCount > kStageKeptEffectSlots)
        std::abort();
    for (RwInt32 i = 0; i < record.followerCount; ++i)
        if (record.followerTypes[i] < 109 || record.followerTypes[i] > 115) std::abort();
    if (record.farPlaneSet && !(record.farPlane > 0.0f)) std::abort();
    record.Release();
    if (record.world != nullptr || record.ambientForAtomics != nullptr ||
        record.directionalForWorld != nullptr)
        std::abort();
    return 0;
}
