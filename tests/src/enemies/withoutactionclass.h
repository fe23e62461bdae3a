// Every action id from 1 to 123 has its class: a test that wants to see a
// file naming an id without one refused takes the class away for its scope.
#pragma once

#include "src/enemies/FsmAction.h"

class WithoutActionClass
{
public:
    explicit WithoutActionClass(RwInt32 id) : id(id), maker(GetFsmActionMaker(id))
    {
        RegisterFsmAction(id, nullptr);
    }
    ~WithoutActionClass() { RegisterFsmAction(id, maker); }
    WithoutActionClass(const WithoutActionClass&) = delete;
    WithoutActionClass& operator=(const WithoutActionClass&) = delete;

private:
    RwInt32 id;
    FsmActionMaker maker;
};
