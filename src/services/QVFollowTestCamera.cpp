/*
 * Runs the shared following update with 0.7 and the static turn switch.
 */
#include "src/services/QVFollowTestCamera.h"

bool QVFollowTestCamera::turnByStep = false;

void QVFollowTestCamera::Update(RwReal dt)
{
    FollowUpdate(dt, 0.7f, turnByStep);
}
