/*
 * Shows the partners open for the coming stage as a row of 3D models and lets the player take one
 * into the stage. Init fills parallel arrays, compacted to m_nCount entries, and m_nCursor indexes
 * them; m_fixed leads back from a slot to the fixed order that pictures and texts use. Update
 * advances the models before reading input, and ProcessInput compares m_nCursor with m_nPrevCursor
 * to send one partner forward and the other back. The screen owns its partners, lights and world,
 * but borrows the main camera.
 */
#include "src/frontend/SelNpcScreen.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/framework.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/ui/uidraw.h"

#include <cmath>

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundCancel = 10003;
constexpr std::int32_t kStageSelectState = 5;
constexpr std::int32_t kStageState = 4;
constexpr RwInt32 kCommandPose = 8;
constexpr RwInt32 kCommandForward = 10;
constexpr RwInt32 kCommandBack = 11;
// The event a partner queues when a command is done: none.
constexpr RwInt32 kNoEvent = 0;
constexpr float kRowY = -7, kRowZ = 125;
constexpr RwV3d kFacing = {0, -7, 60};

constexpr int kPictureRows[SelNpcScreen::kKinds] = {218, 219, 220, 221, 222, 223, 224};
// Indexed by the number of partners: the x of the first and the step to the next, which is
// subtracted. Three stand at 27, 0 and -27; two at 17 and -18. Entry 0 only fills the index.
constexpr float kRowSpread[8][2] = {{0, 0},   {0, 0},   {17, 35}, {27, 27},
                                    {33, 22}, {40, 20}, {42, 17}, {45, 15}};
// Pip rows: start x by language (0 to 6, then any other), y and region u.
constexpr float kPipStart[8][3] = {{174, 138, 141}, {160, 160, 142}, {200, 188, 175},
                                   {190, 152, 154}, {184, 164, 144}, {179, 143, 162},
                                   {117, 117, 103}, {160, 165, 130}};
constexpr float kPipY[3] = {361, 384, 407};
constexpr float kPipU[3] = {308, 336, 280};
// Name and description positions by language (any other: as 0).
constexpr float kTextPlace[7][4] = {
    {144, 319, 210, 341}, {147, 323, 226, 343}, {188, 321, 214, 343}, {199, 321, 163, 343},
    {159, 321, 207, 343}, {151, 321, 262, 343}, {160, 321, 160, 341}};

int language()
{
    const GameFlowData* flow = GetGameFlowData();
    return flow != nullptr ? flow->language : 0;
}

RwCamera* mainCamera()
{
    Framework* framework = GetFramework();
    return framework != nullptr ? framework->mainCamera : nullptr;
}

// A matrix at the place looking toward the point, upright.
RwMatrix facing(const SelNpcScreen::Place& p)
{
    RwMatrix m{};
    RwV3d at = {kFacing.x - p.x, kFacing.y - p.y, kFacing.z - p.z};
    at.y = 0; // stand upright whatever the height difference
    float length = std::sqrt(at.x * at.x + at.z * at.z);
    // A place right above or below the point has no direction, so +z is taken and the division
    // below stays defined.
    if (length <= 0) at = {0, 0, 1}, length = 1;
    at = {at.x / length, 0, at.z / length};
    m.at = at;
    m.up = {0, 1, 0};
    // This is up x at, which keeps the three axes at right angles and of length 1. For the place
    // (27, -7, 125), at is about (-0.38, 0, -0.92) and right about (-0.92, 0, 0.38).
    m.right = {at.z, 0, -at.x};
    m.pos = {p.x, p.y, p.z};
    return m;
}
} // namespace

SelNpcScreen::Place SelNpcScreen::RowPlace(int i, int n)
{
    // A count outside the table gives the middle of the row instead of reading past it; i is not
    // checked, so callers pass 0 to n - 1.
    if (n < 1 || n > kKinds) return {0, kRowY, kRowZ};
    return {kRowSpread[n][0] - static_cast<float>(i) * kRowSpread[n][1], kRowY, kRowZ};
}

int SelNpcScreen::ShownPips(int row) const
{
    StagePartner* partner = selected();
    if (partner == nullptr || row < 0 || row >= kPipRows) return 0;
    const RwInt32 value = row == 0   ? partner->GetLevelParam3()
                          : row == 1 ? partner->GetLevelParam1()
                                     : partner->GetLevelParam2();
    // The rows stop at their pip counts.
    return value < 0 ? 0 : value > kPips[row] ? kPips[row] : value;
}

void SelNpcScreen::Init()
{
    frontend::UseLanguageFolder();
    m_background = frontend::ReadTexture("SelNPCBG");
    m_elements = frontend::ReadTexture("SelNPC");
    m_backgroundSprite.Init(m_background);
    m_caption.Init(nullptr);
    for (UISprite* s : {&m_barLeft, &m_barRight, &m_barMiddle})
        s->Init(m_background);
    frontend::InitSprites(nullptr, m_labels, m_pictures);
    m_frame.Init(nullptr);
    m_levelFigure.Init(m_elements);
    m_secondLabel.Init(nullptr);
    m_secondFigure.Init(m_elements);
    frontend::InitSprites(nullptr, m_dialog);
    frontend::InitSprites(m_background, m_pipSprites0, m_pipSprites1, m_pipSprites2);

    // Without a started engine the world and lights stay null, and the later world and light calls
    // are skipped by their null tests.
    if (RwEngineGetState() == rwENGINESTATUSSTARTED)
    {
        const RwBBox box = {{2500, 2500, 2500}, {-2500, -2500, -2500}};
        m_world = RwWorldCreate(&box);
        m_ambient = RwLightCreate(rwLIGHTAMBIENT);
        m_directional = RwLightCreate(rwLIGHTDIRECTIONAL);
        const RwRGBAReal ambient = {0.6f, 0.6f, 0.6f, 1.0f}, direct = {0.3f, 0.3f, 0.3f, 1.0f};
        if (m_ambient != nullptr)
        {
            RwLightSetColor(m_ambient, &ambient);
            RwLightSetFlags(m_ambient, rwLIGHTLIGHTATOMICS | rwLIGHTLIGHTWORLD);
            if (m_world != nullptr) RwWorldAddLight(m_world, m_ambient);
        }
        if (m_directional != nullptr)
        {
            RwLightSetColor(m_directional, &direct);
            RwLightSetFlags(m_directional, rwLIGHTLIGHTATOMICS | rwLIGHTLIGHTWORLD);
            // A directional light shines along its frame's at axis, so it needs a frame; the
            // ambient one has no direction and gets none. Release destroys this frame.
            if (RwFrame* frame = RwFrameCreate()) RwLightSetFrame(m_directional, frame);
            if (m_world != nullptr) RwWorldAddLight(m_world, m_directional);
        }
    }

    const GameFlowData* flow = GetGameFlowData();
    RwInt32 listed = 0;
    const RwInt32* kinds = ListSelectablePartners(flow != nullptr ? flow->stageNumber : 0, &listed);
    m_nCount = 0;
    for (int f = 0; f < kKinds; ++f)
    {
        bool allowed = false;
        for (RwInt32 i = 0; kinds != nullptr && i < listed; ++i)
            allowed = allowed || kinds[i] == kKindOrder[f];
        if (!allowed)
        {
            PreloadPartner(kKindOrder[f]);
            continue;
        }
        StagePartner* partner = CreatePartner(kKindOrder[f]);
        if (partner == nullptr) continue; // its files are missing: it cannot be shown
        // Slots are filled without gaps. If only fixed positions 2 and 5 are listed and created,
        // m_fixed holds 2 in slot 0 and 5 in slot 1, and m_nCount ends at 2.
        m_partners[m_nCount] = partner;
        m_kinds[m_nCount] = kKindOrder[f];
        m_fixed[m_nCount] = f;
        ++m_nCount;
    }
    if (m_nCount > 0)
    {
        // With an identity frame the camera stands at the origin and looks along +z, toward the
        // row at z 125 and the front place at z 60.
        if (RwCamera* camera = mainCamera())
            if (RwFrame* frame = RwCameraGetFrame(camera)) RwFrameSetIdentity(frame);
        for (int i = 0; i < m_nCount; ++i)
        {
            m_places[i] = RowPlace(i, m_nCount);
            const RwMatrix matrix = facing(m_places[i]);
            m_partners[i]->Place(&matrix);
            m_partners[i]->RunCommand(kCommandPose, kNoEvent, 0);
        }
        // Static because the command receives only the address, which must stay valid if the
        // partner reads it on later frames.
        static RwV3d front = {0, 0, 60};
        m_partners[0]->RunCommand(kCommandForward, kNoEvent,
                                  reinterpret_cast<std::intptr_t>(&front));
    }
    // Reset before Layout, which ends in ShowFigures and so asks for the selected partner.
    m_nCursor = m_nPrevCursor = 0;
    Layout();
    m_bShowModels = 1;
    const int lang = language();
    m_text.Load("intro\\selnpc.txt", 1, 0, lang == 1 || lang == 6 ? -2 : 1);
    if (m_nCount > 0) queueTexts(m_fixed[0]);
    // The shared camera joins this screen's world; Release takes it out again before the world is
    // destroyed.
    if (m_world != nullptr)
        if (RwCamera* camera = mainCamera()) RwWorldAddCamera(m_world, camera);
    m_pulse = DecidePulse{};
    m_bDialog = 0;
    m_nDialogChoice = 0;
}

void SelNpcScreen::queueTexts(int fixedIndex)
{
    const int lang = language();
    const float* p = kTextPlace[lang >= 0 && lang < 7 ? lang : 0];
    // Entries are numbered from 1 in pairs by fixed index: index 3 uses 7 for the name and 8 for
    // the description.
    m_text.Add(static_cast<std::uint32_t>(2 * fixedIndex + 1), static_cast<std::int32_t>(p[0]),
               static_cast<std::int32_t>(p[1]), 255, 220, 220, 1, 1, 80, 10, 10, 22);
    m_text.Add(static_cast<std::uint32_t>(2 * fixedIndex + 2), static_cast<std::int32_t>(p[2]),
               static_cast<std::int32_t>(p[3]), 220, 220, 255, 1, 1, 80, 10, 10, 22);
}

void SelNpcScreen::Layout()
{
    const float depth = frontend::SpriteDepth();
    m_backgroundSprite.SetRect(0, 0, 640, 480, 0, 0, 512, 463, 512, 512, depth);
    frontend::SetRowSprite(m_caption, 214);
    // Left cap, middle and right cap form one bar: 50 + 19 = 69, where the middle begins, and 69 +
    // 502 = 571, one pixel over the right cap's start at 570. The regions are stored lying down,
    // 103 wide, so they are turned to stand 129 high.
    m_barLeft.SetRect(50, 311, 19, 129, 395, 463, 103, 15, 512, 512, depth);
    m_barLeft.SetQuarterTurn(1, 19, 129);
    m_barRight.SetRect(570, 311, 19, 129, 395, 463, 103, 14, 512, 512, depth);
    m_barRight.SetQuarterTurn(-1, 19, 129);
    m_barMiddle.SetRect(69, 311, 502, 129, 395, 480, 103, 2, 512, 512, depth);
    m_barMiddle.SetQuarterTurn(1, 502, 129);
    for (int i = 0; i < 5; ++i)
        frontend::SetRowSprite(m_labels[i], 226 + i);
    frontend::UseLanguageFolder();
    for (int f = 0; f < kKinds; ++f)
        frontend::SetRowSprite(m_pictures[f], kPictureRows[f]);
    frontend::SetRowSprite(m_frame, 232);
    frontend::SetRowSprite(m_secondLabel, 215);
    frontend::SetRowSprite(m_dialog[0], 216);
    m_dialog[0].MoveBy(0, -25);
    frontend::SetRowSprite(m_dialog[1], 288);
    frontend::SetRowSprite(m_dialog[2], 289);
    const int lang = language();
    const float* start = kPipStart[lang >= 0 && lang < 7 ? lang : 7];
    UISprite* rows[3] = {m_pipSprites0, m_pipSprites1, m_pipSprites2};
    // Every pip is placed here, and Render decides how many show. They are 28 wide but 22 apart,
    // so neighbours share 6 pixels: in language 0 the top row starts at 174, 196, 218.
    for (int r = 0; r < kPipRows; ++r)
        for (int i = 0; i < kPips[r]; ++i)
            rows[r][i].SetRect(start[r] + 22.0f * static_cast<float>(i), kPipY[r], 28, 26, kPipU[r],
                               464, 28, 26, 512, 512, depth);
    ShowFigures();
}

void SelNpcScreen::ShowFigures()
{
    StagePartner* partner = selected();
    if (partner == nullptr) return;
    const float depth = frontend::SpriteDepth();
    // The digits differ in width, so x shifts with them to keep the centre at 112: 1 is 16 wide at
    // 104, 2 is 22 wide at 101, 3 is 20 wide at 102.
    switch (partner->GetLevel())
    {
        case 1:
            m_levelFigure.SetRect(104, 116, 16, 27, 232, 65, 15, 25, 512, 128, depth);
            break;
        case 2:
            m_levelFigure.SetRect(101, 116, 22, 27, 247, 65, 20, 25, 512, 128, depth);
            break;
        case 3:
            m_levelFigure.SetRect(102, 116, 20, 27, 212, 65, 20, 25, 512, 128, depth);
            break;
        default:
            m_levelFigure.SetRect(102, 116, 20, 27, 315, 40, 23, 20, 512, 128, depth);
            m_levelFigure.SetUVFlip(1, 315, 40, 23, 20, 512, 128, depth);
            break;
    }
    switch (partner->GetStep())
    {
        case 1:
            m_secondFigure.SetRect(174, 116, 17, 27, 175, 65, 17, 25, 512, 128, depth);
            break;
        case 2:
            m_secondFigure.SetRect(172, 116, 21, 27, 192, 65, 20, 25, 512, 128, depth);
            break;
        case 3:
            m_secondFigure.SetRect(172, 116, 20, 27, 267, 65, 20, 25, 512, 128, depth);
            break;
        default:
            // At step 0 the sprite keeps its old region; Render leaves it out then.
            break;
    }
}

void SelNpcScreen::Release()
{
    for (UISprite* s : {&m_backgroundSprite, &m_caption, &m_barLeft, &m_barRight, &m_barMiddle,
                        &m_frame, &m_levelFigure, &m_secondLabel, &m_secondFigure})
        s->Release();
    frontend::ReleaseSprites(m_labels, m_pictures, m_dialog, m_pipSprites0, m_pipSprites1,
                             m_pipSprites2);
    for (int i = 0; i < m_nCount; ++i)
    {
        m_partners[i]->Release();
        delete m_partners[i];
        m_partners[i] = nullptr;
    }
    m_nCount = 0;
    // Lights and camera are taken out first, so that the world is not destroyed with them still
    // attached.
    if (m_world != nullptr)
    {
        if (m_ambient != nullptr) RwWorldRemoveLight(m_world, m_ambient);
        if (m_directional != nullptr) RwWorldRemoveLight(m_world, m_directional);
        if (RwCamera* camera = mainCamera()) RwWorldRemoveCamera(m_world, camera);
    }
    if (m_directional != nullptr)
    {
        // The frame is fetched before the light is detached from it; afterwards the light could no
        // longer name it, and it would leak.
        RwFrame* frame = RwLightGetFrame(m_directional);
        RwLightSetFrame(m_directional, nullptr);
        if (frame != nullptr) RwFrameDestroy(frame);
        RwLightDestroy(m_directional);
    }
    if (m_ambient != nullptr) RwLightDestroy(m_ambient);
    if (m_world != nullptr) RwWorldDestroy(m_world);
    m_world = nullptr;
    m_ambient = m_directional = nullptr;
    frontend::DestroyTexture(m_background);
    frontend::DestroyTexture(m_elements);
    m_text.Free();
}

std::int16_t SelNpcScreen::Update(float dt)
{
    if (m_bShowModels)
        for (int i = 0; i < m_nCount; ++i)
            m_partners[i]->UpdateCommand(dt);
    m_text.Update(dt);
    // A fixed step, not dt: the pulse advances by frames, not by time.
    m_pulse.Step(0.01f, 1.3f);
    if (m_bDialog) frontend::ScaleAnswers(m_dialog, m_nDialogChoice, m_pulse.scale);
    // Input comes last, so a command given here gets its first UpdateCommand on the next Update.
    ProcessInput();
    return FrontEndScreen::SelNpcScreen;
}

void SelNpcScreen::ProcessInput()
{
    if (frontend::CancelPressed() || frontend::PausePressed())
    {
        // Cancel toggles the dialog: a second press closes it again. It opens with choice 0
        // marked, which only closes it, so a quick decide does not leave the screen.
        if (m_bDialog)
        {
            m_dialog[1].SetScale(1.0f, 1.0f, 0, 0);
            m_bDialog = 0;
        }
        else
            m_bDialog = 1;
        m_nDialogChoice = 0;
        frontend::PlaySE(kSoundCancel);
    }
    else if (frontend::DecidePressed())
    {
        frontend::PlaySE(kSoundDecide);
        if (!m_bDialog)
        {
            if (GameFlowData* flow = GetGameFlowData())
                flow->mapEntryChoice = m_nCount > 0 ? m_kinds[m_nCursor] : 0;
            frontend::RequestState(kStageState);
        }
        else if (m_nDialogChoice == 1)
        {
            frontend::RequestState(kStageSelectState);
            frontend::ShowScreen(FrontEndScreen::StageSelectScreen);
        }
        else
            m_bDialog = 0;
    }
    // Tested apart from the chain above, so a direction pressed in the frame that opens or closes
    // the dialog already acts on the new dialog state.
    if (frontend::MenuRight())
    {
        if (m_bDialog && m_nDialogChoice == 1)
        {
            m_nDialogChoice = 0;
            frontend::PlaySE(kSoundMove);
        }
        else if (!m_bDialog && m_nCursor < m_nCount - 1)
            ++m_nCursor;
    }
    if (frontend::MenuLeft())
    {
        if (!m_bDialog && m_nCursor > 0)
            --m_nCursor;
        else if (m_bDialog && m_nDialogChoice == 0)
        {
            m_nDialogChoice = 1;
            frontend::PlaySE(kSoundMove);
        }
    }
    // With no partners the cursor cannot leave 0, so this return also keeps the code below away
    // from empty slots. At the ends of the row it skips the sound as well.
    if (m_nCursor == m_nPrevCursor) return;
    frontend::PlaySE(kSoundMove);
    static RwV3d front = kFacing;
    m_partners[m_nCursor]->RunCommand(kCommandForward, kNoEvent,
                                      reinterpret_cast<std::intptr_t>(&front));
    // One target per slot: a partner still walking back keeps its own while the next is sent off.
    static RwV3d back[kKinds];
    back[m_nPrevCursor] = {m_places[m_nPrevCursor].x, m_places[m_nPrevCursor].y,
                           m_places[m_nPrevCursor].z};
    m_partners[m_nPrevCursor]->RunCommand(kCommandBack, kNoEvent,
                                          reinterpret_cast<std::intptr_t>(&back[m_nPrevCursor]));
    m_text.Clear();
    queueTexts(m_fixed[m_nCursor]);
    ShowFigures();
    // Last, because the lines above still need the old slot.
    m_nPrevCursor = m_nCursor;
}

void SelNpcScreen::Render()
{
    // The background neither tests nor writes depth, so the models drawn next are not hidden by
    // it.
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_backgroundSprite.Render();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
    if (m_bShowModels)
        for (int i = 0; i < m_nCount; ++i)
            m_partners[i]->Render();
    m_caption.Render();
    m_barLeft.Render();
    m_barRight.Render();
    m_barMiddle.Render();
    for (int i : {4, 3, 0, 1, 2})
        m_labels[i].Render();
    UISprite* rows[3] = {m_pipSprites0, m_pipSprites1, m_pipSprites2};
    for (int r = 0; r < kPipRows; ++r)
        for (int i = 0; i < ShownPips(r); ++i)
            rows[r][i].Render();
    if (StagePartner* partner = selected())
    {
        m_pictures[m_fixed[m_nCursor]].Render();
        m_frame.Render();
        m_levelFigure.Render();
        if (partner->GetStep() > 0)
        {
            m_secondLabel.Render();
            m_secondFigure.Render();
        }
    }
    m_text.Render();
    if (m_bDialog)
    {
        // Shading is done at draw time, so it already shows a choice changed by the last input;
        // the dialog comes after the rest and lies over it.
        ShadeAnswers(m_dialog[1], m_dialog[2], m_nDialogChoice);
        for (UISprite& s : m_dialog)
            s.Render();
    }
}
