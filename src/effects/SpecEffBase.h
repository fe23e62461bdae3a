// The common face of the two effect kinds a link plays: particle effects and
// model effects. Links call only these operations, so either kind can sit in
// any item of a link.
#pragma once

#include "engine/core/rwtypes.h"

struct RwMatrix;
struct RwFrame;
struct RwClump;
struct RwCamera;
class SpecEffLink;

// Effect kinds.
constexpr RwUInt16 kSpecEffKindParticle = 1;
constexpr RwUInt16 kSpecEffKindModel = 2;

class SpecEffBase
{
public:
    SpecEffBase() = default;
    virtual ~SpecEffBase() = default;
    SpecEffBase(const SpecEffBase&) = delete;
    SpecEffBase& operator=(const SpecEffBase&) = delete;

    // The defaults do nothing and answer 0 or null.
    virtual void SetParam(RwReal value);
    // A null matrix leaves the effect where it is.
    virtual void SetMatrix(const RwMatrix* matrix);
    virtual void Reset();
    virtual void SetLoop();
    virtual void Stop();
    // 1 when the effect starts.
    virtual RwInt32 Restart();
    virtual RwInt32 IsPlaying();
    virtual RwFrame* GetFrame();
    virtual const char* GetName();
    virtual RwClump* GetClump();
    virtual RwInt32 IsParticleEffect();
    // Five spare operations for effect kinds yet to come; nothing calls them.
    virtual RwInt32 Spare1();
    virtual RwInt32 Spare2();
    virtual RwInt32 Spare3();
    virtual RwInt32 Spare4();
    virtual RwInt32 Spare5();

    void SetKind(RwUInt16 kind) { m_kind = kind; }
    RwUInt16 GetKind() const { return m_kind; }

private:
    RwUInt16 m_kind = 0;
};

// What the links and the special-effect manager use of the model-effect
// engine. The model-effect manager implements it and installs a maker; the
// special-effect manager makes one engine per loaded table. Without a maker
// no model effect is made and items naming ".cse" files stay empty.
class ModelEffectEngine
{
public:
    virtual ~ModelEffectEngine() = default;
    virtual void Init() = 0;
    virtual void Release() = 0;
    virtual void Update(RwReal frameTime, RwCamera* camera) = 0;
    virtual void Render() = 0;
    // Loads the model effect unless it is loaded already; 1 when it is there.
    virtual RwInt32 LoadTemplate(const char* name, const char* folder, SpecEffLink* owner,
                                 RwInt32 language) = 0;
    // A new instance of a loaded model effect, or null.
    virtual SpecEffBase* CreateInstance(const char* name, RwReal startTime, SpecEffLink* owner,
                                        RwInt32 language) = 0;
    // Rewinds every instance (the effect editor's reload).
    virtual void RewindAll() {}
};

using ModelEffectEngineMaker = ModelEffectEngine* (*)();
void SetModelEffectEngineMaker(ModelEffectEngineMaker maker);
ModelEffectEngineMaker GetModelEffectEngineMaker();

// The engine of the loaded table; null while no table is loaded.
ModelEffectEngine* GetCseManager();
void SetCseManager(ModelEffectEngine* engine);
