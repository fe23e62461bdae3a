// A small stage for the interactive objects and the items: a flat floor world
// (the collision world is also the drawn world), the collision registry, a
// player standing at the origin facing +z, outlets that record effects and
// sounds, and a pack folder whose object stream the test fills with models.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpties.h"
#include "src/common/debugout.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/objects/InteractiveObject.h"
#include "src/services/collisionregistry.h"
#include "tests/src/framework/packtestfixture.h"
#include "tests/support/collisionworld.h"
#include "tests/support/servicedoubles.h"
#include "tests/support/streambytes.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/packwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objectstest
{

struct Received
{
    RwInt32 message;
    RwInt32 senderType;
    GameObject* sender;
    GameMessageParam param;
};

class TestPlayer : public MainCharDouble
{
public:
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwClump* GetClump() override { return clump; }
    RwInt32 GetStateNumber() override { return state; }
    RwInt32 GetMoney() override { return money; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        received.push_back({message, senderType, sender, param});
        // What the player makes of the items, enough to count them.
        if (message == Message::CoinTaken)
            money += senderType == ObjectType::Coin5 ? 5 : senderType == ObjectType::Coin10 ? 10 : 1;
        if (message == Message::KeyTaken) ++keys;
        if (message == Message::BatteryTaken) batteries += static_cast<RwInt32>(param);
        if (message == Message::PowerStarTaken) ++stars;
    }
    RwInt32 count(RwInt32 message) const
    {
        RwInt32 n = 0;
        for (const Received& r : received)
            n += r.message == message ? 1 : 0;
        return n;
    }
    // Moves the player and its model's frame, facing the direction.
    void place(RwV3d at, RwV3d facing = {0, 0, 1})
    {
        position = at;
        RwMatrix* m = RwFrameGetMatrix(RwClumpGetFrame(clump));
        m->at = facing;
        m->up = {0, 1, 0};
        m->right = {facing.z, 0, -facing.x};
        m->pos = at;
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(RwClumpGetFrame(clump));
    }

    RwInt32 type = 101;
    RwInt32 state = 0;
    RwV3d position{0, 0, 0};
    RwClump* clump = nullptr;
    std::vector<Received> received;
    RwInt32 money = 0, keys = 0, batteries = 0, stars = 0;
};

class TestStage : public CollisionOnlyStage
{
public:
    RwInt32 GetStageNumber() override { return stage; }
    MainChar* GetPlayer() override { return player; }
    RwWorld* GetRenderWorld() override { return world; }

    MainChar* player = nullptr;
    RwInt32 stage = 1;
};

// Effects are fake handles: each play takes the next one; a stop bumps its
// serial, as the real manager does when it frees one.
class RecordingOutlets : public objects::ObjectOutlets
{
public:
    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix* matrix) override
    {
        played.push_back(number);
        playedAt.push_back(matrix != nullptr ? matrix->pos : RwV3d{0, 0, 0});
        if (refuseEffects) return nullptr;
        const std::size_t i = played.size() % 8;
        return reinterpret_cast<SpecEffHandle*>(&slots[i]);
    }
    RwUInt32 GetEffectSerial(SpecEffHandle* effect) override
    {
        return reinterpret_cast<Slot*>(effect)->serial;
    }
    void SetEffectLoop(SpecEffHandle* effect) override { reinterpret_cast<Slot*>(effect)->loop = true; }
    void SetEffectMatrix(SpecEffHandle* effect, const RwMatrix*) override
    {
        ++reinterpret_cast<Slot*>(effect)->moves;
    }
    void StopEffect(SpecEffHandle* effect) override
    {
        ++reinterpret_cast<Slot*>(effect)->serial;
        ++stopped;
    }
    void StartMaterialAnim(RwClump* clump, RwInt32 index, RwInt32, RwReal) override
    {
        materialStarts.push_back(index);
        (void)clump;
    }
    void StopMaterialAnim(RwClump*) override { ++materialStops; }
    RwReal GetCharacterRadius(RwInt32) override { return 6.0f; }
    RwReal GetCharacterHeight(RwInt32) override { return 13.0f; }
    void PlaySound(RwInt32 id) override { sounds.push_back(id); }

    struct Slot
    {
        RwUInt32 serial = 1;
        bool loop = false;
        int moves = 0;
    };
    Slot slots[8];
    bool refuseEffects = false;
    std::vector<RwInt32> played;
    std::vector<RwV3d> playedAt;
    int stopped = 0;
    std::vector<RwInt32> materialStarts;
    int materialStops = 0;
    std::vector<RwInt32> sounds;
};

inline std::vector<std::string>& debugLines()
{
    static std::vector<std::string> lines;
    return lines;
}

class ObjectsWorld : public PackFolder, public CollisionStage<TestStage>
{
protected:
    RwUInt32 arenaSize() const override { return 1024 * 1024; }
    void attachPlugins() override { attachCollisionPlugins(); }

    void SetUp() override
    {
        PackFolder::SetUp();
        std::vector<worldbytes::Triangle> floor;
        worldbytes::quad(floor, {-500, 0, -500}, {0, 0, 1000}, {1000, 0, 0});
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(floor, 4));
        world = stage.world;
        stage.player = &player;
        player.clump = makeClump({0, 0, 0});
        player.place({0, 0, 0});
        objects::SetObjectOutlets(&outlets);
        debugLines().clear();
        SetDebugOutputHook([](const char* text) { debugLines().emplace_back(text); });
    }

    void TearDown() override
    {
        SetDebugOutputHook(nullptr);
        objects::SetObjectOutlets(nullptr);
        closeCollisionWorld();
        world = nullptr;
        if (player.clump != nullptr) RwClumpDestroy(player.clump);
        PackFolder::TearDown();
    }

    // A model of one frame at the position (the registry's lists give the
    // objects their shapes, so no geometry is needed).
    static RwClump* makeClump(RwV3d at)
    {
        RwClump* clump = RwClumpCreate();
        RwFrame* frame = RwFrameCreate();
        RwClumpSetFrame(clump, frame);
        RwFrameTranslate(frame, &at, rwCOMBINEREPLACE);
        return clump;
    }

    // The model as it stands in a pack's object stream; its frame's x tells
    // the models apart.
    static databuilder::Bytes clumpChunk(RwReal marker)
    {
        return streambytes::clumpBytes(makeClump({marker, 0, 0}));
    }

    // Writes a pack holding the object stream (and the named files) and
    // begins it.
    void beginPack(const databuilder::Bytes& objectStream,
                   const std::vector<databuilder::PackNamedFile>& files = {})
    {
        databuilder::PackContents pack;
        pack.key = 40101;
        pack.packNumber = 3;
        pack.objectStream = objectStream;
        pack.files = files;
        std::string error;
        ASSERT_TRUE(databuilder::WritePackSet(folder_, {pack}, error)) << error;
        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
        const int record = FindPackRecord(40101);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        ASSERT_NE(BeginPack(record), nullptr);
    }

    RwInt32 registered(RwInt32 type) const
    {
        const RwInt32 list = CollisionRegistry::ListForType(type);
        return list < 0 ? 0 : registry.lists[list].count;
    }

    bool loggedWith(const std::string& part) const
    {
        for (const std::string& line : debugLines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // The floor, also the drawn world.
    RwWorld* world = nullptr;
    TestPlayer player;
    RecordingOutlets outlets;
};

} // namespace objectstest
