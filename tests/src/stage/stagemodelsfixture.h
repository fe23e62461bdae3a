// What the suites of the stage's models share: the engine with the
// animation and collision plugins on a fresh folder, a pack whose object
// stream the test lays out (clumps, animations, placeholders), and a record
// of the engine render states set while drawing.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpcollis.h"
#include "src/common/debugout.h"
#include "tests/src/services/animtestfigure.h"
#include "tests/support/streambytes.h"

#include <string>
#include <utility>
#include <vector>

namespace stagemodels
{
using chunkbytes::Bytes;

inline std::vector<std::pair<RwInt32, RwInt32>>& renderStates()
{
    static std::vector<std::pair<RwInt32, RwInt32>> states;
    return states;
}

inline std::string& debugText()
{
    static std::string text;
    return text;
}

// The engine with the animation and collision plugins on a fresh folder, the
// game's debug text caught, and the pieces of a pack's object stream.
class StageModelFolder : public animfigure::FigureEngine
{
protected:
    void attachPlugins() override
    {
        animfigure::FigureEngine::attachPlugins();
        ASSERT_TRUE(RwCollisionPluginRegister());
    }
    RwUInt32 arenaSize() const override { return 4 * 1024 * 1024; }

    void SetUp() override
    {
        animfigure::FigureEngine::SetUp();
        debugText().clear();
        SetDebugOutputHook([](const char* text) { debugText() += text; });
    }
    void TearDown() override
    {
        SetDebugOutputHook(nullptr);
        animfigure::FigureEngine::TearDown();
    }

    // The clump is destroyed.
    static Bytes clumpChunk(RwClump* clump) { return streambytes::clumpBytes(clump); }
    // A figure (one triangle on its root, two named children) with its
    // hierarchy; the pose shows the animation time.
    static Bytes figureChunk(bool withFeet = true)
    {
        return clumpChunk(animfigure::buildFigure(withFeet));
    }
    static Bytes walkChunk()
    {
        RwAnimation* walk = animfigure::buildWalk();
        Bytes b = animationChunk(walk);
        RwAnimationDestroy(walk);
        return b;
    }
    // An object the pack does not hold: chunk type 2, no payload.
    static Bytes placeholder() { return chunkbytes::chunk(2, {}); }
};

// Also records the render states set while drawing, in place of setting them.
class StageModelEngine : public StageModelFolder
{
protected:
    void SetUp() override
    {
        StageModelFolder::SetUp();
        renderStates().clear();
        savedSet_ = RwEngineInstancePtr->dOpenDevice.renderStateSet;
        RwEngineInstancePtr->dOpenDevice.renderStateSet = [](RwInt32 state, void* value) -> RwBool
        {
            renderStates().emplace_back(
                state, static_cast<RwInt32>(reinterpret_cast<std::intptr_t>(value)));
            return 1;
        };
    }
    void TearDown() override
    {
        RwEngineInstancePtr->dOpenDevice.renderStateSet = savedSet_;
        StageModelFolder::TearDown();
    }

    // The states of the given ids, in the order they were set.
    static std::vector<std::pair<RwInt32, RwInt32>> statesOf(std::initializer_list<RwInt32> ids)
    {
        std::vector<std::pair<RwInt32, RwInt32>> out;
        for (const auto& s : renderStates())
            for (RwInt32 id : ids)
                if (s.first == id) out.push_back(s);
        return out;
    }

private:
    RwRenderStateSetFunction savedSet_ = nullptr;
};
} // namespace stagemodels
