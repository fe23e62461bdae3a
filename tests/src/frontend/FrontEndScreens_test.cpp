// The splash, title, language and character screens driven frame by frame
// through a host double: what they request, play and store, and what they
// draw.
#include "tests/src/frontend/frontendtestsupport.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/frontendservices.h"
#include "src/frontend/FrontEndScreens.h"
#include "src/frontend/LoadingScreen.h"
#include "src/frontend/SelCharScreen.h"
#include "src/frontend/SelLanScreen.h"
#include "src/frontend/SplashScreen.h"
#include "src/frontend/TitleScreen.h"
#include "src/framework/VPKlib.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <typeinfo>

namespace
{
using ScreenTest = FrontEndScreenTest;

TEST_F(ScreenTest, FactoryMakesTheFourScreensByTheirIds)
{
    const struct
    {
        std::int32_t id;
        const std::type_info& type;
    } cases[] = {{FrontEndScreen::TitleScreen, typeid(TitleScreen)},
                 {FrontEndScreen::SplashScreen, typeid(SplashScreen)},
                 {FrontEndScreen::SelCharScreen, typeid(SelCharScreen)},
                 {FrontEndScreen::SelLanScreen, typeid(SelLanScreen)}};
    for (const auto& c : cases)
    {
        std::unique_ptr<UIScreen> screen(CreateFrontEndScreen(c.id));
        ASSERT_NE(screen, nullptr) << c.id;
        EXPECT_EQ(typeid(*screen), c.type);
    }
    std::unique_ptr<UIScreen> loading(CreateFrontEndScreen(FrontEndScreen::LoadingScreen));
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(typeid(*loading), typeid(LoadingScreen));
    EXPECT_EQ(CreateFrontEndScreen(99), nullptr);
}

TEST_F(ScreenTest, SplashFadesHoldsAndHandsOverToTheTitle)
{
    ResetSplashTimeline();
    provideTextures({SplashScreen::kTextureNames[0], SplashScreen::kTextureNames[1],
                     SplashScreen::kTextureNames[2]});
    SplashScreen splash;
    splash.Init();
    std::vector<int> shown{-1};
    int frames = 0;
    std::vector<int> alphas;
    while (switcher.requestedStateId == kNoRequest && frames < 5000)
    {
        splash.Update(2.5f);
        ++frames;
        if (splash.GetShown() != shown.back()) shown.push_back(splash.GetShown());
        if (frames <= 2) alphas.push_back(splash.GetPicture(0).GetAlpha());
    }
    // 256 frames in, two frames of hold (2.5 s each), picture 2 at once, 256
    // frames out, one empty frame, 256 in, two of hold, 256 out.
    EXPECT_EQ(frames, 1026);
    EXPECT_EQ(shown, (std::vector<int>{-1, 0, 1, 3, 2, 3}));
    EXPECT_EQ(alphas, (std::vector<int>{1, 2}));
    EXPECT_EQ(switcher.requestedStateId, 2);
    EXPECT_EQ(host.screens, std::vector<std::int32_t>{FrontEndScreen::TitleScreen});
    EXPECT_TRUE(sound.played.empty());

    // A second splash starts again at picture 1.
    SplashScreen again;
    again.Init();
    again.Update(0.016f);
    EXPECT_EQ(again.GetShown(), 0);
    EXPECT_EQ(again.GetPicture(0).GetAlpha(), 1);
    rec().draws.clear();
    again.Render();
    EXPECT_EQ(rec().draws.size(), 1u);
    again.Release();
    splash.Release();
    ResetSplashTimeline();
}

TEST_F(ScreenTest, SplashAfterAStageCameThroughGoesOnInTheHomeStageWithTheResultsKept)
{
    provideTextures({SplashScreen::kTextureNames[0], SplashScreen::kTextureNames[1],
                     SplashScreen::kTextureNames[2]});
    const struct
    {
        std::int32_t stage;
        std::uint32_t hitPoints; // at the stage's end
        std::int32_t state;      // requested when the sequence ends
        std::int32_t screen;
        std::int32_t opened;  // the progress record's last stage cleared
        std::uint32_t gauge;  // the special gauge at the stage's end
        std::int32_t carried; // the record's gauge afterwards (7 before)
    } cases[] = {
        {1, 3, 3, -1, 1, 15, 15},                         // cleared: the home stage
        {5, 1, 3, -1, 5, 0, 0},                           // the gauge spent in the stage
        {1, 0, 2, FrontEndScreen::TitleScreen, 0, 15, 7}, // lost: the title
        {0, 0, 2, FrontEndScreen::TitleScreen, 0, 15, 7}, // no stage before it
        {16, 2, 23, -1, 16, 20, 20},                      // the last stage: the credits
    };
    for (const auto& c : cases)
    {
        ResetSplashTimeline();
        switcher.requestedStateId = kNoRequest;
        host.screens.clear();
        record.stagesOpened = 0;
        record.carriedValue = 7;
        flow->stageNumber = c.stage;
        flow->resultStage = c.stage;
        flow->resultMoney = 4;
        flow->furtherResults[1] = c.hitPoints;
        flow->furtherResults[8] = c.gauge;
        SplashScreen splash;
        splash.Init();
        for (int frames = 0; switcher.requestedStateId == kNoRequest && frames < 5000; ++frames)
            splash.Update(2.5f);
        EXPECT_EQ(switcher.requestedStateId, c.state) << "stage " << c.stage;
        EXPECT_EQ(host.screens, std::vector<std::int32_t>{c.screen}) << "stage " << c.stage;
        EXPECT_EQ(record.stagesOpened, c.opened) << "stage " << c.stage;
        EXPECT_EQ(record.carriedValue, c.carried) << "stage " << c.stage;
        if (c.state == 3)
        {
            EXPECT_EQ(flow->stageNumber, 0);
        }
        // Committed once: the results are spent.
        if (c.opened > 0)
        {
            EXPECT_EQ(flow->resultStage, 0);
        }
        splash.Release();
    }
    ResetSplashTimeline();
}

// The partners a stage's script unlocked (its stage flags) reach the saved
// record when the stage was come through, and only then; a flag the stage did
// not set leaves the record's as it was.
TEST_F(ScreenTest, SplashKeepsThePartnersAStageUnlockedOnlyWhenItWasComeThrough)
{
    provideTextures({SplashScreen::kTextureNames[0], SplashScreen::kTextureNames[1],
                     SplashScreen::kTextureNames[2]});
    for (const std::uint32_t hitPoints : {3u, 0u})
    {
        ResetSplashTimeline();
        switcher.requestedStateId = kNoRequest;
        std::fill(std::begin(record.stageClearFlags), std::end(record.stageClearFlags), 0u);
        record.stageClearFlags[5] = 1; // unlocked by an earlier stage
        std::fill(std::begin(flow->stageFlags), std::end(flow->stageFlags), 0u);
        flow->stageFlags[0] = flow->stageFlags[2] = 1;
        flow->resultStage = 1;
        flow->furtherResults[1] = hitPoints;
        SplashScreen splash;
        splash.Init();
        for (int frames = 0; switcher.requestedStateId == kNoRequest && frames < 5000; ++frames)
            splash.Update(2.5f);
        const std::uint32_t kept[7] = {1, 0, 1, 0, 0, 1, 0};
        const std::uint32_t lost[7] = {0, 0, 0, 0, 0, 1, 0};
        const std::uint32_t* wanted = hitPoints > 0 ? kept : lost;
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(record.stageClearFlags[i], wanted[i])
                << "flag " << i << ", hit points " << hitPoints;
        splash.Release();
    }
    ResetSplashTimeline();
}

// A partner's health gift taken in the stage reaches the saved record when
// the stage was come through: the gift's flag (the last two run on past the
// item flags) and the raised maximum health, which the next stage starts
// with. A lost stage, or a stage without a gift, leaves both as they were.
TEST_F(ScreenTest, SplashKeepsAPartnersGiftOnlyWhenTheStageWasComeThrough)
{
    provideTextures({SplashScreen::kTextureNames[0], SplashScreen::kTextureNames[1],
                     SplashScreen::kTextureNames[2]});
    struct Case
    {
        std::uint32_t hitPoints;  // at the stage's end
        std::uint32_t giftHealth; // 0: no gift in the stage
        std::uint32_t giftIndex;
        bool kept;
    };
    for (const Case c :
         {Case{3, 8, 2, true}, Case{3, 7, 5, true}, Case{0, 8, 2, false}, Case{3, 0, 2, false}})
    {
        ResetSplashTimeline();
        switcher.requestedStateId = kNoRequest;
        record.itemNumber = 6;
        for (int i = 0; i < ProgressRecord::kGiftFlags; ++i)
            *record.GiftFlag(i) = 0;
        flow->resultStage = 1;
        flow->furtherResults[1] = c.hitPoints;
        flow->specialItemNumber = c.giftHealth;
        flow->specialItemIndex = c.giftIndex;
        SplashScreen splash;
        splash.Init();
        for (int frames = 0; switcher.requestedStateId == kNoRequest && frames < 5000; ++frames)
            splash.Update(2.5f);
        for (int i = 0; i < ProgressRecord::kGiftFlags; ++i)
            EXPECT_EQ(*record.GiftFlag(i), c.kept && i == static_cast<int>(c.giftIndex) ? 1 : 0)
                << "flag " << i << ", gift " << c.giftIndex << ", hit points " << c.hitPoints;
        EXPECT_EQ(record.itemNumber, c.kept ? static_cast<std::int32_t>(c.giftHealth) : 6);
        splash.Release();
    }
    std::uint8_t bytes[kProgressRecordBytes] = {};
    record.Encode(bytes);
    EXPECT_EQ(bytes[72 + 5], 0);
    *record.GiftFlag(5) = 1;
    record.Encode(bytes);
    EXPECT_EQ(bytes[72 + 5], 1) << "the sixth gift flag is the record's byte 77";
    EXPECT_EQ(record.GiftFlag(6), nullptr);
    EXPECT_EQ(record.GiftFlag(-1), nullptr);
    flow->specialItemNumber = 0;
    ResetSplashTimeline();
}

TEST_F(ScreenTest, SplashGivesBackTheTexturesItRead)
{
    // Read from the pack's dictionary, each picture is the dictionary's
    // texture with a reference for the screen; once the screen is released
    // only the dictionary holds them, so destroying it frees them.
    provideTextures({SplashScreen::kTextureNames[0], SplashScreen::kTextureNames[1],
                     SplashScreen::kTextureNames[2]});
    SetPackTextureOwner(dictionary, dictionary);
    std::vector<RwTexture*> textures;
    for (const char* name : SplashScreen::kTextureNames)
        textures.push_back(RwTexDictionaryFindTexture(dictionary, name));
    SplashScreen splash;
    splash.Init();
    for (RwTexture* texture : textures)
    {
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->refCount, 2) << texture->name;
    }
    splash.Release();
    for (RwTexture* texture : textures)
        EXPECT_EQ(texture->refCount, 1) << texture->name;
    SetPackTextureOwner(nullptr, nullptr);
    ResetSplashTimeline();
}

TEST_F(ScreenTest, TitleWithoutASaveFileWritesAFreshOneAndStartsANewGame)
{
    provideTextures({"TitElmX", "TitleElm1", "TitleElm2", "TitleBG1", "Row321", "Row315"});
    options.bgmLevel = 4;
    TitleScreen title;
    title.Init();
    ASSERT_TRUE(std::filesystem::exists(kSaveFileName));
    EXPECT_EQ(std::filesystem::file_size(kSaveFileName), kSaveFileBytes);
    EXPECT_EQ(options.bgmLevel, 2);
    EXPECT_EQ(options.seLevel, 2);
    EXPECT_EQ(options.controlSetting, 1);
    EXPECT_TRUE(title.IsPressStartShown());

    // The prompt's frame draws the background first, with depth off.
    rec().draws.clear();
    title.Render();
    ASSERT_GE(rec().draws.size(), 2u);
    EXPECT_EQ(rec().draws.front().vertices[0].x, 0.0f);
    EXPECT_EQ(rec().draws.front().vertices[3].x, 640.0f);
    EXPECT_EQ(rec().last(rwRENDERSTATEZTESTENABLE), 1);

    // A button just let go (2) is not down: the prompt stays.
    host.pad.words[kPadStart] = 2;
    title.Update(0.016f);
    EXPECT_TRUE(title.IsPressStartShown());
    host.pad.words[kPadStart] = 0;

    // Holding decide through the prompt only dismisses it.
    host.pad.words[kPadCross] = 1;
    host.decide = true;
    title.Update(0.016f);
    EXPECT_FALSE(title.IsPressStartShown());
    EXPECT_EQ(switcher.requestedStateId, kNoRequest);
    host.decide = false;
    title.Update(0.016f);
    EXPECT_EQ(switcher.requestedStateId, kNoRequest);
    host.pad.words[kPadCross] = 0;

    // Down skips the load item; no wrap either way.
    const struct
    {
        bool down;
        int cursor;
        size_t sounds;
    } moves[] = {{true, 2, 2}, {true, 2, 2}, {false, 0, 3}, {false, 0, 3}};
    for (const auto& m : moves)
    {
        host.down = m.down;
        host.up = !m.down;
        title.Update(0.016f);
        EXPECT_EQ(title.GetCursor(), m.cursor);
        EXPECT_EQ(sound.played.size(), m.sounds);
    }
    host.release();
    title.Update(0.016f);
    // The cursor bar sits on item 0 (row 315: y 315, height 40).
    EXPECT_FLOAT_EQ(title.GetCursorBar().GetY(), 315 + 20 - 22.5f);

    host.pad.words[kPadStart] = 1;
    host.decide = true;
    title.Update(0.016f);
    EXPECT_EQ(switcher.requestedStateId, 7);
    EXPECT_EQ(host.screens.back(), -1);
    EXPECT_EQ(flow->selectedCharacter, 1);
    EXPECT_EQ(host.pad.words[kPadStart], 0);
    EXPECT_EQ(switcher.clearFlag, 1u);
    EXPECT_EQ(sound.played.back(), 10002);
    title.Release();
}

TEST_F(ScreenTest, TitleTakesTheSavedOptionsAndOffersTheCharacterChoice)
{
    SaveImage image;
    image.options.bgmLevel = 3;
    image.options.seLevel = 1;
    image.options.specialEnding = 1;
    std::uint8_t bytes[kSaveFileBytes];
    EncodeSaveFile(image, bytes);
    std::ofstream(kSaveFileName, std::ios::binary)
        .write(reinterpret_cast<char*>(bytes), sizeof bytes);

    TitleScreen title;
    title.Init();
    EXPECT_EQ(options.bgmLevel, 3);
    EXPECT_EQ(options.seLevel, 1);
    EXPECT_EQ(options.specialEnding, 1);
    host.pad.words[kPadCross] = 1;
    title.Update(0.016f); // the prompt
    host.decide = true;
    title.Update(0.016f);
    EXPECT_EQ(switcher.requestedStateId, 8);
    EXPECT_EQ(host.screens.back(), FrontEndScreen::SelCharScreen);
    title.Release();
}

TEST_F(ScreenTest, TitleOffersLoadGameOnceASlotHoldsAGame)
{
    SaveImage image;
    image.slots[1].used = 1;
    image.slots[1].stagesOpened = 1;
    std::uint8_t bytes[kSaveFileBytes];
    EncodeSaveFile(image, bytes);
    std::ofstream(kSaveFileName, std::ios::binary)
        .write(reinterpret_cast<char*>(bytes), sizeof bytes);

    TitleScreen title;
    title.Init();
    EXPECT_TRUE(title.OffersLoadGame());
    host.pad.words[kPadCross] = 1;
    title.Update(0.016f); // the prompt
    // Down and up stop on the load item now.
    const struct
    {
        bool down;
        int cursor;
    } moves[] = {{true, 1}, {true, 2}, {false, 1}};
    for (const auto& m : moves)
    {
        host.down = m.down;
        host.up = !m.down;
        title.Update(0.016f);
        EXPECT_EQ(title.GetCursor(), m.cursor);
    }
    host.release();
    host.decide = true;
    title.Update(0.016f);
    // The load screen opens over the title in its overlay; no game state yet.
    EXPECT_EQ(host.screens.back(), FrontEndScreen::MemCardLoad);
    EXPECT_EQ(switcher.requestedSubStateId, 20);
    EXPECT_EQ(switcher.requestedStateId, kNoRequest);
    EXPECT_EQ(sound.played.back(), 10002);
    title.Release();
}

TEST_F(ScreenTest, TitleExitClosesTheWindowAndTheSwingerSwingsFourTimes)
{
    TitleScreen title;
    title.Init();
    host.pad.words[kPadCross] = 1;
    title.Update(0.016f);
    host.down = true;
    title.Update(0.016f);
    host.release();
    host.decide = true;
    title.Update(0.016f);
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(switcher.requestedStateId, kNoRequest);
    host.release();
    host.pad.words[kPadCross] = 0;

    // Rest of 3 to 10 s, then four crossings of zero within -5 to 13 degrees.
    EXPECT_GE(title.GetSwingPause(), 3.0f);
    EXPECT_LT(title.GetSwingPause(), 10.0f);
    int frames = 0;
    while (title.GetSwingsLeft() == 0 && frames++ < 1000)
        title.Update(0.016f);
    ASSERT_EQ(title.GetSwingsLeft(), 4);
    float low = 0, high = 0;
    while (title.GetSwingsLeft() > 0 && frames++ < 2000)
    {
        title.Update(0.016f);
        low = std::min(low, title.GetSwingerAngle());
        high = std::max(high, title.GetSwingerAngle());
    }
    EXPECT_EQ(title.GetSwingsLeft(), 0);
    EXPECT_GE(low, -5.0f);
    EXPECT_LT(low, -4.0f);
    EXPECT_LE(high, 13.0f);
    EXPECT_GT(high, 12.0f);
    EXPECT_GT(title.GetRotorAngle(), 0.0f);
    title.Release();
}

TEST_F(ScreenTest, LanguageScreenStepsDownToGermanAndSetsIt)
{
    SelLanScreen screen;
    screen.Init();
    EXPECT_EQ(screen.GetCursor(), 0);
    EXPECT_EQ(screen.GetItem(1).GetAlpha(), 127);
    host.down = true;
    for (int i = 0; i < 6; ++i)
        screen.Update(0.016f);
    EXPECT_EQ(screen.GetCursor(), 4);
    EXPECT_TRUE(sound.played.empty());
    host.release();
    screen.Update(0.016f);
    EXPECT_EQ(screen.GetItem(4).GetAlpha(), 255);
    EXPECT_EQ(screen.GetItem(3).GetAlpha(), 127);

    // The pulse stays between 1.0 and 1.3 and reaches both.
    float low = 2, high = 0;
    for (int i = 0; i < 200; ++i)
    {
        screen.Update(0.05f);
        low = std::min(low, screen.GetPulse());
        high = std::max(high, screen.GetPulse());
    }
    EXPECT_NEAR(low, 1.0f, 1e-4);
    EXPECT_NEAR(high, 1.3f, 1e-4);

    host.decide = true;
    screen.Update(0.016f);
    EXPECT_EQ(flow->language, 5);
    EXPECT_EQ(language.GetLanguage(), 5);
    EXPECT_STREQ(language.GetFolder(), "IF_GER\\");
    EXPECT_EQ(host.fontLoads, 1);
    EXPECT_EQ(switcher.requestedStateId, 2);
    EXPECT_EQ(host.screens.back(), FrontEndScreen::TitleScreen);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10002});
    SetLanguageNumber(0);
    screen.Release();
}

TEST_F(ScreenTest, CharacterScreenChoosesAndCancels)
{
    provideTextures({"SelChar", "SCCenter", "SelChrB1", "SelChrB2"});
    SelCharScreen screen;
    screen.Init();
    EXPECT_TRUE(screen.IsLeftChosen());
    EXPECT_EQ(screen.GetRightPlate().GetAlpha(), 127);
    host.left = true;
    screen.Update(0.016f);
    EXPECT_TRUE(sound.played.empty());
    host.release();
    host.right = true;
    screen.Update(0.016f);
    EXPECT_FALSE(screen.IsLeftChosen());
    EXPECT_EQ(screen.GetLeftPlate().GetAlpha(), 127);
    EXPECT_EQ(screen.GetRightPlate().GetAlpha(), 255);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
    rec().draws.clear();
    screen.Render();
    EXPECT_EQ(rec().draws.size(), 9u); // the caption row has no texture here
    host.release();

    host.cancel = true;
    screen.Update(0.016f);
    EXPECT_EQ(switcher.requestedStateId, 2);
    EXPECT_EQ(flow->selectedCharacter, 0);
    host.release();

    host.decide = true;
    host.pad.words[kPadCross] = 1;
    screen.Update(0.016f);
    EXPECT_EQ(switcher.requestedStateId, 7);
    EXPECT_EQ(flow->selectedCharacter, 2);
    EXPECT_EQ(record.characterKind, 102);
    EXPECT_EQ(host.pad.words[kPadCross], 0);
    EXPECT_EQ(host.screens.back(), -1);
    screen.Release();
}
} // namespace
