// The small stage of the set pieces' scenarios: the engine with the
// animation and collision plugins, a floor world, the real collision
// registry, a player registered in it, doubles of the stage world, the event
// manager and the enemies, outlets that record sounds, effects and the rest,
// and models built in the test: a placement frame over an animated part
// whose pose shows the animation time, named frames, and a box body marked
// "collision" that an animation can slide out of the way.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/world/rpties.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/SpecialObjects.h"
#include "tests/src/stage/stagemodelsfixture.h"
#include "tests/support/collisionworld.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace specialworld
{
using chunkbytes::Bytes;

// The fixed step of the scenarios: run() feeds it to the manager on each pass, so counts of frames
// in the tests are sixtieths of a second.
constexpr RwReal kFrame = 1.0f / 60.0f;

// Keeps its place twice, in position and in the model frame. placePlayer writes both; a set piece
// that moves the frame must call AfterMove to bring position up to date. The clump belongs to the
// fixture, which destroys it in TearDown.
struct Player : MainCharDouble
{
    RwInt32 type = 101;
    RwV3d position{0, 0, 0};
    RwClump* clump = nullptr;
    RwInt32 state = 0;
    struct Received
    {
        RwInt32 message;
        RwInt32 senderType;
        RwV3d vector;
    };
    std::vector<Received> received;
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwClump* GetClump() override { return clump; }
    RwInt32 GetStateNumber() override { return state; }
    // As the characters do, the kept position follows the model frame.
    int afterMoves = 0;
    // Reads the world matrix, not the frame's own, so a player hung under another frame gets its
    // full place: with no offset of its own under a frame at (30, 5, 0) it lands on (30, 5, 0).
    // The count lets a test tell whether it was told at all. The clump must be set.
    void AfterMove() override
    {
        ++afterMoves;
        position = RwFrameGetWorldMatrix(RwClumpGetFrame(clump))->pos;
    }
    // The parameter is a bare number whose meaning depends on the message, so it is read as a
    // vector only for the two messages named here; for others, or for a zero parameter, the record
    // keeps {0, 0, 0}. The vector is copied, so the record stays valid after the sender's own is
    // gone.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject*,
                   GameMessageParam param) override
    {
        RwV3d v{0, 0, 0};
        if (param != 0 && (message == Message::TargetPoint || message == Message::Hit))
            v = *reinterpret_cast<const RwV3d*>(param);
        received.push_back({message, senderType, v});
    }
};

// Stands in the list of Enemies by pointer. Because it destroys its clump, it must have one owner
// and not be copied, and it must go while the engine is still open.
struct Enemy : SmallEnemyDouble
{
    // Owned: tests give the enemies they tie to set pieces a model.
    RwClump* clump = nullptr;
    ~Enemy() override
    {
        if (clump != nullptr) RwClumpDestroy(clump);
    }
    RwClump* GetClump() override { return clump; }
    RwInt32 type = 5;
    RwInt32 defeated = 0;
    RwV3d position{0, 0, 0};
    std::vector<RwInt32> messages;
    // The reaction records of message 103, as the enemy copies them.
    std::vector<ReactionRequest> requests;
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    // Turns the flag round: any nonzero defeated gives 0.
    RwInt32 IsNotDefeated() override { return defeated != 0 ? 0 : 1; }
    void OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam param) override
    {
        // Every message is logged here, but a record goes into requests only for a StageCommand
        // with a parameter, so the two lists need not match index by index.
        messages.push_back(message);
        if (message == Message::StageCommand && param != 0)
            requests.push_back(*reinterpret_cast<const ReactionRequest*>(param));
    }
};

// Holds pointers to enemies the test owns. Their order in the list gives both the walking order
// and the ids.
struct Enemies : SmallEnemyManagerDouble
{
    std::vector<Enemy*> list;
    std::size_t cursor = 0;
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    // A nonzero restart rewinds before reading, so that call already returns the first enemy. With
    // two enemies, calls with 1, 0, 0 give the first, the second and null, and null stays the
    // answer until the next restart.
    SmallEnemy* NextEnemy(RwInt32 restart) override
    {
        if (restart != 0) cursor = 0;
        return cursor < list.size() ? list[cursor++] : nullptr;
    }
    // The id is the index in the list; -1, or an id equal to the list's size, gives null.
    SmallEnemy* FindEnemy(RwInt32 enemyId) override
    {
        return enemyId >= 0 && static_cast<std::size_t>(enemyId) < list.size()
                   ? list[static_cast<std::size_t>(enemyId)]
                   : nullptr;
    }
};

// A test sets type and puts the actor in Stage::actors to have it found by that type. Only the
// message numbers are kept, without sender or parameter.
struct Actor : GameObject
{
    RwInt32 type = 0;
    std::vector<RwInt32> messages;
    RwInt32 GetObjectType() override { return type; }
    void OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam) override
    {
        messages.push_back(message);
    }
};

// Answers lookups from plain fields the test fills in. It owns none of what it points to: the
// fixture sets player, while boss stays null and the actor and partner lists empty until a test
// supplies them.
struct Stage : CollisionOnlyStage
{
    Player* player = nullptr;
    Enemies enemies;
    BossObject* boss = nullptr;
    RwInt32 stageNumber = 1;
    std::vector<Actor*> actors;
    std::vector<StagePartner*> partners;
    // The first partner of the type wins, and none gives null; FindActorByType works the same way
    // on actors.
    StagePartner* FindPartner(RwInt32 type) override
    {
        for (StagePartner* p : partners)
            if (p->GetObjectType() == type) return p;
        return nullptr;
    }
    SmallEnemyManager* GetSmallEnemyManager() override { return &enemies; }
    GameObject* FindActorByType(RwInt32 type) override
    {
        for (Actor* a : actors)
            if (a->type == type) return a;
        return nullptr;
    }
    RwInt32 GetStageNumber() override { return stageNumber; }
    MainChar* GetPlayer() override { return player; }
    BossObject* GetBoss() override { return boss; }
    RwWorld* GetRenderWorld() override { return world; }
};

// Queued and directly run events go to separate lists, so a test can check which way an event was
// raised as well as its number. The first argument of QueueEvent is not kept.
struct Events : StageEventManagerDouble
{
    std::vector<RwInt32> queued;
    std::vector<RwInt32> run;
    std::uint32_t frozen = 0;
    SpecialObjectManager* specials = nullptr;
    void QueueEvent(RwInt32, RwInt32 eventNumber) override { queued.push_back(eventNumber); }
    void RunEvent(RwInt32 eventNumber) override { run.push_back(eventNumber); }
    std::uint32_t GetFreezeFlag() override { return frozen; }
    SpecialObjectManager* GetSpecialObjectManager() override { return specials; }
};

// Logs calls in order and hands back made-up handles for sounds and effects. Calls with an empty
// body leave no trace, so a test cannot check them here.
struct Outlets : stage::SpecialObjectOutlets
{
    struct Sound
    {
        RwInt32 id;
        RwInt32 loop;
        RwV3d at;
    };
    struct Effect
    {
        RwInt32 number;
        RwV3d at;
    };
    struct Shot
    {
        RwInt32 type;
        RwV3d from, target;
    };
    // Only its address is used, to give sound handles a non-null sound pointer.
    int token = 0;
    std::vector<Sound> sounds;
    int stops = 0;
    std::vector<Effect> effects;
    std::vector<SpecEffHandle*> stopped;
    std::vector<RwInt32> vibrations;
    std::vector<RwInt32> music;
    std::vector<RwInt32> warningFrames;
    std::vector<RwInt32> popups;
    std::vector<Shot> shots;
    std::vector<std::pair<RwReal, RwReal>> shakes;
    RwInt32 openScreen = 65535;
    // One answer for every point and radius; a test switches it for the whole scene.
    bool inView = true;
    // Effect handles are only compared, never used.
    std::vector<char> handles = std::vector<char>(4096);

    // The voice number is the count after the push, so the first sound gets 1 and each handle
    // differs. A sound without a place is logged at the origin and looks the same as one played
    // there.
    SoundHandle PlaySound(RwInt32 id, RwInt32 loop, const RwV3d* at) override
    {
        sounds.push_back({id, loop, at != nullptr ? *at : RwV3d{0, 0, 0}});
        SoundHandle h;
        h.sound = reinterpret_cast<::Sound*>(&token);
        h.voice = static_cast<std::int32_t>(sounds.size());
        return h;
    }
    // Counts only handles that are valid, so stopping an empty handle does not raise the number.
    void StopSound(const SoundHandle& h) override { stops += h.IsValid() ? 1 : 0; }
    void MoveSound(const SoundHandle&, const RwV3d*) override {}
    // The handle is the address of the slot numbered by the count after the push: the first effect
    // gets slot 1, the second slot 2, and slot 0 is not given out. The buffer must not be resized,
    // or handles already given would change meaning, and its 4096 slots have room for 4095 effects
    // in one test.
    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix& m) override
    {
        effects.push_back({number, m.pos});
        return reinterpret_cast<SpecEffHandle*>(&handles[effects.size()]);
    }
    void LoopEffect(SpecEffHandle*) override {}
    void MoveEffect(SpecEffHandle*, const RwMatrix&) override {}
    void StopEffect(SpecEffHandle* h) override { stopped.push_back(h); }
    void Vibrate(RwInt32 pattern) override { vibrations.push_back(pattern); }
    void Shake(RwReal a, RwReal s) override { shakes.emplace_back(a, s); }
    void SwitchMusic(RwInt32 id) override { music.push_back(id); }
    void SetWarningFrame(RwInt32 f) override { warningFrames.push_back(f); }
    void ShowItemPopup(RwInt32 t) override { popups.push_back(t); }
    RwInt32 GetOpenScreen() override { return openScreen; }
    void SpawnAmmo(RwInt32 type, const RwV3d& from, const RwV3d& target) override
    {
        shots.push_back({type, from, target});
    }
    void DrawBeam(const RwV3d&, const RwV3d&) override {}
    bool IsInView(const RwV3d&, RwReal) override { return inView; }

    int countSound(RwInt32 id) const
    {
        int n = 0;
        for (const Sound& s : sounds)
            n += s.id == id ? 1 : 0;
        return n;
    }
    std::vector<RwInt32> effectNumbers() const
    {
        std::vector<RwInt32> out;
        for (const Effect& e : effects)
            out.push_back(e.number);
        return out;
    }
};

// One animated part of a model: a frame under the hierarchy's root, its
// translation at time 0 and at the end, an optional name and a box body.
struct Part
{
    const char* name = nullptr;
    // buildModel places the frame here and buildAnimation puts its first key here, so both must be
    // given the same parts in the same order.
    RwV3d start{0, 0, 0};
    RwV3d end{0, 0, 0};
    bool body = false; // a box atomic marked "collision"
    // Half the size along each axis: {60, 2, 60} makes a box 120 by 4 by 120.
    RwV3d bodyHalf{1, 1, 1};
};

// A box of twelve triangles around the frame's origin, facing out.
inline void addBox(RwClump* clump, RwFrame* frame, RwV3d h)
{
    RwGeometry* g = RwGeometryCreate(8, 12, rwGEOMETRYPOSITIONS);
    RwMaterial* m = RwMaterialCreate();
    RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
    // The bits of the index choose the corner: bit 0 is x, bit 1 y, bit 2 z. Corner 5, binary 101,
    // is (+x, -y, +z).
    for (int i = 0; i < 8; ++i)
        mt->verts[i] = {(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
    const RwUInt16 faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5},
                                   {0, 4, 5}, {0, 5, 1}, {2, 3, 7}, {2, 7, 6},
                                   {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (int t = 0; t < 12; ++t)
    {
        // The table winds its triangles inward, and swapping the last two corners turns them
        // outward. {0, 1, 3} on the -z side has its normal along +z; set as 0, 3, 1 it points
        // along -z, away from the box.
        RwGeometrySetTriangleVertices(g, &g->triangles[t], faces[t][0], faces[t][2], faces[t][1]);
        RwGeometrySetTriangleMaterial(g, &g->triangles[t], m);
    }
    // The triangles hold their own references to the material, so this drops just the creator's.
    RwMaterialDestroy(m);
    // Must follow the filling of the vertices. For half sizes 60, 2, 60 the radius is the half
    // diagonal, about 84.9, which the turntable scenario expects as the deck's reach.
    RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
    modelparts::addGeometryAtomic(clump, frame, g);
}

// Clump frame (the placement) > hierarchy root "<rootName>" (node 0, which
// stands at x = the animation time) > the parts (nodes 1..n). Named frames
// without a hierarchy when animated is false.
inline RwClump* buildModel(const std::vector<Part>& parts, bool animated = true,
                           const char* rootName = "body")
{
    // The caller gets the clump to keep and destroy.
    RwClump* clump = RwClumpCreate();
    RwFrame* placement = RwFrameCreate();
    RwClumpSetFrame(clump, placement);
    RwFrame* root = RwFrameCreate();
    RwFrameAddChild(placement, root);
    animfigure::nameFrame(root, rootName);
    // Flags and ids are gathered in node order, root first and then part i as node i + 1.
    // buildAnimation lays out its keys in the same order, which is what ties a part to its
    // movement.
    std::vector<RwUInt32> flags{0};
    std::vector<RwInt32> ids{0};
    RwFrameSetNodeId(root, 0);
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        RwFrame* f = RwFrameCreate();
        RwFrameAddChild(root, f);
        RwFrameTranslate(f, &parts[i].start, rwCOMBINEREPLACE);
        if (parts[i].name != nullptr) animfigure::nameFrame(f, parts[i].name);
        if (parts[i].body) addBox(clump, f, parts[i].bodyHalf);
        RwFrameSetNodeId(f, static_cast<RwInt32>(i + 1));
        // The parts are childless siblings under the root. Each one but the last pushes the root's
        // matrix for the next sibling and pops after itself; the last only pops. Three parts give
        // push and pop, push and pop, pop.
        flags.push_back(i + 1 < parts.size()
                            ? rwHIERARCHYPUSHPARENTMATRIX | rwHIERARCHYPOPPARENTMATRIX
                            : rwHIERARCHYPOPPARENTMATRIX);
        ids.push_back(static_cast<RwInt32>(i + 1));
    }
    // Without parts the root gets an atomic, so that even an empty model has one.
    if (parts.empty()) animfigure::addAtomic(clump, root);
    if (animated)
    {
        // The update mode makes the hierarchy write each node's pose into its frame's own matrix,
        // which is where shownTime reads it.
        RwHierarchy* h = RwHierarchyCreate(static_cast<RwInt32>(flags.size()), flags.data(),
                                           ids.data(), rwHIERARCHYUPDATEMODELLINGMATRICES,
                                           static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
        RwFrameSetHierarchy(root, h);
        // Attaching comes last: the frames must already hang under the root and carry their node
        // ids to be matched with the nodes.
        RwHierarchyAttachFrames(h);
    }
    return clump;
}

// Node 0 runs x from 0 to the duration; each part from its start to its end.
inline RwAnimation* buildAnimation(const std::vector<Part>& parts, RwReal duration)
{
    // Two keys for each node, all nodes at time 0 first and then all at the end. With one part the
    // order is root start, part start, root end, part end. The caller owns the animation;
    // animationBytes takes it over.
    const auto nodes = static_cast<RwInt32>(parts.size() + 1);
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, 2 * nodes, 0, duration);
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    for (int key = 0; key < 2; ++key)
        for (RwInt32 n = 0; n < nodes; ++n)
        {
            RwHierarchyKeyframe& f = k[key * nodes + n];
            f.time = key == 0 ? 0.0f : duration;
            f.q = {0, 0, 0, 1};
            if (n == 0)
                f.t = key == 0 ? RwV3d{0, 0, 0} : RwV3d{duration, 0, 0};
            else
                f.t = key == 0 ? parts[static_cast<std::size_t>(n - 1)].start
                               : parts[static_cast<std::size_t>(n - 1)].end;
            // Links a key to the earlier key of the same node: k[n] is node n at time 0. First
            // keys point to themselves.
            f.prevFrame = key == 0 ? &f : &k[n];
        }
    return a;
}

// The animation time a model shows: x of its hierarchy root.
inline RwReal shownTime(RwClump* clump)
{
    // Relies on buildModel giving the placement frame a single child. It reads the root's own
    // matrix, so moving the whole model does not change the answer; -1 means there is no root, as
    // distinct from time 0.
    RwFrame* placement = RwClumpGetFrame(clump);
    RwFrame* root = placement->child;
    return root != nullptr ? RwFrameGetMatrix(root)->pos.x : -1.0f;
}

// A derived fixture calls this SetUp before its own work and this TearDown after it, as the
// engine, the world and the player exist only between the two.
class SpecialWorld : public stagemodels::StageModelEngine, public CollisionStage<Stage>
{
protected:
    void SetUp() override
    {
        stagemodels::StageModelEngine::SetUp();
        std::vector<worldbytes::Triangle> floor;
        // A corner and two edges: the floor lies at height -100 and spans -1000 to 1000 in x and
        // z.
        worldbytes::quad(floor, {-1000, -100, -1000}, {0, 0, 2000}, {2000, 0, 0});
        // A fatal failure inside the helper would end just the helper; the macro ends SetUp as
        // well, before the player is built.
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(floor, 4));
        stage.player = &player;
        player.clump = buildModel({}, false);
        registry.Register(&player);
        events.specials = &specials;
        SetStageEventManager(&events);
        stage::SetSpecialObjectOutlets(&outlets);
    }
    void TearDown() override
    {
        // The set pieces go first, while the outlets, the event manager and the player they work
        // with are still in place. The engine closes last, as destroying the clump needs it.
        specials.Release();
        stage::SetSpecialObjectOutlets(nullptr);
        SetStageEventManager(nullptr);
        registry.Unregister(&player);
        // Null when SetUp stopped before building the model, since TearDown runs even then.
        if (player.clump != nullptr) RwClumpDestroy(player.clump);
        closeCollisionWorld();
        stagemodels::StageModelEngine::TearDown();
    }

    // Takes the animation over: once its bytes are made it is destroyed, so the pointer must not
    // be used afterwards.
    static Bytes animationBytes(RwAnimation* a)
    {
        Bytes b = animationChunk(a);
        RwAnimationDestroy(a);
        return b;
    }
    // Begins a pack whose object stream is the chunks in order.
    void packOf(const std::vector<Bytes>& chunks)
    {
        Bytes stream;
        for (const Bytes& c : chunks)
            stream.insert(stream.end(), c.begin(), c.end());
        beginPack(stream);
    }
    // Sets the frame's own matrix, so position and world place agree only while the player hangs
    // under no moved frame. Under a parent at x = 30, placing at 0 leaves position at 0 and the
    // model at 30 until the next AfterMove.
    void placePlayer(RwV3d at)
    {
        player.position = at;
        RwFrame* f = RwClumpGetFrame(player.clump);
        RwFrameGetMatrix(f)->pos = at;
        // The place was written straight into the matrix, so matrix and frame must both be marked;
        // otherwise the world matrix would keep the old place.
        RwMatrixMarkChanged(RwFrameGetMatrix(f));
        RwFrameMarkDirty(f);
    }
    // Runs the manager for the seconds of game time, a frame at a time.
    void run(RwReal seconds)
    {
        // The small slack absorbs rounding in the summed sixtieths: without it a sum just short of
        // the end could add a step. One second gives 60 updates and two give 120.
        for (RwReal t = 0; t < seconds - 1e-4f; t += kFrame)
            specials.Update(kFrame);
    }
    bool logged(const std::string& part) const
    {
        return stagemodels::debugText().find(part) != std::string::npos;
    }

    Player player;
    Events events;
    Outlets outlets;
    // Declared last, so it is destroyed before the doubles above it.
    stage::SpecialObjectManager specials;
};
} // namespace specialworld
