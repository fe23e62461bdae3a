// Ambient emitters: points of the stage data that play a special effect from
// time to time while they are in view of the main camera. Kind 0 only keeps
// time (while in view); kind 1 plays effect 404 with a random turn about Y,
// firing as soon as it is in view once its interval has passed.
#pragma once

#include "engine/core/rwtypes.h"

#include <memory>
#include <vector>

struct RwCamera;
struct StageEmitter;

class AmbientEmitter
{
public:
    virtual ~AmbientEmitter() = default;
    virtual void Init(const StageEmitter& record) = 0;
    virtual void Update(RwReal dt) = 0;

    RwReal GetTimer() const { return timer; }
    RwReal GetInterval() const { return interval; }
    const RwV3d& GetPosition() const { return position; }

    // The radius of the sphere tested against the camera's view.
    static constexpr RwReal viewRadius = 5.0f;
    // The effect kind 1 plays.
    static constexpr RwInt32 effectNumber = 404;

protected:
    explicit AmbientEmitter(RwCamera* camera) : camera(camera) {}
    bool inView() const;
    void start(const StageEmitter& record, RwReal firstInterval);

    RwCamera* camera;
    RwReal timer = 0.0f;
    RwV3d position{0, 0, 0};
    RwReal radius = viewRadius;
    RwReal interval = 0.0f;
};

class IdleEmitter final : public AmbientEmitter
{
public:
    explicit IdleEmitter(RwCamera* camera) : AmbientEmitter(camera) {}
    void Init(const StageEmitter& record) override;
    void Update(RwReal dt) override;
};

class EffectEmitter final : public AmbientEmitter
{
public:
    explicit EffectEmitter(RwCamera* camera) : AmbientEmitter(camera) {}
    void Init(const StageEmitter& record) override;
    void Update(RwReal dt) override;
};

class AmbientEmitterList
{
public:
    // The emitters test their view against the camera (null: never in view).
    void Init(RwCamera* mainCamera);
    // Kind 0 and 1 make an emitter; other kinds add nothing (false).
    bool Add(const StageEmitter& record, RwInt32 kind);
    void Update(RwReal dt);
    void Release();

    std::size_t GetCount() const { return emitters.size(); }
    const AmbientEmitter* Get(std::size_t index) const
    {
        return index < emitters.size() ? emitters[index].get() : nullptr;
    }

private:
    RwCamera* camera = nullptr;
    std::vector<std::unique_ptr<AmbientEmitter>> emitters;
};
