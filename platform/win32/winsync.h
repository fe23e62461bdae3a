// Critical sections, and the kernel-object handles that CloseHandle closes
// (files now; events and threads derive from the same base).
#pragma once

#include "platform/win32/wintypes.h"

#include <memory>
#include <pthread.h>

// A critical section: a recursive lock, owned by one thread at a time, which
// that thread may enter again (each enter needs its leave).
struct CRITICAL_SECTION
{
    pthread_mutex_t mutex;
    LONG recursionCount; // enters not yet left by the owner
    DWORD owningThread;  // a number of the owner while held, else 0
    BOOL initialized;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION criticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION criticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION criticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION criticalSection);

// Closes a kernel-object handle: FALSE with ERROR_INVALID_HANDLE for a value
// that is not an open handle.
BOOL CloseHandle(HANDLE object);

namespace win32
{
// Base of every object a HANDLE can name. A handle keeps its object alive
// until it is closed; an operation running on another thread keeps it alive
// until that operation ends.
class KernelObject
{
public:
    virtual ~KernelObject() = default;
};

// Gives the object a new handle value (never null, never INVALID_HANDLE_VALUE,
// never a value handed out before).
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object of an open handle, or null.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);

// Every open object, for checks that span handles (file sharing).
template <typename Visit> void ForEachHandle(Visit visit);
void ForEachHandleImpl(void (*visit)(KernelObject*, void*), void* context);

template <typename Visit> void ForEachHandle(Visit visit)
{
    ForEachHandleImpl([](KernelObject* object, void* context)
                      { (*static_cast<Visit*>(context))(object); },
                      &visit);
}

// Number of open handles, for tests.
std::size_t OpenHandleCount();
} // namespace win32
