// The arena of the boss scenarios: a started engine with the animation and
// collision plugins, a flat floor world, the collision registry, a player
// that records what the boss does to it, the stage world (with its boss
// field), an event manager holding the boss points, doubles of the
// projectile and object managers, and outlets that record sounds and
// effects. No pack is begun, so the bosses stand without models: their parts
// keep frames of their own, and the tests end clips by calling the clip-end
// handlers. Time is a fixed frame step.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/world/rpclump.h"
#include "src/bosses/BossFactory.h"
#include "src/bosses/BossSupport.h"
#include "src/common/debugout.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/random.h"
#include "tests/src/framework/packtestfixture.h"
#include "tests/support/collisionworld.h"
#include "tests/support/recordingammo.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bosstest
{

// Shared by ArenaPlayer and Bystander. The sender is kept as a bare pointer for comparing; the
// record doesn't own it or keep it alive.
struct Received
{
    RwInt32 message;
    RwInt32 senderType;
    GameObject* sender;
    GameMessageParam param;
};

// The fields are public, so a test sets the state the boss reads through the getters. Messages are
// only recorded: a hit doesn't lower health, and a test that needs a weaker player changes health
// itself.
class ArenaPlayer : public MainCharDouble
{
public:
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetHitPoints() override { return health; }
    void SetFrozen(RwInt32 on) override { frozen = on; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        received.push_back({message, senderType, sender, param});
    }
    int count(RwInt32 message) const
    {
        int n = 0;
        for (const Received& r : received)
            n += r.message == message ? 1 : 0;
        return n;
    }

    RwInt32 type = 101;
    RwV3d position{0, 0, 0};
    RwInt32 health = 10;
    RwInt32 frozen = 0;
    std::vector<Received> received;
};

// The fields stand behind the getters, so a test or the fixture changes the stage's answers by
// assigning to them. The stage owns neither the player nor the boss.
class ArenaStage : public CollisionOnlyStage
{
public:
    RwInt32 GetStageNumber() override { return stage; }
    MainChar* GetPlayer() override { return player; }
    BossObject* GetBoss() override { return boss; }
    void ClearBoss(BossObject* beaten) override
    {
        // Only the current boss is cleared. A call naming another one leaves the field alone, so a
        // boss that has since taken its place isn't lost.
        if (boss == beaten) boss = nullptr;
    }

    MainChar* player = nullptr;
    BossObject* boss = nullptr;
    RwInt32 stage = 3;
};

// Queued and run events go into separate lists, each in call order, so a test can tell which way
// an event was raised. Nothing is carried out.
class ArenaEvents : public StageEventManagerDouble
{
public:
    void QueueEvent(RwInt32, RwInt32 eventNumber) override { queued.push_back(eventNumber); }
    void RunEvent(RwInt32 eventNumber) override { run.push_back(eventNumber); }
    RwInt32 GetBossPointCount() override { return static_cast<RwInt32>(points.size()); }
    // Writes every point without a bound, so out needs room for as many entries as
    // GetBossPointCount returns.
    void GetBossPoints(RwV3d* out) override
    {
        for (std::size_t i = 0; i < points.size(); ++i)
            out[i] = points[i];
    }

    std::vector<RwV3d> points;
    std::vector<RwInt32> queued;
    std::vector<RwInt32> run;
};

// The arena's projectiles: only the type a suite names has a model.
class ArenaAmmo : public testsupport::RecordingAmmo
{
public:
    // A suite sets this to the type that should count as having a model; clones refuses every
    // other type.
    RwInt32 cloneType = 0;

protected:
    bool clones(RwInt32 type) const override { return type == cloneType; }
};

class ArenaObjects : public InteractiveObjectManagerDouble
{
public:
    // Makes nothing and keeps no record; callers get null, as they do from CreateObjectFromModel.
    InteractiveObject* CreateObject(RwInt32, const RwV3d*, const RwV3d*, RwInt32,
                                    std::intptr_t) override
    {
        return nullptr;
    }
    InteractiveObject* CreateObjectFromModel(RwInt32 type, RwClump* clump) override
    {
        // The place is copied out of the clump's world matrix at the time of the call, so moving
        // or destroying the clump later doesn't alter the record.
        made.push_back({type, RwFrameGetWorldMatrix(RwClumpGetFrame(clump))->pos});
        return nullptr;
    }
    struct Made
    {
        RwInt32 type;
        RwV3d at;
    };
    std::vector<Made> made;
};

// Sounds keep their id, loop flag and position; effects are fake handles
// whose serial a stop advances, as the real table does.
class RecordingOutlets : public bosses::BossOutlets
{
public:
    struct Sound
    {
        RwInt32 id;
        RwInt32 loop;
        RwV3d at;
    };
    SoundHandle PlaySound(RwInt32 id, const RwV3d* position, RwInt32 loop) override
    {
        // A sound without a position is stored at the origin, so a null position and a real 0,0,0
        // look the same in the list.
        sounds.push_back({id, loop, position != nullptr ? *position : RwV3d{0, 0, 0}});
        SoundHandle h;
        h.sound = reinterpret_cast<::Sound*>(&token);
        // The voice is the count after adding, so the first sound is 1. StopSound notes this
        // number, which ties an entry in stopped to sounds[voice - 1].
        h.voice = static_cast<std::int32_t>(sounds.size());
        return h;
    }
    void StopSound(const SoundHandle& handle) override { stopped.push_back(handle.voice); }
    void MoveSound(const SoundHandle&, const RwV3d*) override {}
    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix* matrix) override
    {
        effects.push_back(number);
        (void)matrix;
        slots.push_back(Slot{});
        // The handle is the slot's number counted from one, cast to a pointer, because a first
        // slot numbered 0 would be a null handle. It must never be dereferenced.
        return reinterpret_cast<SpecEffHandle*>(static_cast<std::intptr_t>(slots.size()));
    }
    RwUInt32 GetEffectSerial(SpecEffHandle* effect) override { return slot(effect).serial; }
    void SetEffectMatrix(SpecEffHandle* effect, const RwMatrix* matrix) override
    {
        slot(effect).at = matrix->pos;
    }
    void SetEffectLoop(SpecEffHandle* effect) override { slot(effect).loop = true; }
    void StopEffect(SpecEffHandle* effect) override
    {
        // Serials start at 1, so a stopped effect answers 2. Whoever saved the serial at the start
        // sees the mismatch and knows that the effect is over. The slot itself stays, so later
        // handles keep their numbers.
        ++slot(effect).serial;
        ++effectStops;
    }

    struct Slot
    {
        RwUInt32 serial = 1;
        bool loop = false;
        RwV3d at{0, 0, 0};
    };
    // Takes only handles that PlayEffect returned; null would index before the first slot. The
    // reference holds until the next PlayEffect, which may move the vector's storage.
    Slot& slot(SpecEffHandle* effect)
    {
        return slots[static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(effect)) - 1];
    }
    // Counts starts only; stopping a sound doesn't lower the number.
    int countSound(RwInt32 id) const
    {
        int n = 0;
        for (const Sound& s : sounds)
            n += s.id == id ? 1 : 0;
        return n;
    }
    int countEffect(RwInt32 number) const
    {
        int n = 0;
        for (RwInt32 e : effects)
            n += e == number ? 1 : 0;
        return n;
    }

    // Its address serves as a sound pointer that isn't null. The value is never used.
    int token = 0;
    std::vector<Sound> sounds;
    std::vector<std::int32_t> stopped;
    std::vector<RwInt32> effects;
    std::vector<Slot> slots;
    int effectStops = 0;
};

// A static list behind a function, because the debug hook is a lambda without captures and can't
// reach the fixture.
inline std::vector<std::string>& debugLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// A game object standing in the registry at a place, recording messages.
class Bystander : public GameObject
{
public:
    // GetPosition hands out the address of the member, so the object has to outlive its stay in
    // the registry.
    Bystander(RwInt32 type, RwV3d at) : type(type), position(at) {}
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        received.push_back({message, senderType, sender, param});
    }
    RwInt32 type;
    RwV3d position;
    std::vector<Received> received;
};

class BossArena : public PackFolder, public CollisionStage<ArenaStage>
{
protected:
    RwUInt32 arenaSize() const override { return 1024 * 1024; }
    void attachPlugins() override
    {
        // A fatal failure inside a helper returns only from that helper; the wrapper makes this
        // function stop too, before the next plugin is attached.
        ASSERT_NO_FATAL_FAILURE(attachCollisionPlugins());
        ASSERT_TRUE(RwAnimationToolkitRegister());
        ASSERT_TRUE(RwHierarchyPluginRegister());
    }

    void SetUp() override
    {
        PackFolder::SetUp();
        std::vector<worldbytes::Triangle> floor;
        // One corner and two edges of 2000 lay the floor at height -60, from -1000 to 1000 in both
        // x and z.
        worldbytes::quad(floor, {-1000, -60, -1000}, {0, 0, 2000}, {2000, 0, 0});
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(floor, 4));
        stage.player = &player;
        // From here on the global services point at members of this fixture. TearDown has to
        // unhook them all before those members are destroyed.
        SetStageEventManager(&events);
        SetAmmoManager(&ammo);
        SetInteractiveObjectManager(&objects);
        bosses::SetBossOutlets(&outlets);
        debugLines().clear();
        SetDebugOutputHook([](const char* text) { debugLines().emplace_back(text); });
        // A fixed seed makes the random draws the same in each test, whichever tests ran before.
        RandomSeed(5489u);
        bosses::InstallBossMaker();
    }

    void TearDown() override
    {
        // The boss goes first, while the outlets, managers and collision world it may still call
        // are in place. One that ClearBoss has already taken off the stage is skipped here.
        if (stage.boss != nullptr)
        {
            bosses::DestroyBoss(stage.boss);
            stage.boss = nullptr;
        }
        bosses::RemoveBossMaker();
        SetDebugOutputHook(nullptr);
        bosses::SetBossOutlets(nullptr);
        closeCollisionWorld();
        SetInteractiveObjectManager(nullptr);
        SetAmmoManager(nullptr);
        SetStageEventManager(nullptr);
        PackFolder::TearDown();
    }

    // The stage's part of the life cycle: create, start, register.
    BossObject* enter(RwInt32 type)
    {
        // The field is set before Start, so a boss that asks the stage for its boss while starting
        // finds itself. If CreateBoss makes none, nothing is started or registered and the caller
        // gets null.
        stage.boss = CreateBoss(type);
        if (stage.boss != nullptr)
        {
            stage.boss->Start();
            registry.Register(stage.boss);
        }
        return stage.boss;
    }

    // True if the text occurs anywhere in any line written since SetUp emptied the list, so a test
    // can match part of a message.
    bool logged(const std::string& part) const
    {
        for (const std::string& line : debugLines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    ArenaPlayer player;
    ArenaEvents events;
    ArenaAmmo ammo;
    ArenaObjects objects;
    RecordingOutlets outlets;
};

} // namespace bosstest
