// The stage's control and hint lines from arbitrary tables: the first byte
// picks the stage (0, 6, 16 or another), the next two split the rest into the
// control table and the hint table. Every line number that objects and stage
// events could pass is asked for, shown, blinked and timed out.
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/ui/uifuzzengine.h"
#include "src/common/stageservices.h"
#include "src/ui/StageHint.h"
#include "src/ui/SymbolTextBox.h"
#include "tests/support/servicedoubles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
struct FuzzStage : StageWorldDouble
{
    RwInt32 stage = 1;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    RwInt32 GetStageNumber() override { return stage; }
};
FuzzStage stage;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    uiFuzzStartEngine();
    SetStageWorld(&stage);
    // Every text box reads "symbol": found in memory, an input costs no file
    // look-ups.
    RwTexDictionary* dict = RwTexDictionaryCreate();
    RwRaster* raster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwTexture* symbol = RwTextureCreate(raster);
    if (dict == nullptr || symbol == nullptr) std::abort();
    RwTextureSetName(symbol, "symbol");
    RwTexDictionaryAddTexture(dict, symbol);
    RwTexDictionarySetCurrent(dict);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    static const RwInt32 kStages[4] = {0, 6, 16, 3};
    stage.stage = kStages[data[0] & 3];
    std::size_t split = static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8);
    const std::uint8_t* rest = data + 3;
    const std::size_t restSize = size - 3;
    if (split > restSize) split = restSize;

    static StageHint hint;
    hint.LoadTables(rest, split, rest + split, restSize - split);
    const std::int32_t count = hint.GetLineCount();
    const std::int32_t hints =
        hint.GetHintBox() != nullptr ? hint.GetHintBox()->GetMessageCount() : 0;
    const std::int32_t numbers[] = {-2147483647 - 1, -1, 0, 1, 2, count, count + 1, 65536};
    for (std::int32_t n : numbers)
        hint.MarkHint(n, 1);
    hint.Update(0.016f);
    if (hint.GetShownLine() < 0 || hint.GetShownLine() > count) __builtin_trap();
    hint.StartBlink(1);
    for (std::int32_t n : numbers)
    {
        hint.ShowHint(n);
        hint.Update(0.3f);
        hint.Render();
        hint.MarkHint(n, 0);
    }
    hint.ShowHint(hints);
    for (int i = 0; i < 25; ++i)
        hint.Update(0.25f);
    if (hint.GetShownHint() != 0) __builtin_trap();
    hint.Free();
    testdriver::log.requests.clear();
    testdriver::log.standardCalls.clear();
    return 0;
}
