/*
 * Runs the title screen: a press-start prompt that gives way to a three-entry menu, drawn over a
 * turning rotor and a swinging sprite. Opening it reads the options and slots through the memory
 * card object, copies stored options into the live block and applies the sound levels before
 * textures and sprites are set up. Each update animates first and then handles input, which leaves
 * through the frontend requests or the host's close call. The saved-game flag, found on opening,
 * both dims the second entry and makes the cursor jump over it, so the two stay in step.
 */
#include "src/frontend/TitleScreen.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/audioplay.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/services/random.h"
#include "src/ui/uidraw.h"

namespace
{
constexpr std::int32_t kNewGameState = 7;
constexpr std::int32_t kSelectCharacterState = 8;
constexpr std::int32_t kLoadOverlay = 20;
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
} // namespace

// Layout runs near the end because it needs the sprites initialised and both m_saveExists and
// m_theme settled.
void TitleScreen::Init()
{
    // The save file's options; without a file a fresh one gets the defaults.
    OptionBlock* live = GetOptionBlock();
    OptionBlock* read = nullptr;
    int answer = 0;
    if (MemCardData* card = GetMemCardData())
    {
        // The card reports through the answer whether it had to create the file; in that case the
        // options are written straight back, so that the new file holds them.
        answer = card->ReadOptions(&read);
        if (answer == kMemCardCreated) card->WriteOptions();
    }
    m_options = read;
    // LOAD GAME is offered once a slot of the save file holds a game.
    m_saveExists = 0;
    SlotSummary* slots = nullptr;
    if (MemCardData* card = GetMemCardData(); card != nullptr && card->ReadSlots(&slots) == kMemCardOk)
        for (int i = 0; i < kSaveSlots; ++i)
            if (slots[i].used != 0) m_saveExists = 1;
    if (live != nullptr)
    {
        live->controlSetting = 1;
        // Stored values replace the live ones only when the file already existed and its block is
        // a different object. After a fresh creation the live block keeps what it has, and the
        // audio levels below are set from that.
        if (answer != kMemCardCreated && read != nullptr && read != live)
        {
            live->bgmLevel = read->bgmLevel;
            live->seLevel = read->seLevel;
            live->clearedCharacter1 = read->clearedCharacter1;
            live->specialEnding = read->specialEnding;
            live->clearedCharacter2 = read->clearedCharacter2;
        }
        if (AudioPlayer* audio = GetAudioPlayer())
        {
            audio->SetBGMLevel(live->bgmLevel, 1);
            audio->SetSELevel(live->seLevel);
        }
    }

    m_theme = GetDateTheme();
    // The theme indexes the three background names as m_theme - 1, so a value outside 1 to 3 falls
    // back to 1 rather than reading past the table.
    if (m_theme < 1 || m_theme > 3) m_theme = 1;
    frontend::UseLanguageFolder();
    m_elementsX = frontend::ReadTexture("TitElmX");
    m_elements1 = frontend::ReadTexture("TitleElm1");
    m_elements2 = frontend::ReadTexture("TitleElm2");
    m_backgroundTexture = frontend::ReadTexture(kBackgroundNames[m_theme - 1]);

    m_background.Init(m_backgroundTexture);
    m_pressStart.Init(nullptr);
    m_rotor.Init(m_elements1);
    m_panel.Init(m_elements2);
    m_swinger.Init(m_elements1);
    m_row279.Init(nullptr);
    if (m_theme == 3) m_themePanel.Init(m_elements2);
    m_cursorBar.Init(m_elementsX);
    m_item0.Init(nullptr);
    m_item0Selected.Init(nullptr);
    m_item1.Init(nullptr);
    m_item2.Init(nullptr);
    m_item2Selected.Init(nullptr);
    m_bottomStrip.Init(m_elementsX);
    Layout();

    m_rotorAngle = 0.0f;
    m_swingAngle = 0.0f;
    m_swingRising = 0;
    m_swingsLeft = 0;
    // The first rest lasts from 3 to just under 10 seconds: a remainder of 2500 gives 3 + 2.5 =
    // 5.5.
    m_swingPause = 3.0f + static_cast<float>(RandomNext() % 7000) * 0.001f;
    m_bPressStart = 1;
    m_nCursor = 0;
}

// Places the sprites in a 640 by 480 layout. It can be run again without reloading, since it
// touches neither textures nor cursor and animation state.
void TitleScreen::Layout()
{
    const float depth = frontend::SpriteDepth();
    m_background.SetRect(0, 0, 640, 480, 0, 0, 512, 480, 512, 512, depth);
    frontend::SetRowSprite(m_pressStart, 321);
    m_rotor.SetRect(90, 1, 458, 458, 0, 0, 366, 366, 512, 512, depth);
    m_rotor.SetScale(0.891f, 0.891f, 0, 0);
    m_panel.SetRect(183, 34, 305, 292, 0, 0, 305, 256, 512, 256, depth);
    m_swinger.SetRect(272, 154, 120, 119, 366, 0, 120, 119, 512, 512, depth);
    frontend::SetRowSprite(m_row279, 279);
    if (m_theme == 3)
    {
        m_themePanel.SetRect(49, 35, 268, 192, 305, 0, 192, 256, 512, 256, depth);
        m_themePanel.SetUVFlip(1, 305, 0, 192, 256, 512, 256, depth);
    }
    m_cursorBar.SetRect(0, 0, 640, 45, 0, 92, 512, 36, 512, 256, depth);
    frontend::SetRowSprite(m_item0, 315);
    frontend::SetRowSprite(m_item0Selected, 316);
    frontend::SetRowSprite(m_item1, 317);
    // LOAD GAME reads as offered only when there is a game to load; without
    // one it is dimmed, as the cursor steps over it.
    const std::uint8_t shade = m_saveExists != 0 ? 255 : 110;
    m_item1.SetColor(shade, shade, shade, 255);
    frontend::SetRowSprite(m_item2, 319);
    frontend::SetRowSprite(m_item2Selected, 320);
    m_bottomStrip.SetRect(115, 447, 410, 17, 0, 239, 410, 17, 512, 256, depth);
}

void TitleScreen::Release()
{
    m_background.Release();
    m_pressStart.Release();
    m_rotor.Release();
    m_panel.Release();
    m_swinger.Release();
    m_row279.Release();
    // The panel is initialised for theme 3 only, so m_theme must keep its value from Init until
    // here.
    if (m_theme == 3) m_themePanel.Release();
    m_cursorBar.Release();
    m_item0.Release();
    m_item0Selected.Release();
    m_item1.Release();
    m_item2.Release();
    m_item2Selected.Release();
    m_bottomStrip.Release();
    // The textures go after the sprites that were given them.
    frontend::DestroyTexture(m_backgroundTexture);
    frontend::DestroyTexture(m_elementsX);
    frontend::DestroyTexture(m_elements1);
    frontend::DestroyTexture(m_elements2);
}

std::int16_t TitleScreen::Update(float frameTime)
{
    // Animation comes before input, so the cursor bar follows a cursor move on the next update.
    Animate(frameTime);
    ProcessInput();
    return FrontEndScreen::TitleScreen;
}

void TitleScreen::Animate(float frameTime)
{
    const UISprite& item = m_nCursor == 0 ? m_item0 : m_nCursor == 1 ? m_item1 : m_item2;
    // Centres the 45-high bar on the entry, 22.5 being half its height. An entry at y 300 with
    // height 40 puts the bar at 300 + 20 - 22.5 = 297.5.
    m_cursorBar.SetPosition(0, item.GetY() + item.GetHeight() / 2 - 22.5f, 0, 0);

    m_rotorAngle += 5.0f * frameTime;
    // Subtracting a turn instead of resetting to zero keeps the overshoot, so the rotation shows
    // no jump. At 5 degrees a second one turn takes 72 seconds.
    if (m_rotorAngle > 360.0f) m_rotorAngle -= 360.0f;
    m_rotor.SetRotation(m_rotorAngle, 0);
    m_rotor.UpdateAnimation(frameTime);

    // The swinger moves at 45 degrees a second between -5 and 13 while swings are left; otherwise
    // the rest counts down.
    if (m_swingsLeft > 0)
    {
        const float old = m_swingAngle;
        if (m_swingRising)
        {
            m_swingAngle += 45.0f * frameTime;
            if (m_swingAngle >= 13.0f)
            {
                // Overshoot is mirrored at the limit: 13.4 becomes 26 - 13.4 = 12.6, now falling.
                m_swingAngle = 26.0f - m_swingAngle;
                m_swingRising = 0;
            }
        }
        else
        {
            m_swingAngle -= 45.0f * frameTime;
            if (m_swingAngle < -5.0f)
            {
                // The same mirroring at the lower limit: -5.2 becomes -10 + 5.2 = -4.8, now
                // rising.
                m_swingAngle = -10.0f - m_swingAngle;
                m_swingRising = 1;
            }
        }
        // A negative product means the angle changed sign in this step, and each such crossing
        // uses up one of the four swings. The first step away from exactly 0 gives a product of 0
        // and costs nothing. Motion therefore stops close to upright, at whatever small angle the
        // last crossing left.
        if (m_swingAngle * old < 0.0f) --m_swingsLeft;
        m_swinger.SetRotation(m_swingAngle, 0);
    }
    else
    {
        m_swingPause -= frameTime;
        if (m_swingPause <= 0.0f)
        {
            m_swingsLeft = 4;
            // The next rest, 3 to just under 8 seconds, is drawn now but does not count down until
            // the swings are used up.
            m_swingPause = 3.0f + static_cast<float>(RandomNext() % 5000) * 0.001f;
        }
    }
}

void TitleScreen::ProcessInput()
{
    // Without a saved game the cursor steps over LOAD GAME.
    if (m_nCursor < 2 && !m_bPressStart && frontend::MenuDown())
    {
        // From entry 0 without a saved game the next index would be 1, so the cursor lands on 2.
        m_nCursor = m_nCursor + 1 == 1 && !m_saveExists ? 2 : m_nCursor + 1;
        frontend::PlaySE(kSoundMove);
    }
    if (m_nCursor > 0 && !m_bPressStart && frontend::MenuUp())
    {
        // The mirror case: from entry 2 without a saved game it goes to 0.
        m_nCursor = m_nCursor - 1 == 1 && !m_saveExists ? 0 : m_nCursor - 1;
        frontend::PlaySE(kSoundMove);
    }
    if (!frontend::PadWordDown(kPadCross) && !frontend::PadWordDown(kPadStart)) return;
    // The press that dismisses the prompt ends here, so it cannot also choose a menu entry in the
    // same update.
    if (m_bPressStart)
    {
        m_bPressStart = 0;
        frontend::PlaySE(kSoundDecide);
        return;
    }
    if (!frontend::DecidePressed()) return;
    frontend::PlaySE(kSoundDecide);
    if (m_nCursor == 0)
    {
        // The live options decide; the block read from the file stands in when there is no live
        // one.
        const OptionBlock* options = GetOptionBlock() != nullptr ? GetOptionBlock() : m_options;
        // With the special ending set, a new game goes through character selection; otherwise
        // character 1 is preset and the new-game state is requested directly.
        if (options != nullptr && options->specialEnding != 0)
        {
            frontend::RequestState(kSelectCharacterState);
            frontend::ShowScreen(FrontEndScreen::SelCharScreen);
        }
        else
        {
            frontend::RequestState(kNewGameState);
            frontend::ShowScreen(-1);
            if (GameFlowData* flow = GetGameFlowData()) flow->selectedCharacter = 1;
        }
        // The key words are cleared so that this press is not left standing for whatever reads
        // them next.
        frontend::ClearPadWord(kPadCross);
        frontend::ClearPadWord(kPadStart);
        frontend::SetClearFlag();
    }
    else if (m_nCursor == 1)
    {
        // The load screen over the title; it asks for the home stage once a
        // slot is loaded.
        frontend::ShowScreen(FrontEndScreen::MemCardLoad);
        frontend::RequestSubState(kLoadOverlay);
        frontend::ClearPadWord(kPadCross);
        frontend::ClearPadWord(kPadStart);
    }
    else if (m_nCursor == 2)
    {
        if (FrontEndHost* host = GetFrontEndHost()) host->PostClose();
    }
}

void TitleScreen::Render()
{
    // With depth testing and writing off, the call order alone decides what covers what, so the
    // background must come first. Both states are switched back on at the end.
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_background.Render();
    m_rotor.Render();
    m_panel.Render();
    m_swinger.Render();
    m_row279.Render();
    if (m_theme == 3) m_themePanel.Render();
    if (m_bPressStart)
        m_pressStart.Render();
    else
    {
        m_cursorBar.Render();
        (m_nCursor == 0 ? m_item0Selected : m_item0).Render();
        m_item1.Render();
        (m_nCursor == 2 ? m_item2Selected : m_item2).Render();
    }
    m_bottomStrip.Render();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}
