// The character pack object as the program installs it, on the data
// builder's packs: the selected character's pack is opened, its model made
// and kept with the pack's textures, and the model reaches the menu
// character model and the player's clone; a change of character replaces
// it at the next stage start.
#include "src/program/program.h"

#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/CharOverlay.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/VPKlib.h"
#include "src/frontend/DisplayModel.h"
#include "src/services/AnimModel.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"

#include "tests/support/datasetcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The geometries of the clump's atomics, in address order: a clone shares
// them (its atomics may come in another order).
std::vector<RwGeometry*> geometriesOf(RwClump* clump)
{
    std::vector<RwGeometry*> geometries;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            static_cast<std::vector<RwGeometry*>*>(data)->push_back(RwAtomicGetGeometry(atomic));
            return atomic;
        },
        &geometries);
    std::sort(geometries.begin(), geometries.end());
    return geometries;
}

class CharacterPack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        databuilder::StopSharedEngine();
        saved_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("pomel_charpack_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The session's file system is the current folder: the data set's.
        fs::current_path(folder_);
        std::string error;
        ASSERT_TRUE(testsupport::WriteCachedDataSet(folder_, error)) << error;
        ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
        InstallGameParts(nullptr);
        SetGameFlowData(&flow_);
    }

    void TearDown() override
    {
        flow_.ReleaseCharacter();
        SetGameFlowData(nullptr);
        RemoveGameParts();
        if (VpkReader::Instance().IsBegun()) EndPack();
        ClosePackFiles();
        databuilder::StopSharedEngine();
        fs::current_path(saved_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    static bool holds(const GameState* state, const char* texture)
    {
        return state->commonDictionary != nullptr &&
               RwTexDictionaryFindTexture(state->commonDictionary, texture) != nullptr;
    }

    fs::path saved_;
    fs::path folder_;
    GameFlowData flow_;
};

TEST_F(CharacterPack, TheSelectedCharactersModelReachesTheMenuModelAndThePlayersClone)
{
    EXPECT_EQ(GetCharOverlayModel(), nullptr);
    EXPECT_EQ(CloneCharOverlayClump(), nullptr);

    flow_.selectedCharacter = 1;
    flow_.ApplyCharacter();
    GameState* pack = flow_.characterPack;
    ASSERT_NE(pack, nullptr) << "the program installs the character pack's maker";
    EXPECT_EQ(pack->GetId(), 21);
    EXPECT_STREQ(pack->name, "CHAR1");
    EXPECT_EQ(flow_.currentPackCharacter, 1);
    EXPECT_FALSE(VpkReader::Instance().IsBegun()) << "the pack is closed after the model";
    // Character 1's pack (key 210001): its textures stay loaded.
    EXPECT_TRUE(holds(pack, "ch01_01"));
    EXPECT_FALSE(holds(pack, "ch02_01"));

    // The model of character 1, with the clip table of the pack's files and
    // the animation after the model in its stream.
    DisplayModel* model = GetCharOverlayModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model, static_cast<CharOverlay*>(pack)->GetModel());
    ASSERT_NE(model->GetClump(), nullptr);
    auto* shown = dynamic_cast<MenuDisplayModel*>(model);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->GetAnimModel(), nullptr);
    EXPECT_EQ(shown->GetAnimModel()->GetClipCount(), 6);
    const std::vector<RwGeometry*> geometries = geometriesOf(model->GetClump());
    ASSERT_FALSE(geometries.empty());

    // The player's model: a clone that shares the geometry.
    RwClump* player = CloneCharOverlayClump();
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player, model->GetClump());
    EXPECT_EQ(geometriesOf(player), geometries);
    RwClumpDestroy(player);

    // The menu character model outside a stage copies it too.
    MenuCharModel* menu = CreateMenuCharModel(126, 0);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->GetClump(), nullptr);
    EXPECT_NE(menu->GetClump(), model->GetClump());
    EXPECT_EQ(geometriesOf(menu->GetClump()), geometries);
    menu->Release();
    delete menu;

    // The same character at the next stage start keeps what it has.
    flow_.ApplyCharacter();
    EXPECT_EQ(flow_.characterPack, pack);
    EXPECT_EQ(GetCharOverlayModel(), model);

    // Character 2 replaces the model and the textures.
    flow_.selectedCharacter = 2;
    flow_.ApplyCharacter();
    ASSERT_EQ(flow_.characterPack, pack);
    EXPECT_STREQ(pack->name, "CHAR2");
    EXPECT_TRUE(holds(pack, "ch02_01"));
    EXPECT_FALSE(holds(pack, "ch01_01"));
    ASSERT_NE(GetCharOverlayModel(), nullptr);
    EXPECT_NE(GetCharOverlayModel()->GetClump(), nullptr);

    // Released with the game: the model is withdrawn.
    flow_.ReleaseCharacter();
    EXPECT_EQ(flow_.characterPack, nullptr);
    EXPECT_EQ(GetCharOverlayModel(), nullptr);
}

TEST_F(CharacterPack, ACharacterWithoutAPackLeavesNoModelBehind)
{
    // A character whose pack the data set does not hold: the object exists,
    // holds no model, and the one before it is withdrawn.
    flow_.selectedCharacter = 1;
    flow_.ApplyCharacter();
    ASSERT_NE(GetCharOverlayModel(), nullptr);
    fs::remove("HEADER.OSK");
    flow_.selectedCharacter = 2;
    flow_.ApplyCharacter();
    ASSERT_NE(flow_.characterPack, nullptr);
    EXPECT_EQ(GetCharOverlayModel(), nullptr);
    EXPECT_EQ(CloneCharOverlayClump(), nullptr);
    EXPECT_EQ(CreateMenuCharModel(126, 0), nullptr);
}
} // namespace
