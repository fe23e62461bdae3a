/*
 * Runs a talk in which a partner figure stands before a picture while the player pages through a
 * text by hand. Init loads the pieces and starts a positioned sound; Update pulses the prompt,
 * advances figure and text, and passes on the answer of ProcessInput, which is this screen's id or
 * -1 once the talk is ended. The message number is worked out from the progress record at each
 * use, so text and paging agree only while that record stays unchanged. Release undoes Init and
 * leaves null pointers behind.
 */
#include "src/frontend/DoctorTalkScreen.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/framework.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/frontend/OverlayScreenKit.h"
#include "src/ui/textMsg.h"

namespace
{
constexpr std::int32_t kHomeStageState = 3;
constexpr std::int32_t kSoundPage = 10007;
constexpr std::int32_t kSoundCancel = 10003;
constexpr int kPromptRow = 28;
constexpr int kVisibleLines = 3;

// Guards both calls of SetStageScreensOnly, so that other states are left alone. Without a
// switcher the answer is false.
bool inHomeStage()
{
    const SceneSwitcher* switcher = GetSceneSwitcher();
    return switcher != nullptr && switcher->currentStateId == kHomeStageState;
}
} // namespace

std::uint32_t DoctorTalkScreen::MessageNumber()
{
    const ProgressRecord* record = GetProgressRecord();
    // Four opened stages select message 5; with no record the first message is used.
    return static_cast<std::uint32_t>((record != nullptr ? record->stagesOpened : 0) + 1);
}

void DoctorTalkScreen::Init()
{
    // Sets the image search path, so it has to precede the two texture reads, which give bare
    // names.
    frontend::UseLanguageFolder();
    m_computer = frontend::ReadTexture("computer");
    m_talk = frontend::ReadTexture("DrTalk");
    m_background.Init(m_computer);
    m_window.Init(m_talk);
    m_prompt.Init(nullptr);
    Layout();

    // The doctor stands 40 units in front of the main camera, 8 lower,
    // facing it.
    RwMatrix matrix{};
    const Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    RwFrame* frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    // Works on a copy, so the camera's own matrix is not moved. Without a camera the figure is
    // placed relative to the identity matrix.
    if (frame != nullptr)
        matrix = *RwFrameGetWorldMatrix(frame);
    else
        _rwMatrixSetIdentity(&matrix);
    overlay::FaceCamera(&matrix, 40.0f);
    matrix.pos.y -= 8.0f;
    m_doctor = CreatePartner(kDoctorType);
    if (m_doctor != nullptr)
    {
        m_doctor->Place(&matrix);
        m_doctor->RunCommand(8, 0, 0);
        // This flag also gates the text: it is updated and drawn only when the partner could be
        // made.
        m_doctorShown = 1;
    }

    const GameFlowData* flow = GetGameFlowData();
    // Only selected character 2 gets the second text file; missing flow data counts as the first
    // case.
    const bool first = flow == nullptr || flow->selectedCharacter != 2;
    m_text = new textMsg;
    m_text->Load(first ? "intro\\Doctor.txt" : "intro\\Doctor2.txt", 0, 0,
                 frontend::CurrentLanguage() == 4 ? 2 : -2);
    const std::uint32_t message = MessageNumber();
    m_text->Add(message, 116, 335, 200, 200, 200, kVisibleLines, 2, 0, 0, 0, 27);

    m_promptScale = 1.0f;
    m_promptGrowing = 1;
    if (AudioPlayer* audio = GetAudioPlayer())
    {
        // The sound is placed at the player, or at the origin when stage, player or position is
        // missing.
        StageWorld* stage = GetStageWorld();
        MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
        const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
        const float position[3] = {at != nullptr ? at->x : 0.0f, at != nullptr ? at->y : 0.0f,
                                   at != nullptr ? at->z : 0.0f};
        m_loopSound = audio->PlaySE(kLoopSound, 1, position);
    }
    // Known from the start, so a message of one page ignores the decide button at once.
    m_lastPage = m_text->IsLastPage(message);
    if (inHomeStage()) SetStageScreensOnly(1);
}

void DoctorTalkScreen::Layout()
{
    const float d = frontend::SpriteDepth();
    // The top-left 512 by 480 part of a 512 by 512 texture is stretched over the 640 by 480
    // screen.
    m_background.SetRect(0, 0, 640, 480, 0, 0, 512, 480, 512, 512, d);
    m_window.SetRect(63, 295, 526, 149, 0, 0, 512, 110, 512, 128, d);
    overlay::SetRowSprite(m_prompt, kPromptRow);
}

void DoctorTalkScreen::Release()
{
    // ProcessInput may have stopped the sound already; it then reset the handle, so it is not
    // stopped twice.
    if (m_loopSound.IsValid())
        if (AudioPlayer* audio = GetAudioPlayer()) audio->StopSE(m_loopSound);
    m_loopSound = SoundHandle{};
    // The sprites let go before the textures they draw from are destroyed.
    m_background.Release();
    m_window.Release();
    m_prompt.Release();
    frontend::DestroyTexture(m_computer);
    frontend::DestroyTexture(m_talk);
    if (m_doctor != nullptr)
    {
        m_doctor->Release();
        delete m_doctor;
        m_doctor = nullptr;
    }
    m_doctorShown = 0;
    delete m_text;
    m_text = nullptr;
    if (inHomeStage()) SetStageScreensOnly(0);
}

std::int16_t DoctorTalkScreen::Update(float dt)
{
    // The scale moves by 0.01 per call, whatever dt is, and turns at 1.4 and 1.0: about 40 updates
    // up and 40 down.
    if (m_promptGrowing)
    {
        m_promptScale += 0.01f;
        if (m_promptScale >= 1.4f) m_promptGrowing = 0;
    }
    else
    {
        m_promptScale -= 0.01f;
        if (m_promptScale <= 1.0f) m_promptGrowing = 1;
    }
    if (m_doctorShown)
    {
        if (m_doctor != nullptr) m_doctor->UpdateCommand(dt);
        if (m_text != nullptr) m_text->Update(dt);
    }
    m_prompt.SetScale(m_promptScale, m_promptScale, 0.0f, 0.0f);
    return ProcessInput();
}

std::int16_t DoctorTalkScreen::ProcessInput()
{
    // Tested before the decide button, so leaving wins when both are pressed in one frame.
    if (frontend::CancelPressed() || frontend::PausePressed())
    {
        frontend::PlaySE(kSoundCancel);
        if (m_loopSound.IsValid())
            if (AudioPlayer* audio = GetAudioPlayer()) audio->StopSE(m_loopSound);
        m_loopSound = SoundHandle{};
        frontend::ShowScreen(-1);
        overlay::RequestSubState(kNoState);
        return -1;
    }
    if (frontend::DecidePressed() && !m_lastPage && m_text != nullptr)
    {
        frontend::PlaySE(kSoundPage);
        m_text->PageDown(MessageNumber());
        // Asked again after each turn; once it is true, further presses neither page nor play the
        // sound.
        m_lastPage = m_text->IsLastPage(MessageNumber());
    }
    return static_cast<std::int16_t>(FrontEndScreen::DoctorTalkScreen);
}

void DoctorTalkScreen::Render()
{
    // Drawn back to front: the picture, the figure, then the window with prompt and text over it.
    overlay::RenderFlat(m_background);
    if (m_doctorShown && m_doctor != nullptr) m_doctor->Render();
    m_window.Render();
    m_prompt.Render();
    if (m_text != nullptr && m_doctorShown) m_text->Render();
}
