// Camera 13: stage 9's camera while the player is in its special mode; a
// simpler following camera high above the player, without collision.
#pragma once

#include "src/services/qvbasecamera.h"

class QVRedMasterCamera : public QVBaseCamera
{
public:
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;
    void Update(RwReal dt) override;
};
