// libFuzzer target: arbitrary bytes as a colour-animation key file and as
// the list of such files. The animation read is sampled over its frames,
// looping and not, then written and read back: the same keys must return.
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_quiet.h"
#include "src/effects/MaterialAnimManager.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (const std::string& name : ParseMaterialAnimList(text, size))
        if (name.empty() || name.size() > kMaterialAnimLineLength) std::abort();

    const MaterialAnim animation = ParseMaterialAnim(text, size);
    if (animation.keys.size() > kMaterialAnimMaxKeys || animation.maxFrame < 0) std::abort();
    RwColorRGBA colour{};
    const RwReal times[] = {0.0f, 0.016f, 0.5f, 1.0f, 1.5f, 33.0f, 546.0f, -1.0f, 1e30f, -1e30f};
    for (RwReal t : times)
        for (bool loop : {false, true})
            SampleMaterialAnim(animation, t, loop, colour);
    for (const MaterialAnimKey& k : animation.keys)
        SampleMaterialAnim(animation, static_cast<RwReal>(k.frame) / 60.0f, true, colour);

    const std::string written = WriteMaterialAnim(animation);
    const MaterialAnim again = ParseMaterialAnim(written.data(), written.size());
    if (again.keys.size() != animation.keys.size() || again.maxFrame != animation.maxFrame)
        std::abort();
    for (std::size_t i = 0; i < again.keys.size(); ++i)
    {
        const MaterialAnimKey& a = animation.keys[i];
        const MaterialAnimKey& b = again.keys[i];
        if (a.frame != b.frame || a.colour.red != b.colour.red ||
            a.colour.green != b.colour.green || a.colour.blue != b.colour.blue ||
            a.colour.alpha != b.colour.alpha)
            std::abort();
    }
    return 0;
}
