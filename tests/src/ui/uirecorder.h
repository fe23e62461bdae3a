// A started engine on the memory test driver whose 2D draw and render-state
// set are replaced by recorders, so that suites see every quad the 2D layer
// draws and every state it sets.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/world/rpworldplugin.h"
#include "tests/src/framework/packtestfixture.h"

#include <array>
#include <utility>
#include <vector>

struct RecordedDraw
{
    std::array<RwIm2DVertex, 4> vertices;
    RwRaster* raster;
};

struct UIRecording
{
    std::vector<RecordedDraw> draws;
    std::vector<std::pair<RwInt32, std::intptr_t>> states;
    RwRaster* raster = nullptr;

    static UIRecording& get()
    {
        static UIRecording recording;
        return recording;
    }

    static RwBool setState(RwInt32 state, void* value)
    {
        get().states.emplace_back(state, reinterpret_cast<std::intptr_t>(value));
        if (state == 1) get().raster = static_cast<RwRaster*>(value);
        return 1;
    }

    static RwBool draw(RwPrimitiveType type, RwIm2DVertex* vertices, RwInt32 count)
    {
        if (type == rwPRIMTYPETRISTRIP && count == 4)
        {
            RecordedDraw d;
            for (int i = 0; i < 4; ++i)
                d.vertices[i] = vertices[i];
            d.raster = get().raster;
            get().draws.push_back(d);
        }
        return 1;
    }

    // The last value set for a state, or -1.
    std::intptr_t last(RwInt32 state) const
    {
        for (auto it = states.rbegin(); it != states.rend(); ++it)
            if (it->first == state) return it->second;
        return -1;
    }
};

// The recorders installed over a started engine with file systems on a fresh
// temporary folder.
class UIRecorded : public PackFolder
{
protected:
    void SetUp() override
    {
        PackFolder::SetUp();
        UIRecording::get() = UIRecording{};
        RwEngineInstancePtr->dOpenDevice.renderStateSet = &UIRecording::setState;
        RwEngineInstancePtr->dOpenDevice.im2DRenderPrimitive = &UIRecording::draw;
    }

    UIRecording& rec() { return UIRecording::get(); }
};
