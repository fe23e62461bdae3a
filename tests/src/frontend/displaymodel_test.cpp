// Display models and the menu character model on the data builder's figure,
// read from a pack; and their clean failure when the pack holds no model.
#include "src/frontend/DisplayModel.h"
#include "src/frontend/MenuCharModel.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/ProgressRecord.h"
#include "src/services/AnimController.h"
#include "src/services/AnimModel.h"
#include "tests/src/framework/packtestfixture.h"
#include "tests/support/servicedoubles.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/menumodel.h"
#include "tools/databuilder/packwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using databuilder::Bytes;

// Checks the table from ids to file names, then loads a small generated figure through the real
// pack reader and plays it. Most model tests begin with beginFigurePack, which writes a pack and
// begins its record; each creation call then takes its chunks from that one shared stream, so what
// one call has read is gone for the next. Process-wide pointers to the stage world, the character
// overlay and the progress record decide what a menu model copies and what it writes back. The
// tests set these before creating a model, and TearDown clears them.
TEST(DisplayModelTable, CharacterAndBossIdsNameTheirFiles)
{
    DisplayModelFiles f;
    ASSERT_TRUE(GetDisplayModelFiles(101, f));
    EXPECT_STREQ(f.textureFolder, "models\\object\\ch01\\cloths\\");
    EXPECT_STREQ(f.model, "models\\object\\ch01\\ch01.dff");
    EXPECT_STREQ(f.animation, "models\\object\\ch01\\ch01.anm");
    EXPECT_STREQ(f.clipTable, "models\\object\\ch01\\ch01_load.anc");
    ASSERT_TRUE(GetDisplayModelFiles(100, f));
    EXPECT_STREQ(f.textureFolder, "models\\object\\ch00\\");
    ASSERT_TRUE(GetDisplayModelFiles(120, f));
    EXPECT_STREQ(f.textureFolder, "models\\object\\ch20\\");
    EXPECT_STREQ(f.clipTable, "models\\object\\ch20\\ch20_load.anc");
    ASSERT_TRUE(GetDisplayModelFiles(510, f));
    EXPECT_STREQ(f.model, "models\\object\\me03\\BossBox.dff");
    EXPECT_STREQ(f.clipTable, "models\\object\\me03\\BossBox_s.anc");
    ASSERT_TRUE(GetDisplayModelFiles(529, f));
    EXPECT_STREQ(f.textureFolder, "models\\object\\me06\\");
    EXPECT_STREQ(f.animation, "models\\object\\me06\\Boss.anm");
    for (RwInt32 id : {99, 121, 509, 511, 515, 525, 530})
        EXPECT_FALSE(GetDisplayModelFiles(id, f)) << id;
}

class FrontModels : public PackFolder
{
protected:
    void attachPlugins() override
    {
        // Plugins add their data to engine objects, so they have to be registered before the first
        // such object is made.
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwUserDataPluginRegister());
        ASSERT_TRUE(RwAnimationToolkitRegister());
        ASSERT_TRUE(RwHierarchyPluginRegister());
        ASSERT_TRUE(RwSkinPluginRegister());
        ASSERT_TRUE(RwMorphPluginRegister());
    }
    RwUInt32 arenaSize() const override { return 1024 * 1024; }

    void SetUp() override
    {
        PackFolder::SetUp();
        // Creation goes through this installed maker, so CreateDisplayModel needs it in place
        // before any test body runs.
        InstallDisplayModelMaker();
        SetProgressRecord(&progress_);
    }
    void TearDown() override
    {
        // The stage and player doubles are local to the test bodies and already gone by now, so
        // the pointers to them are cleared before the base fixture closes down.
        SetStageWorld(nullptr);
        SetCharOverlayModel(nullptr);
        SetProgressRecord(nullptr);
        SetDisplayModelMaker(nullptr);
        PackFolder::TearDown();
    }

    static Bytes walkChunk()
    {
        RwAnimation* walk = databuilder::BuildFigureWalk();
        Bytes b = databuilder::WriteToMemory([&](RwStream* s)
                                             { return RwAnimationStreamWrite(walk, s) != 0; });
        // The bytes are an independent copy, so the animation can go at once.
        RwAnimationDestroy(walk);
        return b;
    }

    // A pack of the builder's figure for id 101 and the first menu model,
    // with extra objects after it; begun.
    void beginFigurePack(bool withModel, const Bytes& more = {})
    {
        databuilder::PackContents pack;
        std::string error;
        // A failed ASSERT in here leaves this helper alone and not the test that called it, which
        // then carries on without a begun pack.
        ASSERT_TRUE(databuilder::MenuFigurePack(30001, 1,
                                                {"models\\object\\ch01\\ch01_load.anc",
                                                 "models\\object\\ch01\\ch01_screen.anc",
                                                 "models\\object\\ch02\\ch02_screen.anc"},
                                                pack, error))
            << error;
        // Replaces the objects but keeps the clip tables, which gives a valid pack whose stream
        // holds no clump.
        if (!withModel) pack.objectStream = walkChunk(); // an animation, no model
        // The extra bytes come after the figure's own objects, so a reader meets them once the
        // figure has been taken.
        pack.objectStream.insert(pack.objectStream.end(), more.begin(), more.end());
        ASSERT_TRUE(databuilder::WritePackSet(folder_, {pack}, error)) << error;
        // The order is fixed: the header must be read before a record can be looked up by its id,
        // and the record's file must be open before the record is begun.
        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
        const int record = FindPackRecord(30001);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        ASSERT_NE(BeginPack(record), nullptr);
    }

    // Each test gets a new fixture, so the progress record starts fresh every time.
    ProgressRecord progress_;
};

TEST_F(FrontModels, ADisplayModelCyclesItsClipsBlendingIntoEachNext)
{
    beginFigurePack(true);
    // The second argument tells whether to discard the model: 0 keeps it, while 1 reads it and
    // returns null, as a later test shows.
    DisplayModel* shown = CreateDisplayModel(101, 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(RwImageGetSearchPath(), "models\\object\\ch01\\cloths\\");
    // The animation and the frame are reached through the concrete class, not through the
    // DisplayModel interface.
    auto* model = dynamic_cast<MenuDisplayModel*>(shown);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(shown->GetClump(), nullptr);
    AnimModel* anim = model->GetAnimModel();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->GetClipCount(), 3);
    EXPECT_EQ(anim->GetClip(), -1); // not placed: no clip

    RwMatrix at;
    _rwMatrixSetIdentity(&at);
    at.pos = {1, 2, 3};
    // The first placing also starts clip 0; later ones just move the model.
    EXPECT_EQ(shown->Place(&at), 1);
    EXPECT_NEAR(RwFrameGetMatrix(model->GetFrame())->pos.y, 2.0f, 1e-6f);
    EXPECT_EQ(anim->GetClip(), 0);
    EXPECT_EQ(anim->IsBlending(), 0); // the first clip starts without blending
    // Moves the clip off its start, so that a restart caused by the second Place would show as a
    // time of 0 instead of 0.2.
    shown->Animate(0.2f);
    at.pos = {5, 0, 0};
    shown->Place(&at); // moves it, does not restart clip 0
    EXPECT_NEAR(anim->GetClipTime(), 0.2f, 1e-5f);
    EXPECT_NEAR(RwFrameGetMatrix(model->GetFrame())->pos.x, 5.0f, 1e-6f);

    // Begins with clip 0, which is already playing, so the loop adds an entry for each change
    // after it.
    std::vector<RwInt32> order{0};
    // Stops after 200 steps of 0.05 s, ten seconds in all, in case the clips never move on.
    for (int i = 0; i < 200 && order.size() < 5; ++i)
    {
        shown->Animate(0.05f);
        if (anim->GetClip() != order.back())
        {
            order.push_back(anim->GetClip());
            // Every change has to blend, including the wrap from clip 2 back to 0, unlike the very
            // first start.
            EXPECT_EQ(anim->IsBlending(), 1) << "clip " << anim->GetClip();
        }
    }
    EXPECT_EQ(order, (std::vector<RwInt32>{0, 1, 2, 0, 1}));
    EXPECT_EQ(shown->Render(), 1);
    DestroyDisplayModel(shown);
}

TEST_F(FrontModels, ADisplayModelWithoutItsModelFailsItsCreation)
{
    // No pack begun: nothing to read.
    EXPECT_EQ(CreateDisplayModel(101, 0), nullptr);
    beginFigurePack(false);
    // The pack has been begun, but its stream holds an animation and no clump.
    EXPECT_EQ(CreateDisplayModel(101, 0), nullptr);
    // 121 and 515 are not in the file table, so these two fail whatever the pack holds.
    EXPECT_EQ(CreateDisplayModel(121, 0), nullptr);
    EXPECT_EQ(CreateDisplayModel(515, 0), nullptr);
}

TEST_F(FrontModels, ADiscardedOrNeverPlacedModelIsFreedWholly)
{
    beginFigurePack(true, walkChunk());
    // Discarding also returns null, so a null result does not by itself mean that loading failed.
    EXPECT_EQ(CreateDisplayModel(101, 1), nullptr);
    // Its clump and animation were taken from the stream all the same.
    EXPECT_EQ(VpkReader::Instance().ReadClump("next"), nullptr);
}

TEST_F(FrontModels, MenuModelsOutsideAStageCopyTheCharacterOverlaysModel)
{
    beginFigurePack(true, walkChunk());
    EXPECT_EQ(CreateMenuCharModel(126, 0), nullptr); // nothing to copy yet
    DisplayModel* overlay = CreateDisplayModel(101, 0);
    ASSERT_NE(overlay, nullptr);
    SetCharOverlayModel(overlay);
    // 125 is refused although there is now a model to copy, so the failure comes from the id.
    EXPECT_EQ(CreateMenuCharModel(125, 0), nullptr);

    MenuCharModel* menu = CreateMenuCharModel(126, 0);
    ASSERT_NE(menu, nullptr);
    auto* figure = dynamic_cast<MenuCharacterModel*>(menu);
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(menu->GetObjectType(), 126);
    EXPECT_NE(menu->GetClump(), nullptr);
    // The menu model has a clump of its own, so it can be released while the overlay lives on.
    EXPECT_NE(menu->GetClump(), overlay->GetClump());
    EXPECT_EQ(figure->HasCloths(), 1);
    EXPECT_STREQ(RwImageGetSearchPath(), "models\\object\\ch01\\cloths\\");
    ASSERT_NE(figure->GetAnimModel(), nullptr);
    EXPECT_EQ(figure->GetAnimModel()->GetClipCount(), 3);

    RwMatrix at;
    _rwMatrixSetIdentity(&at);
    at.pos = {0, 0, 4};
    // Set before placing, to show that placing without a player does not overwrite the chosen
    // weapon.
    progress_.weapon = 2;
    menu->PlaceByMatrix(&at);
    EXPECT_EQ(menu->GetState(), 0);
    EXPECT_EQ(figure->GetAnimModel()->GetClip(), 0);
    EXPECT_NE(figure->GetHand(), nullptr);
    EXPECT_EQ(figure->GetWeaponModel(), nullptr); // no player: no weapon
    EXPECT_EQ(progress_.weapon, 2);
    EXPECT_NEAR(menu->GetPosition()->z, 4.0f, 1e-5f);
    // The state picks the clip of the same number.
    menu->SetState(2);
    EXPECT_EQ(menu->GetState(), 2);
    EXPECT_EQ(figure->GetAnimModel()->GetClip(), 2);
    menu->SetState(6); // beyond the states: ignored
    EXPECT_EQ(menu->GetState(), 2);
    menu->Update(0.1f);
    menu->Render();
    // Release gives up what the model holds; the object itself still has to be deleted afterwards.
    menu->Release();
    delete menu;

    // The overlay goes last, after the model that was copied from it.
    DestroyDisplayModel(overlay);
}

// Hands out the objects a test puts in its fields and records the numbers it is asked for. It owns
// none of those objects, so the test has to destroy them.
class PlayerDouble : public MainCharDouble
{
public:
    RwClump* GetClump() override { return clump; }
    AnimController* ChangeWeapon(RwInt32 n) override
    {
        // The same weapon comes back for every number; the number is just noted, and -1 means none
        // was asked for.
        weaponNumber = n;
        return weapon;
    }
    AnimController* GetWeapon() override { return weapon; }
    void ChangeCloth(RwInt32 n) override { cloth = n; }
    RwAnimation* GetLoadedAnimation() override { return animation; }

    RwClump* clump = nullptr;
    AnimController* weapon = nullptr;
    RwAnimation* animation = nullptr;
    RwInt32 weaponNumber = -1;
    RwInt32 cloth = -1;
};

// A stage in which the player is the only thing to be found; the other lookups answer null. The
// field is read on each call, so a test can change the player while the stage is installed.
class StageDouble : public StageWorldDouble
{
public:
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return player; }
    MainChar* player = nullptr;
};

TEST_F(FrontModels, MenuModelsInAStageCopyThePlayerAndHoldItsWeapon)
{
    // The weapon: a controller on a figure of its own, loaded from loose files.
    writeText("weapon.anc", databuilder::menuFigurePropClipText);
    // The weapon and the player share this one animation, so it has to outlive both and is
    // destroyed at the very end.
    RwAnimation* walk = databuilder::BuildFigureWalk();
    RwClump* weaponClump = databuilder::BuildMenuFigure();
    AnimController weapon;
    ASSERT_EQ(weapon.LoadWithAnimation(weaponClump, walk, "weapon.anc"), 1);
    // Gives the weapon a clip, so that there is a first frame for the menu model to hold it at.
    ASSERT_EQ(weapon.SetClip(0, 0, nullptr, nullptr), 1);

    PlayerDouble player;
    player.clump = databuilder::BuildMenuFigure();
    player.weapon = &weapon;
    player.animation = walk;
    StageDouble stage;
    stage.player = &player;
    SetStageWorld(&stage);
    // With no clump in the pack, the figure can come from nowhere but the player; the pack still
    // supplies the clip tables.
    beginFigurePack(false);

    MenuCharModel* menu = CreateMenuCharModel(127, 0);
    ASSERT_NE(menu, nullptr);
    auto* figure = dynamic_cast<MenuCharacterModel*>(menu);
    EXPECT_EQ(menu->GetObjectType(), 127);
    EXPECT_EQ(figure->HasCloths(), 0);
    EXPECT_EQ(figure->GetAnimModel()->GetClipCount(), 3);

    RwMatrix at;
    _rwMatrixSetIdentity(&at);
    // Placing reads the weapon from the progress record and passes its number to the player.
    progress_.weapon = 1;
    menu->PlaceByMatrix(&at);
    EXPECT_EQ(player.weaponNumber, 1);
    // This is the weapon's own clump, not a copy, so it stays the test's to destroy.
    EXPECT_EQ(figure->GetWeaponModel(), weaponClump);
    EXPECT_EQ(weapon.IsStopped(), 1); // held at its first frame
    menu->Update(0.1f);
    const RwV3d hand = RwFrameGetWorldMatrix(figure->GetHand())->pos;
    // The weapon is not hung under the hand: Update writes the hand's world position into the
    // weapon's own frame. That is why a world matrix is compared with a local one.
    const RwV3d held = RwFrameGetMatrix(RwClumpGetFrame(weaponClump))->pos;
    EXPECT_NEAR(held.x, hand.x, 1e-5f);
    EXPECT_NEAR(held.y, hand.y, 1e-5f);

    menu->SetWeapon(3);
    EXPECT_EQ(progress_.weapon, 3);
    // Choosing a weapon also moves the model from state 0, set by placing, to state 1.
    EXPECT_EQ(menu->GetState(), 1);
    menu->SetCloth(4);
    EXPECT_EQ(player.cloth, 4);
    // A cloth change goes to two places, the player and the progress record.
    EXPECT_EQ(progress_.clothesWorn, 4);
    menu->SetCloth(22); // no such cloth
    EXPECT_EQ(progress_.clothesWorn, 4);

    // The menu model is released while the player and the weapon it uses still exist. The stage is
    // then withdrawn, and the clumps go before the animation they share.
    menu->Release();
    delete menu;
    SetStageWorld(nullptr);
    weapon.Release();
    RwClumpDestroy(weaponClump);
    RwClumpDestroy(player.clump);
    RwAnimationDestroy(walk);
}

TEST_F(FrontModels, MenuModelsWithoutAPlayerModelFailCleanly)
{
    PlayerDouble player; // no clump
    StageDouble stage;
    stage.player = &player;
    SetStageWorld(&stage);
    // The player is there but has no clump, so there is nothing to copy; below, the stage has no
    // player at all.
    EXPECT_EQ(CreateMenuCharModel(126, 0), nullptr);
    stage.player = nullptr;
    EXPECT_EQ(CreateMenuCharModel(127, 0), nullptr);
}

} // namespace
