// A small stage for the partners: the player tests' world (a floor at y 0 and
// a wall at x -100 facing +x), a player stand-in that walks where the test
// puts it and keeps the messages it gets, the running game's data with the
// friend levels, and a pack whose stream holds a partner's body and walk.
#pragma once

#include "src/common/objectservices.h"
#include "src/framework/GameFlowData.h"
#include "src/player/FollowerMembers.h"
#include "src/player/PartnerFactory.h"
#include "src/player/PartnerProgress.h"
#include "src/player/ResidentPartner.h"
#include "src/services/vec3.h"
#include "tests/src/player/playerworld.h"
#include "tests/support/recordingammo.h"
#include "tests/support/servicedoubles.h"

namespace partnertest
{
using playertest::Bytes;

class WalkingPlayer : public MainCharDouble
{
public:
    RwInt32 GetObjectType() override { return ObjectType::Character1; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetStateNumber() override { return state; }
    void OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam param) override
    {
        messages.push_back({message, static_cast<RwInt32>(param)});
    }
    RwInt32 GetHitPoints() override { return hitPoints; }
    RwInt32 GetMaxHitPoints() override { return maxHitPoints; }
    void ForgetFollowedMatrix(const RwMatrix* matrix) override { forgotten.push_back(matrix); }
    RwV3d position{0, 0, 0};
    std::vector<const RwMatrix*> forgotten;
    RwInt32 state = 0;
    RwInt32 hitPoints = 6;
    RwInt32 maxHitPoints = 6;
    std::vector<std::pair<RwInt32, RwInt32>> messages;
};

// Keeps the projectiles the partners throw; its models are small bodies.
using testsupport::RecordingAmmo;

// The stage double also takes partners off its list as the stage does.
class PartnerStage : public playertest::TestStage
{
public:
    RwInt32 GetPartnerType() override { return partnerType; }
    void RemoveActor(RwInt32 type) override
    {
        removed.push_back(type);
        if (actor != nullptr && actor->GetObjectType() == type)
        {
            actor->Release();
            delete actor;
            actor = nullptr;
        }
    }
    RwInt32 partnerType = 0;
    ::StagePartner* actor = nullptr;
    std::vector<RwInt32> removed;
};

class PartnerWorld : public playertest::PlayerWorld
{
protected:
    void SetUp() override
    {
        playertest::PlayerWorld::SetUp();
        partnerStage.world = world;
        partnerStage.player = &walker;
        partnerStage.stage = 1;
        SetStageWorld(&partnerStage);
        registry.Init();
        SetGameFlowData(&flow);
        player::FollowerPartner::Common() = player::FollowerPartner::Shared{};
    }
    void TearDown() override
    {
        if (partnerStage.actor != nullptr)
        {
            partnerStage.actor->Release();
            delete partnerStage.actor;
            partnerStage.actor = nullptr;
        }
        SetGameFlowData(nullptr);
        playertest::PlayerWorld::TearDown();
    }

    static Bytes bodyBytes() { return playertest::clumpBytes(buildBody()); }

    // A pack of the partner's body and walk, the extra objects its load
    // steps past, then a marker model at x 99.
    void beginPartnerPack(const char* folder, RwInt32 extraClumps, RwInt32 extraAnimations)
    {
        freshPack();
        Bytes objects;
        chunkbytes::append(objects, bodyBytes());
        chunkbytes::append(objects, walkChunk());
        for (RwInt32 i = 0; i < extraClumps; ++i)
            chunkbytes::append(objects, markedClump(5, nullptr));
        for (RwInt32 i = 0; i < extraAnimations; ++i)
            chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(99, nullptr));
        const std::string name = std::string("models\\object\\") + folder + "\\" + folder + ".anc";
        beginPack(objects, {{name, playertest::bodyClipTable()},
                            {"models\\object\\ch01\\ch01npc.anc", playertest::bodyClipTable()}});
    }

    static RwMatrix facing(RwV3d at, RwV3d direction)
    {
        RwMatrix m;
        _rwMatrixSetIdentity(&m);
        m.at = direction;
        m.right = {direction.z, 0, -direction.x};
        m.up = {0, 1, 0};
        m.pos = at;
        // Turned: no longer the identity that later products may skip.
        m.flags = rwMATRIXTYPEORTHONORMAL;
        return m;
    }

    // Makes ch11 (or another follower) at the point, facing the direction,
    // at friend level 1 unless the flow data says otherwise.
    player::FollowerPartner* makeFollower(RwInt32 type, RwV3d at, RwV3d direction = {0, 0, 1})
    {
        static const char* folders[] = {"ch09", "ch10", "ch11", "ch12", "ch13", "ch14", "ch15"};
        beginPartnerPack(folders[type - 109], 0, 0);
        auto* partner = dynamic_cast<player::FollowerPartner*>(player::CreatePartner(type));
        if (partner == nullptr) return nullptr;
        partnerStage.actor = partner;
        const RwMatrix m = facing(at, direction);
        partner->Place(&m);
        return partner;
    }

    // Frames of 1/60 s; the player moves by its velocity first.
    void run(::StagePartner* partner, RwReal seconds, RwV3d velocity = {0, 0, 0},
             const std::function<void()>& eachFrame = nullptr)
    {
        const int frames = static_cast<int>(std::lround(seconds * 60.0f));
        for (int i = 0; i < frames && partnerStage.actor == partner; ++i)
        {
            walker.position = vec3::add(walker.position, vec3::scale(velocity, 1.0f / 60.0f));
            partner->Update(1.0f / 60.0f);
            if (eachFrame) eachFrame();
        }
    }

    static RwReal horizontalDistance(const RwV3d& a, const RwV3d& b)
    {
        return std::hypot(a.x - b.x, a.z - b.z);
    }

    WalkingPlayer walker;
    PartnerStage partnerStage;
    GameFlowData flow;
};
} // namespace partnertest
