// Effect cues of the small enemies: "MOSpecEffPlay.txt" lists, per enemy
// kind, special effects and sounds that start, loop, follow and stop at a
// frame of the enemy's model while its behaviour state machine is in one of a
// listed set of states. The manager keeps one table of cues per kind and one
// cue player per enemy; the small-enemy manager drives its whole life.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/framework/audioplay.h"

#include <string>
#include <string_view>
#include <vector>

struct RwMatrix;
class SpecEffHandle;
class SmallEnemy;
class SmallEnemyManager;

// The file's limits: kinds on the first line, cue lines, state ids of one
// cue, characters of a frame name (its terminator included) and of a line.
constexpr RwInt32 kCueMaxKinds = 50;
constexpr RwInt32 kCueMaxLines = 127;
constexpr RwInt32 kCueMaxStates = 15;
constexpr RwInt32 kCueFrameNameSize = 20;
constexpr RwInt32 kCueMaxLineLength = 255;

// One parsed cue line.
struct EffectCue
{
    RwInt32 kind = 0;
    // 1 to 8; any other value never acts.
    RwInt32 type = 0;
    // A special-effect number (types 1 to 5) or a sound id (6 to 8).
    RwInt32 number = 0;
    RwInt32 stateCount = 0;
    RwInt32 states[kCueMaxStates] = {};
    RwReal delay = 0.0f;
    char frame[kCueFrameNameSize] = {};

    bool HasState(RwInt32 state) const;
    // Types 1 to 5 play an effect at the frame; sounds need no frame.
    bool UsesFrame() const { return type >= 1 && type <= 5; }
};

// The whole file, read and checked: the kinds of the first line and the cue
// lines in file order.
struct CueFile
{
    std::vector<RwInt32> kinds;
    std::vector<EffectCue> cues;
};

// Reads the text of a cue file. A file that breaks any limit above, whose
// first line lacks the kinds it announces, or that holds a cue line lacking
// fields is refused whole: false, with the reason in error. Blank lines are
// skipped. CR is taken as white space, so CRLF files read as LF files.
bool ReadCueFileText(std::string_view text, CueFile& out, std::string* error);
// Text that reads back as the same file.
std::string WriteCueFileText(const CueFile& file);

// What the cues do to the game: special effects and sounds. The defaults go
// to the stage's effect manager and the audio player; tests install doubles.
class CueOutput
{
public:
    virtual ~CueOutput() = default;
    virtual SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix* matrix);
    virtual void SetLoop(SpecEffHandle* handle);
    virtual void MoveEffect(SpecEffHandle* handle, const RwMatrix* matrix);
    virtual void StopEffect(SpecEffHandle* handle);
    virtual SoundHandle PlaySound(RwInt32 id, RwInt32 loop, const RwV3d& position);
    virtual void StopSound(const SoundHandle& handle);
};
// Never null: the default output when nothing was installed.
CueOutput* GetCueOutput();
void SetCueOutput(CueOutput* output);

// The cues of one enemy kind, in file order.
class EffectCueTable
{
public:
    virtual ~EffectCueTable() { Release(); }
    void Init(RwInt32 kind);
    // Adds a copy of the cue and answers it.
    EffectCue* AddCue(const EffectCue& cue);
    void Release();

    RwInt32 GetKind() const { return kind; }
    RwInt32 GetCueCount() const { return static_cast<RwInt32>(cues.size()); }
    const EffectCue* GetCue(RwInt32 index) const { return cues[index]; }

private:
    RwInt32 kind = 0;
    std::vector<EffectCue*> cues;
};

// One cue's state for one enemy.
struct CueState
{
    static constexpr RwReal idle = 9999.0f;
    static constexpr RwReal noClipTime = -9999.0f;
    static constexpr RwUInt16 noSerial = 55537;

    RwInt32 done = 0;
    RwReal countdown = idle;
    RwReal lastClipTime = noClipTime;
    RwUInt16 serial = noSerial;
    SoundHandle sound{};
    const RwMatrix* matrix = nullptr;
    SpecEffHandle* effect = nullptr;
    const EffectCue* cue = nullptr;
};

// The cues of one enemy.
class EnemyCuePlayer
{
public:
    static constexpr RwInt32 noState = 99999;

    virtual ~EnemyCuePlayer() { Release(); }
    void Init(SmallEnemy* enemy);
    // Attaches the cue; a cue that plays at a frame the enemy's model lacks
    // is dropped (false) with a debug text.
    bool AddCue(const EffectCue* cue);
    // The matrix effects of that frame play at, or null when the model has
    // no such frame.
    const RwMatrix* FindFrameMatrix(const char* frameName);
    void Update();
    void Release();

    SmallEnemy* GetEnemy() const { return enemy; }
    RwInt32 GetCueCount() const { return static_cast<RwInt32>(states.size()); }
    const CueState& GetCueState(RwInt32 index) const { return *states[index]; }
    RwInt32 GetPreviousState() const { return previousState; }

private:
    void updateCue(CueState& cue, RwInt32 state, bool defeated, RwReal dt);
    bool ownsEffect(const CueState& cue) const;
    void dropEffect(CueState& cue, bool stop);
    void playEffect(CueState& cue, bool loop);

    SmallEnemy* enemy = nullptr;
    RwInt32 objectType = 0;
    RwInt32 previousState = noState;
    std::vector<CueState*> states;
};

class MOSpecialEffectPlayingManager
{
public:
    static constexpr const char* fileName = "models\\object\\en01\\MOSpecEffPlay.txt";

    virtual ~MOSpecialEffectPlayingManager() { Release(); }
    void Reset();
    // Reads the cue file through the pack layer and gives every enemy of the
    // manager whose kind has cues its player; 0 when the file cannot be
    // read or was refused (no enemy then plays cues).
    RwInt32 Load(SmallEnemyManager* enemies);
    // The same with the file's text in hand.
    RwInt32 LoadText(std::string_view text, SmallEnemyManager* enemies);
    RwInt32 Update();
    RwInt32 Release();

    RwInt32 GetKindCount() const { return static_cast<RwInt32>(file.kinds.size()); }
    RwInt32 GetTableCount() const { return static_cast<RwInt32>(tables.size()); }
    RwInt32 GetPlayerCount() const { return static_cast<RwInt32>(players.size()); }
    EffectCueTable* GetTable(RwInt32 index) const { return tables[index]; }
    EnemyCuePlayer* GetPlayer(RwInt32 index) const { return players[index]; }

private:
    void bindEnemies(SmallEnemyManager* enemies);

    CueFile file;
    std::vector<EffectCueTable*> tables;
    std::vector<EnemyCuePlayer*> players;
};
