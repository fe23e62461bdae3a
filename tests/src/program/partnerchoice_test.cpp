// A partner a saved game has met, chosen by keys and seen in its stage.
// The save file, written with the game's own encoder before the program
// starts, has cleared stage 7 and met all seven followers. On keys alone:
// LOAD GAME, the home stage's talk point to the stage select, which stands
// on stage 8 (a stage that bars none of them); yes to taking a partner; in
// the partner selection, right as often as the partner's place in the row:
// it steps forward, and its colour fills the front as it did not while its
// neighbour stood there; decide. Stage 8 loads that partner and no other
// (the load's reads are the golden trace's, with the chosen one's files read
// instead of passed over), and once the title card has gone, as the player
// walks off, the partner comes out beside the player on the presented frame
// in its own look.
#include "src/common/partnerslots.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/player/Partner.h"
#include "src/stage/StageWorld.h"
#include "tests/src/program/figurepixels.h"
#include "tests/src/program/keyedprogram.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stagezero.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using testkeys::kEnterKey;
using testkeys::kLeftKey;
using testkeys::kRightKey;

// The stage after the last one the save has cleared.
constexpr int kSavedCleared = 7;
constexpr int kChoiceStage = kSavedCleared + 1;

std::string partnerFolder(RwInt32 type)
{
    return "models\\object\\ch" + std::string(type < 110 ? "0" : "") + std::to_string(type - 100) +
           "\\";
}

class PartnerChosenByKeys : public stagetest::KeyedStageProgram,
                            public ::testing::WithParamInterface<int>
{
protected:
    // Stage 7 cleared, every follower met.
    void writeSavedGame()
    {
        SaveImage image;
        image.options.SetDefaults();
        for (ProgressRecord& slot : image.slots)
            slot.Reset();
        ProgressRecord& game = image.slots[0];
        game.used = 1;
        game.stagesOpened = kSavedCleared;
        for (RwInt32 type : kPartnerUnlockOrder)
            game.stageClearFlags[PartnerUnlockIndex(type)] = 1;
        std::vector<std::uint8_t> bytes(kSaveFileBytes);
        EncodeSaveFile(image, bytes.data());
        std::string error;
        ASSERT_TRUE(databuilder::WriteFileBytes(folder_ / kSaveFileName, bytes, error)) << error;
    }

    // The stage's object reads: the golden trace's, but that the chosen
    // partner's files are read where the trace passes over them.
    void expectTheTraceWith(RwInt32 type)
    {
        const std::string folder = partnerFolder(type);
        std::vector<std::string> wanted = stagetest::fixtureLines("stage08_pack_trace.txt");
        ASSERT_FALSE(wanted.empty());
        int chosen = 0;
        for (std::string& line : wanted)
        {
            const std::size_t passed = line.find(" discard=1 found " + folder);
            if (passed == std::string::npos) continue;
            line.replace(passed, 10, " discard=0");
            ++chosen;
        }
        EXPECT_GE(chosen, 2) << "the golden trace passes over no body and clips of " << type;
        const std::vector<std::string> loaded = tracedLines("4 object ");
        EXPECT_EQ(loaded.size(), wanted.size());
        for (std::size_t i = 0; i < std::min(loaded.size(), wanted.size()); ++i)
            EXPECT_EQ(loaded[i], wanted[i]) << "read " << i + 1;
    }

    // The pixels of a partner's colour where the selection's front partner
    // stands, but for the backdrop's: its dark red gradient (red 48 over
    // green and blue alike) shares a hue with the warmer partners.
    static int frontPixelsOf(RwInt32 type, const d3d8::Frame& frame)
    {
        const RwColorRGBA want = figurepixels::PartnerSignature(type);
        int count = 0;
        screenpixels::forEachPixel(frame, {240, 100, 160, 210},
                                   [&](UINT x, UINT y)
                                   {
                                       const std::uint32_t p = frame.at(x, y);
                                       const int r = int(p >> 16 & 255), g = int(p >> 8 & 255),
                                                 b = int(p & 255);
                                       const bool backdrop =
                                           std::abs(g - b) <= 6 && std::abs(r - g - 48) <= 10;
                                       count += !backdrop && figurepixels::HasHue(p, want);
                                   });
        return count;
    }

    // The frame once the partners have stepped after a press.
    d3d8::Frame afterPress(int key)
    {
        press(key);
        run(90);
        return screenpixels::PresentedFrame();
    }

    void keepFrame(const d3d8::Frame& frame, const std::string& name)
    {
        if (const char* dir = std::getenv("POMEL_SCREENPIXELS_DIR"))
            d3d8::writePng(frame, std::string(dir) + "/" + name + ".png");
    }
};

TEST_P(PartnerChosenByKeys, FromASavedGameThroughThePartnerSelectionIntoItsStage)
{
    const int place = GetParam();
    const RwInt32 type = kPartnerUnlockOrder[place];

    // LOAD GAME from the title, the saved game into the home stage.
    ASSERT_NO_FATAL_FAILURE(writeSavedGame());
    ASSERT_TRUE(startPastTheLogo()) << stagetest::debugText();
    run(10);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::Title, 300));
    ASSERT_TRUE(untilScreen(UIScreenId::Title));
    run(30);
    press(kEnterKey);
    press(testkeys::kDownKey);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::MemCardLoad)) << screen();
    run(70);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::HomeStage, 600)) << screen();
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    run(30);

    // The stage select's talk point: yes; the select stands on stage 8,
    // asks whether a partner comes along: yes.
    ASSERT_NO_FATAL_FAILURE(goToTheStageSelect());
    run(60);
    press(kEnterKey);
    EXPECT_EQ(GetGameFlowData()->stageNumber, kChoiceStage);
    press(kLeftKey);
    press(kEnterKey);

    // The partner selection offers all seven; right to the partner's place
    // steps it forward to the front, where its colour shows far more than
    // while its neighbour in the row stood there.
    ASSERT_TRUE(untilState(StateId::SelNpc, 300)) << state();
    ASSERT_TRUE(untilScreen(UIScreenId::SelNpc)) << screen();
    run(30);
    d3d8::Frame neighbour, offered;
    if (place == 0)
    {
        neighbour = afterPress(kRightKey);
        offered = afterPress(kLeftKey);
    }
    else
    {
        for (int i = 1; i < place; ++i)
            press(kRightKey);
        run(90);
        neighbour = screenpixels::PresentedFrame();
        offered = afterPress(kRightKey);
    }
    keepFrame(offered, "selection" + std::to_string(type));
    const int own = frontPixelsOf(type, offered);
    EXPECT_GT(own, 1500) << type << " does not stand in front";
    EXPECT_GT(own, 2 * frontPixelsOf(type, neighbour)) << type << " did not step forward";

    // Decide: stage 8 with that partner and no other.
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::Stage, 300)) << state();
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    StageWorld* world = GetStageWorld();
    ASSERT_EQ(world->GetStageNumber(), kChoiceStage);
    EXPECT_EQ(GetGameFlowData()->mapEntryChoice, type);
    expectTheTraceWith(type);
    for (RwInt32 other : kPartnerUnlockOrder)
        EXPECT_TRUE(other == type || world->FindPartner(other) == nullptr)
            << other << " came along";
    player::StagePartner* partner = dynamic_cast<player::StagePartner*>(world->FindPartner(type));
    ASSERT_NE(partner, nullptr) << "the partner chosen is not in the stage\n"
                                << stagetest::debugText();

    // Out with the player once the title card has gone; as the player walks
    // off toward the coin it keeps up and comes into the open beside the
    // player (not under the map in the corner), in its own look.
    ASSERT_TRUE(untilScreen(UIScreenId::StageTitle, 120)) << screen();
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << screen();
    const databuilder::OrdinaryStage* row = databuilder::FindOrdinaryStage(kChoiceStage);
    ASSERT_NE(row, nullptr);
    bool seen = false;
    std::string why;
    for (int n = 0; n < 60 * 5 && !seen; ++n)
    {
        if (n < 120) steerToward({row->coin[0], 0, row->coin[1]});
        else releaseArrows();
        frame();
        if (n % 10 != 9) continue;
        const d3d8::Frame shown = screenpixels::PresentedFrame();
        seen = figurepixels::PartnerShows(framework_->mainCamera, type, partner->RootPosition(),
                                          shown, why);
        if (seen || n == 60 * 5 - 1) keepFrame(shown, "stage" + std::to_string(type));
    }
    releaseArrows();
    EXPECT_TRUE(seen) << why;
    stagetest::expectNothingAskedForIsMissing(stagetest::debugText());
}

// The first place (reached by stepping right and back), a middle one and the
// last: the keys' path is the same for every place between, and every
// partner's own files and look in a stage are FollowerTakenAlong's.
INSTANTIATE_TEST_SUITE_P(DataSet, PartnerChosenByKeys, ::testing::Values(0, 3, 6),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return "Partner" + std::to_string(kPartnerUnlockOrder[info.param]); });

} // namespace
