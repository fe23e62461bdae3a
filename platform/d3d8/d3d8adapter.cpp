// The adapter: capabilities, display modes and format checks from the device
// profile, and device creation.
#include "platform/d3d8/d3d8device.h"

#include <algorithm>

namespace d3d8
{

namespace
{
// A linear search, so an empty profile list supports no format at all.
bool contains(const std::vector<D3DFORMAT>& list, D3DFORMAT format)
{
    return std::find(list.begin(), list.end(), format) != list.end();
}
} // namespace

IDirect3D8* createDirect3D(const DeviceProfile& profile)
{
    // Must come from new, because the last Release ends in delete this.
    return new Direct3D(profile);
}

HRESULT Direct3D::QueryInterface(REFIID, void** object)
{
    // No interface can be queried. The output is cleared before the failure is returned, so a
    // caller that ignores the result holds null and not a stale pointer.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Direct3D::Release()
{
    if (refs_ == 0) return 0; // released more often than referenced
    // The count is copied to a local because refs_ no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps)
{
    if (caps == nullptr || !validAdapter(adapter, type)) return D3DERR_INVALIDCALL;
    *caps = profile_.caps;
    // All adapters share the profile's one set of capabilities, so the ordinal is the only field
    // that has to be patched per adapter.
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter)
{
    // An unknown adapter yields a count of 0 and not an error code, so a loop over its modes
    // simply does not run.
    if (adapter >= profile_.adapterCount) return 0;
    return static_cast<UINT>(profile_.modes.size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode)
{
    // Valid modes run from 0 to size - 1: with three modes, 2 is the last accepted and 3 is
    // refused.
    if (displayMode == nullptr || adapter >= profile_.adapterCount || mode >= profile_.modes.size())
        return D3DERR_INVALIDCALL;
    *displayMode = profile_.modes[mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode)
{
    if (displayMode == nullptr || adapter >= profile_.adapterCount) return D3DERR_INVALIDCALL;
    *displayMode = profile_.desktop;
    return D3D_OK;
}

// Tells malformed questions from unsupported answers: a bad adapter or usage bit gives
// D3DERR_INVALIDCALL, while a proper request the profile does not cover gives D3DERR_NOTAVAILABLE.
HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    DWORD usage, D3DRESOURCETYPE resourceType,
                                    D3DFORMAT checkFormat)
{
    if (!validAdapter(adapter, type)) return D3DERR_INVALIDCALL;
    if (!contains(profile_.backBufferFormats, adapterFormat)) return D3DERR_NOTAVAILABLE;
    // For example, D3DUSAGE_WRITEONLY is refused here. D3DUSAGE_DYNAMIC is let through but has no
    // influence on the result.
    if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    // Settled before the switch because depth formats have their own list, and a depth buffer can
    // be neither a texture nor a render target as well.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
    {
        if (resourceType != D3DRTYPE_SURFACE || (usage & D3DUSAGE_RENDERTARGET))
            return D3DERR_NOTAVAILABLE;
        return contains(profile_.depthFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    switch (resourceType)
    {
        case D3DRTYPE_SURFACE:
            if (usage & D3DUSAGE_RENDERTARGET)
                return contains(profile_.renderTargetFormats, checkFormat) ? D3D_OK
                                                                           : D3DERR_NOTAVAILABLE;
            return contains(profile_.textureFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
        case D3DRTYPE_TEXTURE:
            if (usage & D3DUSAGE_RENDERTARGET)
                return contains(profile_.renderTargetFormats, checkFormat) ? D3D_OK
                                                                           : D3DERR_NOTAVAILABLE;
            return contains(profile_.textureFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
        default:
            // No cube or volume textures.
            return D3DERR_NOTAVAILABLE;
    }
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    if (!validAdapter(adapter, type)) return D3DERR_INVALIDCALL;
    if (!contains(profile_.backBufferFormats, adapterFormat)) return D3DERR_NOTAVAILABLE;
    if (!contains(profile_.depthFormats, depthStencilFormat)) return D3DERR_NOTAVAILABLE;
    // Back buffers are drawn to as well, so their formats count as colour targets even when
    // missing from the render-target list.
    if (!contains(profile_.renderTargetFormats, renderTargetFormat) &&
        !contains(profile_.backBufferFormats, renderTargetFormat))
        return D3DERR_NOTAVAILABLE;
    // Any depth format works with any colour format on this device.
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                               DWORD behaviourFlags, D3DPRESENT_PARAMETERS* parameters,
                               IDirect3DDevice8** device)
{
    // The output is cleared as soon as it is known to exist, so every later failure leaves the
    // caller with null.
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (parameters == nullptr || !validAdapter(adapter, type)) return D3DERR_INVALIDCALL;
    const DWORD vertexProcessing =
        behaviourFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                          D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one kind of vertex processing; hardware needs the capability.
    if (vertexProcessing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // Mixed processing needs the capability too, since it includes the hardware path; only pure
    // software processing skips this test.
    if (vertexProcessing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        !(profile_.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return D3DERR_INVALIDCALL;
    if ((behaviourFlags & D3DCREATE_PUREDEVICE) && !(profile_.caps.DevCaps & D3DDEVCAPS_PUREDEVICE))
        return D3DERR_INVALIDCALL;
    FaultPlan& faults = faultPlan();
    // Counts down planned failures: a value of 2 fails the next two valid requests and lets the
    // third through. Requests rejected above do not use up the count.
    if (faults.failCreateDevice > 0)
    {
        --faults.failCreateDevice;
        return D3DERR_NOTAVAILABLE;
    }
    Device* created = new Device(this, focusWindow, behaviourFlags);
    // The device is handed out only after this succeeds, so the caller never sees one that is half
    // set up.
    const HRESULT result = created->initialise(*parameters);
    if (FAILED(result))
    {
        // Drops the creation reference through the normal count instead of deleting directly.
        created->Release();
        return result;
    }
    if (profile_.recordCalls)
    {
        // The recorder is built before the local reference is given up, as releasing first could
        // destroy the device it is about to wrap. The caller then gets the recorder in place of
        // the device.
        auto* recorder = new CallRecorder(created);
        created->Release();
        *device = recorder;
    }
    else
    {
        *device = created;
    }
    return D3D_OK;
}

} // namespace d3d8
