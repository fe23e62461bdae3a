/*
 * Supplies neutral answers for the effect operations, so an effect kind overrides only those it
 * supports, and keeps two global pointers: the maker of model-effect engines and the current
 * engine. The accessors only store and return them; calling the maker and installing its result is
 * left to other code.
 */
#include "src/effects/SpecEffBase.h"

void SpecEffBase::SetParam(RwReal) {}
void SpecEffBase::SetMatrix(const RwMatrix*) {}
void SpecEffBase::Reset() {}
void SpecEffBase::SetLoop() {}
void SpecEffBase::Stop() {}
RwInt32 SpecEffBase::Restart()
{
    return 0;
}
RwInt32 SpecEffBase::IsPlaying()
{
    return 0;
}
RwFrame* SpecEffBase::GetFrame()
{
    return nullptr;
}
const char* SpecEffBase::GetName()
{
    return nullptr;
}
RwClump* SpecEffBase::GetClump()
{
    return nullptr;
}
RwInt32 SpecEffBase::IsParticleEffect()
{
    return 0;
}
RwInt32 SpecEffBase::Spare1()
{
    return 0;
}
RwInt32 SpecEffBase::Spare2()
{
    return 0;
}
RwInt32 SpecEffBase::Spare3()
{
    return 0;
}
RwInt32 SpecEffBase::Spare4()
{
    return 0;
}
RwInt32 SpecEffBase::Spare5()
{
    return 0;
}

namespace
{
ModelEffectEngineMaker g_modelEffectMaker = nullptr;
ModelEffectEngine* g_cseManager = nullptr;
} // namespace

void SetModelEffectEngineMaker(ModelEffectEngineMaker maker)
{
    g_modelEffectMaker = maker;
}
ModelEffectEngineMaker GetModelEffectEngineMaker()
{
    return g_modelEffectMaker;
}
ModelEffectEngine* GetCseManager()
{
    return g_cseManager;
}
// Only the pointer changes: the engine it replaces is neither released nor deleted here.
void SetCseManager(ModelEffectEngine* engine)
{
    g_cseManager = engine;
}
