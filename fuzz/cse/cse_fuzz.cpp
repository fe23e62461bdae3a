// Model-effect descriptions from arbitrary bytes. What is accepted must keep
// the promises the player relies on (every part has a track, no kind has more
// keys than the track's records, names fit), and is then bound to a small
// model as a template, copied into an instance and played for a few frames
// with every kind of key, morphs and drawing.
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "src/effects/CseEffect.h"
#include "src/effects/CseFile.h"
#include "tests/support/csemodel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
RwClump* model = nullptr;

void checkPromises(const CseFileData& parsed)
{
    for (const CsePartDesc& part : parsed.parts)
    {
        bool found = false;
        for (const CseTrack& track : parsed.tracks)
            found = found || track.trackId == part.trackId;
        if (!found || part.name[kCseNameField - 1] != '\0') std::abort();
    }
    for (const CseTrack& track : parsed.tracks)
    {
        for (const CseTextureKey& key : track.textureKeys)
            if (key.name.size() > kCseMaxTextureName) std::abort();
        for (const CseStringKey& key : track.stringKeys)
            if (key.name[kCseNameField - 1] != '\0') std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::silence();
    fuzzengine::start({RwWorldPluginRegister, RwUserDataPluginRegister, RwAnimationToolkitRegister,
                       RwHierarchyPluginRegister, RwSkinPluginRegister, RwMorphPluginRegister},
                      0, 1 << 20);
    model = csemodel::buildEffectModel();
    if (model == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CseFileData parsed;
    std::string error;
    if (!ParseCse(data, size, parsed, error))
    {
        if (error.empty() || !parsed.parts.empty() || !parsed.tracks.empty()) std::abort();
        return 0;
    }
    checkPromises(parsed);

    {
        CseEffect templ;
        templ.SetName(size > 0 && (data[0] & 1) ? "fxi036.cse" : "fxe001.cse");
        templ.TakeModel(RwClumpClone(model));
        templ.TakeDescription(std::move(parsed), -1);
        CseEffect instance;
        if (instance.CopyFrom(templ, size > 1 ? (data[1] & 3) * 0.25f : 0.0f))
        {
            if (size > 2 && (data[2] & 1)) instance.SetLoop();
            instance.Restart();
            static const float steps[] = {1.0f / 60, 0.5f, 1.0f / 30, 2.0f, 0.0f, 7.0f};
            for (float dt : steps)
            {
                instance.Update(dt, nullptr);
                instance.Render();
            }
            instance.Stop();
        }
    }
    fuzzengine::clearError();
    return 0;
}
