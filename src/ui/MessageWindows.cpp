/*
 * Loads, places and draws three kinds of message window and advances the text box's message chain
 * on a button press. Init reads the textures and then calls Layout, which needs them. Update first
 * lets the text box finish its typing, then asks it for the following message and stores that
 * number in the UI manager, where 0 means the chain has ended. The conversation window also picks
 * a portrait for each message, and on stage 0 its last message can lead to another screen instead
 * of just closing.
 */
#include "src/ui/MessageWindows.h"

#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/SceneSwitcher.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/UIManager.h"
#include "src/ui/screenkit.h"
#include "src/ui/uiservices.h"

#include <string>

namespace
{
// The search path is global and stays on the symbol folder after this call, so a later read from
// another folder must set its own path.
RwTexture* readSymbolTexture()
{
    // The symbol sheet lives under the game's root folder.
    RwImageSetSearchPath("PS2_Symbol\\");
    return RwTextureRead("PCsymbol", nullptr);
}

void placeIcon(UISprite& icon, RwTexture* texture)
{
    screenkit::SetRect(icon, texture, 535, 138, 31, 32, 0, 3, 39, 44, 64, 64);
}

// Answers 0 when there is no stage world or no player in it.
std::int32_t playerObjectType()
{
    StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    return player != nullptr ? player->GetObjectType() : 0;
}

// Where a home-stage talk of each kind leads when it ends: the overlay
// sub-state and its first screen (the doctor's talk opens at once).
struct TalkEnding
{
    std::int32_t kind;
    std::int32_t subState;
    std::int16_t screen;
    std::int32_t immediate;
};
// Searched by kind when a talk ends on stage 0. The screen is asked for first, and the sub-state
// is requested only if that succeeds. A kind without an entry simply closes the window.
constexpr TalkEnding kTalkEndings[] = {
    {103, 11, UIScreenId::DoctorTalk, 1},  {104, 12, UIScreenId::IntroWix, 0},
    {105, 13, UIScreenId::OptionMenu, 0},  {106, 16, UIScreenId::AnimGallery, 0},
    {107, 19, UIScreenId::MemCardSave, 0}, {108, 15, UIScreenId::Music, 0},
    {469, 14, UIScreenId::Clothes, 0}};
} // namespace

// --- MsgEvent ----------------------------------------------------------------

void MsgEvent::Init()
{
    m_texture = screenkit::ReadLanguageTexture("MsgEvent");
    m_symbol = readSymbolTexture();
    Layout();
}

void MsgEvent::Layout()
{
    screenkit::SetRect(m_window, m_texture, 40, 23, 559, 150, 0, 0, 461, 128, 512, 128);
    screenkit::SetRect(m_emblem, m_texture, 53, 60, 73, 72, 461, 73, 51, 55, 512, 128);
    placeIcon(m_icon, m_symbol);
}

void MsgEvent::Release()
{
    // The sprites are released before the textures they draw from are destroyed.
    m_window.Release();
    m_emblem.Release();
    m_icon.Release();
    screenkit::DestroyTexture(m_texture);
    screenkit::DestroyTexture(m_symbol);
}

std::int16_t MsgEvent::Update(float)
{
    m_pulse.Step();
    m_icon.SetScale(m_pulse.scale, m_pulse.scale, 0, 0);
    UIManager* ui = GetUIManager();
    SymbolTextBox* box = ui != nullptr ? ui->GetTextBox() : nullptr;
    if (ui == nullptr || ui->IsDecidePressed() == 0) return -1;
    // A nonzero answer means this press was spent on completing the text, so the message number
    // stays and the next press moves on.
    if (box != nullptr && box->ShowAll(0, 0, 0) != 0) return -1;
    // Without a text box there is no chain to follow, so next is 0 and the window closes on the
    // first press.
    const std::int32_t next = box != nullptr ? box->GetNextMessage(ui->GetMessageNumber()) : 0;
    ui->SetMessageNumber(static_cast<std::int16_t>(next));
    if (next == 0)
    {
        ui->QueuePendingEvent();
        // Decide input is held off for a moment, so the press that closed the window does not also
        // trigger something behind it.
        ui->BlockDecideInput(0.5f);
        ui->ShowScreen(-1, -1, -1, 0);
    }
    if (box != nullptr) box->BeginMessage(next);
    UIPlaySE(10002);
    return -1;
}

void MsgEvent::Render()
{
    m_window.Render();
    m_emblem.Render();
    m_icon.Render();
}

// --- MsgNPC --------------------------------------------------------------------

bool PortraitOfKind(std::int32_t kind, std::int32_t playerType, PortraitCell& out)
{
    struct Entry
    {
        std::int32_t kind;
        PortraitCell cell;
    };
    static constexpr Entry kCells[] = {
        {101, {0, 0, 101, 78, 94, 99}},     {102, {102, 80, 91, 88, 94, 99}},
        {124, {102, 80, 91, 88, 94, 99}},   {103, {405, 194, 88, 78, 94, 99}},
        {104, {0, 80, 102, 80, 94, 99}},    {105, {305, 0, 99, 77, 94, 99}},
        {106, {101, 0, 101, 80, 94, 99}},   {107, {202, 0, 103, 77, 94, 99}},
        {108, {182, 256, 107, 89, 94, 99}}, {109, {289, 256, 116, 86, 94, 99}},
        {110, {303, 159, 95, 82, 94, 99}},  {111, {115, 168, 88, 78, 94, 99}},
        {112, {404, 83, 91, 111, 94, 84}},  {113, {0, 168, 115, 82, 89, 101}},
        {114, {307, 77, 97, 82, 94, 99}},   {115, {193, 80, 114, 74, 94, 99}},
        {116, {89, 250, 93, 86, 94, 99}},   {121, {89, 250, 93, 86, 94, 99}},
        {117, {405, 273, 102, 89, 94, 99}}, {118, {203, 154, 100, 102, 102, 87}},
        {119, {404, 0, 104, 83, 94, 99}},   {120, {0, 250, 89, 92, 94, 99}},
    };
    // These two kinds show the player: object type 122 takes the cell of kind 101 and any other
    // type that of 102. The change is local, so the caller still sees the original kind.
    if (kind == 469 || kind == 470) kind = playerType == 122 ? 101 : 102;
    for (const Entry& e : kCells)
        if (e.kind == kind)
        {
            out = e.cell;
            return true;
        }
    return false;
}

void MsgNPC::Init()
{
    m_pulse = DecidePulse{};
    m_symbol = readSymbolTexture();
    m_texture = screenkit::ReadLanguageTexture("MsgNPC");
    m_head = screenkit::ReadLanguageTexture("MsgHead");
    // Layout places only the window and the icon. The portrait gets its texture here and its
    // rectangle in OnOpen, once the speaker is known.
    m_portrait.Init(m_head);
    Layout();
    m_closing = 0;
    m_waiting = 0;
    m_paging = 0;
    m_opened = 1;
}

void MsgNPC::Layout()
{
    screenkit::SetRect(m_window, m_texture, 40, 23, 559, 150, 1, 0, 480, 128, 512, 128);
    placeIcon(m_icon, m_symbol);
}

void MsgNPC::Release()
{
    m_window.Release();
    m_icon.Release();
    m_portrait.Release();
    screenkit::DestroyTexture(m_texture);
    screenkit::DestroyTexture(m_head);
    screenkit::DestroyTexture(m_symbol);
}

void MsgNPC::OnCloseRequest()
{
    m_paging = 1;
    // KeepOpen returns this flag, so it answers 1 from here until OnOpen or Init clears it.
    m_closing = 1;
    m_waiting = 0;
    m_opened = 0;
    UIPlaySE(10006);
}

void MsgNPC::OnOpen()
{
    m_waiting = 0;
    m_opened = 1;
    m_closing = 0;
    m_paging = 0;
    UIPlaySE(10005);
    UIManager* ui = GetUIManager();
    SymbolTextBox* box = ui != nullptr ? ui->GetTextBox() : nullptr;
    if (box == nullptr) return;
    PortraitCell cell{};
    // A kind without a cell leaves the portrait's rectangle and texture cell as they were.
    if (!PortraitOfKind(box->GetMessageKind(ui->GetMessageNumber()), playerObjectType(), cell))
        return;
    // The cell stores a centre, while the sprite wants its upper left corner. Kind 101 is 101 by
    // 78 around (94, 99), so its corner is (43.5, 60). Cells of different sizes thus stay centred
    // on their own point.
    screenkit::SetRect(m_portrait, m_head, cell.cx - cell.w / 2, cell.cy - cell.h / 2, cell.w,
                       cell.h, cell.u, cell.v, cell.w, cell.h, 512, 512);
    m_portrait.SetScale(0.85f, 0.85f, 0, 0);
}

std::int16_t MsgNPC::Update(float)
{
    m_pulse.Step();
    m_icon.SetScale(m_pulse.scale, m_pulse.scale, 0, 0);
    UIManager* ui = GetUIManager();
    if (ui == nullptr || ui->IsDecidePressed() == 0) return -1;
    SymbolTextBox* box = ui->GetTextBox();
    if (box != nullptr && box->ShowAll(0, 0, 0) != 0) return -1;

    UIPlaySE(10002);
    // Kept because the manager's number is overwritten just below, while the choice of the next
    // screen still needs the kind of the message that ended.
    const std::int16_t ended = ui->GetMessageNumber();
    const std::int32_t next = box != nullptr ? box->GetNextMessage(ended) : 0;
    ui->SetMessageNumber(static_cast<std::int16_t>(next));
    if (box != nullptr) box->BeginMessage(next);
    if (next != 0)
    {
        // Called after the new number is stored, since it reads that number to find the portrait.
        // It also clears m_paging, which is why the flag is set only afterwards.
        OnOpen();
        m_paging = 1;
        return -1;
    }

    // The chain ends.
    const bool home = screenkit::StageNumber() == 0;
    ui->QueuePendingEvent();
    ui->BlockDecideInput(home ? 0.3f : 0.5f);
    if (home)
    {
        UIPlaySE(10006);
        m_waiting = 0;
        ui->SetMessageNumber(0);
        const std::int32_t kind = box != nullptr ? box->GetMessageKind(ended) : 0;
        // If this screen is refused, the code goes on to the table, which has no entry for 470,
        // and so reaches the plain close at the end.
        if (kind == 470 && ui->ShowScreen(UIScreenId::GoStageSelect, -1, -1, 0) != 0) return -1;
        // The clothes only for the first character.
        const GameFlowData* flow = GetGameFlowData();
        const bool clothes = flow != nullptr && flow->selectedCharacter == 1;
        for (const TalkEnding& e : kTalkEndings)
        {
            // Kind 469 matches only when the selected character is 1. Otherwise no entry fits and
            // the window closes normally. Kind 104, for example, shows IntroWix and then requests
            // sub-state 12.
            if (e.kind != kind || (kind == 469 && !clothes)) continue;
            // The overlay sub-state only with its screen: a screen that cannot
            // be built yet is refused and the window closes as after any talk.
            if (ui->ShowScreen(e.screen, -1, -1, e.immediate) == 0) break;
            if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestSubState(e.subState);
            return -1;
        }
    }
    m_waiting = 0;
    ui->ShowScreen(-1, -1, -1, 0);
    return -1;
}

void MsgNPC::Render()
{
    // Drawn from back to front, so the portrait and the icon lie over the window.
    m_window.Render();
    m_portrait.Render();
    m_icon.Render();
}

// --- MsgZQ ---------------------------------------------------------------------

void MsgZQ::Init()
{
    m_texture = screenkit::ReadLanguageTexture("MsgZQ");
    Layout();
}

void MsgZQ::Layout()
{
    screenkit::SetRect(m_window, m_texture, 77, 42, 489, 151, 0, 0, 481, 128, 512, 128);
    screenkit::SetRect(m_portrait, m_texture, 144, 51, 50, 38, 0, 151, 50, 38, 512, 128);
    screenkit::SetRect(m_icon, m_texture, 495, 141, 31, 32, 481, 0, 31, 32, 512, 128);
}

void MsgZQ::Release()
{
    m_window.Release();
    m_portrait.Release();
    m_icon.Release();
    screenkit::DestroyTexture(m_texture);
}

std::int16_t MsgZQ::Update(float)
{
    UIManager* ui = GetUIManager();
    // This window pages with the cancel button, and unlike the other two it plays no sound and
    // queues no pending event when the chain ends.
    if (ui == nullptr || ui->IsCancelPressed() == 0) return -1;
    SymbolTextBox* box = ui->GetTextBox();
    if (box != nullptr && box->ShowAll(0, 0, 0) != 0) return -1;
    const std::int32_t next = box != nullptr ? box->GetNextMessage(ui->GetMessageNumber()) : 0;
    ui->SetMessageNumber(static_cast<std::int16_t>(next));
    if (next == 0) ui->ShowScreen(-1, -1, -1, 0);
    if (box != nullptr) box->BeginMessage(next);
    return -1;
}

void MsgZQ::Render()
{
    m_window.Render();
    m_portrait.Render();
    m_icon.Render();
}
