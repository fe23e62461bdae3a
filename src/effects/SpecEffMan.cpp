/*
 * Turns a stage's text table into playable effects and lends them out by number. A load reads the
 * table, creates the effect engines, parses the rows, reads one template link for each row meant
 * for this stage, and clones a first handle from each template. PlaySpecEff lends an idle handle
 * or clones another; Update advances the engines and takes finished handles back, with serials
 * showing holders that a handle has moved on. The engines are reached through global pointers, so
 * links are made after them and dropped before them. The remaining functions parse and write the
 * table text and choose the texture folder.
 */
#include "src/effects/SpecEffMan.h"

#include "engine/core/rwimage.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/effects/PrtMan.h"
#include "src/effects/effecttext.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/framework.h"
#include "src/ui/MutiLanguage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
// The folders chosen for the effect being loaded.
char g_effectFolder[512] = "";
// Differs from the folder above when the effect's textures come from a language folder.
char g_effectTextureFolder[512] = "";

// Longest line of the table, and longest effect-link path.
constexpr std::size_t kTableLineCapacity = 1024;
constexpr std::size_t kMaxSevPath = 255;

// The effects of the playable character that is not selected are never
// loaded: these are character 1's files, then character 2's.
const char* const kCharacterOneFiles[] = {"fxC073.sev",   "fxC074.sev",   "fxC075.sev",
                                          "fxC07601.sev", "fxC07602.sev", "fxC07901.sev",
                                          "fxC07902.sev", "fxC080.sev"};
const char* const kCharacterTwoFiles[] = {"fxC065.sev",   "fxC06601.sev", "fxC06602.sev",
                                          "fxC06701.sev", "fxC06702.sev", "fxC06703.sev",
                                          "fxC069.sev",   "fxC071.sev",   "fxC07201.sev"};

// The array length is deduced, so names can be added to a list without keeping a count. Case is
// ignored.
template <std::size_t N> bool inList(const char* const (&list)[N], const char* name)
{
    for (const char* entry : list)
        if (strcasecmp(entry, name) == 0) return true;
    return false;
}

// Expects the bare file name without folders. A character value other than 1 or 2 skips nothing.
bool otherCharacterFile(RwInt32 character, const char* fileName)
{
    if (character == 1) return inList(kCharacterOneFiles, fileName);
    if (character == 2) return inList(kCharacterTwoFiles, fileName);
    return false;
}

// The table's lines: every line-feed-terminated line, and a last line
// without one when it holds anything; each cut to the line capacity.
std::vector<std::string> splitTable(const std::string& text)
{
    std::vector<std::string> lines;
    char line[kTableLineCapacity];
    std::size_t offset = 0;
    while (offset < text.size())
    {
        // The offset returned is the true line end even when the copy was cut, so the tail of an
        // over-long line is dropped instead of being read as the next line.
        const std::size_t end = ReadTableLine(line, sizeof(line), text.data(), text.size(), offset);
        lines.emplace_back(line);
        // Stepping past the line feed means "a\n" gives one line, not two: the feed is at 1, the
        // next offset is 2, and the loop ends at size 2.
        offset = end + 1;
    }
    return lines;
}

// A line's fields the way the C tokeniser finds them: the label and the
// first value end at a blank (or line feed); further values end at the
// separators given.
struct Tokens
{
    // strtok_r writes zeros into the text it splits, hence the private copy. Tokens point into
    // that copy and are valid only while this object lives.
    explicit Tokens(const std::string& line) : buffer(line) {}
    const char* next(const char* separators)
    {
        char* token = strtok_r(first ? buffer.data() : nullptr, separators, &save);
        first = false;
        return token;
    }
    std::string buffer;
    char* save = nullptr;
    bool first = true;
};

// A decimal number the way the table was always read, within 32 bits.
RwInt32 tableNumber(const char* token)
{
    if (token == nullptr) return 0;
    // strtoll stops at the first character that is not a digit, so "12\r" gives 12. A value
    // outside 32 bits becomes 0, not the nearest limit: 3000000000 reads as 0.
    const long long v = std::strtoll(token, nullptr, 10);
    if (v < -2147483647LL - 1 || v > 2147483647LL) return 0;
    return static_cast<RwInt32>(v);
}

// "label value": the value, 0 when missing.
RwInt32 labelledNumber(const std::string& line)
{
    Tokens t(line);
    // The label is skipped without checking its wording; only its position counts.
    t.next(" \n");
    return tableNumber(t.next(" \n"));
}

bool stageListed(const std::string& line, RwInt32 stage)
{
    Tokens t(line);
    t.next(" \n");
    // The first value must end at a blank. "Stage 1 2,3" yields 1, 2 and 3, but "Stage 1,2" yields
    // the single token "1,2", which reads as 1.
    const char* token = t.next(" \n");
    while (token != nullptr)
    {
        const RwInt32 n = tableNumber(token);
        if (n == stage || n == -1) return true;
        token = t.next("\t,");
    }
    return false;
}
} // namespace

// --- Handles ----------------------------------------------------------------------------

SpecEffHandle::~SpecEffHandle()
{
    Release();
}

void SpecEffHandle::Init(RwInt16 effectNumber)
{
    // Dropping an earlier link first lets Init run again on a used handle without leaking that
    // link.
    Release();
    busy = 0;
    link = new SpecEffLink;
    link->Init();
    number = effectNumber;
    serial = kSpecEffUnstamped;
}

void SpecEffHandle::Release()
{
    if (link == nullptr) return;
    link->Release();
    delete link;
    link = nullptr;
}

void SpecEffHandle::SetMatrix(const RwMatrix* matrix)
{
    if (link != nullptr) link->SetMatrix(matrix);
}

void SpecEffHandle::SetLoop()
{
    if (link != nullptr) link->SetLoop();
}

RwUInt16 SpecEffHandle::Stop()
{
    if (link != nullptr) link->Stop();
    // Seen as signed, the unstamped 65535 is -1, so it takes the second branch and wraps to 0; 7
    // becomes 8 and 1000 becomes 0. The changed value is what tells a holder that the handle is no
    // longer its own.
    serial = static_cast<RwInt16>(serial) >= static_cast<RwInt16>(kSpecEffMaxSerial)
                 ? 0
                 : static_cast<RwUInt16>(serial + 1);
    busy = 0;
    return serial;
}

// --- The manager ------------------------------------------------------------------------

SpecEffMan::~SpecEffMan()
{
    Release();
}

void SpecEffMan::LoadSpecEffTable(const char* path)
{
    SpecEffTableContext context;
    if (GameFlowData* flow = GetGameFlowData())
    {
        context.character = flow->selectedCharacter;
        context.language = flow->language;
        context.stageNumber = flow->stageNumber;
    }
    // When both sources exist, the stage world's number replaces the one from the game flow.
    if (StageWorld* world = GetStageWorld()) context.stageNumber = world->GetStageNumber();
    LoadSpecEffTable(path, context);
}

bool SpecEffMan::LoadSpecEffTable(const char* path, const SpecEffTableContext& context)
{
    // Runs before the file is read, so a refused table leaves none of this manager's earlier
    // effects or engines behind.
    Release();
    std::string text;
    if (path == nullptr || !effecttext::ReadWholeFile(path, text) || text.empty())
    {
        DebugPrintf("Special effect table %s missing or empty: no effects in this stage\n",
                    path != nullptr ? path : "(none)");
        return false;
    }

    auto* prt = new PrtMan;
    prt->Init();
    // LoadSev below makes its effects inside the engines, so they have to be registered before the
    // first template is read.
    SetPrtMan(prt);
    m_ownsEngines = true;
    if (ModelEffectEngineMaker maker = GetModelEffectEngineMaker())
        if (ModelEffectEngine* cse = maker())
        {
            cse->Init();
            SetCseManager(cse);
        }

    std::vector<SpecEffTableRow> rows;
    ParseSpecEffTable(text.data(), text.size(), context, path, rows);
    const int count = static_cast<int>(rows.size());
    // A readable table that lists no entries still counts as success: the engines exist, and the
    // entry count of 0 keeps every request from finding anything.
    if (count == 0) return true;
    m_entryCount = count;
    m_entries = new Entry[static_cast<std::size_t>(count)];
    for (int e = 0; e < count; ++e)
    {
        const SpecEffTableRow& row = rows[static_cast<std::size_t>(e)];
        // A skipped row keeps its slot, with number -1 and null pointers, so an entry's index
        // always matches its place in the table.
        if (!row.loaded) continue;
        Entry& entry = m_entries[e];
        entry.templ = new SpecEffLink;
        entry.templ->Init();
        entry.number = row.number;
        RwInt32 language = -1;
        if (IsLanguageEffect(entry.number))
        {
            SetEffectTexturePath(row.sevPath.c_str(), 1);
            language = context.language;
        }
        else
            SetEffectTexturePath(row.sevPath.c_str(), 0);
        // The texture search path was set for this row just above, before its effects are made. A
        // link file that cannot be opened does not stop the load; the entry keeps an empty
        // template.
        LoadSev(entry.templ, row.sevPath.c_str(), language);
        entry.maximum = row.maximum;
    }

    for (int e = 0; e < count; ++e)
    {
        Entry& entry = m_entries[e];
        if (entry.templ == nullptr) continue;
        // All slots start null, and one handle is cloned at once whatever the maximum says.
        entry.handles = new SpecEffHandle* [kSpecEffHandleSlots] {};
        NewHandle(entry);
    }
    return true;
}

SpecEffHandle* SpecEffMan::NewHandle(Entry& entry)
{
    // Slots fill from 0 without gaps and stay filled until Release, so handleCount is also the
    // index of the next free slot.
    if (entry.handles == nullptr || entry.handleCount >= kSpecEffHandleSlots) return nullptr;
    auto* handle = new SpecEffHandle;
    handle->Init(static_cast<RwInt16>(entry.number));
    handle->link->Clone(handle->link, entry.templ);
    entry.handles[entry.handleCount++] = handle;
    return handle;
}

SpecEffHandle* SpecEffMan::PlaySpecEff(RwInt32 number, const RwMatrix* matrix)
{
    // Serials are stamped and then advanced, so after handing out 1000 the counter stands at 1001.
    // Resetting it here keeps stamped serials within 0 to 1000.
    if (m_serialCounter > static_cast<RwInt16>(kSpecEffMaxSerial)) m_serialCounter = 0;
    if (number == kSpecEffNeverPlays) return nullptr;
    for (int e = 0; e < m_entryCount; ++e)
    {
        Entry& entry = m_entries[e];
        // Entries that were not loaded have no handle table and are passed over, even for a
        // request of -1. The search continues after an exhausted entry, because a later one may
        // carry the same number.
        if (entry.number != number || entry.handles == nullptr) continue;
        for (int h = 0; h < entry.handleCount; ++h)
        {
            SpecEffHandle* handle = entry.handles[h];
            // Busy is tested first, so an effect still lent to a holder is not restarted.
            if (handle->busy != 0 || !handle->link->Restart()) continue;
            handle->busy = 1;
            handle->link->SetMatrix(matrix);
            handle->serial = static_cast<RwUInt16>(m_serialCounter++);
            return handle;
        }
        // The load already made one handle. A maximum of 2 therefore adds none (1 < 1 fails),
        // while 4 allows two more, three in all.
        if (entry.handleCount < entry.maximum - 1)
            if (SpecEffHandle* handle = NewHandle(entry))
            {
                handle->busy = 1;
                handle->link->Restart();
                handle->link->SetMatrix(matrix);
                handle->serial = static_cast<RwUInt16>(m_serialCounter++);
                return handle;
            }
    }
    DebugPrintf("Can't find the requested SpecEff %d, not added?????????????????????\n",
                static_cast<int>(number));
    return nullptr;
}

void SpecEffMan::NextSerial()
{
    // 999 goes to 1000; both 1000 and the 1001 that PlaySpecEff can leave go to 0.
    m_serialCounter = m_serialCounter < static_cast<RwInt16>(kSpecEffMaxSerial)
                          ? static_cast<RwInt16>(m_serialCounter + 1)
                          : 0;
}

void SpecEffMan::Update(RwReal frameTime)
{
    // The engines advance first, so an effect that ends in this step is noticed by the loop below
    // in the same frame.
    if (PrtMan* prt = GetPrtMan()) prt->Update(frameTime);
    if (ModelEffectEngine* cse = GetCseManager())
    {
        Framework* framework = GetFramework();
        cse->Update(frameTime, framework != nullptr ? framework->GetCamera() : nullptr);
    }
    for (int e = 0; e < m_entryCount; ++e)
    {
        Entry& entry = m_entries[e];
        for (int h = 0; h < entry.handleCount; ++h)
        {
            SpecEffHandle* handle = entry.handles[h];
            // A handle ended through Stop has busy 0 and already carries a new serial, so it is
            // not stamped again here.
            if (handle->busy != 1 || handle->link->IsPlaying()) continue;
            handle->busy = 0;
            NextSerial();
            handle->serial = static_cast<RwUInt16>(m_serialCounter);
        }
    }
}

void SpecEffMan::Render()
{
    if (ModelEffectEngine* cse = GetCseManager()) cse->Render();
    if (PrtMan* prt = GetPrtMan()) prt->Render();
}

void SpecEffMan::Release()
{
    if (m_entries != nullptr)
    {
        for (int e = 0; e < m_entryCount; ++e)
        {
            Entry& entry = m_entries[e];
            for (int h = 0; h < entry.handleCount; ++h)
                delete entry.handles[h];
            delete[] entry.handles;
            entry.handles = nullptr;
            entry.handleCount = 0;
        }
        for (int e = 0; e < m_entryCount; ++e)
        {
            delete m_entries[e].templ;
            m_entries[e].templ = nullptr;
        }
        delete[] m_entries;
        m_entries = nullptr;
    }
    // Only a manager that loaded a table owns the engines.
    if (m_ownsEngines)
    {
        m_ownsEngines = false;
        // The links are gone by now, so no item still points at an effect instance when its engine
        // is deleted. Clearing the global pointers matters because Update and Render test them
        // before use.
        if (ModelEffectEngine* cse = GetCseManager())
        {
            cse->Release();
            delete cse;
            SetCseManager(nullptr);
        }
        if (PrtMan* prt = GetPrtMan())
        {
            prt->Release();
            delete prt;
            SetPrtMan(nullptr);
        }
    }
    m_entryCount = 0;
    m_serialCounter = 0;
}

// Also null for an entry inside the table that was not loaded for this stage.
SpecEffLink* SpecEffMan::GetTemplateLink(int index) const
{
    if (index < 0 || index >= m_entryCount) return nullptr;
    return m_entries[index].templ;
}

RwInt32 SpecEffMan::GetEffectNumber(int index) const
{
    if (index < 0 || index >= m_entryCount) return -1;
    // An entry that was not loaded answers -1 as well, the same as an index outside the table.
    return m_entries[index].number;
}

RwInt16 SpecEffMan::GetHandleCount(int index) const
{
    if (index < 0 || index >= m_entryCount) return 0;
    return m_entries[index].handleCount;
}

RwInt16 SpecEffMan::GetMaximum(int index) const
{
    if (index < 0 || index >= m_entryCount) return 0;
    return m_entries[index].maximum;
}

SpecEffHandle* SpecEffMan::GetHandle(int index, int slot) const
{
    if (index < 0 || index >= m_entryCount || slot < 0 || slot >= m_entries[index].handleCount)
        return nullptr;
    return m_entries[index].handles[slot];
}

// --- The table file -----------------------------------------------------------------------

std::size_t ReadTableLine(char* line, std::size_t capacity, const char* text, std::size_t length,
                          std::size_t offset)
{
    std::size_t end = offset;
    while (end < length && text[end] != '\n')
        ++end;
    if (line != nullptr && capacity > 0)
    {
        // One byte is kept for the terminator. An offset beyond the text copies nothing and is
        // returned unchanged.
        const std::size_t n = offset < end ? std::min(end - offset, capacity - 1) : 0;
        if (n > 0) std::memcpy(line, text + offset, n);
        line[n] = '\0';
    }
    return end;
}

bool ParseSpecEffTable(const char* text, std::size_t length, const SpecEffTableContext& context,
                       const char* fileName, std::vector<SpecEffTableRow>& rows)
{
    rows.clear();
    if (fileName == nullptr) fileName = "(table)";
    const std::vector<std::string> lines =
        splitTable(std::string(text != nullptr ? text : "", text != nullptr ? length : 0));
    if (lines.empty()) return false;
    const RwInt32 announced = labelledNumber(lines[0]);
    if (announced < 1) return true;
    // An entry takes five lines: stages, link, number, maximum and a closing line that is counted
    // but not read. With 12 lines, 11 / 5 gives two entries and the last line is ignored. A final
    // entry without its closing line is not counted.
    const std::size_t held = (lines.size() - 1) / 5;
    std::size_t count = static_cast<std::size_t>(announced);
    if (count > held)
    {
        DebugPrintf("Special effect table %s announces %d entries but holds %d\n", fileName,
                    static_cast<int>(announced), static_cast<int>(held));
        count = held;
    }
    if (count > 32767) count = 32767;
    rows.resize(count);
    bool warnedMaximum = false;
    for (std::size_t e = 0; e < count; ++e)
    {
        const std::size_t base = 1 + e * 5;
        SpecEffTableRow& row = rows[e];
        if (!stageListed(lines[base], context.stageNumber)) continue;
        Tokens linkTokens(lines[base + 1]);
        linkTokens.next(" \n");
        // The path ends at the first blank, so it cannot contain one. It must also run right up to
        // the CR LF, since the last character of the token is dropped whatever it is.
        const char* token = linkTokens.next(" \n");
        std::string sevPath = token != nullptr ? token : "";
        // The token ends with the line's carriage return.
        if (!sevPath.empty()) sevPath.pop_back();
        if (sevPath.empty() || sevPath.size() > kMaxSevPath)
        {
            DebugPrintf("Special effect table %s: entry %d has no usable link path\n", fileName,
                        static_cast<int>(e));
            continue;
        }
        const std::string name(effecttext::FileNamePart(sevPath));
        if (otherCharacterFile(context.character, name.c_str())) continue;
        row.loaded = true;
        row.sevPath = sevPath;
        row.number = labelledNumber(lines[base + 2]);
        RwInt32 maximum = labelledNumber(lines[base + 3]);
        // An entry never holds more than (maximum - 1) handles, and its table
        // has only so many slots.
        if (maximum > kSpecEffHandleSlots + 1)
        {
            if (!warnedMaximum)
                DebugPrintf("Special effect %d: maximum %d cut to %d copies\n",
                            static_cast<int>(row.number), static_cast<int>(maximum),
                            kSpecEffHandleSlots);
            warnedMaximum = true;
            maximum = kSpecEffHandleSlots + 1;
        }
        // The floor keeps the cast to 16 bits from turning a large negative number positive:
        // -40000 would become 25536.
        if (maximum < -32768) maximum = -32768;
        row.maximum = static_cast<RwInt16>(maximum);
    }
    return true;
}

bool IsLanguageEffect(RwInt32 number)
{
    return number == 543 || number == 545 || number == 547 || (number >= 700 && number <= 710);
}

void SetEffectTexturePath(const char* sevPath, RwInt32 flag)
{
    const std::string_view path = sevPath != nullptr ? sevPath : "";
    const std::size_t slash = path.find_last_of('\\');
    // Only a backslash separates folders here; a path without one gives an empty folder.
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
    // The view is a prefix of the path with no zero at its end, so its length is passed along.
    std::snprintf(g_effectFolder, sizeof(g_effectFolder), "%.*s", static_cast<int>(folder.size()),
                  folder.data());
    if (flag == 0)
        std::snprintf(g_effectTextureFolder, sizeof(g_effectTextureFolder), "%s", g_effectFolder);
    else
    {
        const MutiLanguage* language = GetUILanguage();
        const char* languageFolder =
            language != nullptr ? language->GetFolder() : MutiLanguageFolder(GetLanguageNumber());
        std::snprintf(g_effectTextureFolder, sizeof(g_effectTextureFolder), "%sSpecEff\\",
                      languageFolder != nullptr ? languageFolder : "");
    }
    RwImageSetSearchPath(g_effectTextureFolder);
}

// Points at a shared buffer that the next SetEffectTexturePath overwrites.
const char* GetEffectFolder()
{
    return g_effectFolder;
}

const char* GetEffectTextureFolder()
{
    return g_effectTextureFolder;
}

std::string FormatSpecEffTable(const std::vector<SpecEffTableEntry>& entries)
{
    std::string out = "SpecEffNumber " + std::to_string(entries.size()) + "\r\n";
    for (const SpecEffTableEntry& e : entries)
    {
        out += "Stage";
        // Stages 1, 2, 3 and 4 come out as "Stage 1 2,3,4", the form stageListed can split.
        for (std::size_t i = 0; i < e.stages.size(); ++i)
            (out += i < 2 ? ' ' : ',') += std::to_string(e.stages[i]);
        out += "\r\n";
        out += "Link " + e.sevPath + "\r\n";
        out += "Number " + std::to_string(e.number) + "\r\n";
        out += "Max " + std::to_string(e.maximum) + "\r\n";
        // The parser steps five lines per entry, so this line must stay.
        out += "//\r\n";
    }
    return out;
}

bool WriteSpecEffTable(const char* path, const std::vector<SpecEffTableEntry>& entries)
{
    if (path == nullptr) return false;
    // Binary mode keeps the C library from translating the line ends.
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const std::string text = FormatSpecEffTable(entries);
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close comes first in the test so that it runs even after a short write; it can also
    // report a failure of buffered data.
    return std::fclose(f) == 0 && ok;
}
