// The wrappers that patched import entries point to: each has exactly the
// signature and calling convention of the function it stands for.
#ifndef QUILL_HOST_HOOKS_WRAPPERS_H
#define QUILL_HOST_HOOKS_WRAPPERS_H

#include <windows.h>

#include <stddef.h>

namespace host::hooks::detail {

// WINAPI is stdcall on x86, where the called function pops its own arguments, so a wrong parameter
// list here unbalances the caller's stack. On x86-64 both conventions are the same.
BOOL WINAPI hookCloseHandle(HANDLE handle);
DWORD WINAPI hookWaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                                        DWORD milliseconds);
BOOL WINAPI hookGetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL WINAPI hookTerminateProcess(HANDLE process, UINT exitCode);
BOOL WINAPI hookSetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);
BOOL WINAPI hookGetStringTypeW(DWORD infoType, LPCWCH source, int length, LPWORD types);

BOOL WINAPI hookCreatePipe(PHANDLE readEnd, PHANDLE writeEnd, LPSECURITY_ATTRIBUTES attributes,
                           DWORD size);
BOOL WINAPI hookCreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                               LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                               DWORD creationFlags, LPVOID environment, LPCWSTR directory,
                               LPSTARTUPINFOW startupInfo,
                               LPPROCESS_INFORMATION processInformation);

BOOL WINAPI hookReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                         LPOVERLAPPED overlapped);
BOOL WINAPI hookWriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                          LPOVERLAPPED overlapped);
BOOL WINAPI hookPeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read,
                              LPDWORD available, LPDWORD leftInMessage);
DWORD WINAPI hookWaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WINAPI hookGetProcessId(HANDLE process);
HANDLE WINAPI hookGetStdHandle(DWORD which);
HANDLE WINAPI hookCreateFileW(LPCWSTR name, DWORD access, DWORD sharing,
                              LPSECURITY_ATTRIBUTES attributes, DWORD disposition, DWORD flags,
                              HANDLE templateFile);

// These wrappers are defined beside CreateProcessW's. There, ResumeThread is answered for the
// event handles that a faked launch returns as threads.
BOOL WINAPI hookAssignProcessToJobObject(HANDLE job, HANDLE process);
DWORD WINAPI hookResumeThread(HANDLE thread);
HANDLE WINAPI hookCreateJobObjectW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name);
BOOL WINAPI hookSetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS infoClass, LPVOID info,
                                        DWORD length);
BOOL WINAPI hookTerminateJobObject(HANDLE job, UINT exitCode);

// A block returned by GetEnvironmentStringsW must be given back through FreeEnvironmentStringsW,
// so these two are hooked as a pair.
LPWCH WINAPI hookGetEnvironmentStringsW();
BOOL WINAPI hookFreeEnvironmentStringsW(LPWCH block);

// These use __cdecl, unlike the rest, because malloc and free are C runtime functions. With cdecl
// the caller cleans the stack, and these wrappers must match that to stand in for them.
void *__cdecl hookMalloc(size_t size);
void __cdecl hookFree(void *block);

}  // namespace host::hooks::detail

#endif
