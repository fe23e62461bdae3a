// The stage's sky: a dome, a cloud layer and a sun that follow the main
// camera, drawn before the stage world without depth test or depth write so
// that they stay behind everything drawn later. The dome turns half a degree
// a second about its own Z axis, the clouds one degree a second.
#pragma once

#include "engine/core/rwtypes.h"

struct RwAtomic;
struct RwCamera;
struct RwClump;
struct RwFrame;

class StageSky
{
public:
    using AtomicRender = RwAtomic* (*)(RwAtomic*);

    // Reads the sky, cloud and sun models ("models\world\s%02d_sky.dff",
    // "..._cloud.dff", "..._sun.dff"), each the next clump of the pack
    // stream and each possibly missing, with the stage's image folder; every
    // atomic of them is drawn through RenderAtomic.
    StageSky(RwCamera* mainCamera, RwInt32 stageNumber);
    // Takes models already read (any may be null).
    StageSky(RwCamera* mainCamera, RwClump* skyModel, RwClump* cloudModel, RwClump* sunModel);
    StageSky(const StageSky&) = delete;
    StageSky& operator=(const StageSky&) = delete;
    ~StageSky() = default;

    void Update(RwReal dt);
    // The sky, the cloud and the sun, each when present.
    void Render();
    // Destroys the models that exist.
    void Release();

    // Depth test and write off and light mode 1 around the engine's own
    // drawing of the atomic.
    static RwAtomic* RenderAtomic(RwAtomic* atomic);

    RwClump* GetSky() const { return sky; }
    RwClump* GetCloud() const { return cloud; }
    RwClump* GetSun() const { return sun; }
    AtomicRender GetSavedRender() const { return savedRender; }

    // How far below the camera the models stand, and their turns in degrees
    // a second.
    static constexpr RwReal drop = 100.0f;
    static constexpr RwReal skyTurn = 0.5f;
    static constexpr RwReal cloudTurn = 1.0f;

private:
    void adopt(RwCamera* mainCamera, RwClump* skyModel, RwClump* cloudModel, RwClump* sunModel);
    static RwAtomic* hookAtomic(RwAtomic* atomic, void* sky);
    void follow(RwClump* clump, RwReal turn);

    AtomicRender savedRender = nullptr;
    RwFrame* cameraFrame = nullptr;
    RwClump* sky = nullptr;
    RwClump* cloud = nullptr;
    RwClump* sun = nullptr;
};
