// Mutexes, events and waiting on kernel objects (also threads and processes,
// thread.h and process.h). Handles are closed with CloseHandle (handle.h).
//
// Mapping onto Linux:
// - Unnamed mutexes and events live in this process (a lock and a condition
//   variable).
// - A named object is a set of files in the user's runtime folder
//   (win::RuntimeFolder(), mode 0700), the name hex-encoded. Every open handle of
//   it, in any process, holds a shared flock on its ".lck" file, so the object
//   exists exactly while someone holds one; the kernel drops the locks of a
//   process that ends, also when it is killed. Create-or-open runs under an
//   exclusive flock on the name's ".guard" file: testing for existence and taking
//   the shared lock are one atomic step, so of two processes that create the same
//   name at once exactly one finds that it did not exist. Descriptors are
//   close-on-exec: a started program never holds them.
// - A named event's state is the presence of its ".set" file; waiters in any
//   process poll it every few milliseconds. An auto-reset event is taken by
//   renaming that file away (only one waiter can win the rename).
// - Named mutexes stand for existence only, which is what they are used for:
//   waiting on one, or creating one owned, fails with ERROR_NOT_SUPPORTED.
// - Timed waits run on the clock in use; with the test clock on a wait ends as
//   soon as the clock has passed its limit (waits never move the clock).
#pragma once

#include "platform/win/types.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Access rights (accepted and not checked: every handle may do everything).
constexpr DWORD SYNCHRONIZE = 0x00100000u;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001u;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002u;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003u;

// A mutex. Unnamed: owned by a thread (recursively) through WaitForSingleObject
// and ReleaseMutex; a thread that ends while it owns one leaves it abandoned (the
// next wait gets WAIT_ABANDONED and the ownership). Named: created or opened;
// GetLastError() is ERROR_ALREADY_EXISTS when it existed before this call, else
// 0; initialOwner must be FALSE for a named one (else ERROR_NOT_SUPPORTED). Null
// on failure (ERROR_ACCESS_DENIED when the runtime folder is not usable).
// security is ignored.
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);
// Opens an existing named mutex; null with ERROR_FILE_NOT_FOUND when none exists.
HANDLE OpenMutexA(DWORD access, BOOL inheritHandle, const char* name);
// Gives up one level of ownership; FALSE with ERROR_NOT_OWNER unless the
// calling thread owns the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// An event, manual-reset or auto-reset, unnamed or named (shared by the user's
// processes on the same root). A named event that exists is opened
// (GetLastError() == ERROR_ALREADY_EXISTS; its state is left as it is), else
// created with initialState. Null on failure.
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
// Opens an existing named event; null with ERROR_FILE_NOT_FOUND when none exists.
HANDLE OpenEventA(DWORD access, BOOL inheritHandle, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits until the object is signalled, at most ms on the clock in use (INFINITE:
// no limit; 0: just tests). Events: set (an auto-reset event is reset by the
// wait that takes it); unnamed mutexes: free or owned by the caller (ownership
// is taken); threads and processes: ended. WAIT_OBJECT_0, WAIT_ABANDONED,
// WAIT_TIMEOUT, or WAIT_FAILED with the last error (ERROR_INVALID_HANDLE for a
// dead handle or one that cannot be waited on).
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
