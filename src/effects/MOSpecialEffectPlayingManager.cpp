/*
 * Plays effects and sounds on enemies as a cue text file directs. LoadText parses the text into a
 * CueFile, then gives every listed enemy kind that is present one shared cue table and each such
 * enemy its own player. On Update a player compares the enemy's state with the one from the update
 * before, and from that arms, counts down, fires and ends its cues. Players point into the tables'
 * cues and the models' frame matrices, so both must outlive them. What is played goes through the
 * CueOutput in force, which can be swapped.
 */
#include "src/effects/MOSpecialEffectPlayingManager.h"

#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/enemyservices.h"
#include "src/common/tokens.h"
#include "src/effects/SpecEffMan.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimModel.h"
#include "src/services/utility.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{
CueOutput defaultOutput;
CueOutput* installedOutput = nullptr;

// A type-3 effect follows its enemy this far above the frame, by kind.
RwReal liftOfKind(RwInt32 kind)
{
    switch (kind)
    {
        case 7:
            return 15.0f;
        case 16:
            return 23.0f;
        case 23:
            return 10.0f;
        case 25:
            return 18.0f;
        case 30:
            return 5.0f;
        default:
            return 0.0f;
    }
}

// A sound only starts once the clip has run this long.
constexpr RwReal clipSoundThreshold = 0.07f;

// Returns false in every case, so a parser can report and fail in one statement. The error pointer
// may be null when the caller wants no text.
bool refuse(std::string* error, RwInt32 line, const char* reason)
{
    if (error != nullptr)
    {
        char text[160];
        std::snprintf(text, sizeof text, "line %d: %s", line, reason);
        *error = text;
    }
    return false;
}

bool blank(std::string_view line)
{
    return line.find_first_not_of(kTokenSpaces) == std::string_view::npos;
}

bool parseCueLine(std::string_view line, EffectCue& cue, std::string* error, RwInt32 lineNo)
{
    // The order is kind, type, number, delay, frame, state count, states. For example "7 2 140 0.5
    // Root 2 3 4" is a type-2 cue for kind 7 that plays effect 140 at Root, 0.5 after the enemy
    // enters state 3 or 4. Anything after the announced states is ignored.
    TokenCursor tokens(line);
    if (!tokens.NextInt(cue.kind) || !tokens.NextInt(cue.type) || !tokens.NextInt(cue.number) ||
        !tokens.NextReal(cue.delay))
        return refuse(error, lineNo, "a cue lacks its kind, type, number or delay");
    // A delay of NaN or plus infinity would never count down to zero, leaving the cue armed for
    // good without firing.
    if (!std::isfinite(cue.delay)) return refuse(error, lineNo, "the delay is not a number");
    const std::string_view frame = tokens.Next();
    if (frame.empty()) return refuse(error, lineNo, "a cue lacks its frame name");
    if (!CopyToken(cue.frame, sizeof cue.frame, frame))
        return refuse(error, lineNo, "the frame name has 20 or more characters");
    if (!tokens.NextInt(cue.stateCount))
        return refuse(error, lineNo, "a cue lacks its state count");
    // Checked before the loop, because this count decides how many entries of states get written.
    // Zero is allowed: such a cue matches no state, yet type 1 can still play since it goes by hit
    // points.
    if (cue.stateCount < 0 || cue.stateCount > kCueMaxStates)
        return refuse(error, lineNo, "a cue lists more than 15 states (or fewer than 0)");
    for (RwInt32 i = 0; i < cue.stateCount; ++i)
        if (!tokens.NextInt(cue.states[i]))
            return refuse(error, lineNo, "a cue has fewer state ids than it announces");
    return true;
}
} // namespace

bool EffectCue::HasState(RwInt32 state) const
{
    for (RwInt32 i = 0; i < stateCount; ++i)
        if (states[i] == state) return true;
    return false;
}

bool ReadCueFileText(std::string_view text, CueFile& result, std::string* error)
{
    // The result is emptied first and filled only at the very end, so a refused text leaves no
    // half-read cues with the caller.
    result = CueFile{};
    CueFile out;
    RwInt32 lineNo = 0;
    bool first = true;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Steps over the newline. A text that ends in one yields no extra empty line, and a last
        // line without one is still read.
        at = end + 1;
        ++lineNo;
        // Removed before the length test, so the 255 characters do not include the line ending.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > static_cast<std::size_t>(kCueMaxLineLength))
            return refuse(error, lineNo, "a line is longer than 255 characters");
        // A NUL would end a frame name in the middle of its token.
        if (line.find('\0') != std::string_view::npos)
            return refuse(error, lineNo, "a line holds a NUL character");
        if (first)
        {
            // The first line must give the kinds, as in "2 7 16" for the two kinds 7 and 16. A
            // blank first line is refused, whereas later blank lines are skipped but still counted
            // in the line numbers of errors.
            first = false;
            TokenCursor tokens(line);
            RwInt32 count = 0;
            if (!tokens.NextInt(count))
                return refuse(error, lineNo, "the first line has no kind count");
            if (count < 0 || count > kCueMaxKinds)
                return refuse(error, lineNo, "the kind count is beyond 0 to 50");
            for (RwInt32 i = 0; i < count; ++i)
            {
                RwInt32 kind = 0;
                if (!tokens.NextInt(kind))
                    return refuse(error, lineNo,
                                  "the first line has fewer kinds than it announces");
                out.kinds.push_back(kind);
            }
            continue;
        }
        if (blank(line)) continue;
        if (static_cast<RwInt32>(out.cues.size()) >= kCueMaxLines)
            return refuse(error, lineNo, "more than 127 cue lines");
        EffectCue cue;
        if (!parseCueLine(line, cue, error, lineNo)) return false;
        out.cues.push_back(cue);
    }
    // Still set only when the loop never ran, that is, for a text of no characters.
    if (first) return refuse(error, 1, "the file is empty");
    result = std::move(out);
    return true;
}

std::string WriteCueFileText(const CueFile& file)
{
    std::string text = std::to_string(file.kinds.size());
    for (RwInt32 kind : file.kinds)
        (text += ' ') += std::to_string(kind);
    text += "\r\n";
    for (const EffectCue& cue : file.cues)
    {
        char delay[64];
        // Nine significant digits are enough for a 32-bit float to read back unchanged; 0.1 is
        // written as 0.100000001.
        std::snprintf(delay, sizeof delay, "%.9g", static_cast<double>(cue.delay));
        text += std::to_string(cue.kind) + " " + std::to_string(cue.type) + " " +
                std::to_string(cue.number) + " " + delay + " " + cue.frame + " " +
                std::to_string(cue.stateCount);
        for (RwInt32 i = 0; i < cue.stateCount; ++i)
            (text += ' ') += std::to_string(cue.states[i]);
        text += "\r\n";
    }
    return text;
}

// --- Output ------------------------------------------------------------------

SpecEffHandle* CueOutput::PlayEffect(RwInt32 number, const RwMatrix* matrix)
{
    SpecEffMan* effects = GetSpecEffMan();
    return effects != nullptr ? effects->PlaySpecEff(number, matrix) : nullptr;
}

void CueOutput::SetLoop(SpecEffHandle* handle)
{
    handle->SetLoop();
}

void CueOutput::MoveEffect(SpecEffHandle* handle, const RwMatrix* matrix)
{
    handle->SetMatrix(matrix);
}

void CueOutput::StopEffect(SpecEffHandle* handle)
{
    handle->Stop();
}

SoundHandle CueOutput::PlaySound(RwInt32 id, RwInt32 loop, const RwV3d& position)
{
    AudioPlayer* audio = GetAudioPlayer();
    // The sound call takes the position as a pointer to its first coordinate. Without an audio
    // player the caller gets the same empty handle that updateCue uses for "no sound".
    return audio != nullptr ? audio->PlaySE(id, loop, &position.x) : SoundHandle{};
}

void CueOutput::StopSound(const SoundHandle& handle)
{
    if (AudioPlayer* audio = GetAudioPlayer()) audio->StopSE(handle);
}

CueOutput* GetCueOutput()
{
    // Falls back to the default output, so callers need not test for null. Passing null to
    // SetCueOutput brings the default back; an installed output is not owned here and must outlive
    // its use.
    return installedOutput != nullptr ? installedOutput : &defaultOutput;
}

void SetCueOutput(CueOutput* output)
{
    installedOutput = output;
}

// --- Tables ------------------------------------------------------------------

void EffectCueTable::Init(RwInt32 tableKind)
{
    Release();
    kind = tableKind;
}

EffectCue* EffectCueTable::AddCue(const EffectCue& cue)
{
    // Each cue is a separate heap copy, so the pointers that players hold stay good while the list
    // grows. They end with Release.
    cues.push_back(new EffectCue(cue));
    return cues.back();
}

void EffectCueTable::Release()
{
    for (EffectCue* cue : cues)
        delete cue;
    cues.clear();
}

// --- Players -----------------------------------------------------------------

void EnemyCuePlayer::Init(SmallEnemy* owner)
{
    Release();
    enemy = owner;
    objectType = owner != nullptr ? owner->GetObjectType() : 0;
    // With no earlier state on record, the state an enemy is in at the first Update counts as just
    // entered, and its cues arm then.
    previousState = noState;
}

const RwMatrix* EnemyCuePlayer::FindFrameMatrix(const char* frameName)
{
    RwClump* clump = enemy != nullptr ? enemy->GetClump() : nullptr;
    RwFrame* root = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    if (root == nullptr || frameName == nullptr) return nullptr;
    // The root gives its own matrix, any other frame its world matrix. The caller gets a pointer
    // rather than a copy; players keep it and read it again on later moves, so an effect follows
    // the animated frame.
    if (EqualsNoCase(frameName, "Root")) return RwFrameGetMatrix(root);
    FrameSearch search;
    std::strncpy(search.name, frameName, sizeof search.name - 1);
    FindFrameByName(root, &search);
    return search.found != nullptr ? RwFrameGetWorldMatrix(search.found) : nullptr;
}

bool EnemyCuePlayer::AddCue(const EffectCue* cue)
{
    if (cue == nullptr) return false;
    const RwMatrix* matrix = nullptr;
    // A cue that needs no frame is kept with a null matrix. If a needed frame is missing, that one
    // cue is dropped and the enemy's other cues still work.
    if (cue->UsesFrame())
    {
        matrix = FindFrameMatrix(cue->frame);
        if (matrix == nullptr)
        {
            DebugPrintf("effects: cue of kind %d at frame \"%s\": the model has no such frame; "
                        "the cue is dropped\n",
                        cue->kind, cue->frame);
            return false;
        }
    }
    auto* state = new CueState;
    state->cue = cue;
    state->matrix = matrix;
    states.push_back(state);
    return true;
}

bool EnemyCuePlayer::ownsEffect(const CueState& cue) const
{
    // The serial was noted when the effect was played. If the handle now shows another, it no
    // longer stands for this cue's effect, and moving or stopping it would disturb something else.
    return cue.effect != nullptr && cue.effect->GetSerial() == cue.serial;
}

void EnemyCuePlayer::dropEffect(CueState& cue, bool stop)
{
    // Forgets the effect in any case but stops it only while it is still this cue's: with 12 noted
    // and 15 now on the handle, the handle is just let go.
    if (stop && ownsEffect(cue)) GetCueOutput()->StopEffect(cue.effect);
    cue.effect = nullptr;
    cue.serial = CueState::noSerial;
}

void EnemyCuePlayer::playEffect(CueState& cue, bool loop)
{
    CueOutput* output = GetCueOutput();
    // When nothing could be played the cue is left without an effect. A type-1 cue then arms again
    // on the next update while the enemy stays hurt; the state-driven types wait for another
    // entry.
    cue.effect = output->PlayEffect(cue.cue->number, cue.matrix);
    if (cue.effect == nullptr)
    {
        cue.serial = CueState::noSerial;
        return;
    }
    if (loop) output->SetLoop(cue.effect);
    cue.serial = cue.effect->GetSerial();
}

void EnemyCuePlayer::updateCue(CueState& cue, RwInt32 state, bool defeated, RwReal dt)
{
    const EffectCue& c = *cue.cue;
    // With states 3 and 4 listed, going from 2 to 3 enters and from 4 to 5 leaves, but 3 to 4 does
    // neither, so what is playing carries on across listed states.
    const bool inNow = c.HasState(state);
    const bool inBefore = c.HasState(previousState);
    const bool entered = inNow && !inBefore;
    const bool left = inBefore && !inNow;
    const bool isIdle = cue.countdown == CueState::idle;
    CueOutput* output = GetCueOutput();
    EnemyProperties* props = enemy->GetProperties();

    // Arming, and the leaving that cancels what is pending.
    switch (c.type)
    {
        case 1:
            // Type 1 goes by damage, not state. The test for a held effect prevents a second loop
            // on top of the first. Healing does not end the loop; defeat does, further down.
            if (isIdle && props->Int(EnemyWord::HP) < props->Int(EnemyWord::MaxHP) && !defeated &&
                cue.effect == nullptr)
                cue.countdown = c.delay;
            break;
        case 2:
        case 5:
            if (isIdle && entered)
            {
                dropEffect(cue, true);
                cue.countdown = c.delay;
            }
            // Arming clears the effect, so a held one means the cue has already fired. Leaving
            // therefore cancels a type-5 cue even during its delay, while a type-2 cue still
            // counting goes on and plays after the state has passed.
            if (left && (c.type == 5 || cue.effect != nullptr))
            {
                dropEffect(cue, true);
                cue.countdown = CueState::idle;
            }
            break;
        case 3:
            // Type 3 does not react to leaving, so its effect runs to its end. Once that end is
            // noticed, done blocks further arming for the life of this player.
            if (cue.done == 0 && isIdle && entered)
            {
                dropEffect(cue, true);
                cue.countdown = c.delay;
            }
            break;
        case 4:
            if (isIdle && entered)
            {
                dropEffect(cue, true);
                cue.countdown = c.delay;
            }
            if (left)
            {
                dropEffect(cue, true);
                cue.countdown = CueState::idle;
            }
            break;
        case 6:
            if (isIdle && entered) cue.countdown = c.delay;
            // The sound plays once and its handle is not kept, so leaving can cancel a pending
            // start but not cut off a sound already begun.
            if (left) cue.countdown = CueState::idle;
            break;
        case 7:
            if (isIdle && entered) cue.countdown = c.delay;
            if (left && cue.sound.IsValid())
            {
                output->StopSound(cue.sound);
                cue.sound = SoundHandle{};
            }
            break;
        default:
            break;
    }

    // Counting down and firing (types 1 to 7).
    if (c.type >= 1 && c.type <= 7 && cue.countdown != CueState::idle)
    {
        // The count starts in the same call that armed it. A delay of 0.05 with frames of 0.02
        // gives 0.03, 0.01 and -0.01, so the cue fires in the third update.
        cue.countdown -= dt;
        if (cue.countdown <= 0.0f)
        {
            // Set to idle before firing, so one arming fires once and a later entry can arm the
            // cue again.
            cue.countdown = CueState::idle;
            // Read when the delay has run out, so the sound starts where the enemy is now, not
            // where it was when the cue was armed.
            const RwV3d at = props->GetV3d(EnemyWord::Position);
            switch (c.type)
            {
                case 1:
                case 4:
                    playEffect(cue, true);
                    break;
                case 2:
                case 5:
                    playEffect(cue, false);
                    break;
                case 3:
                    if (cue.done == 0) playEffect(cue, false);
                    break;
                case 6:
                    output->PlaySound(c.number, 0, at);
                    break;
                case 7:
                    // A loop still running is stopped before its handle is overwritten; afterwards
                    // nothing could reach it.
                    if (cue.sound.IsValid()) output->StopSound(cue.sound);
                    cue.sound = output->PlaySound(c.number, 1, at);
                    break;
                default:
                    break;
            }
        }
    }

    // What the held effect does every frame.
    switch (c.type)
    {
        case 1:
            // This comes after the firing step, so a loop whose delay ran out in this very call on
            // a defeated enemy is ended at once.
            if (defeated && cue.effect != nullptr)
            {
                dropEffect(cue, true);
                cue.countdown = CueState::idle;
            }
            else if (!defeated && ownsEffect(cue))
                output->MoveEffect(cue.effect, cue.matrix);
            break;
        case 3:
            if (cue.done == 0 && cue.effect != nullptr)
            {
                // A handle that is no longer ours means the one effect has ended, and the else
                // branch then marks the cue as done.
                if (ownsEffect(cue))
                {
                    // The lift goes onto a copy because cue.matrix points at the model's own
                    // frame; adding to that would shift the model and pile up every frame. An id
                    // of 1600012 is kind 16 and raises the effect by 23. A type-3 cue must have a
                    // matrix here.
                    RwMatrix lifted = *cue.matrix;
                    lifted.pos.y += liftOfKind(props->Int(EnemyWord::Id) / 100000);
                    output->MoveEffect(cue.effect, &lifted);
                }
                else
                    cue.done = 1;
            }
            break;
        case 4:
            // In the update that enters the state this is skipped, and an effect fired in that
            // same call keeps the place it was played at.
            if (inNow && inBefore && ownsEffect(cue)) output->MoveEffect(cue.effect, cue.matrix);
            break;
        case 5:
            if (ownsEffect(cue)) output->MoveEffect(cue.effect, cue.matrix);
            break;
        case 8:
            if (inNow)
            {
                AnimModel* anim = enemy->GetAnimModel();
                const RwReal t = anim != nullptr ? anim->GetClipTime() : enemy->GetClipTime();
                // Plays when the clip time passes the delay between two updates: with a delay of
                // 0.5, going from 0.48 to 0.52 plays and the next step from 0.52 does not. If the
                // clip starts over, the time can pass the delay again. The first update in the
                // state just records the time, as leaving resets it and there is nothing to
                // compare with.
                if (cue.lastClipTime != CueState::noClipTime && t > clipSoundThreshold &&
                    cue.lastClipTime < c.delay && c.delay <= t)
                    output->PlaySound(c.number, 0, props->GetV3d(EnemyWord::Position));
                cue.lastClipTime = t;
            }
            else if (left)
                cue.lastClipTime = CueState::noClipTime;
            break;
        default:
            break;
    }
}

void EnemyCuePlayer::Update()
{
    if (enemy == nullptr) return;
    EnemyProperties* props = enemy->GetProperties();
    if (props == nullptr) return;
    const RwInt32 state = props->Int(EnemyWord::State);
    const bool defeated = enemy->IsNotDefeated() == 0;
    const RwReal dt = enemy->GetFrameTime();
    for (CueState* cue : states)
        updateCue(*cue, state, defeated, dt);
    // Stored after the loop so that all cues of the enemy see the same change of state. An early
    // return above leaves it alone, and the change is then noticed at the next full update.
    previousState = state;
}

void EnemyCuePlayer::Release()
{
    for (CueState* cue : states)
    {
        // Looped sounds have to be stopped here, since the handle goes with the cue state. The
        // type is read through the cue pointer, so the cue tables must still exist.
        if (cue->cue->type == 7 && cue->sound.IsValid()) GetCueOutput()->StopSound(cue->sound);
        delete cue;
    }
    states.clear();
}

// --- The manager -------------------------------------------------------------

void MOSpecialEffectPlayingManager::Reset()
{
    file = CueFile{};
    tables.clear();
    players.clear();
}

RwInt32 MOSpecialEffectPlayingManager::Load(SmallEnemyManager* enemies)
{
    PackFile* packFile = PackOpen(fileName, "rt");
    if (packFile == nullptr)
    {
        DebugPrintf("effects: can't open MOSpecEffPlay.txt file; enemies play no cues\n");
        return 0;
    }
    std::string text;
    char buffer[4096];
    for (;;)
    {
        // An item size of 1 makes the result a byte count, so a short last block is added at its
        // true length. Line ends may come with or without a carriage return, as the parser drops
        // it.
        const std::uint32_t got = PackRead(buffer, 1, sizeof buffer, packFile);
        if (got == 0) break;
        text.append(buffer, got);
    }
    PackClose(packFile);
    return LoadText(text, enemies);
}

RwInt32 MOSpecialEffectPlayingManager::LoadText(std::string_view text, SmallEnemyManager* enemies)
{
    // The old players and tables go before parsing, so a refused text leaves enemies without cues
    // rather than with the former ones.
    Release();
    std::string error;
    if (!ReadCueFileText(text, file, &error))
    {
        DebugPrintf("effects: MOSpecEffPlay.txt refused (%s); enemies play no cues\n",
                    error.c_str());
        file = CueFile{};
        return 0;
    }
    bindEnemies(enemies);
    return 1;
}

void MOSpecialEffectPlayingManager::bindEnemies(SmallEnemyManager* enemies)
{
    if (enemies == nullptr) return;
    // The argument 1 starts the walk and 0 continues it. Enemies absent at this moment are not
    // covered by it.
    for (SmallEnemy* enemy = enemies->NextEnemy(1); enemy != nullptr; enemy = enemies->NextEnemy(0))
    {
        EnemyProperties* props = enemy->GetProperties();
        if (props == nullptr) continue;
        // The kind is the id without its last five digits: 725001 gives 7. A kind missing from the
        // file's first line gets no player, even if cue lines name it.
        const RwInt32 kind = props->Int(EnemyWord::Id) / 100000;
        if (std::find(file.kinds.begin(), file.kinds.end(), kind) == file.kinds.end()) continue;
        EffectCueTable* table = nullptr;
        for (EffectCueTable* t : tables)
            if (t->GetKind() == kind) table = t;
        if (table == nullptr)
        {
            table = new EffectCueTable;
            table->Init(kind);
            // Built once, when the first enemy of the kind turns up. Later ones share the table,
            // while countdowns, handles and past states stay in each enemy's own player.
            for (const EffectCue& cue : file.cues)
                if (cue.kind == kind) table->AddCue(cue);
            tables.push_back(table);
        }
        auto* player = new EnemyCuePlayer;
        player->Init(enemy);
        for (RwInt32 i = 0; i < table->GetCueCount(); ++i)
            player->AddCue(table->GetCue(i));
        players.push_back(player);
    }
}

RwInt32 MOSpecialEffectPlayingManager::Update()
{
    for (EnemyCuePlayer* player : players)
        player->Update();
    return 1;
}

RwInt32 MOSpecialEffectPlayingManager::Release()
{
    // Players go first, because their Release reads cue types through pointers into the tables
    // deleted below.
    for (EnemyCuePlayer* player : players)
        delete player;
    players.clear();
    for (EffectCueTable* table : tables)
        delete table;
    tables.clear();
    return 1;
}
