// The enemy models of the enemy gallery: one entry per enemy kind the
// gallery shows, each a clump with its clip player, read in a fixed order
// from the pack the caller has opened. Kind 3 is a trio: three enemies that
// ride the three "char" frames of the kind-99 carrier.
#pragma once

#include "engine/core/rwtypes.h"

struct RwClump;
struct RwFrame;
struct RwMatrix;
class AnimModel;

struct EnemyIntroEntry
{
    RwInt32 kind = 0;
    RwClump* clump = nullptr;
    AnimModel* model = nullptr;
};

class EnemyIntroViewer
{
public:
    static constexpr int kEntryCount = 21;
    static constexpr int kReadCount = 20;
    static constexpr RwInt32 kTrioKind = 3;
    static constexpr RwInt32 kCarrierKind = 99;
    // The kinds in the order their models stand in the pack.
    static const RwInt32 kReadKinds[kReadCount];

    EnemyIntroViewer() = default;
    ~EnemyIntroViewer();
    EnemyIntroViewer(const EnemyIntroViewer&) = delete;
    EnemyIntroViewer& operator=(const EnemyIntroViewer&) = delete;

    // Reads the 20 models (model, animation, clip table each) through the
    // open pack, then copies the kind-1 model for the trio's second rider.
    // Returns the number of entries that hold a model; a model the pack does
    // not hold leaves its entry empty (debug text).
    RwInt32 Load();
    // The kind shown (0: none). 0 for a kind the viewer has no model of.
    RwInt32 SetKind(RwInt32 kind);
    // Starts clip 0 of the shown model (or, for the trio, clips[0] on the
    // carrier and clips[1..3] on the riders) with a 0.1 s blend and moves
    // the model (the carrier) to the matrix.
    RwInt32 Place(const RwMatrix* matrix, const RwInt32* trioClips = nullptr);
    void Animate(RwReal seconds);
    void Render();
    // Only an active viewer animates and draws.
    void SetActive(RwInt32 active) { m_active = active; }
    void Release();

    RwInt32 GetKind() const { return m_kind; }
    RwInt32 IsActive() const { return m_active; }
    const EnemyIntroEntry& GetEntry(int i) const { return m_entries[i]; }
    // The carrier's frame that rider k (0 to 2) follows; null when missing.
    RwFrame* GetCarrierFrame(int k) const { return m_charFrames[k]; }
    // The entries drawn for the shown kind (the trio: carrier and riders).
    int ShownEntries(const EnemyIntroEntry* out[4]) const;

    static void OnClipEnd(RwInt32 clip, void* data);

private:
    EnemyIntroEntry* entryOf(RwInt32 kind);
    void followCarrier();

    EnemyIntroEntry m_entries[kEntryCount];
    RwFrame* m_charFrames[3] = {};
    RwInt32 m_kind = 0;
    RwInt32 m_active = 0;
};
