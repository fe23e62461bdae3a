/*
 * Passes render states and triangle strips for 2D drawing on to the functions of the open engine
 * device. Each call looks the device up anew through one shared helper, so nothing is cached
 * across an engine stop and restart. The two rhw functions differ only in whose camera they read.
 */
#include "src/ui/uidraw.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/gameglobals.h"
#include "src/framework/framework.h"

namespace
{
RwDevice* startedDevice()
{
    if (RwEngineGetState() != rwENGINESTATUSSTARTED || RwEngineInstancePtr == nullptr)
        return nullptr;
    return &RwEngineInstancePtr->dOpenDevice;
}

float rhwOf(const RwCamera* camera)
{
    // The negated comparison also sends a NaN near plane to the fallback, and zero never reaches
    // the division. A near plane of 0.5 gives 2.
    if (camera == nullptr || !(camera->nearPlane > 0.0f)) return 0.1f;
    return 1.0f / camera->nearPlane;
}
} // namespace

void UISetRenderState(std::int32_t state, std::intptr_t value)
{
    RwDevice* device = startedDevice();
    if (device == nullptr || device->renderStateSet == nullptr) return;
    device->renderStateSet(state, reinterpret_cast<void*>(value));
}

void UISetTextureRaster(RwRaster* raster)
{
    RwDevice* device = startedDevice();
    if (device == nullptr || device->renderStateSet == nullptr) return;
    device->renderStateSet(rwRENDERSTATETEXTURERASTER, raster);
}

bool UIDrawStrip(RwIm2DVertex* vertices, std::int32_t count)
{
    RwDevice* device = startedDevice();
    if (device == nullptr || device->im2DRenderPrimitive == nullptr) return false;
    return device->im2DRenderPrimitive(rwPRIMTYPETRISTRIP, vertices, count) != 0;
}

float UINearScreenZ()
{
    RwDevice* device = startedDevice();
    return device != nullptr ? device->zBufferNear : 0.0f;
}

float UICurrentCameraRhw()
{
    if (startedDevice() == nullptr) return 0.1f;
    return rhwOf(RwEngineInstancePtr->curCamera);
}

float UIMainCameraRhw()
{
    const Framework* framework = GetFramework();
    return rhwOf(framework != nullptr ? framework->GetCamera() : nullptr);
}
