// The particle manager: 50 ready-made emitters, the particle templates (one
// per ".cps" name) and every particle effect made from them. A particle
// effect plays by borrowing one emitter for as long as its particles live.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/effects/ParticleSystem.h"
#include "src/effects/SpecEffBase.h"

constexpr int kPrtEmitterSlots = 50;
constexpr int kPrtMaxTemplates = 200;
constexpr int kPrtMaxInstances = 200;
constexpr int kPrtNameSize = 16;

class ParticleEffect : public SpecEffBase
{
public:
    ParticleEffect() = default;
    ~ParticleEffect() override;

    void SetParam(RwReal value) override;
    void SetMatrix(const RwMatrix* matrix) override;
    void Reset() override;
    void SetLoop() override;
    void Stop() override;
    RwInt32 Restart() override;
    RwInt32 IsPlaying() override { return m_playing; }
    RwFrame* GetFrame() override;
    RwInt32 IsParticleEffect() override { return 1; }

    // 1 while alive; an effect whose particles are all gone stops playing and
    // gives its emitter back.
    RwInt32 Update(RwReal frameTime, RwReal clock);
    void Render();
    // Reads the named ".cps" file (not for the name "end").
    void LoadFromFile(const char* name);
    void CopyFrom(const ParticleEffect& templ);
    void Release();

    const char* GetEffectName() const { return m_name; }
    ParticleSystem* GetSystem() const { return m_system; }
    RwReal GetStartTime() const { return m_startTime; }
    void SetStartTime(RwReal time) { m_startTime = time; }
    RwReal GetDelay() const { return m_delay; }
    void SetDelay(RwReal delay) { m_delay = delay; }

    // The effect editor's operations.
    void Rewind();
    void EmptyParticles();
    void SetPlaying(RwInt32 playing) { m_playing = playing; }

private:
    ParticleSystem* m_system = nullptr;
    char m_name[kPrtNameSize] = {};
    RwInt32 m_playing = 0;
    RwReal m_startTime = 0.0f;
    RwReal m_delay = 0.0f;
};

class PrtMan
{
public:
    PrtMan() = default;
    ~PrtMan();
    PrtMan(const PrtMan&) = delete;
    PrtMan& operator=(const PrtMan&) = delete;

    // Builds the emitters; the tables start empty and the clock at 0.
    void Init();
    void Release();
    // Runs the playing effects whose start time has come; 0 without templates.
    RwInt32 Update(RwReal frameTime);
    void Render();

    // Loads the template when the name is new, else adds a copy; the value
    // goes to the new instance's SetParam. Null, with a debug text, when the
    // template or instance tables are full.
    ParticleEffect* AddInstance(const char* name, const char* textureFolder, RwReal value,
                                SpecEffLink* owner);
    // The same with the value kept as the instance's delay.
    ParticleEffect* AddDelayedInstance(const char* name, const char* textureFolder, RwReal delay,
                                       SpecEffLink* owner);
    // The first instance of the name that does not play, its start time and
    // delay set to the value; null when all play.
    ParticleEffect* FindFreeInstance(const char* name, RwReal startTime);
    PrtEmitterSlot* AcquireSlot();
    void ReleaseSlot(PrtEmitterSlot* slot);

    // Rewinds every instance (the effect editor's reload).
    void RewindAll();

    int GetTemplateCount() const { return m_templateCount; }
    int GetInstanceCount(int templ) const;
    ParticleEffect* GetInstance(int templ, int index) const;
    RwReal GetClock() const { return m_clock; }
    int GetSlotsInUse() const;
    PrtEmitterSlot* GetSlot(int index) const;

private:
    ParticleEffect* MakeInstance(const char* name, const char* textureFolder);

    PrtEmitterSlot** m_slots = nullptr;
    RwUInt16 m_capacity = 0;
    RwUInt16 m_templateCount = 0;
    RwUInt16* m_instanceCounts = nullptr;
    ParticleEffect*** m_instances = nullptr;
    RwReal m_clock = 0.0f;
};

// The particle manager of the loaded table; null while no table is loaded.
PrtMan* GetPrtMan();
void SetPrtMan(PrtMan* manager);
