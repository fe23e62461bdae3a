/*
 * Implements recursive locks on pthread mutexes, and a process-wide table that maps handle values
 * to shared kernel objects. RegisterHandle adds an entry, FindHandle returns a shared reference
 * that outlasts a later close, and CloseHandle removes the entry. One mutex guards the table and
 * the next handle value, and it is not recursive, so code running under it must not call back into
 * these functions. A critical section must be initialised before it is entered.
 */
#include "platform/win32/winsync.h"

#include "platform/win32/windebug.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace
{
std::mutex handleMutex;
std::map<std::uintptr_t, std::shared_ptr<win32::KernelObject>>& handleTable()
{
    static std::map<std::uintptr_t, std::shared_ptr<win32::KernelObject>> table;
    return table;
}
// Handle values go up in steps of 4 as on Windows and are never reused, so a
// stale handle is always recognised as closed.
std::uintptr_t nextHandleValue = 0x100;

// Numbers threads from 1 in the order they first ask, which leaves 0 free to mean no owner.
DWORD threadNumber()
{
    static std::atomic<DWORD> counter{0};
    thread_local DWORD number = ++counter;
    return number;
}
} // namespace

// Critical sections ----------------------------------------------------------

void InitializeCriticalSection(LPCRITICAL_SECTION criticalSection)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Without the recursive type, a thread entering a section it already holds would block on
    // itself.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&criticalSection->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    criticalSection->recursionCount = 0;
    criticalSection->owningThread = 0;
    criticalSection->initialized = TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION criticalSection)
{
    pthread_mutex_lock(&criticalSection->mutex);
    // The fields change only while the mutex is held, so they are set after locking here and
    // updated before unlocking in LeaveCriticalSection.
    criticalSection->owningThread = threadNumber();
    ++criticalSection->recursionCount;
}

void LeaveCriticalSection(LPCRITICAL_SECTION criticalSection)
{
    // After two enters the first leave brings the count to 1 and keeps the owner; the second
    // brings it to 0 and clears it.
    if (--criticalSection->recursionCount == 0) criticalSection->owningThread = 0;
    pthread_mutex_unlock(&criticalSection->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION criticalSection)
{
    if (!criticalSection->initialized) return;
    pthread_mutex_destroy(&criticalSection->mutex);
    criticalSection->initialized = FALSE;
    criticalSection->recursionCount = 0;
    criticalSection->owningThread = 0;
}

// Handles --------------------------------------------------------------------

HANDLE win32::RegisterHandle(std::shared_ptr<KernelObject> object)
{
    std::lock_guard<std::mutex> lock(handleMutex);
    std::uintptr_t value = nextHandleValue;
    nextHandleValue += 4;
    handleTable().emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<win32::KernelObject> win32::FindHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(handleMutex);
    auto found = handleTable().find(reinterpret_cast<std::uintptr_t>(handle));
    return found != handleTable().end() ? found->second : nullptr;
}

void win32::ForEachHandleImpl(void (*visit)(KernelObject*, void*), void* context)
{
    // The callback runs with the table locked, so it must not register, find, count or close
    // handles.
    std::lock_guard<std::mutex> lock(handleMutex);
    for (auto& entry : handleTable())
        visit(entry.second.get(), context);
}

std::size_t win32::OpenHandleCount()
{
    std::lock_guard<std::mutex> lock(handleMutex);
    return handleTable().size();
}

BOOL CloseHandle(HANDLE object)
{
    std::shared_ptr<win32::KernelObject> closing;
    {
        std::lock_guard<std::mutex> lock(handleMutex);
        auto found = handleTable().find(reinterpret_cast<std::uintptr_t>(object));
        if (found == handleTable().end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Moving the reference out lets the object's destructor run after the lock is released, so
        // it may use the handle functions itself.
        closing = std::move(found->second);
        handleTable().erase(found);
    }
    // The object goes when the last operation holding it ends; here, unless
    // another thread is still inside a call on it.
    closing.reset();
    return TRUE;
}
