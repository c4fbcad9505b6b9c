// Which import each hook replaces. The static_asserts hold every wrapper to
// the exact type of the function it replaces.
#include <stdlib.h>

#include <type_traits>

#include "hook_state.h"
#include "wrappers.h"

namespace host::hooks::detail {

namespace {

// Each check compares the wrapper's pointer type with the global function's, so a different
// calling convention, argument list or result type stops the build, with the function's name as
// the message.
#define QUILL_SAME_TYPE(wrapper, real) \
    static_assert(std::is_same_v<decltype(&wrapper), decltype(&::real)>, #real)

QUILL_SAME_TYPE(hookGetEnvironmentStringsW, GetEnvironmentStringsW);
QUILL_SAME_TYPE(hookFreeEnvironmentStringsW, FreeEnvironmentStringsW);
QUILL_SAME_TYPE(hookWaitForMultipleObjects, WaitForMultipleObjects);
QUILL_SAME_TYPE(hookGetExitCodeProcess, GetExitCodeProcess);
QUILL_SAME_TYPE(hookTerminateProcess, TerminateProcess);
QUILL_SAME_TYPE(hookCloseHandle, CloseHandle);
QUILL_SAME_TYPE(hookCreatePipe, CreatePipe);
QUILL_SAME_TYPE(hookSetHandleInformation, SetHandleInformation);
QUILL_SAME_TYPE(hookCreateProcessW, CreateProcessW);
QUILL_SAME_TYPE(hookGetStringTypeW, GetStringTypeW);
QUILL_SAME_TYPE(hookReadFile, ReadFile);
QUILL_SAME_TYPE(hookWriteFile, WriteFile);
QUILL_SAME_TYPE(hookPeekNamedPipe, PeekNamedPipe);
QUILL_SAME_TYPE(hookWaitForSingleObject, WaitForSingleObject);
QUILL_SAME_TYPE(hookGetProcessId, GetProcessId);
QUILL_SAME_TYPE(hookGetStdHandle, GetStdHandle);
QUILL_SAME_TYPE(hookCreateFileW, CreateFileW);
QUILL_SAME_TYPE(hookAssignProcessToJobObject, AssignProcessToJobObject);
QUILL_SAME_TYPE(hookResumeThread, ResumeThread);
QUILL_SAME_TYPE(hookCreateJobObjectW, CreateJobObjectW);
QUILL_SAME_TYPE(hookSetInformationJobObject, SetInformationJobObject);
QUILL_SAME_TYPE(hookTerminateJobObject, TerminateJobObject);
// decltype(&::malloc) would carry malloc's function attributes along.
static_assert(std::is_same_v<decltype(&hookMalloc), void *(__cdecl *)(size_t)>, "malloc");
// free is held to an explicitly spelled __cdecl signature for the same reason as malloc above.
static_assert(std::is_same_v<decltype(&hookFree), void(__cdecl *)(void *)>, "free");

#undef QUILL_SAME_TYPE

// Erases each wrapper's distinct pointer type so one table can hold them all; the hooked skeleton
// casts stored originals back to Real before calling.
template <class F>
void *address(F function) {
    return reinterpret_cast<void *>(function);
}

// hookFor compares these with _stricmp, so a module importing "kernel32.dll" in any letter case
// still matches, while function names must match exactly.
constexpr const char *KERNEL32 = "KERNEL32.dll";
constexpr const char *MSVCRT = "msvcrt.dll";

// Entries must follow the order of Api, because hookInfo indexes this array by the enum's value:
// Api::CLOSE_HANDLE is 5 and picks the sixth entry, CloseHandle.
const HookInfo HOOKS[API_COUNT] = {
    {KERNEL32, "GetEnvironmentStringsW", address(&hookGetEnvironmentStringsW)},
    {KERNEL32, "FreeEnvironmentStringsW", address(&hookFreeEnvironmentStringsW)},
    {KERNEL32, "WaitForMultipleObjects", address(&hookWaitForMultipleObjects)},
    {KERNEL32, "GetExitCodeProcess", address(&hookGetExitCodeProcess)},
    {KERNEL32, "TerminateProcess", address(&hookTerminateProcess)},
    {KERNEL32, "CloseHandle", address(&hookCloseHandle)},
    {KERNEL32, "CreatePipe", address(&hookCreatePipe)},
    {KERNEL32, "SetHandleInformation", address(&hookSetHandleInformation)},
    {KERNEL32, "CreateProcessW", address(&hookCreateProcessW)},
    {KERNEL32, "GetStringTypeW", address(&hookGetStringTypeW)},
    {KERNEL32, "ReadFile", address(&hookReadFile)},
    {KERNEL32, "WriteFile", address(&hookWriteFile)},
    {KERNEL32, "PeekNamedPipe", address(&hookPeekNamedPipe)},
    {KERNEL32, "WaitForSingleObject", address(&hookWaitForSingleObject)},
    {KERNEL32, "GetProcessId", address(&hookGetProcessId)},
    {KERNEL32, "GetStdHandle", address(&hookGetStdHandle)},
    {KERNEL32, "CreateFileW", address(&hookCreateFileW)},
    {KERNEL32, "AssignProcessToJobObject", address(&hookAssignProcessToJobObject)},
    {KERNEL32, "ResumeThread", address(&hookResumeThread)},
    {KERNEL32, "CreateJobObjectW", address(&hookCreateJobObjectW)},
    {KERNEL32, "SetInformationJobObject", address(&hookSetInformationJobObject)},
    {KERNEL32, "TerminateJobObject", address(&hookTerminateJobObject)},
    {MSVCRT, "malloc", address(&hookMalloc)},
    {MSVCRT, "free", address(&hookFree)},
};

}  // namespace

// api must be one of the hooked values; COUNT has no entry here.
const HookInfo &hookInfo(Api api) {
    return HOOKS[indexOf(api)];
}

}  // namespace host::hooks::detail
