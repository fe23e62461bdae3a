// One state-machine condition evaluated for an enemy, as its runner would in
// a step: 1 when it held, 0 when not, -1 for a condition type that does not
// exist. The target defaults to the enemy's own target record.
#pragma once

#include "src/enemies/FsmCondition.h"
#include "src/enemies/FsmRunner.h"
#include "src/enemies/smallenemy.h"

#include <memory>

inline RwInt32 ConditionHolds(SmallEnemyObject& e, RwInt32 type, RwInt32 param,
                              EnemyProperties* target = nullptr)
{
    auto* transition = new FsmTransition;
    transition->Reset();
    transition->AddTarget(e.GetStateBase() + 1, 100);
    std::unique_ptr<FsmCondition> condition(CreateFsmCondition(type));
    if (condition == nullptr) return -1;
    condition->Init(transition, type, param, 0);
    RwReal timer = 1.0f;
    const RwReal dt = 0.05f;
    EnemyProperties change;
    FsmContext context{&e, &timer, &e.Props(), &change, target != nullptr ? target : &e.OwnTarget(),
                       &dt};
    RwUInt8 fired = 0;
    condition->Evaluate(&context, &fired);
    return fired;
}
