/*
 * Loads a fixed set of enemy models from the open pack and shows one kind at a time, or a carrier
 * with three riders. Load fills the entries, SetKind picks what ShownEntries returns, and Place
 * starts the clips and positions the first entry. Animate and Render do nothing until SetActive,
 * and both go through ShownEntries, so what is animated is also what is drawn. For the trio,
 * followCarrier copies the carrier's frame positions to the riders after each placement or
 * animation step.
 */
#include "src/frontend/EnemyIntroViewer.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimModel.h"
#include "src/services/utility.h"

#include <cstdio>
#include <cstring>

// The order matters twice: the models are read from the pack in this sequence, and the fixed entry
// numbers rely on kind 1 at index 0, kind 6 at 1 and kind 99 at 2.
const RwInt32 EnemyIntroViewer::kReadKinds[kReadCount] = {1,  6,  99, 2,  7,  10, 11, 12, 13, 14,
                                                          16, 19, 20, 21, 23, 24, 25, 30, 39, 40};

namespace
{
constexpr RwReal kBlend = 0.1f;
// The entry the copy of the kind-1 model takes (after the 20 read ones).
constexpr int kCopyEntry = EnemyIntroViewer::kEntryCount - 1;
// The trio's entries: the carrier, then the riders of "char 01" to "char 03"
// (a kind-1 enemy, its copy and a kind-6 enemy).
constexpr int kCarrierEntry = 2;
constexpr int kRiderEntries[3] = {0, kCopyEntry, 1};

// Kind 6 with "dff" gives "models\object\en06\en06.dff".
void kindFile(char* out, std::size_t size, RwInt32 kind, const char* extension)
{
    std::snprintf(out, size, "models\\object\\en%02d\\en%02d.%s", static_cast<int>(kind),
                  static_cast<int>(kind), extension);
}

// A frame's place in the world from its own and its parents' matrices as
// they stand now: the carrier moves and animates in the same frame, before
// the engine brings its world matrices up to date.
RwMatrix worldOf(RwFrame* frame)
{
    RwMatrix world = *RwFrameGetMatrix(frame);
    // Multiplies child by parent up to the root, so a frame two levels down yields own * parent *
    // grandparent. The product goes into a separate matrix because the old value is still an
    // input.
    for (RwFrame* p = RwFrameGetParent(frame); p != nullptr; p = RwFrameGetParent(p))
    {
        RwMatrix next;
        RwMatrixMultiply(&next, &world, RwFrameGetMatrix(p));
        world = next;
    }
    return world;
}

// The clip player goes before its clump. Clearing both pointers lets an entry be freed again
// without effect, which Release relies on for the copy.
void freeEntry(EnemyIntroEntry& e)
{
    if (e.model != nullptr)
    {
        e.model->Release();
        delete e.model;
    }
    if (e.clump != nullptr) RwClumpDestroy(e.clump);
    e.model = nullptr;
    e.clump = nullptr;
}
} // namespace

EnemyIntroViewer::~EnemyIntroViewer()
{
    // Owners release first; this only catches a viewer dropped unreleased.
    Release();
}

RwInt32 EnemyIntroViewer::Load()
{
    // Makes a second Load possible without leaking the first. It also clears the kind and the
    // active flag, so SetKind and SetActive have to follow Load.
    Release();
    VpkReader& pack = VpkReader::Instance();
    if (!pack.IsBegun())
    {
        DebugPrintf("enemy gallery: no pack is open; the viewer holds no model\n");
        return 0;
    }
    RwInt32 loaded = 0;
    for (int i = 0; i < kReadCount; ++i)
    {
        EnemyIntroEntry& e = m_entries[i];
        e.kind = kReadKinds[i];
        char model[64], animation[64], clips[64];
        kindFile(model, sizeof model, e.kind, "dff");
        kindFile(animation, sizeof animation, e.kind, "anm");
        kindFile(clips, sizeof clips, e.kind, "anc");
        e.clump = pack.ReadClump(model);
        // A missing model does not stop the rest. The entry keeps its kind but has no clump, and
        // entryOf tests the clump for that reason.
        if (e.clump == nullptr)
        {
            DebugPrintf("enemy gallery: no model for %s in the open pack\n", model);
            continue;
        }
        e.model = new AnimModel;
        e.model->Load(e.clump, animation, clips);
        ++loaded;
    }

    EnemyIntroEntry& copy = m_entries[kCopyEntry];
    // The copy has kind 1 as well, yet a search for kind 1 returns entry 0, which comes first.
    copy.kind = kReadKinds[0];
    if (m_entries[0].clump != nullptr)
    {
        copy.clump = RwClumpClone(m_entries[0].clump);
        if (copy.clump != nullptr)
        {
            copy.model = new AnimModel;
            // Entry 0 has a player whenever it has a clump, so the source is not null here.
            // Sharing the clip table ties the copy's lifetime to entry 0.
            copy.model->LoadShared(m_entries[0].model, copy.clump);
            ++loaded;
        }
    }

    RwFrame* carrier = m_entries[kCarrierEntry].clump != nullptr
                           ? RwClumpGetFrame(m_entries[kCarrierEntry].clump)
                           : nullptr;
    static const char* const names[3] = {"char 01", "char 02", "char 03"};
    for (int k = 0; k < 3; ++k)
    {
        FrameSearch search;
        std::strncpy(search.name, names[k], sizeof search.name - 1);
        if (carrier != nullptr) FindFrameByName(carrier, &search);
        // A null here is allowed; followCarrier leaves that rider where it is.
        m_charFrames[k] = search.found;
        if (carrier != nullptr && search.found == nullptr)
            DebugPrintf("enemy gallery: the kind-99 model has no frame \"%s\"\n", names[k]);
    }
    return loaded;
}

EnemyIntroEntry* EnemyIntroViewer::entryOf(RwInt32 kind)
{
    // Kind 3 has no entry of its own and stands or falls with the carrier. Asking for 99 directly
    // shows the carrier without riders.
    if (kind == kTrioKind) kind = kCarrierKind;
    for (EnemyIntroEntry& e : m_entries)
        if (e.kind == kind && e.clump != nullptr) return &e;
    return nullptr;
}

RwInt32 EnemyIntroViewer::SetKind(RwInt32 kind)
{
    // A failed choice clears the current one, so nothing is shown rather than the previous enemy.
    if (kind == 0 || entryOf(kind) == nullptr)
    {
        m_kind = 0;
        return 0;
    }
    m_kind = kind;
    return 1;
}

int EnemyIntroViewer::ShownEntries(const EnemyIntroEntry* out[4]) const
{
    if (m_kind == 0) return 0;
    // The cast is only needed because entryOf is not const; nothing is changed through it.
    auto* self = const_cast<EnemyIntroViewer*>(this);
    const EnemyIntroEntry* main = self->entryOf(m_kind);
    if (main == nullptr) return 0;
    int n = 0;
    // The main model comes first, as Place moves whatever stands at index 0. The trio fills at
    // most four places, the size of the caller's array.
    out[n++] = main;
    if (m_kind != kTrioKind) return n;
    for (int entry : kRiderEntries)
        if (m_entries[entry].clump != nullptr) out[n++] = &m_entries[entry];
    return n;
}

void EnemyIntroViewer::OnClipEnd(RwInt32 clip, void* data)
{
    (void)clip;
    // Every clip of the gallery loops.
    if (auto* model = static_cast<AnimModel*>(data)) model->Replay(OnClipEnd, kBlend, model, 1.0f);
}

RwInt32 EnemyIntroViewer::Place(const RwMatrix* matrix, const RwInt32* trioClips)
{
    const EnemyIntroEntry* shown[4];
    const int n = ShownEntries(shown);
    if (n == 0) return 0;
    for (int i = 0; i < n; ++i)
    {
        AnimModel* model = shown[i]->model;
        const RwInt32 clip = m_kind == kTrioKind && trioClips != nullptr ? trioClips[i] : 0;
        // Each player is its own callback data, so OnClipEnd replays the right one and the trio's
        // clips loop independently.
        if (model != nullptr) model->Play(clip, OnClipEnd, kBlend, model, 1.0f);
    }
    RwFrame* frame = RwClumpGetFrame(shown[0]->clump);
    if (frame != nullptr && matrix != nullptr)
    {
        RwFrameTransform(frame, matrix, rwCOMBINEREPLACE);
        RwFrameMarkDirty(frame);
    }
    // Sets the riders on the carrier at once, so they are in place even before the first Animate.
    followCarrier();
    return 1;
}

void EnemyIntroViewer::followCarrier()
{
    if (m_kind != kTrioKind) return;
    for (int k = 0; k < 3; ++k)
    {
        RwClump* rider = m_entries[kRiderEntries[k]].clump;
        RwFrame* frame = rider != nullptr ? RwClumpGetFrame(rider) : nullptr;
        if (frame == nullptr || m_charFrames[k] == nullptr) continue;
        RwMatrix* m = RwFrameGetMatrix(frame);
        *m = worldOf(m_charFrames[k]);
        // The matrix was written through its pointer, behind the engine's back; both marks are
        // needed for it to notice the new value and rebuild the world matrices.
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(frame);
    }
}

void EnemyIntroViewer::Animate(RwReal seconds)
{
    if (m_active == 0) return;
    const EnemyIntroEntry* shown[4];
    const int n = ShownEntries(shown);
    for (int i = 0; i < n; ++i)
        if (shown[i]->model != nullptr) shown[i]->model->Update(seconds);
    // Must follow the updates: the riders take the carrier pose just computed, and would trail it
    // by a frame otherwise.
    followCarrier();
}

void EnemyIntroViewer::Render()
{
    if (m_active == 0) return;
    const EnemyIntroEntry* shown[4];
    const int n = ShownEntries(shown);
    for (int i = 0; i < n; ++i)
        RwClumpRender(shown[i]->clump);
}

void EnemyIntroViewer::Release()
{
    // The copy shares the kind-1 clip table: it goes first.
    freeEntry(m_entries[kCopyEntry]);
    // Meets the copy's entry once more, already emptied.
    for (EnemyIntroEntry& e : m_entries)
    {
        freeEntry(e);
        e.kind = 0;
    }
    // These frames belonged to the carrier's clump, which has just been destroyed.
    for (RwFrame*& f : m_charFrames)
        f = nullptr;
    m_kind = 0;
    m_active = 0;
}
