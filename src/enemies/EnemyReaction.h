// A scripted reaction that takes a small enemy away from its state machine
// for a while: wait in a state, turn to a point, walk or fly to a point,
// jump along an arc, be placed at a matrix, or be defeated. Started by
// message 103 with a ReactionRequest; while it holds the enemy, the enemy's
// main update calls EnemyReaction::Update instead of stepping its machine.
#pragma once

#include "src/common/enemyservices.h"
#include "src/services/utility.h"

class SmallEnemyObject;

class EnemyReaction
{
public:
    static constexpr int SequenceLength = 10;

    virtual ~EnemyReaction() = default;
    void Init(SmallEnemyObject* enemy);
    void Start(const ReactionRequest& request);
    void Update();
    void Finish();

    RwInt32 GetMode() const { return request.GetMode(); }
    const ReactionRequest& GetRequest() const { return request; }
    RwReal GetTimer() const { return timer; }
    RwInt32 GetPhase() const { return phase; }
    RwReal GetSpeed() const { return speed; }

private:
    RwReal realWord(int w) const;
    RwInt32 intWord(int w) const;
    RwV3d pointWord(int w) const;
    void raiseEvent();
    RwV3d position() const;
    void enterSequenceEntry(RwInt32 index);
    bool turnPhase(RwV3d d, RwReal rate, bool finishWhenFacing);
    void walk();
    void fly();

    SmallEnemyObject* owner = nullptr;
    ReactionRequest request;
    // The state list mode 11 plays (local numbers and multipliers of their
    // scales). No request carries one and nothing in the game fills it, so
    // mode 11 finishes at once.
    RwInt32 sequenceCount = 0;
    RwInt32 sequenceStates[SequenceLength] = {};
    RwInt32 sequenceMultipliers[SequenceLength] = {};
    JumpArc arc;
    RwInt32 sequenceIndex = 0;
    RwReal timer = 0.0f;
    RwReal speed = 0.0f;
    RwReal turnRate = 60.0f;
    RwInt32 phase = 0;
};
