/*
 * Reads, copies, plays and writes effect links, which are tables of items that each name an effect
 * file, a start time and an offset. The text reader fills the table; effects are made during
 * reading for ReadSevText and LoadSev, but afterwards by CreateEffects for OpenSevFile. Clone
 * builds a copy with effect instances of its own, and the playback calls are passed on to the
 * effect of each item that has one. The link owns its table, items, offsets and name, but merely
 * points to the effects.
 */
#include "src/effects/SpecEffLink.h"

#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "src/common/debugout.h"
#include "src/effects/PrtMan.h"
#include "src/effects/SpecEffMan.h"
#include "src/effects/effecttext.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{
using effecttext::Extension;
using effecttext::FileNamePart;

// The caller owns the result; items get their offsets from here, and freeItem deletes them.
RwMatrix* newIdentity()
{
    auto* m = new RwMatrix;
    _rwMatrixSetIdentity(m);
    return m;
}

// Copies a value into a fixed field; false (field left as it was) when the
// value and its terminator do not fit.
template <std::size_t N> bool copyField(char (&field)[N], std::string_view value)
{
    // One character is kept for the terminator, so a field of 8 takes at most 7 characters.
    if (value.size() >= N) return false;
    std::memcpy(field, value.data(), value.size());
    field[value.size()] = '\0';
    return true;
}

// The effect itself is not deleted, since the item only refers to it. The slot is set to null
// because the searches for free slots and the item count rely on that.
void freeItem(SpecEffLinkItem*& item)
{
    if (item == nullptr) return;
    delete item->offset;
    delete item;
    item = nullptr;
}

// The effect an item names, made in the engine of its extension.
SpecEffBase* makeTemplateEffect(SpecEffLink* owner, const SpecEffLinkItem& item, RwInt32 language)
{
    const std::string_view ext = Extension(item.effectName);
    if (ext == "cps")
    {
        PrtMan* prt = GetPrtMan();
        if (prt == nullptr) return nullptr;
        // The answer of AddInstance is not used: the item takes what the lookup by name and start
        // time returns, which may be null.
        prt->AddInstance(item.effectName, nullptr, 0.0f, owner);
        return prt->FindFreeInstance(item.effectName, item.startTime);
    }
    if (ext == "cse")
    {
        ModelEffectEngine* cse = GetCseManager();
        if (cse == nullptr) return nullptr;
        // The result of the load is not checked here; a model effect that is not there shows up as
        // a null instance below.
        cse->LoadTemplate(item.effectName, GetEffectFolder(), owner, language);
        return cse->CreateInstance(item.effectName, item.startTime, owner, -1);
    }
    return nullptr;
}

// Reads the keys of a ".sev" text into an empty link; with makeEffects the
// item's effect is made when its start frame is read.
void readSevText(SpecEffLink* link, SpecEffLinkItem** items, const std::string& text,
                 const char* fileName, RwInt32 language, bool makeEffects)
{
    // The slot being filled. "*LINK_TYPE" begins an item, and "*User_Data" or "*X_Y_Z" ends it by
    // moving the index on, so the order of keys in the text matters.
    int index = 0;
    bool warnedFull = false;
    effecttext::ForEachLine(
        text.data(), text.size(),
        [&](std::string_view line)
        {
            effecttext::KeyedLine kl;
            if (!effecttext::SplitKeyedLine(line, kl)) return;
            std::string_view rest = kl.rest;
            std::string_view value;
            const bool has = effecttext::NextValue(rest, "\t", value);
            const std::string_view key = kl.key;
            if (key == "*LINK_TYPE")
            {
                // With the table full, later keys find no item and are ignored, and the message
                // appears once per text.
                if (index >= kSpecEffLinkMaxItems)
                {
                    if (!warnedFull)
                        DebugPrintf("%s: more than %d effect items, the rest left out\n", fileName,
                                    kSpecEffLinkMaxItems);
                    warnedFull = true;
                    return;
                }
                // A second "*LINK_TYPE" before the closing key starts the same slot again, so the
                // unfinished item is freed first.
                freeItem(items[index]);
                items[index] = new SpecEffLinkItem;
                items[index]->linkType =
                    static_cast<RwUInt16>(has ? effecttext::ReadInt(value) : 0);
                return;
            }
            SpecEffLinkItem* item = index < kSpecEffLinkMaxItems ? items[index] : nullptr;
            if (item == nullptr) return; // keys of an item that never began
            if (key == "*SpecEffName")
            {
                if (!has) return;
                if (!copyField(item->effectName, value))
                    DebugPrintf("%s: effect name of item %d too long, left out\n", fileName, index);
            }
            else if (key == "*Link_Frame")
            {
                item->startFrame = has ? effecttext::ReadInt(value) : 0;
                // Frames count at 60 per second: frame 90 starts at 1.5 seconds.
                item->startTime = static_cast<RwReal>(item->startFrame) * (1.0f / 60.0f);
                if (!makeEffects) return;
                // The effect is made from the name and start time read so far, so "*SpecEffName"
                // must stand before "*Link_Frame" in the text.
                item->effect = makeTemplateEffect(link, *item, language);
                if (item->effect == nullptr)
                    DebugPrintf("%s: item %d (%s) has no effect\n", fileName, index,
                                item->effectName);
            }
            else if (key == "*User_Data")
            {
                if (has && !copyField(item->userData, value))
                    DebugPrintf("%s: user data of item %d too long, left out\n", fileName, index);
                // The item ends even when its user data is missing or too long; otherwise the next
                // item would replace it.
                ++index;
            }
            else if (key == "*X_Y_Z")
            {
                RwReal xyz[3] = {0, 0, 0};
                // Splitting starts again from the whole rest of the line, because the value taken
                // above was cut at tabs only. Components that are missing stay 0, so "1.5,2" gives
                // (1.5, 2, 0).
                std::string_view values = kl.rest;
                std::string_view v;
                for (int i = 0; i < 3 && effecttext::NextValue(values, ",\t", v); ++i)
                    xyz[i] = effecttext::ReadReal(v);
                delete item->offset;
                item->offset = newIdentity();
                item->offset->pos = RwV3d{xyz[0], xyz[1], xyz[2]};
                ++index;
            }
            // "*Dff_Name", "*SpecEff_Number", "*Play Time" and unknown keys: the
            // count is that of the items read.
        });
}
} // namespace

SpecEffLink::~SpecEffLink()
{
    Release();
}

// Releasing first lets a link already in use be initialized again. The braces fill the new table
// with nulls, which mark free slots.
void SpecEffLink::Init()
{
    Release();
    m_items = new SpecEffLinkItem* [kSpecEffLinkMaxItems] {};
    m_count = 0;
    m_name = nullptr;
    m_folder[0] = '\0';
    m_playing = 0;
}

// Can be called repeatedly, as the pointers are null afterwards. The effects are neither stopped
// nor deleted, so a caller that wants them silent calls Stop before the items are gone.
void SpecEffLink::Release()
{
    if (m_items != nullptr)
    {
        for (int i = 0; i < kSpecEffLinkMaxItems; ++i)
            freeItem(m_items[i]);
        delete[] m_items;
        m_items = nullptr;
    }
    delete[] m_name;
    m_name = nullptr;
    m_count = 0;
    m_playing = 0;
}

// Counts the unbroken run of items from slot 0: with slots 0, 1 and 3 filled the count is 2.
// Hidden items count as well.
void SpecEffLink::RecountItems()
{
    int n = 0;
    while (m_items != nullptr && n < kSpecEffLinkMaxItems && m_items[n] != nullptr)
        ++n;
    m_count = static_cast<RwUInt16>(n);
}

// Makes this link a copy of the template with new effect instances. A null template or the link
// itself changes nothing; otherwise the former contents are released first.
void SpecEffLink::Clone(SpecEffLink* owner, const SpecEffLink* templ)
{
    if (templ == nullptr || templ == this) return;
    Init();
    // The template's count is kept although some items may be left out, so that indices match in
    // both links. If item 1 of 3 is hidden, the copy has count 3 and a null slot 1, which is why
    // the loops below test each slot.
    m_count = templ->m_count;
    if (templ->m_name != nullptr)
    {
        const std::size_t n = std::strlen(templ->m_name);
        m_name = new char[n + 1];
        std::memcpy(m_name, templ->m_name, n + 1);
    }
    for (int i = 0; i < m_count; ++i)
    {
        const SpecEffLinkItem* from = templ->GetItem(i);
        // Hidden items and items whose effect could not be made stay out.
        if (from == nullptr || from->effect == nullptr) continue;
        m_items[i] = new SpecEffLinkItem;
        CopyItem(owner, m_items[i], from);
    }
}

// Copies the description but makes a new effect instance for the owner, so copy and template do
// not share the template's effect pointer.
void SpecEffLink::CopyItem(SpecEffLink* owner, SpecEffLinkItem* item, const SpecEffLinkItem* templ)
{
    if (item == nullptr || templ == nullptr) return;
    item->startFrame = templ->startFrame;
    item->startTime = templ->startTime;
    item->linkType = templ->linkType;
    delete item->offset;
    // A copied item has an offset matrix even when its template has none; it is then the identity.
    item->offset = newIdentity();
    if (templ->offset != nullptr) *item->offset = *templ->offset;
    std::memcpy(item->effectName, templ->effectName, sizeof(item->effectName));
    std::memcpy(item->userData, templ->userData, sizeof(item->userData));
    // Stays null for other extensions or when the engine is not there; playback then passes over
    // the item.
    item->effect = nullptr;
    const std::string_view ext = Extension(item->effectName);
    if (ext == "cse")
    {
        if (ModelEffectEngine* cse = GetCseManager())
            item->effect = cse->CreateInstance(item->effectName, item->startTime, owner, -1);
    }
    else if (ext == "cps")
    {
        // Unlike the template path, this takes the instance that AddInstance returns, without a
        // lookup.
        if (PrtMan* prt = GetPrtMan())
            item->effect = prt->AddInstance(item->effectName, nullptr, 0.0f, owner);
    }
}

// Link type 4 marks a hidden item, which is answered as null just like an empty slot. The index is
// checked against the table size, not the item count.
SpecEffLinkItem* SpecEffLink::GetItem(int index) const
{
    if (m_items == nullptr || index < 0 || index >= kSpecEffLinkMaxItems) return nullptr;
    SpecEffLinkItem* item = m_items[index];
    if (item == nullptr || item->linkType == 4) return nullptr;
    return item;
}

// The link counts as playing and the answer is 1 even if no effect started; the next IsPlaying
// call corrects the flag.
RwInt32 SpecEffLink::Restart()
{
    m_playing = 1;
    for (int i = 0; i < m_count; ++i)
        if (m_items != nullptr && m_items[i] != nullptr && m_items[i]->effect != nullptr)
            m_items[i]->effect->Restart();
    return 1;
}

// The question also updates the state: the first call that finds no effect playing clears the
// flag. From then on the answer is 0 without asking the effects, until Restart or SetLoop sets it
// again.
RwInt32 SpecEffLink::IsPlaying()
{
    if (m_playing == 0) return 0;
    for (int i = 0; i < m_count; ++i)
        if (m_items != nullptr && m_items[i] != nullptr && m_items[i]->effect != nullptr &&
            m_items[i]->effect->IsPlaying())
            return m_playing;
    m_playing = 0;
    return 0;
}

void SpecEffLink::SetMatrix(const RwMatrix* matrix)
{
    for (int i = 0; i < m_count; ++i)
        if (m_items != nullptr && m_items[i] != nullptr && m_items[i]->effect != nullptr)
            m_items[i]->effect->SetMatrix(matrix);
}

void SpecEffLink::SetLoop()
{
    m_playing = 1;
    for (int i = 0; i < m_count; ++i)
        if (m_items != nullptr && m_items[i] != nullptr && m_items[i]->effect != nullptr)
            m_items[i]->effect->SetLoop();
}

// The playing flag is left alone; IsPlaying clears it once no effect reports that it is playing.
void SpecEffLink::Stop()
{
    for (int i = 0; i < m_count; ++i)
        if (m_items != nullptr && m_items[i] != nullptr && m_items[i]->effect != nullptr)
            m_items[i]->effect->Stop();
}

// Only a link with exactly one item has a model to give; with several, none is singled out and the
// answer is null.
RwClump* SpecEffLink::GetModel()
{
    if (m_count != 1 || m_items == nullptr || m_items[0] == nullptr ||
        m_items[0]->effect == nullptr)
        return nullptr;
    return m_items[0]->effect->GetClump();
}

// --- The effect editor's operations ------------------------------------------------------

RwInt32 SpecEffLink::OpenSevFile(const char* path)
{
    if (path == nullptr) return 0;
    // The old contents go before the file is read, so a file that cannot be opened leaves the link
    // empty.
    Init();
    std::string text;
    if (!effecttext::ReadWholeFile(path, text))
    {
        DebugPrintf("Can't open effect link file %s\n", path);
        return 0;
    }
    const std::string_view p(path);
    const std::size_t slash = p.find_last_of("\\/");
    // The folder keeps its closing slash: "data\fx\hit.sev" gives "data\fx\". A path without a
    // slash gives an empty folder, as does one too long for the field.
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view{} : p.substr(0, slash + 1);
    if (!copyField(m_folder, folder)) m_folder[0] = '\0';
    SetEffectTexturePath(path, 0);
    const std::string_view name = FileNamePart(p);
    m_name = new char[name.size() + 1];
    std::memcpy(m_name, name.data(), name.size());
    m_name[name.size()] = '\0';
    // No effects are made while reading; CreateEffects does that below, after both engines have
    // been rewound.
    readSevText(this, m_items, text, m_name, -1, false);
    // Needed before CreateEffects, which walks only as many items as are counted.
    RecountItems();
    if (PrtMan* prt = GetPrtMan()) prt->RewindAll();
    if (ModelEffectEngine* cse = GetCseManager()) cse->RewindAll();
    CreateEffects();
    return 1;
}

// Gives each counted item an effect, trying what is already loaded first. An item whose engine is
// missing keeps the effect pointer it had.
void SpecEffLink::CreateEffects()
{
    if (m_items == nullptr) return;
    for (int i = 0; i < m_count; ++i)
    {
        SpecEffLinkItem* item = m_items[i];
        if (item == nullptr) continue;
        const std::string_view ext = Extension(item->effectName);
        if (ext == "cps")
        {
            PrtMan* prt = GetPrtMan();
            if (prt == nullptr) continue;
            item->effect = prt->FindFreeInstance(item->effectName, item->startTime);
            if (item->effect == nullptr)
            {
                // With no free instance one is added, and the same lookup is repeated to fetch it.
                prt->AddInstance(item->effectName, nullptr, item->startTime, this);
                item->effect = prt->FindFreeInstance(item->effectName, item->startTime);
            }
        }
        else if (ext == "cse")
        {
            ModelEffectEngine* cse = GetCseManager();
            if (cse == nullptr) continue;
            item->effect = cse->CreateInstance(item->effectName, item->startTime, this, -1);
            if (item->effect == nullptr)
            {
                // The first attempt failed, so the model effect is loaded and the instance asked
                // for once more; a second failure leaves the item without an effect.
                cse->LoadTemplate(item->effectName, GetEffectFolder(), this, -1);
                item->effect = cse->CreateInstance(item->effectName, item->startTime, this, -1);
            }
        }
    }
}

// Adds a copy of the description in the first free slot and makes the table if there is none. The
// effect pointer is taken over as it is, so no new instance is made.
void SpecEffLink::AddItem(const SpecEffLinkItem& description)
{
    if (m_items == nullptr) Init();
    int slot = 0;
    while (slot < kSpecEffLinkMaxItems && m_items[slot] != nullptr)
        ++slot;
    // A full table drops the description without a message.
    if (slot == kSpecEffLinkMaxItems) return;
    auto* item = new SpecEffLinkItem;
    item->effect = description.effect;
    item->linkType = description.linkType;
    std::memcpy(item->userData, description.userData, sizeof(item->userData));
    // The raw copy may fill the whole field, so the last byte is forced to be a terminator.
    item->userData[kSpecEffUserDataSize - 1] = '\0';
    std::memcpy(item->effectName, description.effectName, sizeof(item->effectName));
    item->effectName[kSpecEffNameSize - 1] = '\0';
    item->startTime = description.startTime;
    // Adding a half rounds to the nearest frame, so a product such as 28.99999 gives 29 and not
    // 28.
    item->startFrame = static_cast<RwInt32>(description.startTime * 60.0f + 0.5f);
    item->offset = newIdentity();
    // The stored offset takes only the position and has no rotation; the effect itself gets the
    // full matrix below when the link type is 0.
    if (description.offset != nullptr) item->offset->pos = description.offset->pos;
    m_items[slot] = item;
    // Filling a gap can raise the count by more than one: with slots 0 and 2 used it goes from 1
    // to 3.
    RecountItems();
    if (item->effect != nullptr)
    {
        item->effect->SetParam(item->startTime);
        if (item->linkType == 0 && description.offset != nullptr)
            item->effect->SetMatrix(description.offset);
    }
}

// Compares only the file name part of the stored name, so the argument must come without a folder.
// The whole table is searched, hidden items included, and the first match wins.
SpecEffLinkItem* SpecEffLink::FindItemByEffectName(const char* name) const
{
    if (m_items == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < kSpecEffLinkMaxItems; ++i)
        if (m_items[i] != nullptr && FileNamePart(m_items[i]->effectName) == name)
            return m_items[i];
    return nullptr;
}

// Unlike GetItem this also answers for hidden items. The pointer leads into the item and is good
// only while the item exists.
const char* SpecEffLink::GetItemName(int index) const
{
    if (m_items == nullptr || index < 0 || index >= kSpecEffLinkMaxItems ||
        m_items[index] == nullptr)
        return nullptr;
    return m_items[index]->effectName;
}

// Searches the whole table and not just the counted run, so hidden items behind a gap are found
// too.
int SpecEffLink::CountHiddenItems() const
{
    int n = 0;
    if (m_items != nullptr)
        for (int i = 0; i < kSpecEffLinkMaxItems; ++i)
            if (m_items[i] != nullptr && m_items[i]->linkType == 4) ++n;
    return n;
}

void SpecEffLink::WriteSev(std::FILE* file, int index) const
{
    if (file == nullptr || m_items == nullptr || index < 0 || index >= kSpecEffLinkMaxItems ||
        m_items[index] == nullptr)
        return;
    const SpecEffLinkItem& item = *m_items[index];
    std::fprintf(file, "*LINK_TYPE:%d\n", item.linkType);
    std::fprintf(file, "*SpecEffName:%s\n", item.effectName);
    std::fprintf(file, "*Link_Frame:%d\n", item.startFrame);
    // The link type decides the closing key: types 0 and 1 write the position, 2 to 4 the user
    // data. Either one ends the item when the text is read back. Positions keep two decimals, so
    // 1.234 comes back as 1.23.
    if (item.linkType == 0 || item.linkType == 1)
    {
        const RwV3d p = item.offset != nullptr ? item.offset->pos : RwV3d{0, 0, 0};
        std::fprintf(file, "*X_Y_Z:%5.2f,%5.2f,%5.2f\n\n", p.x, p.y, p.z);
    }
    else if (item.linkType >= 2 && item.linkType <= 4)
        std::fprintf(file, "*User_Data:%s\n\n", item.userData);
}

// --- Reading and writing files --------------------------------------------------------------

RwInt32 ReadSevText(SpecEffLink* link, const char* text, std::size_t length, const char* name,
                    RwInt32 language)
{
    if (link == nullptr) return 0;
    // A table that exists is kept. Reading fills slots from 0 up and leaves the ones beyond the
    // text's items as they were, so the link should be empty.
    if (link->m_items == nullptr) link->Init();
    const std::string_view fileName = FileNamePart(name != nullptr ? name : "");
    delete[] link->m_name;
    link->m_name = new char[fileName.size() + 1];
    std::memcpy(link->m_name, fileName.data(), fileName.size());
    link->m_name[fileName.size()] = '\0';
    // A null text reads as an empty one: the link gets its name but no new items, and the answer
    // is still 1.
    readSevText(link, link->m_items,
                std::string(text != nullptr ? text : "", text != nullptr ? length : 0),
                link->m_name, language, true);
    link->RecountItems();
    return 1;
}

RwInt32 LoadSev(SpecEffLink* link, const char* path, RwInt32 language)
{
    if (link == nullptr || path == nullptr) return 0;
    // The table is made before the file is opened, so the link has one even when reading fails.
    if (link->GetItemTable() == nullptr) link->Init();
    std::string text;
    if (!effecttext::ReadWholeFile(path, text))
    {
        DebugPrintf("Can't open effect link file %s\n", path);
        return 0;
    }
    return ReadSevText(link, text.data(), text.size(), path, language);
}

bool SaveSev(const SpecEffLink* link, const char* path)
{
    if (link == nullptr || path == nullptr) return false;
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    // The number is for the file only; the reader ignores this key and counts the items it finds.
    std::fprintf(f, "*SpecEff_Number:%d\n\n", link->GetCount());
    for (int i = 0; i < link->GetCount(); ++i)
        link->WriteSev(f, i);
    const bool ok = std::ferror(f) == 0;
    // The error flag is read before closing, as the stream is gone afterwards. fclose stands first
    // in the condition so that the file is closed even after a failed write, and a failure to
    // flush the last data also gives false.
    return std::fclose(f) == 0 && ok;
}
