// Stage 8 of the data set, whose set pieces stand beside the ordinary
// stage's way, played headless from the game flow with a scripted stick: the
// load reads the pack stream as the stage's golden trace says and makes the
// door from the stage data, the turntable and the countdown bomb from the
// description's model sets. Once the title card has gone the player walks
// into the closed door and stays on its near side until the timed event
// opens it, then passes where it stood; it walks onto the turning deck, lets
// go of the stick and is carried round with it; and the bomb, armed when the
// title card went, runs its last stage and goes off at its time, taking the
// stage's watching enemy, to which it is tied, with it.
#include "engine/core/rwvector.h"
#include "src/common/enemyservices.h"
#include "src/framework/GameStates.h"
#include "src/framework/VPKlib.h"
#include "src/player/mainchar.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/SpecialObjects.h"
#include "src/stage/StageEventManager.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stagesetpieces.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace
{
using stagetest::debugText;
namespace sp = databuilder;


// The stick, pushed toward a point along fixed camera axes (the camera
// looks along +z), or let go.
struct Stick : player::PlayerInput
{
    PadRecord record{};
    PadRecord* GetRecord() override { return &record; }
    bool GetCameraAxes(RwV3d* at, RwV3d* right) override
    {
        *at = {0, 0, 1};
        *right = {1, 0, 0};
        return true;
    }
    void toward(const RwV3d& from, const RwV3d& to)
    {
        const RwReal dx = to.x - from.x, dz = to.z - from.z;
        const RwReal length = std::hypot(dx, dz);
        if (length < 1e-3f)
        {
            letGo();
            return;
        }
        // The stick's direction is forward along at less side along right.
        record.words[kPadLeftStickX] = static_cast<std::int32_t>(-1000 * dx / length);
        record.words[kPadLeftStickY] = static_cast<std::int32_t>(1000 * dz / length);
    }
    void letGo()
    {
        record.words[kPadLeftStickX] = 0;
        record.words[kPadLeftStickY] = 0;
    }
};

RwReal horizontal(const RwV3d& a, const RwV3d& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

RwV3d inSpaceOf(const RwMatrix& m, const RwV3d& world)
{
    RwMatrix inverse;
    RwMatrixInvert(&inverse, &m);
    RwV3d local;
    RwV3dTransformPoint(&local, &world, &inverse);
    return local;
}

class SetPieceStage : public stagetest::TracedStageProgram
{
protected:
    void TearDown() override
    {
        player::SetPlayerInput(nullptr);
        TracedStageProgram::TearDown();
    }

    RwV3d playerAt()
    {
        MainChar* player = GetStageWorld() != nullptr ? GetStageWorld()->GetPlayer() : nullptr;
        const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
        return at != nullptr ? *at : RwV3d{0, 0, 0};
    }

    // The stage's one small enemy, the watcher.
    SmallEnemy* watcher()
    {
        StageWorld* world = GetStageWorld();
        SmallEnemyManager* enemies = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
        return enemies != nullptr ? enemies->NextEnemy(1) : nullptr;
    }

    Stick stick;
};

TEST_F(SetPieceStage, TheDoorOpensOnItsEventThePlayerRidesTheTurntableAndTheBombGoesOff)
{
    ASSERT_NO_FATAL_FAILURE(
        enterFromTheFlowData(sp::setPieceStage, [&] { player::SetPlayerInput(&stick); }));
    ASSERT_EQ(GetStageWorld()->GetStageNumber(), sp::setPieceStage);

    // The load read the stream read by read as the builder laid it out.
    EXPECT_EQ(stagetest::fixtureLines("stage08_pack_trace.txt"),
              databuilder::ManifestTraceLines(
                  databuilder::ReadEntries(databuilder::OrdinaryStageReads(sp::setPieceStage, 1)),
                  databuilder::stageOneStateId));
    expectGoldenTrace("stage08_pack_trace.txt");

    auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
    ASSERT_NE(events, nullptr);
    auto* specials = dynamic_cast<stage::SpecialObjectManager*>(events->GetSpecialObjectManager());
    ASSERT_NE(specials, nullptr);
    auto* door = dynamic_cast<stage::SpecialDoor*>(specials->FindObject(45, 1));
    auto* turntable = dynamic_cast<stage::Turntable*>(specials->FindObject(11, 0));
    ASSERT_NE(door, nullptr) << debugText();
    ASSERT_NE(turntable, nullptr) << debugText();
    ASSERT_NE(specials->FindBomb(1), nullptr) << debugText();
    const RwMatrix* deck = specials->TurntableCentre();
    ASSERT_NE(deck, nullptr);
    EXPECT_NEAR(deck->pos.x, sp::setPieceDeckCentre.x, 0.01f);
    EXPECT_NEAR(deck->pos.z, sp::setPieceDeckCentre.z, 0.01f);
    ASSERT_NE(watcher(), nullptr);
    // The bomb is tied from the start to the watcher, whose fall would
    // defuse it.
    EXPECT_EQ(specials->FindBomb(1)->enemy, watcher());

    // The title card holds the set pieces' script until it has gone: the
    // bomb waits unarmed under it.
    UIManager* ui = GetUIManager();
    frames();
    ASSERT_EQ(ui->GetCurrentScreenId(), UIScreenId::StageTitle);
    bool armedUnderTheCard = false;
    for (int frame = 0; frame < 60 * 12 && ui->GetCurrentScreenId() == UIScreenId::StageTitle;
         ++frame)
    {
        armedUnderTheCard = armedUnderTheCard || specials->FindBomb(1)->armed != 0;
        frames();
    }
    ASSERT_NE(ui->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_FALSE(armedUnderTheCard);

    // Back through the door, then onto the deck 50 out from its centre. The
    // way back runs a little aside of straight back: a stick pushed exactly
    // against the facing leaves the player running on the spot (the turn
    // takes the opposite direction for one already faced).
    const RwV3d beyondDoor{sp::setPieceDoorAt.x + 30, 0, sp::setPieceDoorAt.z - 100};
    const RwV3d onDeck{sp::setPieceDeckCentre.x + 50, 0, sp::setPieceDeckCentre.z};
    const RwReal doorNearFace = sp::setPieceDoorAt.z + sp::setPieceDoorHalfDepth;
    int frame = 0, armedFrame = -1, blastFrame = -1, goneFrame = -1, openFrame = -1;
    int passedFrame = -1, boardedFrame = -1, defeatedFrame = -1;
    RwReal nearestBeforeOpen = 1e9f;
    RwV3d boardedAt{0, 0, 0}, boardedOnDeck{0, 0, 0}, rodeTo{0, 0, 0}, rodeOnDeck{0, 0, 0};
    bool rode = false;
    for (; frame < 60 * 30 && !(rode && goneFrame >= 0); ++frame)
    {
        const RwV3d at = playerAt();
        if (passedFrame < 0)
            stick.toward(at, beyondDoor);
        else if (boardedFrame < 0)
        {
            stick.toward(at, onDeck);
            if (horizontal(at, onDeck) < 4)
            {
                stick.letGo();
                boardedFrame = frame;
            }
        }
        else if (frame - boardedFrame == 60)
        {
            // A second to come to rest (the run's stop), then the ride.
            boardedAt = at;
            boardedOnDeck = inSpaceOf(*specials->TurntableCentre(), at);
        }
        else if (frame - boardedFrame == 60 + 60 * 3)
        {
            // Three seconds' ride; on until the bomb has gone off.
            rodeTo = at;
            rodeOnDeck = inSpaceOf(*specials->TurntableCentre(), at);
            rode = true;
        }

        stage::CountdownBomb* bomb = specials->FindBomb(1);
        if (armedFrame < 0 && bomb != nullptr && bomb->armed != 0) armedFrame = frame;
        if (blastFrame < 0 && events->GetEventFlag() == 0) blastFrame = frame;
        if (goneFrame < 0 && armedFrame >= 0 && bomb == nullptr) goneFrame = frame;
        if (defeatedFrame < 0 && watcher() != nullptr && watcher()->IsNotDefeated() == 0)
            defeatedFrame = frame;
        if (openFrame < 0 && door->state != 0) openFrame = frame;
        if (openFrame < 0) nearestBeforeOpen = std::min(nearestBeforeOpen, at.z);
        if (passedFrame < 0 && at.z < sp::setPieceDoorAt.z - 20) passedFrame = frame;
        frames();
    }

    // The door held the player on its near side until the timed event.
    ASSERT_GE(openFrame, 0) << debugText();
    EXPECT_NEAR(openFrame, 60 * sp::setPieceDoorOpensAfter, 5);
    EXPECT_LT(nearestBeforeOpen, doorNearFace + 30) << "the player never reached the door";
    EXPECT_GT(nearestBeforeOpen, doorNearFace);
    ASSERT_GE(passedFrame, 0) << "the player never passed the door";
    EXPECT_GT(passedFrame, openFrame);

    // On the deck, the player was carried round where it stood.
    ASSERT_GE(boardedFrame, 0) << "the player never reached the deck";
    ASSERT_TRUE(rode) << "the ride was cut short";
    const RwV3d now = rodeTo;
    const RwV3d nowOnDeck = rodeOnDeck;
    EXPECT_NEAR(nowOnDeck.x, boardedOnDeck.x, 0.05f);
    EXPECT_NEAR(nowOnDeck.z, boardedOnDeck.z, 0.05f);
    EXPECT_GT(horizontal(now, boardedAt), 50.0f) << "the deck carried nothing";
    EXPECT_NEAR(horizontal(now, sp::setPieceDeckCentre),
                horizontal(boardedAt, sp::setPieceDeckCentre), 0.05f);

    // The bomb: armed as the title card went, its last stage its countdown
    // on (the explode event ran), gone two seconds after that, and the
    // watcher beside it, which no one felled to defuse it, defeated with it.
    ASSERT_GE(armedFrame, 0);
    EXPECT_LE(armedFrame, 2);
    ASSERT_GE(blastFrame, 0) << "the bomb never reached its last stage";
    EXPECT_NEAR(blastFrame - armedFrame, 60 * sp::setPieceBombCountdown, 2);
    ASSERT_GE(goneFrame, 0) << "the bomb never exploded";
    EXPECT_NEAR(goneFrame - armedFrame, 60 * sp::setPieceBombArmedFor, 3);
    ASSERT_GE(defeatedFrame, 0) << "the blast spared the watcher";
    EXPECT_NEAR(defeatedFrame, goneFrame, 4);
}

} // namespace
