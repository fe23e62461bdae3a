// The window's arrow keys and mouse on a loaded stage: the program's own
// window procedure hands them to the stage's camera manager, and leaving the
// stage takes that camera manager out of the window's reach.
#include "platform/win32/winuser.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameStates.h"
#include "src/services/CameraManager.h"
#include "src/stage/StageWorld.h"
#include "tests/src/program/stagetestsupport.h"

namespace
{
class WindowInputStage : public stagetest::StageProgram
{
protected:
    void SetUp() override
    {
        StageProgram::SetUp();
        writeDataSet();
    }

    // An extended-key message for the scan code, as the window layer posts it.
    void key(UINT message, int scan)
    {
        const LPARAM l = 1 | (LPARAM(scan) << 16) | (LPARAM(1) << 24) |
                         (message == WM_KEYUP ? (LPARAM(3) << 30) : 0);
        SendMessageA(framework_->GetWindow(), message, 0, l);
    }
};

TEST_F(WindowInputStage, ArrowsAndTheMouseReachTheStagesCameraManagerUntilItLeaves)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(1));
    CameraManager* cameras = GetStageWorld()->GetCameraManager();
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(GetCameraInput(), cameras);

    // Up is scan code 72 and left 75, both extended.
    key(WM_KEYDOWN, 72);
    key(WM_KEYDOWN, 75);
    EXPECT_EQ(cameras->arrowKeys[0], 1);
    EXPECT_EQ(cameras->arrowKeys[2], 1);
    key(WM_KEYUP, 72);
    EXPECT_EQ(cameras->arrowKeys[0], 0);
    EXPECT_EQ(cameras->arrowKeys[2], 1);
    SendMessageA(framework_->GetWindow(), WM_LBUTTONDOWN, 0x1, MAKELPARAM(5, 5));
    EXPECT_EQ(cameras->mouseButtonHeld, 1);

    goTo(StateId::Title);
    frames(30);
    ASSERT_EQ(GetStageWorld(), nullptr);
    EXPECT_EQ(GetCameraInput(), nullptr);
    key(WM_KEYDOWN, 72); // no stage: nothing to reach, nothing to break
}
} // namespace
