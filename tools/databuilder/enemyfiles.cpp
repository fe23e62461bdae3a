/*
 * Fills an enemy's property set and a small state machine in memory, turns both into text with the
 * enemies' own writers and saves them as two files. The two Sample functions only fill the object
 * they are given, so they can be used without writing anything.
 */
#include "tools/databuilder/enemyfiles.h"

#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/smallenemyarray.h"
#include "tools/databuilder/enginesession.h"

#include <vector>

namespace databuilder {

void SampleEnemyProperties(EnemyProperties& properties)
{
    // The defaults come first, as they would otherwise overwrite the values below. HP equals
    // MaxHP, so the enemy starts at full health.
    properties.SetDefaults();
    properties.Int(EnemyWord::MaxHP) = 30;
    properties.Int(EnemyWord::HP) = 30;
    properties.Int(EnemyWord::Str) = 20;
    properties.Real(EnemyWord::BoundingSphere) = 25.0f;
    properties.Real(EnemyWord::CheckAlertArea) = 120.0f;
}

void SampleEnemyFsm(EnemyFsm& fsm)
{
    // Each state is its own default next state, so that it lasts until its
    // timer (condition type 0) moves the machine on. Action 16 idles, 20
    // faces the player; state code 255 (file code 6) runs everything.
    const RwInt32 code = MapFsmStateCode(6);
    struct
    {
        RwInt32 id, next, action;
        RwReal seconds;
    } states[] = {{101, 102, 16, 2.0f}, {102, 101, 20, 1.0f}};
    for (const auto& s : states) {
        // The same seconds are given as minimum and maximum, which fixes the state's length. The
        // state must be added before its condition, which attaches to the last state added.
        fsm.AddState({1.0f, s.seconds, s.seconds, 0.0f, 0.0f, s.id, s.id, code, s.action});
        // The transition is handed to the machine and not deleted here. Its only target carries
        // the full weight of 100.
        auto* timer = new FsmTransition;
        timer->Reset();
        timer->AddTarget(s.next, 100);
        fsm.AddConditionToLastState(0, timer, 0, 0);
    }
}

bool WriteEnemyFiles(const std::filesystem::path& out, std::string& error)
{
    std::error_code ec;
    // Both files lie in the same folder, so making the machine's parent folder serves the property
    // file too.
    std::filesystem::create_directories((out / enemyOneFsmFile).parent_path(), ec);
    EnemyProperties properties;
    SampleEnemyProperties(properties);
    EnemyFsm fsm;
    SampleEnemyFsm(fsm);
    const std::string pro = WritePropertyText(properties);
    const std::string machine = WriteFsmText(fsm);
    return WriteFileBytes(out / enemyOnePropertyFile, std::vector<std::uint8_t>(pro.begin(), pro.end()),
                          error) &&
           WriteFileBytes(out / enemyOneFsmFile,
                          std::vector<std::uint8_t>(machine.begin(), machine.end()), error);
}

} // namespace databuilder
