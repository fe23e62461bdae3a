// What the game-object services read of the main camera: its near clip
// distance, which sizes the camera probe's sphere. Start-up installs the
// framework's camera here; tests install doubles.
#pragma once

#include "engine/core/rwtypes.h"

class MainCameraView
{
public:
    virtual ~MainCameraView() = default;
    virtual RwReal GetNearClip() = 0;
};

namespace cameraview_detail
{
inline MainCameraView*& slot()
{
    static MainCameraView* view = nullptr;
    return view;
}
} // namespace cameraview_detail

inline MainCameraView* GetMainCameraView()
{
    return cameraview_detail::slot();
}
inline void SetMainCameraView(MainCameraView* view)
{
    cameraview_detail::slot() = view;
}
