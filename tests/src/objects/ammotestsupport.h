// A small stage for the projectile tests: a floor with a wall and a pit in a
// world made from bytes, the collision registry over it, a player, a stage
// pack whose object stream holds the projectile models in the order the
// manager reads them, and outlets that record what the projectiles ask of
// the effects, sounds and items. Time is stepped by the test at 30 frames a
// second.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/plugins/morphtargets.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "src/common/bossservices.h"
#include "src/common/debugout.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/VPKlib.h"
#include "src/objects/AmmoManager.h"
#include "src/services/collisionregistry.h"
#include "tests/src/framework/packtestfixture.h"
#include "tests/support/collisionworld.h"
#include "tests/support/servicedoubles.h"
#include "tests/support/streambytes.h"
#include "tools/databuilder/packwriter.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ammotest
{
constexpr RwReal kFrame = 1.0f / 30.0f;
constexpr RwReal kWallX = 100.0f;
constexpr std::uint32_t kPackKey = 40101;

// The models in the order the manager reads them; an entry of the stream
// that is an animation is marked.
struct StreamEntry
{
    const char* name;
    bool animation;
};
inline const std::vector<StreamEntry>& streamOrder()
{
    static const std::vector<StreamEntry> order = {
        {"models\\object\\ammo\\bomb\\bomb.dff", false},
        {"models\\object\\ammo\\dish.dff", false},
        {"models\\object\\ammo\\cannonball.dff", false},
        {"models\\object\\ammo\\Pudding.dff", false},
        {"models\\object\\ammo\\Torpedo.dff", false},
        {"models\\object\\ammo\\Torpedo.anm", true},
        {"models\\object\\ammo\\Bullet.dff", false},
        {"models\\object\\ammo\\Board\\Board.dff", false},
        {"models\\object\\me09\\Missle.dff", false},
        {"models\\object\\me09\\Tornado.dff", false},
        {"models\\object\\ammo\\Punch.dff", false},
        {"models\\object\\ammo\\Star.dff", false},
        {"models\\object\\ammo\\banana.dff", false},
        {"models\\object\\ammo\\banana.anm", true},
        {"models\\object\\ammo\\GBomb.dff", false},
        {"models\\object\\ammo\\baseball.dff", false},
        {"models\\object\\ammo\\ananas.dff", false},
        {"models\\object\\ch12\\cake.dff", false},
        {"models\\object\\ammo\\ball_b.dff", false},
        {"models\\object\\ammo\\ball_r.dff", false},
        {"models\\object\\ammo\\ball_y.dff", false},
        {"models\\object\\ammo\\cork.dff", false},
        {"models\\object\\ammo\\BoundingBall.dff", false},
        {"models\\object\\ammo\\RBomb.dff", false},
    };
    return order;
}

// A clump of one frame placed at x = tag, written as the engine writes it,
// so a test can tell which stream entry a record took.
inline databuilder::Bytes taggedClump(RwReal tag)
{
    RwClump* clump = RwClumpCreate();
    RwFrame* frame = RwFrameCreate();
    const RwV3d at{tag, 0, 0};
    RwFrameTranslate(frame, &at, rwCOMBINEREPLACE);
    RwClumpSetFrame(clump, frame);
    return streambytes::clumpBytes(clump);
}

class Player : public MainCharDouble
{
public:
    RwInt32 GetObjectType() override { return 101; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetStateNumber() override { return state; }
    RwFrame* GetFacingFrame() override { return facing; }
    RwInt32 GetCounterFlag() override { return counter; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject*,
                   GameMessageParam param) override
    {
        const RwV3d at = param != 0 ? *reinterpret_cast<const RwV3d*>(param) : RwV3d{0, 0, 0};
        messages.push_back({message, senderType, param, at});
    }

    struct Received
    {
        RwInt32 message, senderType;
        GameMessageParam param;
        RwV3d at;
    };
    RwV3d position{0, 0, -150};
    RwInt32 state = 0;
    RwInt32 counter = 0;
    RwFrame* facing = nullptr; // a test that turns the player makes one
    std::vector<Received> messages;

    RwInt32 count(RwInt32 message) const
    {
        RwInt32 n = 0;
        for (const Received& r : messages)
            n += r.message == message;
        return n;
    }
};

// The stage's boss: where balls return and missiles aim, and what it hears.
class Boss : public BossObjectDouble
{
public:
    explicit Boss(RwInt32 type) : type_(type) {}
    RwInt32 GetObjectType() override { return type_; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        const RwV3d at = param != 0 ? *reinterpret_cast<const RwV3d*>(param) : RwV3d{0, 0, 0};
        messages.push_back({message, senderType, sender, at});
    }
    void GetThrowTarget(RwV3d* out) override { *out = throwTarget; }
    RwV3d* GetLockOnPosition() override { return &aim; }

    struct Received
    {
        RwInt32 message, senderType;
        GameObject* sender;
        RwV3d at;
    };
    RwV3d throwTarget{0, 0, 0};
    RwV3d aim{0, 0, 0};
    std::vector<Received> messages;

private:
    RwInt32 type_;
};

// Any actor: what it answers and what it was sent.
class Actor : public GameObject
{
public:
    Actor(RwInt32 type, RwV3d at) : position(at), type_(type) {}
    RwInt32 GetObjectType() override { return type_; }
    RwV3d* GetPosition() override { return &position; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        // Every parameter the projectiles send points at a position, which
        // lives only for the call.
        const RwV3d at = param != 0 ? *reinterpret_cast<const RwV3d*>(param) : RwV3d{0, 0, 0};
        messages.push_back({message, senderType, sender, param, at});
        if (onMessage) onMessage(message, sender);
    }

    struct Received
    {
        RwInt32 message, senderType;
        GameObject* sender;
        GameMessageParam param;
        RwV3d at;
    };
    RwV3d position;
    std::vector<Received> messages;
    void (*onMessage)(RwInt32 message, GameObject* sender) = nullptr;

    RwInt32 count(RwInt32 message) const
    {
        RwInt32 n = 0;
        for (const Received& r : messages)
            n += r.message == message;
        return n;
    }

private:
    RwInt32 type_;
};

class Stage : public CollisionOnlyStage
{
public:
    MainChar* GetPlayer() override { return player; }
    BossObject* GetBoss() override { return boss; }

    MainChar* player = nullptr;
    BossObject* boss = nullptr;
};

class Events : public StageEventManagerDouble
{
public:
    void QueueEvent(RwInt32, RwInt32) override {}
    std::uint32_t GetFreezeFlag() override { return freeze; }
    RwInt32 GetEventFlag() override { return eventFlag; }
    std::uint32_t freeze = 0;
    RwInt32 eventFlag = 1;
};

// Effects are numbered tokens; a test ends one by advancing its serial.
class Outlets : public AmmoOutlets
{
public:
    struct Sound
    {
        RwInt32 id;
        RwV3d at;
    };
    struct Item
    {
        RwInt32 type;
        RwV3d at;
    };
    struct Quad
    {
        RwTexture* texture;
        RwReal angle, alpha;
    };

    void PlaySound(RwInt32 id, const RwV3d* position) override
    {
        sounds.push_back({id, position != nullptr ? *position : RwV3d{0, 0, 0}});
    }
    std::intptr_t PlayEffect(RwInt32 number, const RwMatrix* matrix) override
    {
        effects.push_back(number);
        if (refuseEffects) return 0;
        effectAt.push_back(matrix->pos);
        serials.push_back(7);
        return static_cast<std::intptr_t>(serials.size());
    }
    RwInt32 GetEffectSerial(std::intptr_t effect) override { return serials[effect - 1]; }
    void SetEffectLoop(std::intptr_t effect) override { looping.push_back(effect); }
    void SetEffectMatrix(std::intptr_t effect, const RwMatrix* matrix) override
    {
        effectAt[effect - 1] = matrix->pos;
    }
    void StopEffect(std::intptr_t effect) override
    {
        stopped.push_back(effect);
        ++serials[effect - 1];
    }
    void AddShadowCaster(const RwV3d*, RwReal, RwInt32, RwInt32, RwInt32*) override { ++shadows; }
    void RemoveShadowCaster(const RwV3d*) override { --shadows; }
    void RegisterModelShadow(GameObject*, RwClump*) override { ++modelShadows; }
    void UnregisterModelShadow(GameObject*) override { --modelShadows; }
    void SetMarkerPosition(const RwV3d* position) override { marker = *position; }
    void RenderMarker(RwTexture* texture, RwReal angle, RwReal alpha) override
    {
        quads.push_back({texture, angle, alpha});
    }
    void ShakeCamera(RwReal, RwReal) override { ++shakes; }
    void SetStageImpact(RwInt32 level, RwReal) override { impact = level; }
    void StartVibration(RwInt32 pattern, RwInt32, RwInt32) override { vibration = pattern; }
    void StartWarningFlash() override { ++warnings; }
    void SpawnItem(RwInt32 type, const RwV3d* position, const RwV3d*, RwInt32) override
    {
        items.push_back({type, *position});
    }
    // Looping sounds are tokens 1, 2, ... in the order they start.
    std::intptr_t PlayLoopingSound(RwInt32 id, const RwV3d* position) override
    {
        loops.push_back({id, position != nullptr ? *position : RwV3d{0, 0, 0}});
        loopPlaying.push_back(true);
        return static_cast<std::intptr_t>(loops.size());
    }
    void MoveSound(std::intptr_t sound, const RwV3d* position) override
    {
        loops[sound - 1].at = *position;
    }
    void StopSound(std::intptr_t sound) override
    {
        // A token stopped twice would be freed twice by the real outlets.
        EXPECT_TRUE(loopPlaying[sound - 1]) << "sound token " << sound << " stopped twice";
        loopPlaying[sound - 1] = false;
    }
    void RegisterShadow(GameObject*, const RwV3d*, RwReal radius) override
    {
        ++modelShadows;
        blobRadius = radius;
    }
    void MarkHint(RwInt32 line, RwInt32 on) override { hintMarks.push_back({line, on}); }
    void BlinkHint(RwInt32 on) override { blinks.push_back(on); }
    void MakeObjectFromModel(RwInt32 type, RwClump* clump) override
    {
        const RwV3d at = clump != nullptr ? RwFrameGetWorldMatrix(RwClumpGetFrame(clump))->pos
                                          : RwV3d{-1, -1, -1};
        madeObjects.push_back({type, at});
    }

    RwInt32 loopsPlaying() const
    {
        RwInt32 n = 0;
        for (bool playing : loopPlaying)
            n += playing;
        return n;
    }

    RwInt32 countSound(RwInt32 id) const
    {
        RwInt32 n = 0;
        for (const Sound& s : sounds)
            n += s.id == id;
        return n;
    }
    const Sound* lastSound(RwInt32 id) const
    {
        for (auto it = sounds.rbegin(); it != sounds.rend(); ++it)
            if (it->id == id) return &*it;
        return nullptr;
    }
    RwInt32 countEffect(RwInt32 number) const
    {
        RwInt32 n = 0;
        for (RwInt32 e : effects)
            n += e == number;
        return n;
    }

    std::vector<Sound> sounds;
    std::vector<RwInt32> effects;
    std::vector<RwV3d> effectAt;
    std::vector<RwInt32> serials;
    std::vector<std::intptr_t> looping, stopped;
    std::vector<Item> items;
    std::vector<Quad> quads;
    std::vector<Sound> loops;
    std::vector<bool> loopPlaying;
    std::vector<std::pair<RwInt32, RwInt32>> hintMarks;
    std::vector<RwInt32> blinks;
    std::vector<Item> madeObjects;
    RwReal blobRadius = 0;
    RwV3d marker{0, 0, 0};
    RwInt32 shadows = 0, modelShadows = 0, shakes = 0, impact = 0, vibration = 0, warnings = 0;
    bool refuseEffects = false;
};

inline std::vector<std::string>& debugLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// The floor at y 0 over x and z in [-200, 200]; the wall at x 100 facing -x,
// 100 high; a pit floor at y -20 far away, so the world reaches from -20 to
// 100.
inline std::vector<worldbytes::Triangle> stageTriangles()
{
    std::vector<worldbytes::Triangle> t;
    worldbytes::quad(t, {-200, 0, -200}, {0, 0, 400}, {300, 0, 0});
    worldbytes::quad(t, {kWallX, 0, -200}, {0, 0, 400}, {0, 100, 0});
    worldbytes::quad(t, {300, -20, 300}, {0, 0, 10}, {10, 0, 0});
    return t;
}

class AmmoStage : public PackFolder, public CollisionStage<Stage>
{
protected:
    RwUInt32 arenaSize() const override { return 1024 * 1024; }
    void attachPlugins() override
    {
        ASSERT_NO_FATAL_FAILURE(attachCollisionPlugins());
        ASSERT_TRUE(RwMorphPluginRegister());
    }

    void SetUp() override
    {
        PackFolder::SetUp();
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(stageTriangles(), 4));
        stage.player = &player;
        SetStageEventManager(&events);
        registry.Register(&player);
        SetAmmoOutlets(&outlets);
        SetAmmoManager(&manager);
        debugLines().clear();
        SetDebugOutputHook([](const char* text) { debugLines().push_back(text); });
    }

    void TearDown() override
    {
        manager.Destroy();
        // Whatever a projectile took from the stage it gave back when it went.
        EXPECT_EQ(outlets.loopsPlaying(), 0);
        EXPECT_EQ(outlets.modelShadows, 0);
        EXPECT_EQ(registeredObjects(), 0);
        SetAmmoManager(nullptr);
        SetAmmoOutlets(nullptr);
        SetDebugOutputHook(nullptr);
        closeCollisionWorld();
        SetStageEventManager(nullptr);
        PackFolder::TearDown();
    }

    // Writes the stage pack (every model tagged with its place in the
    // stream; the entries named in missing as placeholders), begins it,
    // preloads and resets the manager, and ends the pack.
    void preload(const std::vector<std::string>& missing = {})
    {
        databuilder::PackContents pack;
        pack.key = kPackKey;
        pack.packNumber = 1;
        RwReal tag = 0;
        for (const StreamEntry& e : streamOrder())
        {
            tag += 1;
            bool absent = e.animation;
            for (const std::string& m : missing)
                absent = absent || m == e.name;
            if (absent)
                databuilder::AppendPlaceholder(pack.objectStream);
            else
            {
                const databuilder::Bytes clump = taggedClump(tag);
                pack.objectStream.insert(pack.objectStream.end(), clump.begin(), clump.end());
            }
        }
        std::string error;
        ASSERT_TRUE(databuilder::WritePackSet(folder_, {pack}, error)) << error;
        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
        const int record = FindPackRecord(kPackKey);
        ASSERT_GE(record, 0);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        ASSERT_NE(BeginPack(record), nullptr);
        preloaded = manager.Preload();
        manager.Reset();
        EndPack();
    }

    // Steps the manager until the handle's slot is free or the time is up;
    // the frames stepped.
    int runUntilGone(RwInt32 handle, RwReal seconds)
    {
        int frames = 0;
        while (manager.IsAlive(handle) && frames * kFrame < seconds)
        {
            manager.UpdateAll(kFrame);
            ++frames;
        }
        return frames;
    }

    void step(RwReal seconds)
    {
        for (int i = 0; i * kFrame < seconds; ++i)
            manager.UpdateAll(kFrame);
    }

    // Every object list of the registry is empty (the world lists hold
    // their world, the player list the player).
    RwInt32 registeredObjects()
    {
        RwInt32 n = 0;
        for (RwInt32 i = 0; i < CollisionRegistry::ListCount; ++i)
            if (i != CollisionRegistry::WorldList && i != CollisionRegistry::CameraWorldList)
                n += registry.lists[i].count;
        return n - 1;
    }

    Player player;
    Events events;
    Outlets outlets;
    StageAmmoManager manager;
    RwInt32 preloaded = -1;
};

inline void expectNear(const RwV3d& got, const RwV3d& want, RwReal tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}
} // namespace ammotest
