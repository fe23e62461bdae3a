/*
 * Runs two option screens over one shared frame: a menu of two items, and a sound screen with two
 * sliders and a default item. On both, Update first brings sprites into line with the current
 * state and then reads the input. The sound screen works on its own copies of the levels, which
 * Reset fills from the option block; deciding writes them to the block and saves, while cancelling
 * applies the block's values again. The menu calls Reset on the sound screen before opening it, so
 * a visit starts from the stored values.
 */
#include "src/frontend/OptionMenuScreen.h"

#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/KeyCfOpt.h"
#include "src/ui/uidraw.h"

#include "engine/d3d8/rwd3d8renderstate.h"

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundCancel = 10003;
// Levels run from 0 to 4, which matches the five entries of kKnobX; a higher limit needs more knob
// positions there.
constexpr int kMaxLevel = 4;

// The music row's and the effect row's slider rectangles differ only in y.
struct Place
{
    float x, y, w, h;
};
// One slider part: its place on screen for each of the two rows, and the single rectangle of the
// 512 x 512 sheet that both rows draw it from.
struct SliderRegion
{
    Place bgm, se;
    float u, v, tw, th;
};
constexpr SliderRegion kLeftArrow = {{244, 221, 17, 25}, {244, 278, 17, 25}, 452, 90, 17, 25};
constexpr SliderRegion kRightArrow = {{430, 222, 16, 24}, {430, 278, 16, 24}, 452, 66, 16, 24};
constexpr SliderRegion kIcon = {{459, 214, 43, 39}, {459, 270, 43, 39}, 468, 44, 43, 39};
// Mark m is drawn when the level is above m, so level 0 shows none and level 4 shows all four,
// each taller than the one before: 22, 28, 34 and 39 pixels.
constexpr SliderRegion kMarks[4] = {
    {{458, 223, 9, 22}, {458, 279, 9, 22}, 501, 115, 9, 22},
    {{469, 220, 8, 28}, {469, 276, 8, 28}, 493, 115, 8, 28},
    {{480, 217, 9, 34}, {480, 273, 9, 34}, 442, 105, 9, 34},
    {{492, 214, 10, 39}, {492, 270, 10, 39}, 442, 66, 10, 39},
};
constexpr SliderRegion kBar = {{267, 222, 154, 23}, {267, 278, 154, 23}, 196, 454, 152, 21};
constexpr SliderRegion kFill = {{274, 224, 16, 19}, {274, 280, 16, 19}, 453, 115, 16, 19};
constexpr SliderRegion kBarEnd = {{269, 224, 9, 19}, {269, 280, 9, 19}, 354, 420, 8, 19};
constexpr SliderRegion kKnob = {{323, 216, 43, 32}, {323, 272, 43, 32}, 469, 83, 43, 32};

// Knob x and fill scale by level; knob y by row.
constexpr float kKnobX[5] = {263, 293, 323, 353, 383};
constexpr float kKnobY[2] = {216, 272};

// Arrows pressed: scale 0.75 with the corner moved; at rest scale 1.
constexpr Place kRightPressed[2] = {{437, 225, 0, 0}, {437, 281, 0, 0}};
constexpr Place kLeftPressed[2] = {{230, 224, 0, 0}, {230, 282, 0, 0}};

// The plain label comes first and the highlighted one second, for music, effects and the default
// item in that order.
constexpr int kLabelRows[3][2] = {{304, 305}, {307, 308}, {292, 293}};
constexpr int kItemRows[2][2] = {{295, 296}, {297, 298}};

void setRegion(UISprite& sprite, const SliderRegion& r, int row, float depth)
{
    const Place& p = row == 0 ? r.bgm : r.se;
    sprite.SetRect(p.x, p.y, p.w, p.h, r.u, r.v, r.tw, r.th, 512, 512, depth);
}

void restArrow(UISprite& arrow, const SliderRegion& r, int row)
{
    const Place& p = row == 0 ? r.bgm : r.se;
    arrow.SetScaleFromBase(1.0f, 1.0f, 1, p.x, p.y);
}

// The result ends up as an index into kKnobX, so a stored value out of range must not get through:
// -1 becomes 0 and 9 becomes 4.
int clampLevel(std::int32_t level)
{
    return level < 0 ? 0 : level > kMaxLevel ? kMaxLevel : level;
}

void saveOptions()
{
    if (MemCardData* card = GetMemCardData()) card->WriteOptions();
}
} // namespace

// --- The frame --------------------------------------------------------------

void OptionFrame::Init(RwTexture* background, RwTexture* frame)
{
    panel.Init(background);
    top.Init(frame);
    bottom.Init(frame);
    left.Init(frame);
    right.Init(frame);
    title.Init(nullptr);
}

void OptionFrame::Layout()
{
    const float depth = frontend::SpriteDepth();
    panel.SetRect(108, 78, 425, 318, 0, 0, 404, 302, 512, 512, depth);
    top.SetRect(57, 38, 512, 41, 0, 0, 512, 41, 512, 256, depth);
    bottom.SetRect(59, 396, 512, 45, 1, 42, 512, 45, 512, 256, depth);
    // The side bars lie flat in the sheet, so SetRect takes this one as 318 x 51 and the quarter
    // turn names the swapped size. Upright, it runs from y 78 to 78 + 318 = 396, where the bottom
    // bar begins.
    left.SetRect(58, 78, 318, 51, 0, 86, 319, 50, 512, 256, depth);
    left.SetQuarterTurn(1, 51, 318);
    right.SetRect(533, 78, 318, 36, 0, 137, 318, 36, 512, 256, depth);
    right.SetQuarterTurn(1, 36, 318);
    frontend::SetRowSprite(title, 294);
}

// Releases the sprites alone; the two textures belong to the screen that passed them to Init,
// which destroys them after this call.
void OptionFrame::Release()
{
    for (UISprite* s : {&panel, &top, &bottom, &left, &right, &title})
        s->Release();
}

void OptionFrame::Render()
{
    for (UISprite* s : {&panel, &top, &bottom, &left, &right, &title})
        s->Render();
}

// --- Screen 23 ----------------------------------------------------------------

void OptionMenuScreen::Init()
{
    frontend::UseLanguageFolder();
    m_background = frontend::ReadTexture("OptBG");
    m_frameTexture = frontend::ReadTexture("OptFrame");
    m_frame.Init(m_background, m_frameTexture);
    for (int i = 0; i < 2; ++i)
    {
        m_plain[i].Init(nullptr);
        m_highlighted[i].Init(nullptr);
    }
    Layout();
    m_nCursor = 0;
    m_pulse.Reset();
}

void OptionMenuScreen::Layout()
{
    m_frame.Layout();
    for (int i = 0; i < 2; ++i)
    {
        frontend::SetRowSprite(m_plain[i], kItemRows[i][0]);
        frontend::SetRowSprite(m_highlighted[i], kItemRows[i][1]);
    }
}

void OptionMenuScreen::Release()
{
    m_frame.Release();
    for (int i = 0; i < 2; ++i)
    {
        m_plain[i].Release();
        m_highlighted[i].Release();
    }
    frontend::DestroyTexture(m_background);
    frontend::DestroyTexture(m_frameTexture);
}

std::int16_t OptionMenuScreen::Update(float frameTime)
{
    // The pulse is applied before the input is read, so a row reached in this call begins to pulse
    // with the next one.
    const float factor = m_pulse.Step(frameTime);
    m_highlighted[m_nCursor].SetScale(factor, factor, 0, 0);
    return ProcessInput();
}

std::int16_t OptionMenuScreen::ProcessInput()
{
    if (m_nCursor == 0 && frontend::MenuDown())
    {
        m_nCursor = 1;
        frontend::PlaySE(kSoundMove);
    }
    else if (m_nCursor == 1 && frontend::MenuUp())
    {
        m_nCursor = 0;
        frontend::PlaySE(kSoundMove);
    }
    if (frontend::DecidePressed())
    {
        frontend::PlaySE(kSoundDecide);
        if (m_nCursor == 0)
        {
            // The slot may be empty or hold another type, and the cast then gives null: the reset
            // is skipped, but the screen is still asked for.
            if (auto* options = dynamic_cast<OptionScreen*>(
                    frontend::ScreenInSlot(FrontEndScreen::OptionScreen)))
                options->Reset();
            frontend::ShowScreen(FrontEndScreen::OptionScreen);
        }
        else
        {
            if (auto* keys =
                    dynamic_cast<KeyCfOpt*>(frontend::ScreenInSlot(FrontEndScreen::KeyCfOpt)))
                keys->Reset();
            frontend::ShowScreen(FrontEndScreen::KeyCfOpt);
        }
        return FrontEndScreen::OptionScreen;
    }
    if (frontend::CancelPressed() || frontend::PausePressed())
    {
        frontend::PlaySE(kSoundCancel);
        // Without a loaded stage, cancel makes its sound and the menu stays up.
        if (frontend::StageLoaded())
        {
            frontend::RequestSubState(1);
            frontend::ShowScreen(-1);
            return -1;
        }
    }
    return FrontEndScreen::OptionMenuScreen;
}

void OptionMenuScreen::Render()
{
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_frame.Render();
    for (int i = 0; i < 2; ++i)
        (i == m_nCursor ? m_highlighted[i] : m_plain[i]).Render();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

// --- Screen 2 -------------------------------------------------------------------

void OptionScreen::Init()
{
    frontend::UseLanguageFolder();
    m_background = frontend::LoadPackTexture("OptBG");
    m_frameTexture = frontend::LoadPackTexture("OptFrame");
    m_frame.Init(m_background, m_frameTexture);
    m_heading.Init(nullptr);
    for (int i = 0; i < 3; ++i)
    {
        m_labels[i].Init(nullptr);
        m_labelsHighlighted[i].Init(nullptr);
    }
    for (Slider& s : m_sliders)
    {
        for (UISprite* sprite :
             {&s.leftArrow, &s.rightArrow, &s.icon, &s.bar, &s.fill, &s.barEnd, &s.knob})
            sprite->Init(m_background);
        frontend::InitSprites(m_background, s.marks);
    }
    // Layout gives the slider sprites their base rectangles and Reset then moves fills and knobs
    // to their levels; the other way round, Layout would overwrite the levels.
    Layout();
    Reset();
}

void OptionScreen::Layout()
{
    const float depth = frontend::SpriteDepth();
    m_frame.Layout();
    frontend::SetRowSprite(m_heading, 99);
    for (int i = 0; i < 3; ++i)
    {
        frontend::SetRowSprite(m_labels[i], kLabelRows[i][0]);
        frontend::SetRowSprite(m_labelsHighlighted[i], kLabelRows[i][1]);
    }
    const GameFlowData* flow = GetGameFlowData();
    const bool japanese = flow != nullptr && flow->language == 1;
    for (int row = 0; row < 2; ++row)
    {
        Slider& s = m_sliders[row];
        setRegion(s.leftArrow, kLeftArrow, row, depth);
        setRegion(s.rightArrow, kRightArrow, row, depth);
        setRegion(s.icon, kIcon, row, depth);
        for (int m = 0; m < 4; ++m)
            setRegion(s.marks[m], kMarks[m], row, depth);
        setRegion(s.bar, kBar, row, depth);
        setRegion(s.fill, kFill, row, depth);
        // A copy, so that language 1 can take the bar end from (470, 115) instead of (354, 420)
        // while its place and size stay as in the table.
        SliderRegion end = kBarEnd;
        if (japanese)
        {
            end.u = 470;
            end.v = 115;
        }
        setRegion(s.barEnd, end, row, depth);
        setRegion(s.knob, kKnob, row, depth);
    }
}

void OptionScreen::Reset()
{
    // Without an option block the levels keep what they had, which is 2 and 2 on a new object.
    if (const OptionBlock* options = GetOptionBlock())
    {
        m_nVibration = options->vibration;
        m_nBgmLevel = static_cast<std::uint16_t>(clampLevel(options->bgmLevel));
        m_nSeLevel = static_cast<std::uint16_t>(clampLevel(options->seLevel));
    }
    // RefreshSliders places just the slider of m_nRow, or both on row 2, so the cursor is walked
    // over the rows to bring both up to date before it goes back to the music row.
    for (std::int16_t row = 0; row < 3; ++row)
    {
        m_nRow = row;
        RefreshSliders();
    }
    m_nRow = 0;
}

// The level must be 0 to 4, as it indexes kKnobX. Level 3 gives the fill a scale of 2 * 3 = 6 and
// puts the knob at x 353; level 0 scales the fill to nothing.
void OptionScreen::placeLevel(int row, int level)
{
    Slider& s = m_sliders[row];
    const Place& fill = row == 0 ? kFill.bgm : kFill.se;
    s.fill.SetScaleFromBase(2.0f * static_cast<float>(level), 1.0f, 1, fill.x, fill.y);
    s.knob.SetPosition(kKnobX[level], kKnobY[row], 0, 0);
}

// Puts the four arrows at rest first, so an arrow stays shrunk just while its direction is
// reported. On a slider row that slider alone is placed, since the input there changes no other
// level; on row 2 both are, because the default item changes both.
void OptionScreen::RefreshSliders()
{
    for (int row = 0; row < 2; ++row)
    {
        restArrow(m_sliders[row].rightArrow, kRightArrow, row);
        restArrow(m_sliders[row].leftArrow, kLeftArrow, row);
    }
    if (m_nRow < 2)
    {
        const int row = m_nRow;
        Slider& s = m_sliders[row];
        if (frontend::MenuRight())
            s.rightArrow.SetScaleFromBase(0.75f, 0.75f, 1, kRightPressed[row].x,
                                          kRightPressed[row].y);
        if (frontend::MenuLeft())
            s.leftArrow.SetScaleFromBase(0.75f, 0.75f, 1, kLeftPressed[row].x, kLeftPressed[row].y);
        placeLevel(row, row == 0 ? m_nBgmLevel : m_nSeLevel);
    }
    else
    {
        placeLevel(0, m_nBgmLevel);
        placeLevel(1, m_nSeLevel);
    }
}

// Handles the directions first and the ways out after them. The directions form one chain, so a
// call moves the row or changes a level but not both, and down wins over up, and up over right and
// left. Cancel is tested before decide and returns, so it wins when both come together.
std::int16_t OptionScreen::ProcessInput()
{
    OptionBlock* options = GetOptionBlock();
    if (frontend::MenuDown())
    {
        if (m_nRow < 2)
        {
            ++m_nRow;
            frontend::PlaySE(kSoundMove);
        }
    }
    else if (frontend::MenuUp())
    {
        if (m_nRow > 0)
        {
            --m_nRow;
            frontend::PlaySE(kSoundMove);
        }
    }
    else if (frontend::MenuRight() || frontend::MenuLeft())
    {
        const int step = frontend::MenuRight() ? 1 : -1;
        if (m_nRow < 2)
        {
            std::uint16_t& level = m_nRow == 0 ? m_nBgmLevel : m_nSeLevel;
            // Worked out as int because the levels are unsigned: from level 0, left gives -1,
            // which fails the test, where 16 bits would wrap to 65535.
            const int next = level + step;
            if (next >= 0 && next <= kMaxLevel)
            {
                level = static_cast<std::uint16_t>(next);
                frontend::ApplySoundLevels(m_nBgmLevel, m_nSeLevel);
                frontend::PlaySE(kSoundMove);
            }
        }
    }

    if (frontend::CancelPressed() || frontend::PausePressed())
    {
        // The levels of this visit are dropped: the stored ones are in force
        // again and saved.
        if (options != nullptr)
        {
            frontend::EnableVibration(options->vibration != 0);
            frontend::ApplySoundLevels(options->bgmLevel, options->seLevel);
        }
        frontend::PlaySE(kSoundCancel);
        saveOptions();
        frontend::ShowScreen(FrontEndScreen::OptionMenuScreen);
        return FrontEndScreen::OptionMenuScreen;
    }
    if (frontend::DecidePressed())
    {
        if (m_nRow == 2)
        {
            // Unlike a slider step, the default item writes to the block at once. With 4 and 1
            // stored, choosing it and then cancelling leaves 2 and 2 in force. The saving waits
            // until the screen is left.
            m_nBgmLevel = m_nSeLevel = 2;
            if (options != nullptr) options->bgmLevel = options->seLevel = 2;
            frontend::ApplySoundLevels(2, 2);
            frontend::PlaySE(kSoundMove);
            return FrontEndScreen::OptionScreen;
        }
        frontend::PlaySE(kSoundDecide);
        if (options != nullptr)
        {
            // The vibration flag goes back as Reset read it, since no input on this screen changes
            // it.
            options->vibration = m_nVibration;
            options->bgmLevel = m_nBgmLevel;
            options->seLevel = m_nSeLevel;
            frontend::EnableVibration(options->vibration != 0);
        }
        frontend::ApplySoundLevels(m_nBgmLevel, m_nSeLevel);
        saveOptions();
        frontend::ShowScreen(FrontEndScreen::OptionMenuScreen);
        return FrontEndScreen::OptionMenuScreen;
    }
    return FrontEndScreen::OptionScreen;
}

std::int16_t OptionScreen::Update(float)
{
    // The fill and the knob are placed before the input is read, so they follow a changed level on
    // the next call, while Render takes the number of marks straight from the level.
    RefreshSliders();
    return ProcessInput();
}

void OptionScreen::Render()
{
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_frame.Render();
    m_heading.Render();
    const std::uint16_t levels[2] = {m_nBgmLevel, m_nSeLevel};
    for (int row = 0; row < 2; ++row)
    {
        Slider& s = m_sliders[row];
        s.leftArrow.Render();
        s.rightArrow.Render();
        s.icon.Render();
        for (int m = 0; m < levels[row] && m < 4; ++m)
            s.marks[m].Render();
        // Drawn from back to front: the fill lies on the bar, and the knob covers both.
        s.bar.Render();
        s.fill.Render();
        s.barEnd.Render();
        s.knob.Render();
    }
    for (int i = 0; i < 3; ++i)
        (i == m_nRow ? m_labelsHighlighted[i] : m_labels[i]).Render();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

void OptionScreen::Release()
{
    m_frame.Release();
    m_heading.Release();
    for (int i = 0; i < 3; ++i)
    {
        m_labels[i].Release();
        m_labelsHighlighted[i].Release();
    }
    for (Slider& s : m_sliders)
    {
        for (UISprite* sprite :
             {&s.leftArrow, &s.rightArrow, &s.icon, &s.bar, &s.fill, &s.barEnd, &s.knob})
            sprite->Release();
        frontend::ReleaseSprites(s.marks);
    }
    frontend::DestroyTexture(m_background);
    frontend::DestroyTexture(m_frameTexture);
}
