// The stage's model-effect engine: the templates read from .cse files and,
// per file, a table of the instances that effect links play.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/effects/CseEffect.h"
#include "src/effects/SpecEffBase.h"

#include <memory>
#include <vector>

constexpr int kCseMaxTemplates = 100;
constexpr int kCseMaxTables = 100;
constexpr int kCseMaxInstances = 35;

class CseManager : public ModelEffectEngine
{
public:
    CseManager() = default;
    ~CseManager() override;
    CseManager(const CseManager&) = delete;
    CseManager& operator=(const CseManager&) = delete;

    void Init() override;
    // Instances first (they share their templates' textures and tracks),
    // then the templates with their animations and textures.
    void Release() override;
    // Updates the instances whose owner link plays.
    void Update(RwReal frameTime, RwCamera* camera) override;
    // Draws the instances that play themselves.
    void Render() override;
    // 1 when a template of that name is there afterwards; 0, with a debug
    // text, when it cannot be read or the table of templates is full.
    RwInt32 LoadTemplate(const char* name, const char* folder, SpecEffLink* owner,
                         RwInt32 language) override;
    // A new instance of a loaded template; null, with a debug text, when
    // none is loaded (the link loads it and asks again) or the tables are full.
    SpecEffBase* CreateInstance(const char* name, RwReal startTime, SpecEffLink* owner,
                                RwInt32 language) override;
    void RewindAll() override;

    // Takes a template made elsewhere (the effect editor, tests); false when
    // the name is taken or the table is full.
    bool AddTemplate(std::unique_ptr<CseEffect> templ);
    CseEffect* FindTemplate(const char* name) const;
    int GetTemplateCount() const { return static_cast<int>(templates_.size()); }
    int GetTableCount() const { return static_cast<int>(tables_.size()); }
    int GetInstanceCount(int table) const;
    CseEffect* GetInstance(int table, int index) const;
    RwReal GetClock() const { return clock_; }

private:
    std::vector<std::unique_ptr<CseEffect>> templates_;
    std::vector<std::vector<std::unique_ptr<CseEffect>>> tables_;
    RwReal clock_ = 0.0f;
};

// Makes the special-effect manager build a CseManager with every table it
// loads (start-up calls this once).
void RegisterCseManager();
