// Effect links: the effects of one ".sev" file, each item naming a particle
// system (".cps") or a model effect (".cse") with its start frame and
// placement. A template link is read from the file; every handle plays its
// own copy, which owns fresh effect instances.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/effects/SpecEffBase.h"

#include <cstddef>
#include <cstdio>

constexpr int kSpecEffLinkMaxItems = 100;
constexpr int kSpecEffUserDataSize = 24;
constexpr int kSpecEffNameSize = 16;
constexpr int kSpecEffFolderSize = 24;

struct SpecEffLinkItem
{
    SpecEffBase* effect = nullptr; // not owned: the effect managers own the instances
    RwUInt16 linkType = 0;
    RwMatrix* offset = nullptr; // position = "*X_Y_Z"; owned
    char userData[kSpecEffUserDataSize] = {};
    char effectName[kSpecEffNameSize] = {};
    RwReal startTime = -1.0f; // seconds
    RwInt32 startFrame = 0;   // 1/60 s
};

class SpecEffLink
{
public:
    SpecEffLink() = default;
    ~SpecEffLink();
    SpecEffLink(const SpecEffLink&) = delete;
    SpecEffLink& operator=(const SpecEffLink&) = delete;

    // An empty table of item slots, no name, not playing.
    void Init();
    // Frees the items, their offsets, the table and the name; Init may follow.
    void Release();

    // Copies the template's items into this link, each with a new effect
    // instance. Items without an effect in the template, and hidden items
    // (link type 4), are left out.
    void Clone(SpecEffLink* owner, const SpecEffLink* templ);
    void CopyItem(SpecEffLink* owner, SpecEffLinkItem* item, const SpecEffLinkItem* templ);

    // The item, or null for an empty slot, an index outside the table or a
    // hidden item (link type 4).
    SpecEffLinkItem* GetItem(int index) const;
    const char* GetName() const { return m_name; }
    RwUInt16 GetCount() const { return m_count; }

    // Playing flag 1, every effect restarted; answers 1.
    RwInt32 Restart();
    // 0 once no effect plays any more (the playing flag is cleared then).
    RwInt32 IsPlaying();
    void SetMatrix(const RwMatrix* matrix);
    void SetLoop();
    void Stop();
    // The model of the only item's effect; null for other counts.
    RwClump* GetModel();

    // --- The effect editor's operations -------------------------------------
    // The editor's open operation without its dialog: re-reads the link from
    // the file, keeps the file's folder, rewinds every effect instance and
    // makes the effects anew. 1 when read.
    RwInt32 OpenSevFile(const char* path);
    // Makes the effect of every item from its file name.
    void CreateEffects();
    // Adds an item in the first empty slot (nothing when all are used).
    void AddItem(const SpecEffLinkItem& description);
    SpecEffLinkItem* FindItemByEffectName(const char* name) const;
    const char* GetItemName(int index) const;
    const char* GetFolder() const { return m_folder; }
    int CountHiddenItems() const;

    // Writes one item in the file's form; nothing for an empty slot.
    void WriteSev(std::FILE* file, int index) const;

    // For the reader.
    SpecEffLinkItem* const* GetItemTable() const { return m_items; }
    bool IsPlayingFlagSet() const { return m_playing != 0; }
    void SetPlayingFlag(RwInt32 playing) { m_playing = playing; }

private:
    friend RwInt32 ReadSevText(SpecEffLink* link, const char* text, std::size_t length,
                               const char* name, RwInt32 language);

    void RecountItems();

    SpecEffLinkItem** m_items = nullptr;
    RwUInt16 m_count = 0;
    char* m_name = nullptr;
    char m_folder[kSpecEffFolderSize] = {};
    RwInt32 m_playing = 0;
};

// Reads a ".sev" file into an initialised link and makes the effects its
// items name in the particle and model-effect engines. 0 when the file
// cannot be opened (a debug text says so); 1 otherwise. The count is that of
// the items read, whatever the file announces; items beyond the table and
// over-long values are refused with a debug text; an item whose effect
// cannot be made stays without one and every operation passes it by.
RwInt32 LoadSev(SpecEffLink* link, const char* path, RwInt32 language);

// The reader behind LoadSev, from a text in memory; the name becomes the
// link's name. Answers 1.
RwInt32 ReadSevText(SpecEffLink* link, const char* text, std::size_t length, const char* name,
                    RwInt32 language);

// Writes a whole ".sev" file: the item count, then every item. False when
// the file cannot be written.
bool SaveSev(const SpecEffLink* link, const char* path);
