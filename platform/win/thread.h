// Threads. A thread handle is a kernel object (handle.h): WaitForSingleObject
// (synch.h) waits for the end of the thread, CloseHandle drops the handle and
// never touches the running thread (a thread may close its own handle).
//
// Mapping onto Linux: a std::thread, detached; a thread started suspended is
// created at once and waits on a gate inside this layer, before the start
// routine runs, until ResumeThread has brought its suspend count to 0. Thread
// ids are the kernel's thread ids (gettid). The message queue of a thread that
// ends dies with it (window.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

constexpr DWORD CREATE_SUSPENDED = 0x00000004u;
constexpr DWORD STILL_ACTIVE = 259;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Starts start(parameter) on a new thread; with CREATE_SUSPENDED it waits for
// ResumeThread. *threadId (may be null) receives the new thread's id. Returns
// the thread's handle; null with ERROR_NOT_ENOUGH_MEMORY when no thread can be
// made. security and stackSize are ignored. Any thread may call it.
HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId);

// The run-time library's form: the same, with the handle as an integer (0 on failure).
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* arg,
                              unsigned initFlag, unsigned* threadId);

// Lowers the suspend count; the thread runs once it reaches 0. Returns the count
// before the call (0: it was running), or 0xFFFFFFFF for a handle that is not a
// live thread handle (ERROR_INVALID_HANDLE).
DWORD ResumeThread(HANDLE thread);

// STILL_ACTIVE while the thread runs, then the start routine's result.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
