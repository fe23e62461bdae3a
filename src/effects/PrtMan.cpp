/*
 * Keeps loaded particle effects in rows by file name and lends them emitters from a pool built
 * once in Init. The first effect of a row is read from its file, and later requests for that name
 * copy it. An effect borrows a slot in Restart, through the global manager pointer, and detaches
 * from it when Update finds its system dead or when Reset or Rewind is called. Init must run
 * before effects are requested, and the manager must be registered before Restart can obtain a
 * slot. The manager's clock, compared with each effect's start time, decides when a playing effect
 * begins to advance.
 */
#include "src/effects/PrtMan.h"

#include "engine/core/rwimage.h"
#include "src/common/debugout.h"

#include <cstring>
#include <string_view>

namespace
{
// Not owned here. While it is null, Restart cannot obtain a new slot and returns 0.
PrtMan* g_prtMan = nullptr;

// Names are kept in fields of kPrtNameSize characters with their terminator.
bool nameFits(const char* name)
{
    // The strict comparison leaves room for the terminator: a name of kPrtNameSize - 1 characters
    // passes, one of kPrtNameSize does not.
    return name != nullptr && std::strlen(name) < static_cast<std::size_t>(kPrtNameSize);
}
} // namespace

PrtMan* GetPrtMan()
{
    return g_prtMan;
}
void SetPrtMan(PrtMan* manager)
{
    g_prtMan = manager;
}

// --- ParticleEffect -----------------------------------------------------------------

ParticleEffect::~ParticleEffect()
{
    Release();
}

void ParticleEffect::SetParam(RwReal value)
{
    // The delay in force at this moment is added, so it has to be set first. A value of 5.0 with a
    // delay of 2.0 starts the effect at clock 7.0.
    m_startTime = value + m_delay;
}

void ParticleEffect::SetMatrix(const RwMatrix* matrix)
{
    if (matrix != nullptr && m_system != nullptr) m_system->SetMatrix(matrix);
}

void ParticleEffect::Reset()
{
    m_playing = 0;
    if (m_system != nullptr) m_system->Detach();
}

void ParticleEffect::SetLoop()
{
    if (m_system != nullptr) m_system->SetEndless();
}

// The playing flag stays set, so Update goes on until the system reports itself dead, and only
// then is the slot given up.
void ParticleEffect::Stop()
{
    if (m_system != nullptr) m_system->StopEmitting();
}

// An effect that is already playing starts again on the slot it holds, so a restart does not take
// a second one from the pool. Returns 0 when no file was loaded or no slot is free.
RwInt32 ParticleEffect::Restart()
{
    if (m_system == nullptr || m_system->fileName == nullptr) return 0;
    PrtEmitterSlot* slot = m_playing ? m_system->slot : nullptr;
    if (slot == nullptr)
    {
        PrtMan* manager = GetPrtMan();
        slot = manager != nullptr ? manager->AcquireSlot() : nullptr;
        if (slot == nullptr) return 0;
    }
    m_playing = 1;
    m_system->Attach(slot);
    return 1;
}

RwFrame* ParticleEffect::GetFrame()
{
    return m_system != nullptr ? m_system->GetFrame() : nullptr;
}

// Returns 0 both before the start time and once the effect is over. A finished effect gives up its
// emitter but keeps its system, so Restart can play it again.
RwInt32 ParticleEffect::Update(RwReal frameTime, RwReal clock)
{
    if (!m_playing || clock < m_startTime || m_system == nullptr) return 0;
    const RwInt32 alive = m_system->Update(frameTime);
    if (alive == 0)
    {
        m_playing = 0;
        m_system->Detach();
    }
    return alive;
}

void ParticleEffect::Render()
{
    if (m_playing && m_system != nullptr) m_system->Render();
}

void ParticleEffect::LoadFromFile(const char* name)
{
    Release();
    std::strncpy(m_name, name != nullptr ? name : "", kPrtNameSize - 1);
    m_name[kPrtNameSize - 1] = '\0';
    m_system = new ParticleSystem;
    m_system->SetDefaults();
    // The name "end" reads no file. The system then has no file name, and Restart refuses it.
    if (std::strcmp(m_name, "end") != 0) LoadCps(m_system, m_name);
    m_playing = 0;
    m_startTime = 0.0f;
    m_delay = 0.0f;
    SetKind(kSpecEffKindParticle);
}

void ParticleEffect::CopyFrom(const ParticleEffect& templ)
{
    // Release below would destroy the very system that is to be copied.
    if (&templ == this) return;
    Release();
    std::memcpy(m_name, templ.m_name, sizeof(m_name));
    m_system = new ParticleSystem;
    m_system->SetDefaults();
    if (templ.m_system != nullptr) m_system->CopyFrom(*templ.m_system);
    m_playing = 0;
    m_startTime = 0.0f;
    m_delay = 0.0f;
    SetKind(kSpecEffKindParticle);
}

// Clearing the pointer makes a second call harmless; the destructor calls this again after
// PrtMan::Release already has.
void ParticleEffect::Release()
{
    if (m_system == nullptr) return;
    m_system->Release();
    delete m_system;
    m_system = nullptr;
}

void ParticleEffect::Rewind()
{
    if (m_playing && m_system != nullptr) m_system->Detach();
    m_playing = 0;
    // The clock starts at 0, so a start time of -1 lets the effect advance as soon as it is
    // restarted.
    m_startTime = -1.0f;
}

void ParticleEffect::EmptyParticles()
{
    if (m_system != nullptr) m_system->EmptyParticles();
}

// --- PrtMan ---------------------------------------------------------------------------

PrtMan::~PrtMan()
{
    Release();
}

// Releases first, so a repeated call rebuilds everything and drops all loaded effects. A slot that
// cannot be built stays null in the table, which is why the loops over slots test for null.
void PrtMan::Init()
{
    Release();
    m_slots = new PrtEmitterSlot* [kPrtEmitterSlots] {};
    for (int i = 0; i < kPrtEmitterSlots; ++i)
    {
        auto* slot = new PrtEmitterSlot;
        if (BuildEmitterSlot(*slot))
            m_slots[i] = slot;
        else
        {
            // Never handed out: an emitter the engine could not make.
            delete slot;
            DebugPrintf("Particle emitter %d could not be made\n", i);
        }
    }
    m_capacity = kPrtMaxTemplates;
    m_templateCount = 0;
    m_instanceCounts = new RwUInt16[kPrtMaxTemplates]{};
    m_instances = new ParticleEffect** [kPrtMaxTemplates] {};
    m_clock = 0.0f;
}

// Slots go before effects, so each system's slot pointer must be cleared before the system is
// released, or it would point at freed memory. The template count is zeroed last because the loop
// over the rows needs it.
void PrtMan::Release()
{
    if (m_slots != nullptr)
    {
        for (int i = 0; i < kPrtEmitterSlots; ++i)
        {
            if (m_slots[i] == nullptr) continue;
            DestroyEmitterSlot(*m_slots[i]);
            delete m_slots[i];
        }
        delete[] m_slots;
        m_slots = nullptr;
    }
    if (m_instances != nullptr)
    {
        for (int t = 0; t < m_templateCount; ++t)
        {
            if (m_instances[t] == nullptr) continue;
            for (int i = 0; i < m_instanceCounts[t]; ++i)
            {
                ParticleEffect* effect = m_instances[t][i];
                if (effect == nullptr) continue;
                // The emitters are gone: the systems only drop their records.
                if (effect->GetSystem() != nullptr) effect->GetSystem()->slot = nullptr;
                effect->Release();
                delete effect;
            }
            delete[] m_instances[t];
        }
        delete[] m_instances;
        m_instances = nullptr;
    }
    delete[] m_instanceCounts;
    m_instanceCounts = nullptr;
    m_templateCount = 0;
    m_capacity = 0;
}

RwInt32 PrtMan::Update(RwReal frameTime)
{
    if (m_templateCount == 0) return 0;
    for (int t = 0; t < m_templateCount; ++t)
        for (int i = 0; i < m_instanceCounts[t]; ++i)
        {
            ParticleEffect* effect = m_instances[t][i];
            if (effect != nullptr && effect->IsPlaying() && effect->GetStartTime() <= m_clock)
                effect->Update(frameTime, m_clock);
        }
    // Advanced after the effects, so they are tested against the time at the start of the frame.
    // With frames of 0.02 and a start time of 0.05, the calls at 0, 0.02 and 0.04 skip the effect
    // and the one at 0.06 updates it.
    m_clock += frameTime;
    return 1;
}

void PrtMan::Render()
{
    for (int t = 0; t < m_templateCount; ++t)
        for (int i = 0; i < m_instanceCounts[t]; ++i)
        {
            ParticleEffect* effect = m_instances[t][i];
            if (effect != nullptr && effect->IsPlaying()) effect->Render();
        }
}

// Finds the row whose first effect has this name and appends a copy, or opens a new row and reads
// the file. Returns null before Init, for a name that does not fit, or when the row or the table
// is full.
ParticleEffect* PrtMan::MakeInstance(const char* name, const char* textureFolder)
{
    if (m_instances == nullptr) return nullptr;
    // LoadFromFile would cut a longer name short, and the comparison below would then never match
    // it.
    if (!nameFits(name))
    {
        DebugPrintf("Particle file name too long: %.64s\n", name != nullptr ? name : "");
        return nullptr;
    }
    // Has to be set before LoadFromFile, which reads the effect through LoadCps.
    if (textureFolder != nullptr) RwImageSetSearchPath(textureFolder);
    for (int t = 0; t < m_templateCount; ++t)
    {
        ParticleEffect* first = m_instances[t][0];
        if (first == nullptr || std::strcmp(first->GetEffectName(), name) != 0) continue;
        if (m_instanceCounts[t] >= kPrtMaxInstances)
        {
            DebugPrintf("%s particle memory is not enough\n", name);
            return nullptr;
        }
        auto* copy = new ParticleEffect;
        copy->CopyFrom(*first);
        m_instances[t][m_instanceCounts[t]++] = copy;
        return copy;
    }
    if (m_templateCount >= m_capacity)
    {
        DebugPrintf("%s particle memory is not enough: %d particle systems loaded\n", name,
                    static_cast<int>(m_templateCount));
        return nullptr;
    }
    auto* effect = new ParticleEffect;
    // The row is allocated at full size, so appending copies never moves it.
    m_instances[m_templateCount] = new ParticleEffect* [kPrtMaxInstances] {};
    m_instances[m_templateCount][0] = effect;
    m_instanceCounts[m_templateCount] = 1;
    ++m_templateCount;
    // The row stays even if the file cannot be opened, so later requests for the name copy this
    // effect without trying the file again.
    effect->LoadFromFile(name);
    return effect;
}

ParticleEffect* PrtMan::AddInstance(const char* name, const char* textureFolder, RwReal value,
                                    SpecEffLink*)
{
    ParticleEffect* effect = MakeInstance(name, textureFolder);
    if (effect == nullptr) return nullptr;
    effect->SetKind(kSpecEffKindParticle);
    // A newly made effect has no delay, so its start time is exactly the value.
    effect->SetParam(value);
    return effect;
}

ParticleEffect* PrtMan::AddDelayedInstance(const char* name, const char* textureFolder,
                                           RwReal delay, SpecEffLink*)
{
    ParticleEffect* effect = MakeInstance(name, textureFolder);
    if (effect == nullptr) return nullptr;
    effect->SetKind(kSpecEffKindParticle);
    effect->SetDelay(delay);
    return effect;
}

// Looks for an idle effect of this name, the loaded one included, and returns null rather than
// making another. The effect is not marked as playing, so a second call before Restart returns the
// same one.
ParticleEffect* PrtMan::FindFreeInstance(const char* name, RwReal startTime)
{
    if (name == nullptr || m_instances == nullptr) return nullptr;
    for (int t = 0; t < m_templateCount; ++t)
        for (int i = 0; i < m_instanceCounts[t]; ++i)
        {
            ParticleEffect* effect = m_instances[t][i];
            if (effect == nullptr || std::strcmp(effect->GetEffectName(), name) != 0 ||
                effect->IsPlaying())
                continue;
            effect->SetStartTime(startTime);
            effect->SetDelay(startTime);
            return effect;
        }
    return nullptr;
}

PrtEmitterSlot* PrtMan::AcquireSlot()
{
    if (m_slots == nullptr) return nullptr;
    for (int i = 0; i < kPrtEmitterSlots; ++i)
        if (m_slots[i] != nullptr && m_slots[i]->inUse == 0)
        {
            // Marked before it is handed out, so the next caller gets another slot.
            m_slots[i]->inUse = 1;
            return m_slots[i];
        }
    return nullptr;
}

// Only the mark is cleared; the emitter stays built for the next effect.
void PrtMan::ReleaseSlot(PrtEmitterSlot* slot)
{
    if (slot != nullptr) slot->inUse = 0;
}

void PrtMan::RewindAll()
{
    for (int t = 0; t < m_templateCount; ++t)
        for (int i = 0; i < m_instanceCounts[t]; ++i)
            if (m_instances[t][i] != nullptr) m_instances[t][i]->Rewind();
}

int PrtMan::GetInstanceCount(int templ) const
{
    if (templ < 0 || templ >= m_templateCount) return 0;
    return m_instanceCounts[templ];
}

// Rows are in the order their names were first requested, and index 0 is the effect that was read
// from the file.
ParticleEffect* PrtMan::GetInstance(int templ, int index) const
{
    if (templ < 0 || templ >= m_templateCount || index < 0 || index >= m_instanceCounts[templ])
        return nullptr;
    return m_instances[templ][index];
}

int PrtMan::GetSlotsInUse() const
{
    int n = 0;
    if (m_slots != nullptr)
        for (int i = 0; i < kPrtEmitterSlots; ++i)
            if (m_slots[i] != nullptr && m_slots[i]->inUse) ++n;
    return n;
}

// Null also stands for a slot whose emitter could not be built.
PrtEmitterSlot* PrtMan::GetSlot(int index) const
{
    if (m_slots == nullptr || index < 0 || index >= kPrtEmitterSlots) return nullptr;
    return m_slots[index];
}
