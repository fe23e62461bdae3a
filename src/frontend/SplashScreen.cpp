#include "src/frontend/SplashScreen.h"

#include "src/framework/GameFlowData.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/VPKlib.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"

#include <type_traits>

namespace
{
float s_clock = 0.0f;
std::int32_t s_level = 0;
std::int32_t s_phase = 0;

constexpr std::int32_t kTitleState = 2;
constexpr std::int32_t kHomeStageState = 3;
constexpr std::int32_t kCreditsState = 23;
constexpr std::int32_t kLastStage = 16;

// Where the sequence hands over. A stage the player came through standing
// goes on in the home stage (after the last stage: the credits) with its
// figures kept in the progress record; a stage lost, or a ranking with no
// stage before it, goes back to the title.
void leaveSplash(SplashScreen& screen)
{
    GameFlowData* flow = GetGameFlowData();
    const bool cameThrough = flow != nullptr && flow->resultStage >= 1 &&
                             flow->resultStage <= kLastStage && flow->furtherResults[1] > 0;
    if (!cameThrough)
    {
        frontend::RequestState(kTitleState);
        frontend::ShowScreen(FrontEndScreen::TitleScreen);
        return;
    }
    screen.CommitResults();
    const bool last = flow->resultStage == kLastStage;
    // Once committed the results are spent: a later ranking of no stage
    // must not count them again.
    flow->resultStage = 0;
    flow->resultMoney = 0;
    if (last)
    {
        frontend::RequestState(kCreditsState);
        frontend::ShowScreen(-1);
        return;
    }
    flow->stageNumber = 0;
    frontend::RequestState(kHomeStageState);
    frontend::ShowScreen(-1);
}
} // namespace

void ResetSplashTimeline()
{
    s_clock = 0.0f;
    s_level = 0;
    s_phase = 0;
}

void SplashScreen::Init()
{
    frontend::UseLanguageFolder();
    for (int i = 0; i < 3; ++i)
    {
        m_textures[i] = LoadPackTexture(kTextureNames[i]);
        m_pictures[i].Init(m_textures[i]);
    }
    m_nShown = 0;
    Layout();
}

void SplashScreen::Layout()
{
    const float depth = frontend::SpriteDepth();
    for (UISprite& picture : m_pictures)
        picture.SetRect(0, 0, 640, 480, 0, 1, 512, 479, 512, 512, depth);
}

void SplashScreen::Release()
{
    frontend::ReleaseSprites(m_pictures);
    // Reading a texture by name takes a reference to the dictionary's copy:
    // one kept past the state's dictionary holds the texture, its raster and
    // with them the graphics device alive for good.
    for (RwTexture*& texture : m_textures)
        frontend::DestroyTexture(texture);
}

void SplashScreen::show(int picture)
{
    m_nShown = picture;
    if (picture < 3)
        m_pictures[picture].SetAlpha(static_cast<std::uint8_t>(s_level < 0     ? 0
                                                               : s_level > 255 ? 255
                                                                               : s_level));
}

std::int16_t SplashScreen::Update(float frameTime)
{
    // Each phase runs when the clock is in its range; a phase that moves the
    // clock on lets the next one run in the same frame.
    if (s_clock < 5.0f)
    {
        if (++s_level > 255)
        {
            s_level = 255;
            s_clock += frameTime;
        }
        show(0);
    }
    if (s_clock >= 5.0f && s_clock < 10.0f)
    {
        s_clock += frameTime;
        show(1);
    }
    if (s_clock >= 10.0f && s_clock < 15.0f)
    {
        if (s_phase == 1)
        {
            if (++s_level > 255)
            {
                s_level = 255;
                s_clock += frameTime;
            }
            show(2);
        }
        if (s_phase == 0 && s_level >= 0)
        {
            if (--s_level < 0)
            {
                s_level = 0;
                m_nShown = 3;
                s_phase = 1;
            }
            else
                show(1);
        }
    }
    if (s_clock >= 15.0f && s_clock < 20.0f)
    {
        s_clock += frameTime;
        show(2);
    }
    if (s_clock >= 20.0f && s_level >= 0)
    {
        if (--s_level < 0)
        {
            ResetSplashTimeline();
            m_nShown = 3;
            leaveSplash(*this);
        }
        else
            show(2);
    }
    return FrontEndScreen::SplashScreen;
}

void SplashScreen::Render()
{
    if (m_nShown >= 0 && m_nShown < 3) m_pictures[m_nShown].Render();
}

void SplashScreen::CommitResults()
{
    GameFlowData* flow = GetGameFlowData();
    ProgressRecord* record = GetProgressRecord();
    if (flow == nullptr || record == nullptr) return;
    if (flow->resultStage > record->stagesOpened) record->stagesOpened = flow->resultStage;
    std::int64_t money = std::int64_t{record->money} + flow->resultMoney;
    record->money = static_cast<std::int32_t>(money > kMostMoney ? kMostMoney
                                              : money < 0        ? 0
                                                                 : money);
    record->characterKind = flow->selectedCharacter == 2 ? kCharacterKind2 : kCharacterKind1;
    // The special gauge the stage ended with (its last result word) is the
    // one the next stage starts with: the characters read it from the record
    // at every load and nothing else writes it back.
    record->carriedValue = static_cast<std::int32_t>(flow->furtherResults[8]);
    for (int i = 0; i < ProgressRecord::kPartners; ++i)
    {
        record->friendLevels[i] = flow->partnerLevels[i];
        record->partnerSteps[i] = flow->partnerSteps[i];
    }
    // A partner the stage's script unlocked stays unlocked for good: the
    // partner selection offers the partners the saved record holds.
    static_assert(ProgressRecord::kStageClearFlags ==
                  std::extent_v<decltype(GameFlowData::stageFlags)>);
    for (int i = 0; i < ProgressRecord::kStageClearFlags; ++i)
        if (flow->stageFlags[i] != 0) record->stageClearFlags[i] = 1;
    // A partner's health gift of this stage: its flag, so that the partner
    // gives once in the whole game, and the maximum health it raised, which
    // the player starts the next stage with.
    if (flow->specialItemNumber != 0)
        if (std::uint8_t* given = record->GiftFlag(static_cast<int>(flow->specialItemIndex)))
        {
            *given = 1;
            record->itemNumber = static_cast<std::int32_t>(flow->specialItemNumber);
        }
    if (flow->resultStage >= 16)
        if (OptionBlock* options = GetOptionBlock())
        {
            if (flow->selectedCharacter == 2)
                options->clearedCharacter2 = 1;
            else
                options->clearedCharacter1 = 1;
            options->specialEnding = 1;
        }
}
