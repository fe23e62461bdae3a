// The whole start of a target that needs no engine, only the game's debug
// text silenced: defines its LLVMFuzzerInitialize. Include from exactly one
// source file of the target.
#pragma once

#include "fuzz/fuzzengine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::silence();
    return 0;
}
