// libFuzzer target: arbitrary bytes as the enemies' effect-cue file
// ("MOSpecEffPlay.txt"). A file that reads must write text that reads back
// and writes the same; its cues are then bound to three enemies (two of one
// kind) whose models hold only a root frame, and played for a run of frames
// in which the enemies walk through every listed state, get hurt and are
// defeated while their effects end by themselves now and then.
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "src/common/enemyservices.h"
#include "src/effects/MOSpecialEffectPlayingManager.h"
#include "src/effects/SpecEffMan.h"
#include "tests/support/servicedoubles.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace
{
class Enemy : public SmallEnemyDouble
{
public:
    RwClump* clump = nullptr;
    EnemyProperties props;
    RwReal dt = 0.02f;
    RwInt32 IsNotDefeated() override { return props.Int(EnemyWord::Defeated) == 0 ? 1 : 0; }
    EnemyProperties* GetProperties() override { return &props; }
    RwClump* GetClump() override { return clump; }
    RwReal GetFrameTime() override { return dt; }
    RwReal GetClipTime() override { return clipTime; }
    RwReal clipTime = 0.0f;
};

class Enemies : public SmallEnemyManagerDouble
{
public:
    std::vector<Enemy*> list;
    std::size_t next = 0;
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    SmallEnemy* NextEnemy(RwInt32 restart) override
    {
        if (restart) next = 0;
        return next < list.size() ? list[next++] : nullptr;
    }
};

// Hands out handles of a small pool; an effect "ends" by itself when the
// frame counter says so.
class Output : public CueOutput
{
public:
    SpecEffHandle pool[4];
    unsigned played = 0;
    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix* matrix) override
    {
        if (matrix == nullptr) std::abort();
        if (number % 5 == 0) return nullptr;
        SpecEffHandle& h = pool[played++ % 4];
        if (h.GetSerial() == kSpecEffUnstamped) h.SetSerial(0);
        return &h;
    }
    void SetLoop(SpecEffHandle* handle) override { (void)handle; }
    void MoveEffect(SpecEffHandle* handle, const RwMatrix* matrix) override
    {
        if (handle == nullptr || matrix == nullptr) std::abort();
    }
    void StopEffect(SpecEffHandle* handle) override { handle->Stop(); }
    SoundHandle PlaySound(RwInt32, RwInt32, const RwV3d&) override { return SoundHandle{}; }
    void StopSound(const SoundHandle&) override {}
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::silence();
    fuzzengine::start({RwWorldPluginRegister}, 0, 1024 * 1024);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CueFile file;
    if (!ReadCueFileText(text, file, nullptr)) return 0;
    const std::string written = WriteCueFileText(file);
    {
        CueFile again;
        if (!ReadCueFileText(written, again, nullptr) || WriteCueFileText(again) != written)
            std::abort();
    }

    // Every state a cue lists, for the enemies to walk through.
    std::vector<RwInt32> states{0};
    for (const EffectCue& cue : file.cues)
        for (RwInt32 i = 0; i < cue.stateCount; ++i)
            states.push_back(cue.states[i]);

    Output output;
    SetCueOutput(&output);
    Enemies enemies;
    const RwInt32 firstKind = file.kinds.empty() ? 1 : file.kinds[0];
    const RwInt32 kinds[3] = {firstKind, firstKind, file.kinds.size() > 1 ? file.kinds[1] : 2};
    Enemy made[3];
    for (int i = 0; i < 3; ++i)
    {
        made[i].clump = RwClumpCreate();
        RwClumpSetFrame(made[i].clump, RwFrameCreate());
        made[i].props.Int(EnemyWord::Id) =
            static_cast<RwInt32>(static_cast<std::int64_t>(kinds[i]) * 100000 % 2000000000) + i;
        made[i].props.Int(EnemyWord::MaxHP) = 3;
        made[i].props.Int(EnemyWord::HP) = 3;
        enemies.list.push_back(&made[i]);
    }

    {
        MOSpecialEffectPlayingManager manager;
        manager.Reset();
        if (manager.LoadText(text, &enemies) != 1) std::abort();
        for (unsigned frame = 0; frame < 48; ++frame)
        {
            for (int i = 0; i < 3; ++i)
            {
                Enemy& e = made[i];
                e.props.Int(EnemyWord::State) = states[(frame / (2 + i) + i) % states.size()];
                e.props.Int(EnemyWord::HP) = frame > 10 ? 2 : 3;
                e.props.Int(EnemyWord::Defeated) = frame > 36 && i == 0 ? 1 : 0;
                e.clipTime = static_cast<RwReal>(frame % 7) * 0.05f;
            }
            if (frame % 9 == 4)
                for (SpecEffHandle& h : output.pool)
                    h.Stop();
            manager.Update();
        }
        manager.Release();
    }
    SetCueOutput(nullptr);
    for (Enemy& e : made)
        RwClumpDestroy(e.clump);
    return 0;
}
