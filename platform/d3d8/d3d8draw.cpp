// The hand-over point to the rasteriser: every Draw* call of the device ends
// here after its arguments and ranges have been checked.
#include "platform/d3d8/d3d8device.h"

namespace d3d8
{

HRESULT rasterise(Device&, const DrawCall&)
{
    // Drawing is not implemented yet: callers see a failed draw rather than a
    // silently empty one.
    return E_NOTIMPL;
}

} // namespace d3d8
