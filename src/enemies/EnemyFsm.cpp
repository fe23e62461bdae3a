/*
 * Holds an enemy state machine, steps it, and converts it from and to text. Reading builds states
 * from S sections and conditions from T sections, each condition joining the state added last, so
 * line order matters. At run time Step looks up the current state by the id in the context, lets
 * that state evaluate its conditions and, when one group fires or the default next state differs,
 * stores the new id and reports its duration and code. The machine owns its states and each state
 * owns its conditions, which are released and deleted with it.
 */
#include "src/enemies/EnemyFsm.h"

#include "src/common/debugout.h"
#include "src/common/numparse.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmAction.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/FsmRunner.h"
#include "src/framework/VPKlib.h"
#include "src/services/directions.h"
#include "src/services/random.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// --- FsmTransition -----------------------------------------------------------

void FsmTransition::Reset()
{
    count = 0;
    total = 0;
    for (int i = 0; i < maxTargets; ++i)
    {
        targets[i] = 0;
        cumulative[i] = 100;
    }
}

// Stores running sums rather than the percents themselves: 30, 50 and 20 become 30, 80 and 100,
// which lets PickTargetFor choose with a single pass. Returns 0 once the table is full, leaving it
// unchanged.
RwInt32 FsmTransition::AddTarget(RwInt32 target, RwInt32 percent)
{
    if (count >= maxTargets) return 0;
    // Percents come from files: a wide sum keeps a hostile one from
    // overflowing, and the running total saturates.
    const long long sum = count == 0 ? percent : static_cast<long long>(total) + percent;
    total = sum > 0x7fffffffLL    ? 0x7fffffff
            : sum < -0x7fffffffLL ? -0x7fffffff
                                  : static_cast<RwInt32>(sum);
    targets[count] = target;
    cumulative[count] = total;
    ++count;
    return 1;
}

// Maps the draw to 1 to 100 and takes the first target whose running sum reaches it. With sums 30,
// 80 and 100, a draw of 142 needs 43 and picks the second target. If the sums stop short of the
// needed value, or there are no targets, the result is 0.
RwInt32 FsmTransition::PickTargetFor(RwUInt32 draw) const
{
    const RwInt32 needed = static_cast<RwInt32>(draw % 100u) + 1;
    for (RwInt32 i = 0; i < count; ++i)
        if (cumulative[i] >= needed) return targets[i];
    return 0;
}

RwInt32 FsmTransition::PickTarget() const
{
    return PickTargetFor(RandomNext() % 100u);
}

// File codes count from 1, so 3 gives 127. File code 1 and any code outside 1 to 11 both give 0.
RwInt32 MapFsmStateCode(RwInt32 fileCode)
{
    static constexpr RwInt32 codes[11] = {0, 100, 127, 102, 125, 255, 230, 97, 113, 117, 116};
    if (fileCode < 1 || fileCode > 11) return 0;
    return codes[fileCode - 1];
}

// --- FsmState ------------------------------------------------------------------

FsmState::~FsmState()
{
    Release();
}

// Conditions from an earlier use are dropped first, so a reused state starts without them.
void FsmState::Init(const FsmStateRecord& values)
{
    Release();
    record = values;
}

// Takes the transition over in either case: it is deleted here when the type gives no condition,
// and otherwise handed to the new condition. Callers must not use or delete it afterwards.
RwInt32 FsmState::AddCondition(FsmTransition* transition, RwInt32 type, RwInt32 param, RwInt32 op)
{
    FsmCondition* condition = CreateFsmCondition(type);
    if (condition == nullptr)
    {
        delete transition;
        return 0;
    }
    conditions.push_back(condition);
    condition->Init(transition, type, param, op);
    return 1;
}

// Conditions form groups: operator 0 starts a group, and 1, 2 and 3 join a result to it by or,
// and, exclusive or. The first group that ends true fires. With operators 0, 2, 0 and results
// true, false, true, the first group fails and the second fires. On that path the next state is
// not written here, yet Step reads it from the change record, so the conditions must have put it
// there.
RwInt32 FsmState::Evaluate(FsmContext* context, RwUInt8* fired)
{
    // A state without conditions does not even take its default next state, so Step never leaves
    // it.
    if (conditions.empty()) return 0;
    bool running = false;
    RwUInt8 result = 0;
    const std::size_t n = conditions.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        FsmCondition* condition = conditions[i];
        // Called before the operator is looked at, so a condition is evaluated even when its
        // group's result is already settled. Skipping it would also skip whatever it does to the
        // context.
        condition->Evaluate(context, &result);
        const bool r = result != 0;
        switch (condition->GetOp())
        {
        case 0: running = r; break;
        case 1: running = running || r; break;
        case 2: running = running && r; break;
        case 3: running = running != r; break;
        default: break;
        }
        // A group ends at the last condition or just before the next operator 0, so this looks one
        // condition ahead.
        const bool groupEnds = i + 1 == n || conditions[i + 1]->GetOp() == 0;
        if (groupEnds && running)
        {
            *fired = 1;
            return 1;
        }
    }
    // No group fired. A default next state equal to the current one means staying put, so it is
    // not reported as a change and the duration is not drawn again.
    if (context->props->Int(EnemyWord::State) == record.defaultNext)
    {
        *fired = 0;
    }
    else
    {
        context->change->Int(EnemyWord::State) = record.defaultNext;
        *fired = 1;
    }
    return 1;
}

// Both bounds are scaled: scale 2 with bounds 1.5 and 3 draws from 3 to 6. Equal bounds give a
// fixed length without using up a random number.
void FsmState::GetDuration(RwReal* duration) const
{
    const FsmStateRecord& r = record;
    if (r.durationMin == r.durationMax)
        *duration = r.scale * r.durationMin;
    else
        *duration = RandomRange(r.scale * r.durationMin, r.scale * r.durationMax);
}

// Clearing the list lets this run repeatedly: Init, the owning machine and the destructor each
// call it, and a later call finds nothing left to delete.
RwInt32 FsmState::Release()
{
    for (FsmCondition* condition : conditions)
    {
        condition->Release();
        delete condition;
    }
    conditions.clear();
    return 1;
}

// --- EnemyFsm ------------------------------------------------------------------

EnemyFsm::~EnemyFsm()
{
    Release();
}

// AddState refuses duplicate ids, so at most one state can match.
FsmState* EnemyFsm::find(RwInt32 stateId) const
{
    for (FsmState* state : states)
        if (state->GetId() == stateId) return state;
    return nullptr;
}

const FsmState* EnemyFsm::FindState(RwInt32 stateId) const
{
    return find(stateId);
}

RwInt32 EnemyFsm::AddState(const FsmStateRecord& values)
{
    const RwInt32 id = values.id;
    if (find(id) != nullptr) return 0;
    auto* state = new FsmState;
    state->Init(values);
    states.push_back(state);
    // States with these actions have their ids remembered for direct access; if several share an
    // action, the last one added wins.
    switch (values.action)
    {
    case 103: state103 = id; break;
    case 23: state23 = id; break;
    case 80: state80 = id; break;
    case 78: state78 = id; break;
    case 79: state79 = id; break;
    default: break;
    }
    return 1;
}

// Like FsmState::AddCondition, this consumes the transition even on failure, so the caller has no
// cleanup to do.
RwInt32 EnemyFsm::AddConditionToLastState(RwInt32 type, FsmTransition* transition, RwInt32 param,
                                          RwInt32 op)
{
    if (states.empty())
    {
        delete transition;
        return 0;
    }
    return states.back()->AddCondition(transition, type, param, op);
}

// Returns 0 when there are no states or the current id is unknown, and 1 otherwise, whether or not
// the state changed. The new state is written only on a change, and duration and code only if that
// state also exists, so callers must check changed before using them.
RwInt32 EnemyFsm::Step(FsmContext* context, RwInt32* changed, RwInt32* newState,
                       RwReal* duration, RwInt32* code)
{
    *changed = 0;
    if (states.empty()) return 0;
    FsmState* state = find(context->props->Int(EnemyWord::State));
    if (state == nullptr) return 0;
    RwUInt8 fired = 0;
    state->Evaluate(context, &fired);
    if (fired != 0)
    {
        const RwInt32 next = context->change->Int(EnemyWord::State);
        // The id is stored before it is looked up. If no state has it, the next Step finds no
        // current state and returns 0.
        context->props->Int(EnemyWord::State) = next;
        *changed = 1;
        *newState = next;
        if (const FsmState* entered = find(next))
        {
            entered->GetDuration(duration);
            *code = entered->GetCode();
        }
    }
    return 1;
}

// An unknown id gives 0, the same answer as a state whose action is 0.
RwInt32 EnemyFsm::GetAction(RwInt32 stateId) const
{
    const FsmState* state = find(stateId);
    return state != nullptr ? state->GetAction() : 0;
}

RwReal EnemyFsm::GetScaledMinimum(RwInt32 stateId) const
{
    const FsmState* state = find(stateId);
    return state != nullptr ? state->GetScale() * state->GetDurationMin() : 0.0f;
}

RwReal EnemyFsm::GetScale(RwInt32 stateId) const
{
    const FsmState* state = find(stateId);
    return state != nullptr ? state->GetScale() : 0.0f;
}

RwReal EnemyFsm::GetActionParam(RwInt32 stateId) const
{
    const FsmState* state = find(stateId);
    return state != nullptr ? state->GetActionParam() : 0.0f;
}

// Looks for condition type 3 on the state itself; states reachable from it are not searched.
RwInt32 EnemyFsm::HasHitCondition(RwInt32 stateId) const
{
    const FsmState* state = find(stateId);
    if (state == nullptr) return 0;
    for (RwInt32 i = 0; i < state->GetConditionCount(); ++i)
        if (state->GetCondition(i)->GetType() == 3) return 1;
    return 0;
}

// The first match in the order of adding wins, and 0 means there is none.
RwInt32 EnemyFsm::FindStateWithAction22() const
{
    for (const FsmState* state : states)
        if (state->GetAction() == 22) return state->GetId();
    return 0;
}

RwInt32 EnemyFsm::Release()
{
    for (FsmState* state : states)
    {
        state->Release();
        delete state;
    }
    states.clear();
    return 1;
}

// --- Reading and writing the text --------------------------------------------

namespace
{

constexpr std::size_t maxLineLength = 255;
constexpr std::size_t maxLabelLength = 255;

// A fixed set of characters, so splitting does not depend on the locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The words of one line, each at most maxLabelLength characters long.
class LineWords
{
public:
    // Only a view is kept, so the text must outlive this object and the words taken from it.
    explicit LineWords(std::string_view text) : rest(text) {}

    // False at the end of the line.
    bool Next(std::string_view* word)
    {
        std::size_t i = 0;
        while (i < rest.size() && isBlank(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !isBlank(rest[j])) ++j;
        if (i == j) return false;
        *word = rest.substr(i, j - i);
        rest.remove_prefix(j);
        return true;
    }

private:
    std::string_view rest;
};

// A whole word as a 32-bit integer in decimal, as a C-locale scan would
// take it; out-of-range values and trailing characters are refused.
bool wordToInt(std::string_view word, RwInt32* out)
{
    char buffer[64];
    // The word is copied because a view has no terminating zero, which the scan needs; 63
    // characters is the longest that fits.
    if (word.empty() || word.size() >= sizeof buffer) return false;
    std::memcpy(buffer, word.data(), word.size());
    buffer[word.size()] = '\0';
    const char* start = buffer;
    if (*start == '+' || *start == '-') ++start;
    if (*start < '0' || *start > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(buffer, &end, 10);
    // The error number catches values beyond 64 bits, while the comparisons catch those that fit
    // there but not in 32 bits, such as 3000000000. The end check refuses words such as 12abc.
    if (errno != 0 || *end != '\0' || value > 0x7fffffffLL || value < -0x7fffffffLL - 1)
        return false;
    *out = static_cast<RwInt32>(value);
    return true;
}

bool wordToReal(std::string_view word, RwReal* out)
{
    char buffer[64];
    if (word.empty() || word.size() >= sizeof buffer) return false;
    std::memcpy(buffer, word.data(), word.size());
    buffer[word.size()] = '\0';
    const char* end = nullptr;
    const float value = ParseFloatC(buffer, &end);
    // Refuses a word with no number in it, trailing characters, and infinities or NaN.
    if (end == buffer || *end != '\0' || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

// Parses single lines into the machine with two grades of error: refuse logs and drops one line
// while reading goes on, and fail sets fatal, which ends the loop in ReadFsmText and discards the
// machine.
struct Reader
{
    EnemyFsm& fsm;
    std::string* error;
    int lineNumber = 0;
    bool fatal = false;

    void refuse(const char* what)
    {
        DebugPrintf("fsm: line %d refused: %s\n", lineNumber, what);
    }

    void fail(const std::string& what)
    {
        // Only the first failure reaches the caller's string; later ones are just logged.
        if (!fatal && error != nullptr) *error = what;
        DebugPrintf("fsm: %s\n", what.c_str());
        fatal = true;
    }

    // Reads up to n words; false when a word is over-long.
    bool words(std::string_view line, std::string_view* out, int n, int* got)
    {
        LineWords w(line);
        *got = 0;
        // Running out of words is not an error here, so callers compare the count with what they
        // need. Words past n are left unread.
        while (*got < n && w.Next(&out[*got]))
        {
            if (out[*got].size() > maxLabelLength) return false;
            ++*got;
        }
        return true;
    }

    // Words 1 and 3 are labels and are not checked. The line "1 min 0.5 max 2 0 0 100 100 1 22"
    // gives scale 1, durations 0.5 to 2, id 100 with itself as default next state, file code 1 and
    // action 22.
    void stateLine(std::string_view line)
    {
        std::string_view w[11];
        int got = 0;
        if (!words(line, w, 11, &got)) return refuse("a word of 256 or more characters");
        if (got < 11) return refuse("a state line needs eleven fields");
        FsmStateRecord r;
        RwInt32 fileCode = 0;
        if (!wordToReal(w[0], &r.scale) || !wordToReal(w[2], &r.durationMin) ||
            !wordToReal(w[4], &r.durationMax) || !wordToReal(w[5], &r.actionParam) ||
            !wordToReal(w[6], &r.extra) || !wordToInt(w[7], &r.id) ||
            !wordToInt(w[8], &r.defaultNext) || !wordToInt(w[9], &fileCode) ||
            !wordToInt(w[10], &r.action))
            return refuse("a state field is not a number");
        // An action inside the known range but without a class stops the whole read; numbers
        // outside the range are accepted as they are.
        if (r.action >= 1 && r.action <= FsmAction::maxId && !HasFsmActionClass(r.action))
            return fail("line " + std::to_string(lineNumber) + ": action " +
                        std::to_string(r.action) + " has no class in this build");
        r.code = MapFsmStateCode(fileCode);
        if (fsm.AddState(r) == 0) refuse("a state with this id exists");
    }

    // The fifth word selects the form: 100 or more is itself the one target, and a smaller value
    // counts percent and target pairs. The line "3 type 0 next 2 30 101 70 102 0" has two pairs,
    // 30 percent to state 101 and 70 to state 102, followed by operator 0.
    void conditionLine(std::string_view line)
    {
        std::string_view w[6];
        int got = 0;
        if (!words(line, w, 6, &got)) return refuse("a word of 256 or more characters");
        // Six words is the least either form can have: a short line, or zero pairs and an
        // operator.
        if (got < 6) return refuse("a condition line needs six fields");
        RwInt32 type, param, fifth, sixth;
        if (!wordToInt(w[0], &type) || !wordToInt(w[2], &param) || !wordToInt(w[4], &fifth))
            return refuse("a condition field is not a number");
        if (type == 4 || type < 0 || type >= FsmCondition::typeCount)
            return refuse("the condition type has no class");
        if (!HasFsmConditionClass(type))
            return fail("line " + std::to_string(lineNumber) + ": condition type " +
                        std::to_string(type) + " has no class in this build");
        if (fsm.GetStateCount() == 0) return refuse("a condition before any state");
        // From here to the hand-over at the end, each early return must delete the transition.
        auto* transition = new FsmTransition;
        transition->Reset();
        RwInt32 op = 0;
        if (fifth >= 100)
        {
            if (!wordToInt(w[5], &sixth))
            {
                delete transition;
                return refuse("a condition field is not a number");
            }
            transition->AddTarget(fifth, 100);
            op = sixth;
        }
        else
        {
            if (fifth < 0 || fifth > FsmTransition::maxTargets)
            {
                delete transition;
                return refuse("a transition holds zero to ten pairs");
            }
            // The pairs and the operator follow the first five words.
            std::string_view all[5 + 2 * FsmTransition::maxTargets + 1];
            // Five leading words, two for each pair and one operator: two pairs need ten words.
            const int need = 5 + 2 * fifth + 1;
            int n = 0;
            // The result can be ignored, because an over-long word stops the count early and the
            // check below then refuses the line.
            words(line, all, need, &n);
            if (n < need)
            {
                delete transition;
                return refuse("the pairs or the operator are missing");
            }
            for (int i = 0; i < fifth; ++i)
            {
                RwInt32 percent, target;
                if (!wordToInt(all[5 + 2 * i], &percent) || !wordToInt(all[6 + 2 * i], &target))
                {
                    delete transition;
                    return refuse("a pair is not two numbers");
                }
                if (percent < 0 || percent > 100)
                {
                    delete transition;
                    return refuse("a percent outside 0 to 100");
                }
                // The file puts the percent before the target, while AddTarget takes the target
                // first.
                transition->AddTarget(target, percent);
            }
            if (!wordToInt(all[need - 1], &op))
            {
                delete transition;
                return refuse("the operator is not a number");
            }
        }
        fsm.AddConditionToLastState(type, transition, param, op);
    }
};

enum class Mode
{
    None,
    States,
    Conditions,
};

} // namespace

// Succeeds if at least one state was read, even when other lines were refused. After a fatal error
// the machine is emptied.
bool ReadFsmText(std::string_view text, EnemyFsm& fsm, std::string* error)
{
    Reader reader{fsm, error};
    Mode mode = Mode::None;
    while (!text.empty() && !reader.fatal)
    {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline uses up the rest of the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++reader.lineNumber;
        // As the C library reads a line: a zero byte ends it.
        if (const std::size_t zero = line.find('\0'); zero != std::string_view::npos)
            line = line.substr(0, zero);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool overlong = line.size() > maxLineLength;
        const char first = line.empty() ? '\0' : line.front();
        // Inside a section only lines starting with a digit are records. Any other line, even an
        // empty one, closes the section and is then tested as a possible header, so one section
        // can directly follow another.
        if (mode != Mode::None)
        {
            if (first >= '0' && first <= '9')
            {
                // A record too long for the line buffer is refused; the
                // section goes on.
                if (overlong)
                    reader.refuse("longer than 255 characters");
                else if (mode == Mode::States)
                    reader.stateLine(line);
                else
                    reader.conditionLine(line);
                continue;
            }
            mode = Mode::None;
        }
        // Only the first letter counts, so the rest of a header line is free text.
        if (first == 'S' || first == 's')
            mode = Mode::States;
        else if (first == 'T' || first == 't')
            mode = Mode::Conditions;
    }
    if (reader.fatal)
    {
        fsm.Release();
        return false;
    }
    if (fsm.GetStateCount() == 0)
    {
        reader.fail("no state");
        return false;
    }
    return true;
}

namespace
{

// The search starts at 2 because file code 1 stands for 0 and doubles as the answer for unlisted
// codes. Code 102 gives 4.
RwInt32 fileCodeOf(RwInt32 code)
{
    for (RwInt32 f = 2; f <= 11; ++f)
        if (MapFsmStateCode(f) == code) return f;
    return 1;
}

void appendReal(std::string& out, RwReal value)
{
    char buffer[64];
    // Nine significant digits are enough to bring a 32-bit float back exactly.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    out += buffer;
}

} // namespace

// Gives each state its own S section, followed by a T section if it has conditions, because the
// reader attaches conditions to the state added last. The labels only fill the word positions that
// the reader skips.
std::string WriteFsmText(const EnemyFsm& fsm)
{
    std::string out;
    char buffer[96];
    for (RwInt32 i = 0; i < fsm.GetStateCount(); ++i)
    {
        const FsmState* s = fsm.GetState(i);
        out += "S\n";
        appendReal(out, s->GetScale());
        out += " min ";
        appendReal(out, s->GetDurationMin());
        out += " max ";
        appendReal(out, s->GetDurationMax());
        out += ' ';
        appendReal(out, s->GetActionParam());
        out += ' ';
        appendReal(out, s->GetExtra());
        std::snprintf(buffer, sizeof buffer, " %d %d %d %d\n", s->GetId(), s->GetDefaultNext(),
                      fileCodeOf(s->GetCode()), s->GetAction());
        out += buffer;
        if (s->GetConditionCount() == 0) continue;
        out += "T\n";
        for (RwInt32 c = 0; c < s->GetConditionCount(); ++c)
        {
            const FsmCondition* condition = s->GetCondition(c);
            const FsmTransition* t = condition->GetTransition();
            std::snprintf(buffer, sizeof buffer, "%d type %d next", condition->GetType(),
                          condition->GetParam());
            out += buffer;
            // A condition without a transition is written with zero pairs. The short form below
            // needs a target of at least 100, since the reader would take a smaller number for a
            // pair count.
            const RwInt32 n = t != nullptr ? t->GetCount() : 0;
            // A single sure target of 100 or more has the short form.
            if (n == 1 && t->GetCumulative(0) == 100 && t->GetTarget(0) >= 100)
            {
                std::snprintf(buffer, sizeof buffer, " %d %d\n", t->GetTarget(0),
                              condition->GetOp());
                out += buffer;
                continue;
            }
            std::snprintf(buffer, sizeof buffer, " %d", n);
            out += buffer;
            // Turns the running sums back into single percents: 30, 80 and 100 are written as 30,
            // 50 and 20.
            RwInt32 before = 0;
            for (RwInt32 k = 0; k < n; ++k)
            {
                std::snprintf(buffer, sizeof buffer, " %d %d", t->GetCumulative(k) - before,
                              t->GetTarget(k));
                out += buffer;
                before = t->GetCumulative(k);
            }
            std::snprintf(buffer, sizeof buffer, " %d\n", condition->GetOp());
            out += buffer;
        }
    }
    return out;
}

// --- Reading through the pack ----------------------------------------------

namespace
{

// The whole file through the pack layer; false when it cannot be opened.
bool readWholeFile(const char* name, std::string* out)
{
    PackFile* file = PackOpen(name, "rt");
    if (file == nullptr) return false;
    char buffer[4096];
    for (;;)
    {
        // With an element size of 1 the result counts bytes, so a partly filled buffer adds only
        // what was read.
        const std::uint32_t got = PackRead(buffer, 1, sizeof buffer, file);
        if (got == 0) break;
        out->append(buffer, got);
    }
    PackClose(file);
    return true;
}

} // namespace

// Tells a file that cannot be opened from one whose text is refused. The out pointer is written
// only on success, and the caller then owns the machine and hands it back through Free.
FsmReader::Result PackFsmReader::Read(const char* name, EnemyFsm** out)
{
    std::string text;
    if (!readWholeFile(name, &text)) return Result::missing;
    auto* fsm = new EnemyFsm;
    std::string error;
    if (!ReadFsmText(text, *fsm, &error))
    {
        DebugPrintf("fsm: \"%s\" refused: %s\n", name, error.c_str());
        delete fsm;
        return Result::refused;
    }
    *out = fsm;
    return Result::read;
}

void PackFsmReader::Free(EnemyFsm* fsm)
{
    if (fsm == nullptr) return;
    fsm->Release();
    delete fsm;
}

FsmReader& GetPackFsmReader()
{
    // Built on the first call and shared by later callers, who must not delete it.
    static PackFsmReader reader;
    return reader;
}
