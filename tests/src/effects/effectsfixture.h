// A started engine on the test driver with the world and particle plugins,
// loose files in a fresh temporary folder that is the current folder, and the
// game's debug text captured.
#pragma once

#include "engine/core/rwfile.h"
#include "engine/core/rwmatrix.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/world/rpworldplugin.h"
#include "src/common/debugout.h"
#include "src/effects/PrtMan.h"
#include "src/effects/SpecEffBase.h"
#include "src/effects/SpecEffMan.h"
#include "tests/support/enginefixture.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// Lives outside the fixture because the debug hook is a lambda without captures and cannot reach a
// test object. Being an inline function's static, it is one string for the whole program and
// outlasts each test.
inline std::string& capturedDebugText()
{
    static std::string text;
    return text;
}

class EffectsTest : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwParticleBatchPluginRegister());
        ASSERT_TRUE(RwParticleSystemPluginRegister());
    }
    RwUInt32 arenaSize() const override { return 1024 * 1024; }

    void SetUp() override
    {
        StartedEngine::SetUp();
        saved_ = std::filesystem::current_path();
        // The process id keeps test programs running side by side apart, and the counter keeps
        // tests within one process apart, as in names ending "_4711_0" and "_4711_1".
        folder_ =
            std::filesystem::temp_directory_path() /
            ("pomel_effects_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        // The manager must be open before a file system can be added to it, and the new folder is
        // already current by then, so relative names land there.
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        RwFileSystem* fs = RwWin32FileSystemCreate(8, "C:", "C");
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(RwFileSystemManagerAdd(fs));
        RwFileSystemManagerSetDefault(fs);
        // Drops what an earlier test left in the shared string, and the text of the engine start
        // above.
        capturedDebugText().clear();
        SetDebugOutputHook([](const char* text) { capturedDebugText() += text; });
        SetModelEffectEngineMaker(nullptr);
        _rwMatrixSetIdentity(&identity_);
    }

    void TearDown() override
    {
        SetDebugOutputHook(nullptr);
        SetModelEffectEngineMaker(nullptr);
        RwFileSystemManagerClose();
        // Leaves the temporary folder before deleting it, since some platforms refuse to remove
        // the current folder. The error code makes a failed removal pass quietly instead of
        // throwing during clean-up.
        std::filesystem::current_path(saved_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        StartedEngine::TearDown();
    }

    // Writes a file below the current folder; backslashes in the name are
    // folder separators, as in the game's paths.
    static void writeText(std::string name, const std::string& text)
    {
        for (char& c : name)
            if (c == '\\') c = '/';
        const std::filesystem::path path(name);
        // A bare file name has an empty parent path, and there is then no folder to create.
        if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    static std::string& debugText() { return capturedDebugText(); }

    // A particle file whose emitter emits once a frame for the given life,
    // with particles that live the given time.
    static std::string cps(RwReal particleLife, RwReal emitterLife = -1.0f)
    {
        std::string s = "*ParticleLifeTime:" + std::to_string(particleLife) +
                        "\n*ParticlePerGen:2\n*BirthInterval:0.05\n*Speed:1\n";
        // -1 stands for no emitter life and leaves the line out, while cps(0.5f, 2.0f) adds
        // "*Emitter Life Time:2.000000".
        if (emitterLife != -1.0f) s += "*Emitter Life Time:" + std::to_string(emitterLife) + "\n";
        return s;
    }

    RwMatrix identity_{};
    std::filesystem::path saved_;
    std::filesystem::path folder_;
    // Static because gtest builds a new fixture object for each test; a plain member would start
    // at 0 every time.
    static inline int counter_ = 0;
};

// A model-effect engine double: every ".cse" name gives instances that play
// until stopped and answer a clump of their own.
class FakeModelEffect : public SpecEffBase
{
public:
    explicit FakeModelEffect(RwClump* clump) : m_clump(clump) { SetKind(kSpecEffKindModel); }
    void Stop() override { m_playing = 0; }
    RwInt32 Restart() override
    {
        // A new instance is not playing: IsPlaying answers 0 until the first Restart, and again
        // after Stop.
        ++restarts;
        m_playing = 1;
        return 1;
    }
    RwInt32 IsPlaying() override
    {
        ++playingAsks;
        return m_playing;
    }
    RwClump* GetClump() override { return m_clump; }
    void SetParam(RwReal value) override { param = value; }
    void SetMatrix(const RwMatrix* matrix) override
    {
        // Only the position is kept; a null matrix leaves the last one in place.
        if (matrix != nullptr) position = matrix->pos;
    }
    int restarts = 0;
    int playingAsks = 0;
    RwReal param = -1.0f;
    RwV3d position{0, 0, 0};

private:
    RwClump* m_clump;
    RwInt32 m_playing = 0;
};

class FakeModelEngine : public ModelEffectEngine
{
public:
    void Init() override { ++inits; }
    void Release() override { ++releases; }
    void Update(RwReal, RwCamera*) override { ++updates; }
    void Render() override { ++renders; }
    RwInt32 LoadTemplate(const char* name, const char*, SpecEffLink*, RwInt32 language) override
    {
        // Records the request and reports success for any name, without looking for a file.
        loaded.push_back(name);
        languages.push_back(language);
        return 1;
    }
    SpecEffBase* CreateInstance(const char*, RwReal startTime, SpecEffLink*, RwInt32) override
    {
        // The clump is a made-up address for comparing only and must not be dereferenced. The size
        // is read before the push, so the first instance gets 0x1000 and the second 0x1001. The
        // engine owns the instances; the pointer handed out stays good when the vector grows,
        // because only the unique_ptrs move.
        instances.push_back(std::make_unique<FakeModelEffect>(
            reinterpret_cast<RwClump*>(static_cast<std::uintptr_t>(0x1000 + instances.size()))));
        instances.back()->SetParam(startTime);
        return instances.back().get();
    }
    int inits = 0, releases = 0, updates = 0, renders = 0;
    std::vector<std::string> loaded;
    std::vector<RwInt32> languages;
    std::vector<std::unique_ptr<FakeModelEffect>> instances;
};

// Gives a test the engine built last, to read its counters and lists. It does not own the engine
// and is null until makeFakeModelEngine has run; SetUp and TearDown do not reset it.
inline FakeModelEngine*& lastModelEngine()
{
    static FakeModelEngine* engine = nullptr;
    return engine;
}

inline ModelEffectEngine* makeFakeModelEngine()
{
    // Each call makes a fresh engine and replaces the remembered one, so counts start again from
    // 0.
    lastModelEngine() = new FakeModelEngine;
    return lastModelEngine();
}
