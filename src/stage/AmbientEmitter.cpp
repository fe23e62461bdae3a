/*
 * Times the stage's ambient emitters and plays their effect through the effect manager. The list
 * gives its camera to each emitter it makes, lets Init copy the position and draw a first
 * interval, then passes dt on every update. An idle emitter merely restarts its timer; an effect
 * emitter tests the view, plays the effect and draws a new interval.
 */
#include "src/stage/AmbientEmitter.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwmatrix.h"
#include "src/common/effectservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/services/random.h"
#include "src/stage/StageData.h"

namespace
{
// base + (RandomNext modulo n) hundredths of a second.
RwReal drawInterval(RwReal base, std::uint32_t n)
{
    return base + static_cast<RwReal>(RandomNext() % n) * 0.01f;
}
} // namespace

bool AmbientEmitter::inView() const
{
    if (camera == nullptr) return false;
    const RwBoundingSphere sphere{position, radius};
    return RwCameraTestSphere(camera, &sphere) != rwSPHEREOUTSIDE;
}

void AmbientEmitter::start(const StageEmitter& record, RwReal firstInterval)
{
    position = record.position;
    radius = viewRadius;
    timer = 0.0f;
    interval = firstInterval;
}

void IdleEmitter::Init(const StageEmitter& record)
{
    start(record, drawInterval(10.0f, 1000));
}

void IdleEmitter::Update(RwReal dt)
{
    if (!inView()) return;
    timer += dt;
    if (timer >= interval)
    {
        timer = 0.0f;
        interval = drawInterval(10.0f, 1000);
    }
}

void EffectEmitter::Init(const StageEmitter& record)
{
    // The first wait is 2.00 to 2.99 seconds; the later ones drawn in Update run from 2.00 to
    // 11.99.
    start(record, drawInterval(2.0f, 100));
}

void EffectEmitter::Update(RwReal dt)
{
    timer += dt;
    if (timer < interval) return;
    timer = interval; // held until the emitter is seen
    if (!inView()) return;
    RwMatrix matrix;
    _rwMatrixSetIdentity(&matrix);
    const RwV3d yAxis{0.0f, 1.0f, 0.0f};
    // Whole degrees from 0 to 358. The position is set afterwards because a replacing rotation
    // also clears the translation.
    RwMatrixRotate(&matrix, &yAxis, static_cast<RwReal>(RandomNext() % 359), rwCOMBINEREPLACE);
    matrix.pos = position;
    // Without an effect manager nothing plays, yet the timer restarts as if it had.
    if (SpecEffMan* effects = GetSpecEffMan()) effects->PlaySpecEff(effectNumber, &matrix);
    timer = 0.0f;
    interval = drawInterval(2.0f, 1000);
}

void AmbientEmitterList::Init(RwCamera* mainCamera)
{
    camera = mainCamera;
    // Emitters keep the camera they were made with, so Init must come before Add.
    emitters.clear();
}

bool AmbientEmitterList::Add(const StageEmitter& record, RwInt32 kind)
{
    std::unique_ptr<AmbientEmitter> emitter;
    if (kind == 0)
        emitter = std::make_unique<IdleEmitter>(camera);
    else if (kind == 1)
        emitter = std::make_unique<EffectEmitter>(camera);
    else
        return false;
    emitter->Init(record);
    emitters.push_back(std::move(emitter));
    return true;
}

void AmbientEmitterList::Update(RwReal dt)
{
    for (const auto& emitter : emitters)
        emitter->Update(dt);
}

void AmbientEmitterList::Release()
{
    emitters.clear();
}
