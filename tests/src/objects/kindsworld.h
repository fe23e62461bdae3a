// The small stage of the object kinds' scenarios: the objects' world with the
// animation plugins, a player that records what the objects ask of it, doubles
// of the event manager, item manager, projectile manager, boss and partners,
// outlets that record sounds, vibrations, the object camera and the hints, a
// framework for the pad record, and models with named frames and clips.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpskin.h"
#include "src/common/bossservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/framework.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/objects/ObjectKinds.h"
#include "src/services/AnimController.h"
#include "tests/src/objects/objectsworld.h"
#include "tests/src/services/animtestfigure.h"
#include "tests/support/servicedoubles.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kindstest
{
using namespace objectstest;

inline void expectNear(const RwV3d& a, const RwV3d& b, RwReal tolerance = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The player as the objects see it, recording what they ask of it.
class KindsPlayer : public TestPlayer
{
public:
    void SetTarget(GameObject* object, RwMatrix* value) override
    {
        target = object;
        grip = value != nullptr ? *value : RwMatrix{};
        ++targets;
    }
    void BeginScriptedControl(RwInt32 eventNumber, RwInt32 mode, void* data) override
    {
        scripted.push_back({eventNumber, mode, static_cast<RwMatrix*>(data)});
    }
    RwV3d GetMoveDirection() override { return moving; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        TestPlayer::OnMessage(message, senderType, sender, param);
        // The push vector lives only for the call.
        if (message == Message::TargetPoint && param != 0) push = *reinterpret_cast<RwV3d*>(param);
    }

    struct Scripted
    {
        RwInt32 event;
        RwInt32 mode;
        RwMatrix* matrix;
    };
    GameObject* target = nullptr;
    RwMatrix grip{};
    int targets = 0;
    std::vector<Scripted> scripted;
    RwV3d moving{0, 0, 0};
    RwV3d push{0, 0, 0};
};

class RecordingKindOutlets : public objects::KindOutlets
{
public:
    struct Played
    {
        RwInt32 id;
        RwV3d at;
        bool positional;
        RwInt32 loop;
    };
    SoundHandle PlaySound(RwInt32 id, const RwV3d* position, RwInt32 loop) override
    {
        played.push_back(
            {id, position != nullptr ? *position : RwV3d{0, 0, 0}, position != nullptr, loop});
        SoundHandle handle;
        handle.sound = reinterpret_cast<Sound*>(&token);
        handle.voice = static_cast<std::int32_t>(played.size());
        return handle;
    }
    void StopSound(const SoundHandle& handle) override { stoppedVoices.push_back(handle.voice); }
    void StartVibration(RwInt32 pattern, RwInt32 motorMask, RwInt32 channel) override
    {
        vibrations.push_back(pattern);
        EXPECT_EQ(motorMask, 3);
        EXPECT_EQ(channel, -1);
    }
    RwInt32 HasEventCamera() override { return eventCamera ? 1 : 0; }
    void StartObjectCamera(RwMatrix* matrix) override
    {
        eventCamera = true;
        cameraMatrix = matrix;
        ++cameraStarts;
    }
    void DeleteEventCamera() override
    {
        eventCamera = false;
        ++cameraDeletes;
    }
    void MarkHint(RwInt32 line, RwInt32 on) override { hints.push_back({line, on}); }

    int count(RwInt32 id) const
    {
        int n = 0;
        for (const Played& p : played)
            n += p.id == id ? 1 : 0;
        return n;
    }

    int token = 0;
    std::vector<Played> played;
    std::vector<std::int32_t> stoppedVoices;
    std::vector<RwInt32> vibrations;
    bool eventCamera = false;
    RwMatrix* cameraMatrix = nullptr;
    int cameraStarts = 0;
    int cameraDeletes = 0;
    std::vector<std::pair<RwInt32, RwInt32>> hints;
};

// The effects' outlets, also keeping where each handle was last moved.
class EffectOutlets : public RecordingOutlets
{
public:
    void SetEffectMatrix(SpecEffHandle* effect, const RwMatrix* matrix) override
    {
        RecordingOutlets::SetEffectMatrix(effect, matrix);
        lastMoved = matrix->pos;
    }
    RwV3d lastMoved{0, 0, 0};
};

class TestEvents : public StageEventManagerDouble
{
public:
    void QueueEvent(RwInt32, RwInt32 eventNumber) override { queued.push_back(eventNumber); }
    void RunEvent(RwInt32 eventNumber) override { RunEventResult(eventNumber); }
    // What the executor answers: 0 for an event in `refused` (its condition
    // did not hold) and for numbers below 1, else 1.
    RwInt32 RunEventResult(RwInt32 eventNumber) override
    {
        run.push_back(eventNumber);
        return eventNumber >= 1 && refused.count(eventNumber) == 0 ? 1 : 0;
    }
    std::uint32_t GetFreezeFlag() override { return frozen; }

    std::vector<RwInt32> queued;
    std::vector<RwInt32> run;
    std::set<RwInt32> refused;
    std::uint32_t frozen = 0;
};

class TestItems : public ItemManagerDouble
{
public:
    void SetAllVisible(const RwBBox&, RwInt32) override {}
    GameObject* SpawnItem(RwInt32 id, const RwV3d* position, const RwV3d* facing,
                          std::intptr_t parameter) override
    {
        spawned.push_back({id, *position, *facing, parameter});
        return refuse ? nullptr : &item;
    }
    struct Spawn
    {
        RwInt32 id;
        RwV3d at;
        RwV3d facing;
        std::intptr_t parameter;
    };
    std::vector<Spawn> spawned;
    bool refuse = false;
    GameObject item;
};

class TestAmmo : public AmmoManagerDouble
{
public:
    RwInt32 SpawnAmmo(RwInt32 type, const RwV3d* from, const void* aim,
                      std::intptr_t owner) override
    {
        shots.push_back({type, *from, *static_cast<const RwV3d*>(aim), owner});
        return static_cast<RwInt32>(shots.size());
    }
    struct Shot
    {
        RwInt32 type;
        RwV3d from;
        RwV3d direction;
        std::intptr_t owner;
    };
    std::vector<Shot> shots;
};

class TestBoss : public BossObjectDouble
{
public:
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        received.push_back({message, senderType, sender, param});
    }
    std::vector<Received> received;
};

class TestPartner : public StagePartnerDouble
{
public:
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        received.push_back({message, senderType, sender, param});
    }
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &matrix.pos; }
    RwMatrix* GetMatrix() override { return &matrix; }
    void RunCommand(RwInt32 code, RwInt32 doneEvent, std::intptr_t parameter) override
    {
        commands.push_back({code, doneEvent, parameter});
    }
    void face(RwV3d at, RwV3d facing)
    {
        matrix.pos = at;
        matrix.at = facing;
        matrix.up = {0, 1, 0};
        matrix.right = {facing.z, 0, -facing.x};
    }
    struct Command
    {
        RwInt32 code;
        RwInt32 doneEvent;
        std::intptr_t parameter;
    };
    RwInt32 type = 110;
    RwMatrix matrix{};
    std::vector<Command> commands;
    std::vector<Received> received;
};

class KindsStage : public TestStage
{
public:
    BossObject* GetBoss() override { return boss; }
    StagePartner* FindPartner(RwInt32 type) override
    {
        for (StagePartner* p : partners)
            if (p->GetObjectType() == type) return p;
        return nullptr;
    }
    BossObject* boss = nullptr;
    std::vector<StagePartner*> partners;
};

// A game object registered in the collision registry at a place (small
// enemies are type 1, crates 211), recording its messages.
class Bystander : public GameObject
{
public:
    Bystander(RwInt32 t, RwV3d at) : type(t), position(at) {}
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        received.push_back({message, senderType, sender, param});
    }
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 count(RwInt32 message) const
    {
        RwInt32 n = 0;
        for (const Received& r : received)
            n += r.message == message ? 1 : 0;
        return n;
    }
    RwInt32 type;
    RwV3d position;
    std::vector<Received> received;
};

// A file of the interactive objects' folder, as the pack names it.
inline std::string inter(const char* folder, const char* file)
{
    return std::string("models\\object\\inter\\") + folder + "\\" + file;
}

// Lets a test hand an object its clip controller.
template <class Kind> class Testable : public Kind
{
public:
    void giveClips(AnimController* clips) { this->m_pAnimCtrl = clips; }
};

// A frame name as the frame searches read it (the first string of the
// frame's first string array) under the array name the model exporter gives.
inline void nameFrame(RwFrame* frame, const char* text, const char* arrayName = nullptr)
{
    animfigure::nameFrame(frame, text);
    if (arrayName == nullptr) return;
    RwUserDataArray* array = RwFrameGetUserDataArray(frame, 0);
    array->name = static_cast<RwChar*>(RwMalloc(std::strlen(arrayName) + 1, 0x3011f));
    std::strcpy(array->name, arrayName);
}

// A model whose clips move a figure below its root frame, so that the clips
// leave the object's place alone; extra named frames hang below the root.
inline RwClump* animatedModel()
{
    RwClump* clump = animfigure::buildFigure();
    RwFrame* figure = RwClumpGetFrame(clump);
    RwFrame* top = RwFrameCreate();
    RwFrameAddChild(top, figure);
    RwClumpSetFrame(clump, top);
    return clump;
}

// A frame named by its first string below the model's root, at the offset.
inline RwFrame* addNamedFrame(RwClump* clump, const char* name, RwV3d offset,
                              const char* arrayName = nullptr)
{
    RwFrame* frame = RwFrameCreate();
    RwFrameTranslate(frame, &offset, rwCOMBINEREPLACE);
    RwFrameAddChild(RwClumpGetFrame(clump), frame);
    nameFrame(frame, name, arrayName);
    return frame;
}

// Ten clips of a second each on the figure's walk, but clip 2, which lasts two.
constexpr const char* kTenClips = "10\n"
                                  "1 0 60 0\n1 0 60 0\n1 0 120 0\n1 0 60 0\n1 0 60 0\n"
                                  "1 0 60 0\n1 0 60 0\n1 0 60 0\n1 0 60 0\n1 0 60 0\n";

class KindsWorld : public ObjectsWorld
{
protected:
    void attachPlugins() override
    {
        ObjectsWorld::attachPlugins();
        ASSERT_TRUE(RwAnimationToolkitRegister());
        ASSERT_TRUE(RwHierarchyPluginRegister());
        ASSERT_TRUE(RwSkinPluginRegister());
        ASSERT_TRUE(RwMorphPluginRegister());
    }
    RwUInt32 arenaSize() const override { return 2 * 1024 * 1024; }

    void SetUp() override
    {
        ObjectsWorld::SetUp();
        hero.clump = makeClump({0, 0, 0});
        hero.place({0, 0, 0});
        kinds.world = world;
        kinds.player = &hero;
        SetStageWorld(&kinds);
        objects::SetKindOutlets(&sounds);
        objects::SetObjectOutlets(&outlets);
        SetStageEventManager(&events);
        SetItemManager(&items);
        SetAmmoManager(&ammo);
        SetFramework(&framework);
        savedRole = ButtonRoleTable[0];
        ButtonRoleTable[0] = 1;
        objects::InstallObjectKinds();
        writeText("clips.anc", kTenClips);
        walk = animfigure::buildWalk();
    }

    void TearDown() override
    {
        for (objects::InteractiveObject* object : made)
        {
            object->Release();
            delete object;
        }
        made.clear();
        manager.Release();
        SetInteractiveObjectManager(nullptr);
        ButtonRoleTable[0] = savedRole;
        SetFramework(nullptr);
        SetAmmoManager(nullptr);
        SetItemManager(nullptr);
        SetStageEventManager(nullptr);
        objects::SetKindOutlets(nullptr);
        for (RwInt32 type = 201; type <= 250; ++type)
            objects::SetObjectMaker(type, nullptr);
        for (Bystander* b : bystanders)
        {
            registry.Unregister(b, 0);
            delete b;
        }
        SetStageWorld(&stage);
        if (hero.clump != nullptr) RwClumpDestroy(hero.clump);
        if (walk != nullptr) RwAnimationDestroy(walk);
        ObjectsWorld::TearDown();
    }

    // As the manager makes the first object of a kind: reset, model, place,
    // clips, Init and into the world. A null clump makes a one-frame model.
    template <class Kind>
    Testable<Kind>* make(RwV3d at, std::intptr_t parameter = 0, RwClump* clump = nullptr,
                         RwV3d facing = {0, 0, 1}, bool clips = false)
    {
        auto* object = new Testable<Kind>;
        object->Reset();
        object->SetClump(clump != nullptr ? clump : makeClump(at));
        object->SetPosition(&at, &facing, 0);
        if (clips) object->giveClips(controllerFor(object->GetClump()));
        object->Init(parameter);
        object->Activate(1);
        made.push_back(object);
        return object;
    }

    // The ten clips on a figure model; the object that gets the
    // controller owns it.
    AnimController* controllerFor(RwClump* clump)
    {
        auto* clips = new AnimController;
        EXPECT_EQ(clips->LoadWithAnimation(clump, walk, "clips.anc"), 1);
        return clips;
    }

    Bystander* stand(RwInt32 type, RwV3d at)
    {
        auto* b = new Bystander(type, at);
        registry.Register(b, 0);
        bystanders.push_back(b);
        return b;
    }

    // Steps the object by dt, n times.
    static void run(objects::InteractiveObject* object, RwReal dt, int n)
    {
        for (int i = 0; i < n; ++i)
            object->Update(dt);
    }

    static RwV3d positionOf(objects::InteractiveObject* object) { return *object->GetPosition(); }

    void loadManager()
    {
        manager.Load();
        SetInteractiveObjectManager(&manager);
    }

    // The model as it stands in a pack's object stream, its frame at x =
    // marker to tell it apart; the clump is destroyed.
    static databuilder::Bytes modelChunk(RwClump* clump, RwReal marker)
    {
        const RwV3d at{marker, 0, 0};
        RwFrameTranslate(RwClumpGetFrame(clump), &at, rwCOMBINEREPLACE);
        return streambytes::clumpBytes(clump);
    }
    // The walk as it stands in a pack's object stream.
    databuilder::Bytes animationChunk() const
    {
        return databuilder::WriteToMemory([&](RwStream* s)
                                          { return RwAnimationStreamWrite(walk, s) != 0; });
    }
    static RwReal marker(RwClump* clump) { return RwFrameGetMatrix(RwClumpGetFrame(clump))->pos.x; }

    // The manager loaded and a pack begun whose stream holds the given
    // objects and then a one-frame model at x 999 (named "sentinel" when
    // read), so that a test sees where the stream stands.
    void beginKindsPack(databuilder::Bytes stream,
                        const std::vector<databuilder::PackNamedFile>& files)
    {
        const databuilder::Bytes sentinel = modelChunk(makeClump({0, 0, 0}), 999);
        stream.insert(stream.end(), sentinel.begin(), sentinel.end());
        loadManager();
        beginPack(stream, files);
    }
    // The pack's reads from now on, textures left out, as "what name"
    // (traceReads) or as the name alone (traceNames).
    static void traceReads(std::vector<std::string>& trace)
    {
        SetPackTrace(
            [](const PackTraceEntry& e, void* user)
            {
                if (e.kind == PackTraceKind::texture) return;
                static_cast<std::vector<std::string>*>(user)->push_back(std::string(e.what) + " " +
                                                                        e.name);
            },
            &trace);
    }
    static void traceNames(std::vector<std::string>& trace)
    {
        SetPackTrace(
            [](const PackTraceEntry& e, void* user)
            {
                if (e.kind != PackTraceKind::texture)
                    static_cast<std::vector<std::string>*>(user)->push_back(e.name);
            },
            &trace);
    }

    EffectOutlets outlets; // in place of the base's
    KindsPlayer hero;
    KindsStage kinds;
    RecordingKindOutlets sounds;
    TestEvents events;
    TestItems items;
    TestAmmo ammo;
    Framework framework;
    objects::InteractiveObjectManager manager;
    std::uint8_t savedRole = 0;
    RwAnimation* walk = nullptr;
    std::vector<objects::InteractiveObject*> made;
    std::vector<Bystander*> bystanders;
};

} // namespace kindstest
