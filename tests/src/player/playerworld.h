// A small stage for the player: a collision world (a floor at y 0, a wall at
// x -100 facing +x, a raised platform at y 40 over x 200 to 300), the real
// collision registry, the character pack's model, a pack whose object stream
// holds what ch01 or ch02 read, clip tables of a clip per state, scripted pad
// records and outlets that record effects, sounds and vibration.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpcollis.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/frontendservices.h"
#include "src/common/stageservices.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/VPKlib.h"
#include "src/player/mainchar.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"
#include "tests/src/services/animtestfigure.h"
#include "tests/support/collisionworld.h"
#include "tests/support/servicedoubles.h"
#include "tests/support/streambytes.h"
#include "tests/support/worldbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace playertest
{
using animfigure::Bytes;

using streambytes::clumpBytes;

// Clip n of the body lasts clipFrames(n) frames of 60 per second; each clip
// is a stretch of its own, so every state shows its own clip.
constexpr RwInt32 kClipCount = 127;
constexpr RwInt32 kClipFrames = 30; // 0.5 s

inline std::string bodyClipTable()
{
    std::string text = std::to_string(kClipCount) + "\n";
    for (RwInt32 n = 0; n < kClipCount; ++n)
    {
        const RwInt32 start = n * kClipFrames;
        // Standing, walking and running loop; the rest hold their end.
        const bool loop = n == 0 || n == 4 || n == 5 || n == 104;
        text += "2 " + std::to_string(start) + " " + std::to_string(start + kClipFrames) + " " +
                (loop ? "1" : "0") + " 0\n";
    }
    return text;
}

inline std::string itemClipTable()
{
    std::string text = "11\n";
    for (int n = 0; n < 11; ++n)
        text += "0 0\n";
    return text;
}

// The texture on the material of every other atomic, from the first on.
inline void dressEveryOtherAtomic(RwClump* clump, RwTexture* skin)
{
    struct Visit
    {
        RwTexture* skin;
        int index;
    } visit{skin, 0};
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            auto& v = *static_cast<Visit*>(data);
            if (v.index++ % 2 == 0)
                RwGeometryForAllMaterials(
                    RwAtomicGetGeometry(atomic),
                    [](RwMaterial* m, void* t) -> RwMaterial*
                    { return RwMaterialSetTexture(m, static_cast<RwTexture*>(t)); },
                    v.skin);
            return atomic;
        },
        &visit);
}

// A new current dictionary holding the cloths ch01_01 to ch01_<count>,
// which are added to cloths.
inline RwTexDictionary* clothDictionary(int count, std::vector<RwTexture*>& cloths)
{
    RwTexDictionary* dictionary = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(dictionary);
    for (int n = 1; n <= count; ++n)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "ch01_%02d", n);
        RwTexture* t = RwTextureCreate(nullptr);
        RwTextureSetName(t, name);
        RwTexDictionaryAddTexture(dictionary, t);
        cloths.push_back(t);
    }
    return dictionary;
}

class RecordingOutlets : public player::PlayerOutlets
{
public:
    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix*) override
    {
        effects.push_back(number);
        if (refuseEffects) return nullptr;
        slots.push_back({1, number});
        return reinterpret_cast<SpecEffHandle*>(static_cast<std::intptr_t>(slots.size()));
    }
    RwInt32 GetEffectSerial(SpecEffHandle* effect) override { return slot(effect).serial; }
    void SetEffectMatrix(SpecEffHandle*, const RwMatrix*) override {}
    void SetEffectLoop(SpecEffHandle*) override {}
    void StopEffect(SpecEffHandle* effect) override
    {
        ++slot(effect).serial;
        stopped.push_back(slot(effect).number);
    }
    SoundHandle PlaySound(RwInt32 id, RwInt32 loop, const RwV3d*) override
    {
        sounds.push_back(id);
        // A looping sound gets a handle that names it (never read through).
        SoundHandle handle;
        if (loop != 0) handle.sound = reinterpret_cast<Sound*>(static_cast<std::intptr_t>(id));
        return handle;
    }
    void StopSound(const SoundHandle&) override {}
    void SetSoundPosition(const SoundHandle& sound, const RwV3d* position) override
    {
        movedSounds.push_back({static_cast<RwInt32>(reinterpret_cast<std::intptr_t>(sound.sound)),
                               *position});
    }
    RwInt32 StartVibration(RwInt32 pattern, RwInt32 motors) override
    {
        vibrations.push_back(pattern * 10 + motors);
        return static_cast<RwInt32>(vibrations.size());
    }
    void StopVibration(RwInt32, RwInt32) override {}
    void RequestStageFailed() override { ++stageFailed; }
    void HudNotice(RwInt32) override {}
    RwInt32 GaugeCheatActive() override { return gaugeCheat; }
    RwInt32 ProtectionCheatActive() override { return protectionCheat; }

    // An effect ends on its own (its handle is stamped anew).
    void endEffect(RwInt32 number)
    {
        for (Slot& s : slots)
            if (s.number == number) ++s.serial;
    }
    bool played(RwInt32 number) const
    {
        for (RwInt32 e : effects)
            if (e == number) return true;
        return false;
    }
    bool sounded(RwInt32 id) const
    {
        for (RwInt32 s : sounds)
            if (s == id) return true;
        return false;
    }

    struct Slot
    {
        RwInt32 serial;
        RwInt32 number;
    };
    Slot& slot(SpecEffHandle* effect)
    {
        return slots[static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(effect)) - 1];
    }
    std::vector<Slot> slots;
    std::vector<RwInt32> effects;
    std::vector<RwInt32> stopped;
    std::vector<RwInt32> sounds;
    // Each looping sound moved: its id and where to.
    std::vector<std::pair<RwInt32, RwV3d>> movedSounds;
    std::vector<RwInt32> vibrations;
    RwInt32 stageFailed = 0;
    bool refuseEffects = false; // the effect table is full
    RwInt32 gaugeCheat = 0;
    RwInt32 protectionCheat = 0;
};

// A pad whose record the test writes; a button goes down on press (its
// pressed flag set for that frame) and reads 2 on the frame after release.
class ScriptedPad : public player::PlayerInput
{
public:
    PadRecord* GetRecord() override { return &record; }
    RwInt32 IsPressed(RwInt32 word) override { return pressed[word]; }
    void ClearPressed(RwInt32 word) override { pressed[word] = 0; }
    RwInt32 RoleWord(RwInt32 role) override
    {
        static const RwInt32 roles[9] = {3, 1, 4, 2, 6, 8, 5, 1, 2};
        return role >= 0 && role < 9 ? roles[role] : 0;
    }
    bool GetCameraAxes(RwV3d*, RwV3d*) override { return false; }

    void press(RwInt32 role)
    {
        const RwInt32 w = RoleWord(role);
        record.words[w] = 1;
        pressed[w] = 1;
    }
    void release(RwInt32 role) { record.words[RoleWord(role)] = 2; }
    // The next frame: pressed flags last one frame, released words return to 0.
    void advance()
    {
        for (int w = 0; w < kPadWordCount; ++w)
        {
            pressed[w] = 0;
            if (w < kPadLeftStickX && record.words[w] == 2) record.words[w] = 0;
        }
    }
    void stick(RwInt32 side, RwInt32 forward)
    {
        record.words[kPadLeftStickX] = side;
        record.words[kPadLeftStickY] = forward;
    }

    PadRecord record{};
    RwInt32 pressed[kPadWordCount] = {};
};

class TestStage : public CollisionOnlyStage
{
public:
    RwInt32 GetStageNumber() override { return stage; }
    MainChar* GetPlayer() override { return player; }
    BossObject* GetBoss() override { return boss; }

    MainChar* player = nullptr;
    BossObject* boss = nullptr;
    RwInt32 stage = 1;
};

class TestEvents : public StageEventManagerDouble
{
public:
    void QueueEvent(RwInt32, RwInt32 eventNumber) override { queued.push_back(eventNumber); }
    RwInt32 RunPlayerDownEvent() override
    {
        ++downEvents;
        return 0;
    }
    std::uint32_t GetFreezeFlag() override { return frozen; }
    std::vector<RwInt32> queued;
    RwInt32 downEvents = 0;
    std::uint32_t frozen = 0;
};

class OverlayModel : public DisplayModelDouble
{
public:
    RwClump* GetClump() override { return clump; }
    RwClump* clump = nullptr;
};

class PlayerWorld : public animfigure::FigureEngine, public CollisionStage<TestStage>
{
protected:
    void attachPlugins() override
    {
        animfigure::FigureEngine::attachPlugins();
        ASSERT_EQ(RwCollisionPluginRegister(), 1);
        ASSERT_TRUE(RwMaterialEffectsPluginRegister());
    }
    RwUInt32 arenaSize() const override { return 4 * 1024 * 1024; }

    void SetUp() override
    {
        animfigure::FigureEngine::SetUp();
        std::vector<worldbytes::Triangle> t;
        worldbytes::quad(t, {-500, 0, -500}, {0, 0, 1000}, {1000, 0, 0});
        worldbytes::quad(t, {-100, 0, -500}, {0, 100, 0}, {0, 0, 1000});
        worldbytes::quad(t, {200, 40, -50}, {0, 0, 100}, {100, 0, 0});
        // Faces looking up are floors (attribute 1); the registry stands
        // characters only on floors.
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(
            t, 4,
            [](const RwV3d& a, const RwV3d& b, const RwV3d& c)
            {
                const RwReal ny = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
                return ny > 0 ? 1 : 0;
            }));
        world = stage.world;
        SetStageEventManager(&events);
        player::SetPlayerOutlets(&outlets);
        player::SetPlayerInput(&pad);
        SetProgressRecord(&record);
        overlay.clump = buildBody();
        SetCharOverlayModel(&overlay);
        player::DashRepeatCounter() = 0;
    }

    void TearDown() override
    {
        if (made != nullptr) player::DeletePlayer(made);
        made = nullptr;
        SetCharOverlayModel(nullptr);
        if (overlay.clump != nullptr) RwClumpDestroy(overlay.clump);
        SetProgressRecord(nullptr);
        player::SetPlayerInput(nullptr);
        player::SetPlayerOutlets(nullptr);
        SetStageEventManager(nullptr);
        closeCollisionWorld();
        world = nullptr;
        animfigure::FigureEngine::TearDown();
    }

    // The body: a root with the named frames the player looks for.
    static RwClump* buildBody()
    {
        RwClump* clump = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(clump, root);
        const struct
        {
            const char* name;
            RwV3d at;
        } children[] = {{"Center", {0, 10, 0}},
                        {"hand", {3, 8, 2}},
                        {"Left Shoe", {-2, 0, 0}},
                        {"Right Shoe", {2, 0, 0}},
                        {"LeftFoot", {-2, 1, 0}}};
        for (const auto& c : children)
        {
            RwFrame* f = RwFrameCreate();
            RwFrameTranslate(f, &c.at, rwCOMBINEREPLACE);
            animfigure::nameFrame(f, c.name);
            RwFrameAddChild(root, f);
        }
        animfigure::addAtomic(clump, root);
        return clump;
    }

    // A model of one frame standing at x = marker, with a frame named tip.
    static Bytes markedClump(RwReal marker, const char* tip)
    {
        RwClump* clump = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(clump, root);
        const RwV3d at{marker, 0, 0};
        RwFrameTranslate(root, &at, rwCOMBINEREPLACE);
        if (tip != nullptr)
        {
            RwFrame* f = RwFrameCreate();
            // The tip reaches 12 units ahead of the hand.
            const RwV3d reach{0, 2, 12};
            RwFrameTranslate(f, &reach, rwCOMBINEREPLACE);
            animfigure::nameFrame(f, tip);
            RwFrameAddChild(root, f);
        }
        return clumpBytes(clump);
    }

    // The next stream object is the marker: a load read exactly its own
    // objects.
    static bool streamAtMarker()
    {
        RwClump* marker = VpkReader::Instance().ReadClump("marker.dff");
        if (marker == nullptr) return false;
        const bool at = RwFrameGetMatrix(RwClumpGetFrame(marker))->pos.x == 99.0f;
        RwClumpDestroy(marker);
        return at;
    }

    static Bytes walkChunk()
    {
        RwAnimation* a = animfigure::buildWalk();
        Bytes b = animationChunk(a);
        RwAnimationDestroy(a);
        return b;
    }

    // What ch01 reads, in order, then a marker model at x 99 that shows the
    // stream stayed in step.
    // A pack of the test's own: whatever pack was begun before is closed.
    void freshPack()
    {
        if (VpkReader::Instance().IsBegun()) EndPack();
        ClosePackFiles();
    }

    // The standby character's model, animation and clip table follow ch01's
    // objects when withStandby is set.
    void beginCh01Pack(bool withStandby = false)
    {
        freshPack();
        Bytes objects;
        chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(1, nullptr)); // shoel
        chunkbytes::append(objects, markedClump(2, nullptr)); // shoer
        for (int n = 1; n <= 3; ++n)
        {
            chunkbytes::append(objects, markedClump(10.0f * n, "attack"));
            chunkbytes::append(objects, walkChunk());
        }
        if (withStandby)
        {
            chunkbytes::append(objects, clumpBytes(buildBody()));
            chunkbytes::append(objects, walkChunk());
        }
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects, {{"models\\object\\ch01\\ch01.anc", bodyClipTable()},
                            {"models\\object\\ch01\\it01\\it01.anc", itemClipTable()},
                            {"models\\object\\ch01\\it02\\it02.anc", itemClipTable()},
                            {"models\\object\\ch01\\it03\\it03.anc", itemClipTable()},
                            {"models\\object\\ch00\\ch00.anc", bodyClipTable()}});
    }

    void beginCh02Pack()
    {
        freshPack();
        Bytes objects;
        chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(20, "PanAttack"));
        chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects, {{"models\\object\\ch02\\ch02.anc", bodyClipTable()},
                            {"models\\object\\ch02\\it01\\it01.anc", itemClipTable()}});
    }

    // Makes the player of the kind, places it standing at the point facing
    // +z and lets its appear and input delays run out.
    player::MainChar* makePlayer(RwInt32 kind = 101, RwV3d at = {0, 0, 0}, RwV3d facing = {0, 0, 1},
                                 bool withStandby = false)
    {
        if (kind == 102)
            beginCh02Pack();
        else
            beginCh01Pack(withStandby);
        made = player::CreatePlayer(kind);
        if (made == nullptr) return nullptr;
        stage.player = made;
        placeAt(at, facing);
        made->active = 1;
        made->appearDelay = 0;
        made->inputDelay = 0;
        return made;
    }

    void placeAt(RwV3d at, RwV3d facing = {0, 0, 1})
    {
        RwMatrix m;
        _rwMatrixSetIdentity(&m);
        m.at = facing;
        m.right = {facing.z, 0, -facing.x};
        m.up = {0, 1, 0};
        m.pos = at;
        made->Place(&m);
    }

    // Frames of 1/60 s with the pad as it stands; the pad advances each frame.
    void run(RwReal seconds, const std::function<void()>& eachFrame = nullptr)
    {
        const int frames = static_cast<int>(std::lround(seconds * 60.0f));
        for (int i = 0; i < frames; ++i)
        {
            made->Update(1.0f / 60.0f);
            if (eachFrame) eachFrame();
            pad.advance();
        }
    }

    RwV3d feet() { return RwFrameGetWorldMatrix(made->frame)->pos; }

    // The floor, the wall and the ledge.
    RwWorld* world = nullptr;
    TestEvents events;
    RecordingOutlets outlets;
    ScriptedPad pad;
    ProgressRecord record;
    OverlayModel overlay;
    player::MainChar* made = nullptr;
};

} // namespace playertest

namespace playertest
{
// A small enemy standing still that counts the messages it gets.
class EnemyDouble : public SmallEnemyDouble
{
public:
    explicit EnemyDouble(RwV3d at, RwInt32 kind = 1) : position(at), kind(kind) {}
    RwInt32 GetObjectType() override { return kind; }
    RwV3d* GetPosition() override { return &position; }
    void OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam) override
    {
        received.push_back(message);
    }
    int count(RwInt32 message) const
    {
        return static_cast<int>(std::count(received.begin(), received.end(), message));
    }
    RwV3d position;
    RwInt32 kind;
    std::vector<RwInt32> received;
};
} // namespace playertest
