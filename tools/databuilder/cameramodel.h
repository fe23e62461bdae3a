#pragma once
// The data set's stage-clear camera model: a root frame and a child frame
// named "Camera" that the stage-clear camera rides, a hierarchy of the two,
// and the move of the camera node over two seconds, with the clip table that
// plays it once. An engine session with the animation plugins must be
// running.

#include "engine/core/rwtypes.h"

#include <filesystem>
#include <string>

struct RwAnimation;
struct RwClump;

namespace databuilder
{

constexpr const char* cameraModelFile = "models/camera/camera.dff";
constexpr const char* cameraModelAnimationFile = "models/camera/camera.anm";
constexpr const char* cameraModelClipFile = "models/camera/camera.anc";

// The camera node's path in the model's space: from the start point to the
// end point, looking back at the model's origin, over the duration.
constexpr float cameraMoveDuration = 2.0f;
constexpr float cameraMoveStart[3] = {0, 30, -120};
constexpr float cameraMoveEnd[3] = {0, 60, -60};

RwClump* BuildCameraModel();
RwAnimation* BuildCameraMove();
// Clip 0 runs the whole move (frames 0 to 120) without morph keys.
const char* CameraModelClips();

bool WriteCameraModel(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
