#include "engine/core/rwerror.h"

#include "engine/core/rwengine.h"

#include <cstdarg>

namespace
{
// The pending error lives in the engine instance, which is not zeroed when it
// is allocated, so whether it may be touched is kept here.
bool errorModuleOpen = false;
RwInt32 errorModuleOffset = 0;

RwError* pendingError()
{
    if (!errorModuleOpen || RwEngineInstancePtr == nullptr)
        return nullptr;
    return reinterpret_cast<RwError*>(reinterpret_cast<char*>(RwEngineInstancePtr) +
                                      errorModuleOffset);
}

constexpr RwInt32 noErrorCode = static_cast<RwInt32>(rwERRNOERROR);
} // namespace

RwError* RwErrorSet(const RwError* error)
{
    RwError* pending = pendingError();
    if (pending == nullptr || error == nullptr)
        return const_cast<RwError*>(error);
    if (pending->pluginID != 0 || pending->errorCode != noErrorCode)
        return const_cast<RwError*>(error);
    pending->pluginID = error->errorCode < 0 ? 0 : error->pluginID;
    pending->errorCode = error->errorCode;
    return const_cast<RwError*>(error);
}

RwError* RwErrorGet(RwError* out)
{
    if (out == nullptr)
        return nullptr;
    RwError* pending = pendingError();
    if (pending == nullptr)
    {
        out->pluginID = 0;
        out->errorCode = noErrorCode;
        return out;
    }
    *out = *pending;
    pending->pluginID = 0;
    pending->errorCode = noErrorCode;
    return out;
}

RwInt32 RwErrorMakeCode(RwInt32 number, ...) { return number; }

void RwErrorRecord(RwInt32 pluginID, RwInt32 code)
{
    RwError error{pluginID, RwErrorMakeCode(code)};
    RwErrorSet(&error);
}

void* _rwErrorOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    errorModuleOffset = offset;
    auto* error = reinterpret_cast<RwError*>(static_cast<char*>(instance) + offset);
    error->pluginID = 0;
    error->errorCode = noErrorCode;
    errorModuleOpen = true;
    return instance;
}

void* _rwErrorClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    // The pending error stays readable until the engine closes; the instance
    // block going away is what ends it.
    return instance;
}

void _rwErrorModuleEnd() { errorModuleOpen = false; }
