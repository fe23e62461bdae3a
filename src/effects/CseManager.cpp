/*
 * Holds model-effect templates and, in one table per template name, the playing copies made from
 * them. A template has to be in place, through LoadTemplate or AddTemplate, before CreateInstance
 * can copy it. The tables keep ownership of the copies, so a pointer handed to an effect link is
 * good until Release or Init. Each frame Update moves the copies and Render draws them, each by
 * its own test of what plays.
 */
#include "src/effects/CseManager.h"

#include "src/common/debugout.h"
#include "src/effects/SpecEffLink.h"

#include <cstring>

namespace
{
ModelEffectEngine* makeCseManager()
{
    return new CseManager;
}

// Whether the instance's owner link plays: only those are moved on.
bool linkPlays(CseEffect* effect)
{
    SpecEffLink* owner = effect->GetOwner();
    return owner != nullptr && owner->IsPlaying() != 0;
}
} // namespace

void RegisterCseManager()
{
    SetModelEffectEngineMaker(makeCseManager);
}

CseManager::~CseManager()
{
    Release();
}

void CseManager::Init()
{
    Release();
    clock_ = 0.0f;
}

// Both lists end up empty, so a second call does nothing; Init and the destructor rely on that.
void CseManager::Release()
{
    for (auto& table : tables_)
        for (auto& instance : table)
            instance->Release();
    tables_.clear();
    for (auto& templ : templates_)
    {
        templ->DestroyAnimation();
        templ->ReleaseTemplateResources();
        templ->Release();
    }
    templates_.clear();
}

void CseManager::Update(RwReal frameTime, RwCamera* camera)
{
    for (auto& table : tables_)
        for (auto& instance : table)
            if (linkPlays(instance.get())) instance->Update(frameTime, camera);
    clock_ += frameTime;
}

// Drawing asks the instance itself: its link plays on while any of its
// effects does, and a one-shot model effect that has ended must not show.
void CseManager::Render()
{
    for (auto& table : tables_)
        for (auto& instance : table)
            if (instance->IsPlaying() != 0) instance->Render();
}

// The match is case-sensitive. A null name finds nothing, which lets CreateInstance pass its name
// on unchecked.
CseEffect* CseManager::FindTemplate(const char* name) const
{
    if (name == nullptr) return nullptr;
    for (const auto& templ : templates_)
        if (std::strcmp(templ->GetName(), name) == 0) return templ.get();
    return nullptr;
}

// The template is taken by value, so a refused one is destroyed here and the caller can't use it
// again.
bool CseManager::AddTemplate(std::unique_ptr<CseEffect> templ)
{
    if (templ == nullptr || FindTemplate(templ->GetName()) != nullptr) return false;
    if (static_cast<int>(templates_.size()) >= kCseMaxTemplates)
    {
        DebugPrintf("model effect %s: all %d templates are used\n", templ->GetName(),
                    kCseMaxTemplates);
        return false;
    }
    templates_.push_back(std::move(templ));
    return true;
}

RwInt32 CseManager::LoadTemplate(const char* name, const char* folder, SpecEffLink* owner,
                                 RwInt32 language)
{
    if (name == nullptr) return 0;
    // A name already present counts as success without a look at folder, owner or language, so
    // reading it in another language needs a Release first.
    if (FindTemplate(name) != nullptr) return 1;
    if (static_cast<int>(templates_.size()) >= kCseMaxTemplates)
    {
        DebugPrintf("model effect %s: all %d templates are used\n", name, kCseMaxTemplates);
        return 0;
    }
    auto templ = std::make_unique<CseEffect>();
    templ->Init();
    if (!LoadCse(templ.get(), folder, name, language)) return 0;
    templ->SetOwner(owner);
    templates_.push_back(std::move(templ));
    return 1;
}

SpecEffBase* CseManager::CreateInstance(const char* name, RwReal startTime, SpecEffLink* owner,
                                        RwInt32 language)
{
    (void)language; // the templates hold the language's textures
    const CseEffect* templ = FindTemplate(name);
    if (templ == nullptr)
    {
        DebugPrintf("model effect %s is not loaded\n", name != nullptr ? name : "(none)");
        return nullptr;
    }
    std::vector<std::unique_ptr<CseEffect>>* table = nullptr;
    // A table carries no name of its own and is known by its first instance, which relies on
    // CopyFrom giving the copy its template's name.
    for (auto& t : tables_)
        if (!t.empty() && std::strcmp(t[0]->GetName(), name) == 0)
        {
            table = &t;
            break;
        }
    if (table == nullptr)
    {
        if (static_cast<int>(tables_.size()) >= kCseMaxTables)
        {
            DebugPrintf("model effect %s: all %d instance tables are used\n", name, kCseMaxTables);
            return nullptr;
        }
    }
    else if (static_cast<int>(table->size()) >= kCseMaxInstances)
    {
        DebugPrintf("model effect %s: all %d instances are used\n", name, kCseMaxInstances);
        return nullptr;
    }
    auto instance = std::make_unique<CseEffect>();
    instance->Init();
    instance->SetOwner(owner);
    // The copy is made before a new table is added, so a failed one leaves no empty table behind
    // to use up a place.
    if (!instance->CopyFrom(*templ, startTime)) return nullptr;
    if (table == nullptr)
    {
        tables_.emplace_back();
        // Taken after emplace_back, which may move the tables. The instances sit behind unique_ptr
        // and keep their addresses.
        table = &tables_.back();
    }
    table->push_back(std::move(instance));
    return table->back().get();
}

void CseManager::RewindAll()
{
    for (auto& table : tables_)
        for (auto& instance : table)
            instance->Rewind();
}

int CseManager::GetInstanceCount(int table) const
{
    if (table < 0 || table >= GetTableCount()) return 0;
    return static_cast<int>(tables_[static_cast<std::size_t>(table)].size());
}

CseEffect* CseManager::GetInstance(int table, int index) const
{
    // A table out of range has a count of 0, so this one test covers both arguments.
    if (index < 0 || index >= GetInstanceCount(table)) return nullptr;
    return tables_[static_cast<std::size_t>(table)][static_cast<std::size_t>(index)].get();
}
