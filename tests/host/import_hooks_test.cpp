// Import-table hooks, installed on this test program's own imports (every
// function is called here, so every one is imported) and on the library's.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>

#include "host_vm.h"
#include "import_hooks.h"
#include "jvm_control.h"
#include "quillstead_library.h"

namespace {

namespace hooks = host::hooks;
using hooks::Api;

// A hang guard for children, not a timing assertion.
constexpr DWORD WATCHDOG_MS = 60000;

// The module handle of this test program, whose import table the hooks are installed on.
HMODULE self() {
    return GetModuleHandleW(nullptr);
}

// A linear search, so the order of hooked() does not matter to callers.
bool contains(const std::vector<Api> &apis, Api api) {
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

// GetHandleInformation fails on a closed handle, so success means the handle is still open.
bool isOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// Only the listed functions are hooked. hooked() is sorted before the comparison so that its order
// plays no part.
TEST(ImportHooks, InstallReportsWhatWasHooked) {
    hooks::Scope scope(self(), {Api::CREATE_PIPE, Api::CLOSE_HANDLE});
    std::vector<Api> hooked = scope.hooked();
    std::sort(hooked.begin(), hooked.end());
    EXPECT_EQ(hooked, (std::vector<Api>{Api::CLOSE_HANDLE, Api::CREATE_PIPE}));
}

// With no list given, every Api below COUNT is hooked in this program.
TEST(ImportHooks, EveryFunctionIsFoundInAProgramThatImportsIt) {
    hooks::Scope scope(self());
    for (size_t i = 0; i < static_cast<size_t>(Api::COUNT); ++i) {
        EXPECT_TRUE(contains(scope.hooked(), static_cast<Api>(i))) << "Api number " << i;
    }
}

// Its own function, so that every call loads the import entry afresh: within
// one function the compiler may keep an import's address in a register.
__attribute__((noinline)) void pipeRoundTrip(HANDLE *readEnd, HANDLE *writeEnd) {
    // An inheritable pipe with a 4120-byte size, so that the capture can be checked field by
    // field. The write end's inherit flag is then cleared.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    ASSERT_TRUE(CreatePipe(readEnd, writeEnd, &inherit, 4120));
    SetHandleInformation(*writeEnd, HANDLE_FLAG_INHERIT, 0);
    CloseHandle(*readEnd);
    CloseHandle(*writeEnd);
}

// Four calls go through the hooks: CreatePipe, SetHandleInformation, then two CloseHandle calls
// with the read end first. Each log entry keeps the raw arguments as integers and the result.
TEST(ImportHooks, CallsAreLoggedInOrderUntilUninstalled) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    {
        hooks::Scope scope(self(),
                           {Api::CREATE_PIPE, Api::SET_HANDLE_INFORMATION, Api::CLOSE_HANDLE});
        pipeRoundTrip(&readEnd, &writeEnd);

        std::vector<hooks::Call> log = hooks::log();
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0].api, Api::CREATE_PIPE);
        EXPECT_EQ(log[1].api, Api::SET_HANDLE_INFORMATION);
        EXPECT_EQ(log[1].args, (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(writeEnd),
                                                       HANDLE_FLAG_INHERIT, 0}));
        EXPECT_EQ(log[2].args[0], reinterpret_cast<uintptr_t>(readEnd));
        EXPECT_EQ(log[3].args[0], reinterpret_cast<uintptr_t>(writeEnd));
        // CloseHandle's TRUE is logged as 1.
        EXPECT_EQ(log[3].result, 1u);
        for (const hooks::Call &call : log) {
            EXPECT_FALSE(call.faulted);
        }

        // A CreatePipe capture copies the SECURITY_ATTRIBUTES, the size and the two handles the
        // call produced.
        std::vector<hooks::CreatePipeCapture> pipes = hooks::createPipeCaptures();
        ASSERT_EQ(pipes.size(), 1u);
        EXPECT_FALSE(pipes[0].attributesNull);
        EXPECT_EQ(pipes[0].attributes.nLength, sizeof(SECURITY_ATTRIBUTES));
        EXPECT_EQ(pipes[0].attributes.lpSecurityDescriptor, nullptr);
        EXPECT_TRUE(pipes[0].attributes.bInheritHandle);
        EXPECT_EQ(pipes[0].size, 4120u);
        EXPECT_EQ(pipes[0].readEnd, readEnd);
        EXPECT_EQ(pipes[0].writeEnd, writeEnd);
        // Both ends were closed through the hooked CloseHandle, so no handle is left unclosed.
        EXPECT_TRUE(hooks::unclosedHandles().empty());
    }
    // Outside the scope the same calls leave the log empty.
    pipeRoundTrip(&readEnd, &writeEnd);
    EXPECT_TRUE(hooks::log().empty()) << "calls after uninstall go straight to Windows";
}

// Only the second pipe's read end is left open, and it is reported with its role.
TEST(ImportHooks, HandlesTheCallerCreatedAndClosedAreTracked) {
    hooks::Scope scope(self(), {Api::CREATE_PIPE, Api::CLOSE_HANDLE});
    HANDLE first[2];
    HANDLE second[2];
    // Null attributes and a size of 0.
    ASSERT_TRUE(CreatePipe(&first[0], &first[1], nullptr, 0));
    CloseHandle(first[0]);
    CloseHandle(first[1]);
    // Closed values come back from Windows; the record of a new one must
    // not be taken for the old closed one.
    ASSERT_TRUE(CreatePipe(&second[0], &second[1], nullptr, 0));
    CloseHandle(second[1]);

    std::vector<hooks::CreatedHandle> open = hooks::unclosedHandles();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].handle, second[0]);
    EXPECT_STREQ(open[0].role, "read end");
    CloseHandle(second[0]);
    EXPECT_TRUE(hooks::unclosedHandles().empty());
}

TEST(ImportHooks, AnArmedFaultAnswersTheKthCallWithTheChosenError) {
    struct Case {
        const char *name;
        Api api;
        std::function<uintptr_t()> call;
        uintptr_t failureValue;
    };
    // A manual-reset event created signalled, so a zero-timeout wait on it returns WAIT_OBJECT_0
    // and not a failure.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE pipeRead = nullptr;
    HANDLE pipeWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
    // Each case wraps one call and returns its result as an integer, which is compared with the
    // value that function gives on failure.
    const Case cases[] = {
        {"CreatePipe", Api::CREATE_PIPE,
         [] {
             HANDLE r = nullptr;
             HANDLE w = nullptr;
             BOOL ok = CreatePipe(&r, &w, nullptr, 0);
             if (ok) {
                 CloseHandle(r);
                 CloseHandle(w);
             }
             return static_cast<uintptr_t>(ok);
         },
         FALSE},
        {"CloseHandle", Api::CLOSE_HANDLE,
         [] {
             HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
             BOOL ok = CloseHandle(h);
             if (!ok) {
                 EXPECT_TRUE(isOpen(h)) << "a failed close leaves the handle open";
             }
             return static_cast<uintptr_t>(ok);
         },
         FALSE},
        {"WaitForMultipleObjects", Api::WAIT_FOR_MULTIPLE_OBJECTS,
         [event] { return static_cast<uintptr_t>(WaitForMultipleObjects(1, &event, FALSE, 0)); },
         WAIT_FAILED},
        {"SetHandleInformation", Api::SET_HANDLE_INFORMATION,
         [event] {
             return static_cast<uintptr_t>(SetHandleInformation(event, HANDLE_FLAG_INHERIT, 0));
         },
         FALSE},
        {"GetStringTypeW", Api::GET_STRING_TYPE,
         [] {
             WORD type = 0;
             return static_cast<uintptr_t>(GetStringTypeW(CT_CTYPE1, L"a", 1, &type));
         },
         FALSE},
        {"ReadFile", Api::READ_FILE,
         [=] {
             DWORD count = 0;
             char byte = 0;
             // One byte is written first so that the blocking ReadFile has something to return.
             WriteFile(pipeWrite, "r", 1, &count, nullptr);
             return static_cast<uintptr_t>(ReadFile(pipeRead, &byte, 1, &count, nullptr));
         },
         FALSE},
        {"WriteFile", Api::WRITE_FILE,
         [=] {
             DWORD count = 0;
             return static_cast<uintptr_t>(WriteFile(pipeWrite, "w", 1, &count, nullptr));
         },
         FALSE},
        {"PeekNamedPipe", Api::PEEK_NAMED_PIPE,
         [=] {
             DWORD pending = 0;
             return static_cast<uintptr_t>(
                 PeekNamedPipe(pipeRead, nullptr, 0, nullptr, &pending, nullptr));
         },
         FALSE},
        {"WaitForSingleObject", Api::WAIT_FOR_SINGLE_OBJECT,
         [event] { return static_cast<uintptr_t>(WaitForSingleObject(event, 0)); }, WAIT_FAILED},
        {"GetProcessId", Api::GET_PROCESS_ID,
         [] { return static_cast<uintptr_t>(GetProcessId(GetCurrentProcess())); }, 0},
        {"GetStdHandle", Api::GET_STD_HANDLE,
         [] { return reinterpret_cast<uintptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)); },
         reinterpret_cast<uintptr_t>(INVALID_HANDLE_VALUE)},
        {"CreateFileW", Api::CREATE_FILE,
         [] {
             HANDLE file =
                 CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             if (file != INVALID_HANDLE_VALUE) {
                 CloseHandle(file);
             }
             return reinterpret_cast<uintptr_t>(file);
         },
         reinterpret_cast<uintptr_t>(INVALID_HANDLE_VALUE)},
        {"GetEnvironmentStringsW", Api::GET_ENVIRONMENT_STRINGS,
         [] {
             // The block is freed so that repeated calls leave nothing behind.
             LPWCH block = GetEnvironmentStringsW();
             if (block != nullptr) {
                 FreeEnvironmentStringsW(block);
             }
             return reinterpret_cast<uintptr_t>(block);
         },
         0},
    };
    // The faulted call must leave exactly this value as the last error.
    const DWORD CHOSEN = 0x2468ACE;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own scope hooking only its function. Other calls inside the lambda,
        // such as WriteFile in the ReadFile case or CloseHandle in the CreatePipe case, are
        // neither logged nor counted.
        hooks::Scope scope(self(), {c.api});
        ASSERT_EQ(scope.hooked(), std::vector<Api>{c.api});
        // The second call after arming returns the failure value with CHOSEN as the last error.
        // The first and third calls go to Windows.
        hooks::failNth(c.api, 2, CHOSEN);

        EXPECT_NE(c.call(), c.failureValue);
        // The last error is cleared so that GetLastError can only show CHOSEN if the fault set it.
        SetLastError(0);
        EXPECT_EQ(c.call(), c.failureValue);
        EXPECT_EQ(GetLastError(), CHOSEN);
        EXPECT_NE(c.call(), c.failureValue);

        // calls() filters the log to one function. There are exactly three calls, and only the
        // middle one is marked faulted.
        std::vector<hooks::Call> calls = hooks::calls(c.api);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_FALSE(calls[0].faulted);
        EXPECT_TRUE(calls[1].faulted);
        EXPECT_FALSE(calls[2].faulted);
    }
    CloseHandle(event);
    CloseHandle(pipeRead);
    CloseHandle(pipeWrite);
}

// The wrapper's own work (taking its lock, logging) must not disturb the
// last error on the way in or out.
__attribute__((noinline)) DWORD errorAfterClosing(HANDLE handle, DWORD errorBefore) {
    SetLastError(errorBefore);
    CloseHandle(handle);
    return GetLastError();
}

TEST(ImportHooks, TheRealFunctionsErrorReachesTheCaller) {
    hooks::Scope scope(self(), {Api::CLOSE_HANDLE});
    // CloseHandle(nullptr) fails and Windows sets ERROR_INVALID_HANDLE. The hook must pass that
    // error through unchanged.
    EXPECT_EQ(errorAfterClosing(nullptr, 0), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A success that sets no error leaves the caller's value in place.
    EXPECT_EQ(errorAfterClosing(event, 12345), 12345u);
    // Both closes were logged, the failed one and the successful one.
    ASSERT_EQ(hooks::calls(Api::CLOSE_HANDLE).size(), 2u);
}

// With fakeCreateProcess(true) no program is started. The hook records every argument and returns
// handles to real objects.
TEST(ImportHooks, FakeCreateProcessCapturesEverythingPassed) {
    hooks::Scope scope(self(), {Api::CREATE_PROCESS, Api::CLOSE_HANDLE});
    hooks::fakeCreateProcess(true);
    wchar_t commandLine[] = L"prog.exe \"a b\"";
    // The block ends at its first pair of NULs; what follows is not part of it.
    const wchar_t environment[] = L"A=1\0=C:=C:\\x\0\0B=2\0\0";
    wchar_t directory[] = L"C:\\work";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Made-up handle values that the fake only records. The whole startup structure is compared
    // byte for byte.
    startup.hStdInput = reinterpret_cast<HANDLE>(0x10);
    startup.hStdOutput = reinterpret_cast<HANDLE>(0x14);
    startup.hStdError = reinterpret_cast<HANDLE>(0x18);
    PROCESS_INFORMATION info{};

    // The flags are recorded exactly as given, and the test checks only their value in the
    // capture.
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0x08000400,
                               const_cast<wchar_t *>(environment), directory, &startup, &info));

    std::vector<hooks::CreateProcessCapture> captures = hooks::createProcessCaptures();
    ASSERT_EQ(captures.size(), 1u);
    const hooks::CreateProcessCapture &c = captures[0];
    EXPECT_TRUE(c.applicationNameNull);
    EXPECT_EQ(c.commandLinePointer, commandLine);
    EXPECT_EQ(c.commandLine, u"prog.exe \"a b\"");
    EXPECT_TRUE(c.commandLineWritable);
    EXPECT_EQ(c.processAttributes, nullptr);
    EXPECT_EQ(c.threadAttributes, nullptr);
    EXPECT_TRUE(c.inheritHandles);
    EXPECT_EQ(c.creationFlags, 0x08000400u);
    EXPECT_EQ(c.environmentPointer, environment);
    // 14 units: "A=1\0" is 4, "=C:=C:\\x\0" is 9, plus the closing NUL. The B=2 entry after the
    // pair is not taken.
    EXPECT_EQ(c.environment, std::u16string(u"A=1\0=C:=C:\\x\0\0", 14));
    EXPECT_FALSE(c.directoryNull);
    EXPECT_EQ(c.directory, u"C:\\work");
    EXPECT_FALSE(c.startupInfoNull);
    EXPECT_EQ(memcmp(&c.startupInfo, &startup, sizeof startup), 0);
    EXPECT_TRUE(c.result);
    EXPECT_EQ(c.processInformation.hProcess, info.hProcess);
    EXPECT_EQ(c.processInformation.hThread, info.hThread);

    // The fake handles are real objects: closing them works and is tracked.
    ASSERT_EQ(hooks::unclosedHandles().size(), 2u);
    // The process handle is listed first.
    EXPECT_STREQ(hooks::unclosedHandles()[0].role, "process");
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(hooks::unclosedHandles().empty());
}

// A const string cast to writable is recorded as a read-only command line. A named application, a
// null directory and an environment of only its closing pair are each recorded as such.
TEST(ImportHooks, CaptureTellsNullArgumentsAndReadOnlyCommandLines) {
    hooks::Scope scope(self(), {Api::CREATE_PROCESS, Api::CLOSE_HANDLE});
    hooks::fakeCreateProcess(true);
    static const wchar_t readOnly[] = L"prog.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const wchar_t emptyBlock[] = L"\0\0";
    ASSERT_TRUE(CreateProcessW(L"C:\\prog.exe", const_cast<wchar_t *>(readOnly), nullptr, nullptr,
                               FALSE, 0, const_cast<wchar_t *>(emptyBlock), nullptr, &startup,
                               &info));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    hooks::CreateProcessCapture c = hooks::createProcessCaptures().at(0);
    EXPECT_FALSE(c.commandLineWritable);
    EXPECT_FALSE(c.applicationNameNull);
    EXPECT_TRUE(c.directoryNull);
    // An empty block is kept as its two NULs.
    EXPECT_EQ(c.environment, std::u16string(u"\0\0", 2));
}

// Without the fake, the hook passes the call to Windows. The probe runs to exit code 0, the null
// environment is recorded as a null pointer with empty text, and both real handles are tracked
// until closed.
TEST(ImportHooks, RealCreateProcessStartsTheChild) {
    hooks::Scope scope(self(), {Api::CREATE_PROCESS, Api::CLOSE_HANDLE});
    // Quoted, so that a directory containing spaces is still one program path.
    std::wstring commandLine = L"\"" + host::programDirectory() + L"host_jni_trap_probe.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, WATCHDOG_MS), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 0u);
    hooks::CreateProcessCapture c = hooks::createProcessCaptures().at(0);
    EXPECT_TRUE(c.environmentPointer == nullptr && c.environment.empty());
    EXPECT_EQ(hooks::unclosedHandles().size(), 2u);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_TRUE(hooks::unclosedHandles().empty());
}

// Its own function, for the reason given at pipeRoundTrip.
__attribute__((noinline)) DWORD resumeThread(HANDLE thread) {
    return ResumeThread(thread);
}

TEST(ImportHooks, AFakeLaunchsThreadResumesAndARealThreadIsAskedOfWindows) {
    hooks::Scope scope(self(), {Api::CREATE_PROCESS, Api::RESUME_THREAD, Api::CLOSE_HANDLE});
    hooks::fakeCreateProcess(true);
    wchar_t commandLine[] = L"prog.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &info));

    // An event, which Windows would refuse; answered as a thread suspended once.
    EXPECT_EQ(resumeThread(info.hThread), 1u);
    // This thread runs: Windows answers 0, the count it was suspended.
    EXPECT_EQ(resumeThread(GetCurrentThread()), 0u);
    // Both calls are logged: the one the hook answered and the one passed to Windows.
    EXPECT_EQ(hooks::calls(Api::RESUME_THREAD).size(), 2u);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

// Its own function, for the reason given at pipeRoundTrip. Returns the job,
// still open, and how long the assignment took.
__attribute__((noinline)) HANDLE jobRoundTrip(HANDLE process, ULONGLONG *assignMilliseconds) {
    // The job kills its processes when its last handle closes. The extended structure is passed
    // with only that flag set.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    // Only the assignment is timed, because that is the call the delay is injected into.
    const ULONGLONG start = GetTickCount64();
    AssignProcessToJobObject(job, process);
    *assignMilliseconds = GetTickCount64() - start;
    // Ends every process in the job with exit code 4, which the test later reads back from the
    // child.
    TerminateJobObject(job, 4);
    return job;
}

TEST(ImportHooks, JobCallsAreLoggedTheJobTrackedAndAnAssignmentHeldUp) {
    std::wstring commandLine = L"\"" + host::programDirectory() + L"host_jni_trap_probe.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended: it runs nothing of its own before the job ends it.
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &info));
    constexpr DWORD DELAY_MS = 100;
    ULONGLONG assignMilliseconds = 0;
    HANDLE job = NULL;
    {
        hooks::Scope scope(self(), {Api::CREATE_JOB_OBJECT, Api::SET_INFORMATION_JOB_OBJECT,
                                    Api::ASSIGN_PROCESS_TO_JOB_OBJECT, Api::TERMINATE_JOB_OBJECT,
                                    Api::CLOSE_HANDLE});
        // Each AssignProcessToJobObject made through the hooks is held for DELAY_MS before it goes
        // on.
        hooks::delayCalls(Api::ASSIGN_PROCESS_TO_JOB_OBJECT, DELAY_MS);

        job = jobRoundTrip(info.hProcess, &assignMilliseconds);

        std::vector<Api> order;
        for (const hooks::Call &call : hooks::log()) {
            order.push_back(call.api);
            // Each job call must succeed, which means nonzero for the BOOL results and a non-null
            // handle from CreateJobObjectW.
            EXPECT_NE(call.result, 0u) << "call " << order.size() << " failed";
        }
        // CloseHandle is hooked but not yet called, so the log holds just the four job calls, in
        // order.
        EXPECT_EQ(order,
                  (std::vector<Api>{Api::CREATE_JOB_OBJECT, Api::SET_INFORMATION_JOB_OBJECT,
                                    Api::ASSIGN_PROCESS_TO_JOB_OBJECT, Api::TERMINATE_JOB_OBJECT}));
        // The job is the only handle made through the hooks. The process came from a
        // CreateProcessW call made before the scope.
        const std::vector<hooks::CreatedHandle> open = hooks::unclosedHandles();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].handle, job);
        EXPECT_STREQ(open[0].role, "job");
        // The hooked close ends the tracking of the job.
        CloseHandle(job);
        EXPECT_TRUE(hooks::unclosedHandles().empty());
    }
    // The delay is a floor, not a measurement: GetTickCount64 may step by
    // up to 16 ms.
    EXPECT_GE(assignMilliseconds + 16, DELAY_MS);
    ASSERT_EQ(WaitForSingleObject(info.hProcess, WATCHDOG_MS), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    // The exit code TerminateJobObject gave to every process in the job.
    EXPECT_EQ(code, 4u);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

// GetEnvironmentStringsW hands out a copy of the supplied block, and FreeEnvironmentStringsW takes
// it back.
TEST(ImportHooks, SuppliedEnvironmentIsHandedOutAndTakenBack) {
    hooks::Scope scope(self(), {Api::GET_ENVIRONMENT_STRINGS, Api::FREE_ENVIRONMENT_STRINGS});
    // 13 units: "X=y\0" is 4, "=D:=D:\\\0" is 8, plus the closing NUL.
    const std::u16string block(u"X=y\0=D:=D:\\\0\0", 13);
    hooks::supplyEnvironment(block);

    LPWCH handedOut = GetEnvironmentStringsW();
    ASSERT_NE(handedOut, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(handedOut), block.size()), block);
    EXPECT_NE(handedOut[block.size()], 0) << "no lucky NUL after the block";
    EXPECT_TRUE(FreeEnvironmentStringsW(handedOut));

    std::vector<hooks::Call> frees = hooks::calls(Api::FREE_ENVIRONMENT_STRINGS);
    ASSERT_EQ(frees.size(), 1u);
    // The pointer freed is the same pointer that was handed out.
    EXPECT_EQ(frees[0].args[0], reinterpret_cast<uintptr_t>(handedOut));
    EXPECT_EQ(hooks::calls(Api::GET_ENVIRONMENT_STRINGS).at(0).result,
              reinterpret_cast<uintptr_t>(handedOut));

    // After reset, Windows' own block is returned and freed.
    hooks::reset();
    LPWCH own = GetEnvironmentStringsW();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(FreeEnvironmentStringsW(own));
}

// Each live block is recorded with its size and dropped when freed. A free of a recorded block
// must not appear among the unknown frees.
TEST(ImportHooks, HeapBlocksAreTrackedUntilFreed) {
    hooks::Scope scope(self(), {Api::MALLOC, Api::FREE});
    // Through a volatile pointer, so the compiler cannot drop the pair.
    void *(*volatile allocate)(size_t) = malloc;
    void (*volatile release)(void *) = free;
    void *block = allocate(40);
    ASSERT_NE(block, nullptr);
    std::map<void *, size_t> live = hooks::liveBlocks();
    ASSERT_EQ(live.count(block), 1u);
    EXPECT_EQ(live[block], 40u);
    release(block);
    EXPECT_EQ(hooks::liveBlocks().count(block), 0u);
    std::vector<void *> unknown = hooks::unknownFrees();
    EXPECT_EQ(std::count(unknown.begin(), unknown.end(), block), 0);

    // With k of 1, the very next allocation fails: it returns nullptr and leaves the chosen error
    // as the last error.
    hooks::failNth(Api::MALLOC, 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(allocate(40), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(hooks::calls(Api::MALLOC).back().faulted);
}

// Its own function, for the reason pipeRoundTrip is.
__attribute__((noinline)) BOOL writeBytes(HANDLE pipe, const char *bytes, DWORD count,
                                          DWORD *written) {
    return WriteFile(pipe, bytes, count, written, nullptr);
}

// shortWrites(3) hands Windows at most 3 bytes per WriteFile. The caller is told the shorter count
// as written, and the call still succeeds.
TEST(ImportHooks, ShortWritesHandWindowsLessThanAsked) {
    HANDLE pipeRead = nullptr;
    HANDLE pipeWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
    {
        hooks::Scope scope(self(), {Api::WRITE_FILE});
        hooks::shortWrites(3);
        DWORD written = 0;
        EXPECT_TRUE(writeBytes(pipeWrite, "abcdefgh", 8, &written));
        EXPECT_EQ(written, 3u);
        // Fewer than the cut: written whole.
        EXPECT_TRUE(writeBytes(pipeWrite, "ij", 2, &written));
        EXPECT_EQ(written, 2u);

        const std::vector<hooks::Call> writes = hooks::calls(Api::WRITE_FILE);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].args[2], 3u) << "what Windows was handed";
        // values holds the count asked for and the count passed on: 8 asked, 3 given.
        EXPECT_EQ(writes[0].values, (std::vector<uintptr_t>{8, 3}));
        EXPECT_EQ(writes[1].values, (std::vector<uintptr_t>{2, 2}));

        // After reset, writes pass whole and all 4 bytes are written.
        hooks::reset();
        EXPECT_TRUE(writeBytes(pipeWrite, "klmn", 4, &written));
        EXPECT_EQ(written, 4u);
    }
    // With the write end closed, ReadFile fails once the pipe is drained, which ends the loop.
    CloseHandle(pipeWrite);
    std::string received;
    char buffer[16];
    DWORD got = 0;
    while (ReadFile(pipeRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        received.append(buffer, got);
    }
    // Only the bytes Windows was given arrive: "abc" from the first write, then "ij", then "klmn".
    EXPECT_EQ(received, "abcijklmn");
    CloseHandle(pipeRead);
}

// The outputs start at 12345, so a value of 0 afterwards shows that the call wrote it.
__attribute__((noinline)) DWORD pendingBytes(HANDLE pipe, BOOL *answered) {
    DWORD pending = 12345;
    DWORD read = 12345;
    DWORD left = 12345;
    *answered = PeekNamedPipe(pipe, nullptr, 0, &read, &pending, &left);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(left, 0u);
    return pending;
}

TEST(ImportHooks, PeekNamedPipeCanBeAnswered) {
    HANDLE pipeRead = nullptr;
    HANDLE pipeWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
    hooks::Scope scope(self(), {Api::PEEK_NAMED_PIPE});
    BOOL answered = FALSE;
    // The answer reports 0x80000000 pending bytes, which is 2^31. The bytes-read and bytes-left
    // outputs still come back as 0.
    hooks::answerPeekNamedPipe(0x80000000u);
    EXPECT_EQ(pendingBytes(pipeRead, &answered), 0x80000000u);
    EXPECT_TRUE(answered);

    // After reset the call goes to Windows and the log starts over, so only that call is counted.
    hooks::reset();
    EXPECT_EQ(pendingBytes(pipeRead, &answered), 0u) << "the empty pipe's own answer";
    EXPECT_TRUE(answered);
    EXPECT_EQ(hooks::calls(Api::PEEK_NAMED_PIPE).size(), 1u);
    CloseHandle(pipeRead);
    CloseHandle(pipeWrite);
}

__attribute__((noinline)) HANDLE openNullDevice() {
    return CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

__attribute__((noinline)) void closeFile(HANDLE file) {
    CloseHandle(file);
}

// A file opened with CreateFileW is tracked with the role "file" until the hooked CloseHandle
// closes it.
TEST(ImportHooks, OpenedFilesAreTrackedUntilClosed) {
    hooks::Scope scope(self(), {Api::CREATE_FILE, Api::CLOSE_HANDLE});
    HANDLE file = openNullDevice();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<hooks::CreatedHandle> open = hooks::unclosedHandles();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].handle, file);
    EXPECT_STREQ(open[0].role, "file");
    closeFile(file);
    EXPECT_TRUE(hooks::unclosedHandles().empty());
}

__attribute__((noinline)) DWORD idOf(HANDLE process) {
    return GetProcessId(process);
}

// Answers that no real call gives here, for the libraries' widening of
// them: an identifier of 2^31 or more, a handle value above 31 bits; the
// forged handle is not registered as made.
TEST(ImportHooks, ProcessIdAndOpenedFileCanBeAnswered) {
    hooks::Scope scope(self(), {Api::GET_PROCESS_ID, Api::CREATE_FILE});
    const HANDLE forged = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x80000004u));
    hooks::answerGetProcessId(0xFFFFFFF0u);
    hooks::answerCreateFile(forged);
    // The current process's pseudo-handle is answered with 0xFFFFFFF0 instead of the real id.
    EXPECT_EQ(idOf(GetCurrentProcess()), 0xFFFFFFF0u);
    EXPECT_EQ(openNullDevice(), forged);
    EXPECT_TRUE(hooks::unclosedHandles().empty());

    hooks::reset();
    EXPECT_EQ(idOf(GetCurrentProcess()), GetCurrentProcessId()) << "Windows' own answer";
    HANDLE file = openNullDevice();
    EXPECT_NE(file, forged);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    // This close goes straight to Windows, since CloseHandle is not hooked in this scope.
    closeFile(file);
    // Only the call made after reset remains in the log.
    EXPECT_EQ(hooks::calls(Api::GET_PROCESS_ID).size(), 1u);
}

// overrideCharType replaces the type reported for one unit and leaves the other units to Windows.
// values records the types that were returned.
TEST(ImportHooks, CharacterTypesCanBeOverridden) {
    hooks::Scope scope(self(), {Api::GET_STRING_TYPE});
    const wchar_t units[] = {0xFFFF, L'a'};
    WORD types[2] = {};
    ASSERT_TRUE(GetStringTypeW(CT_CTYPE1, units, 2, types));
    // Windows' own answer for 0xFFFF, kept to check that reset restores it.
    const WORD systemAnswer = types[0];

    hooks::overrideCharType(0xFFFF, C1_ALPHA | C1_UPPER);
    ASSERT_TRUE(GetStringTypeW(CT_CTYPE1, units, 2, types));
    EXPECT_EQ(types[0], C1_ALPHA | C1_UPPER);
    EXPECT_NE(types[1] & C1_LOWER, 0);
    EXPECT_EQ(hooks::calls(Api::GET_STRING_TYPE).back().values,
              (std::vector<uintptr_t>{C1_ALPHA | C1_UPPER, types[1]}));

    hooks::reset();
    ASSERT_TRUE(GetStringTypeW(CT_CTYPE1, units, 2, types));
    EXPECT_EQ(types[0], systemAnswer);
}

// Hooks installed on the library's module catch its calls. Once the scope ends, the library's
// close goes to Windows unlogged but still closes the handle.
TEST(ImportHooks, TheLibrarysOwnImportsAreIntercepted) {
    host::QuillsteadLibrary library;
    ASSERT_TRUE(library.load()) << library.error();
    host::HostVm vm;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        hooks::Scope scope(library.module());
        EXPECT_TRUE(contains(scope.hooked(), Api::CLOSE_HANDLE));
        EXPECT_TRUE(contains(scope.hooked(), Api::CREATE_PROCESS));
        EXPECT_TRUE(contains(scope.hooked(), Api::MALLOC));
        // closeHandle takes the handle as an integer, which is also how the log records it.
        library.api().closeHandle(vm.env(), nullptr, reinterpret_cast<uintptr_t>(event));
        std::vector<hooks::Call> closes = hooks::calls(Api::CLOSE_HANDLE);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].args[0], reinterpret_cast<uintptr_t>(event));
        EXPECT_FALSE(isOpen(event));
    }
    library.api().closeHandle(vm.env(), nullptr, reinterpret_cast<uintptr_t>(other));
    EXPECT_TRUE(hooks::log().empty());
    EXPECT_FALSE(isOpen(other));
    EXPECT_TRUE(vm.violations().empty());
}

// QuillsteadIO.dll imports exactly the calls its tests watch: reads,
// writes, the pipe query, the wait, the process id, the standard handles,
// the opening of files, the launch it shares with Quillstead.dll, the job
// calls and the heap.
TEST(ImportHooks, TheIoLibrarysImportsAreAllHooked) {
    host::QuillsteadIOLibrary library;
    ASSERT_TRUE(library.load()) << library.error();
    hooks::Scope scope(library.module());
    std::vector<Api> hooked = scope.hooked();
    std::sort(hooked.begin(), hooked.end());
    // After sorting, the list follows Api's numbering, not the order given in the comment above.
    EXPECT_EQ(hooked, (std::vector<Api>{Api::TERMINATE_PROCESS,
                                        Api::CLOSE_HANDLE,
                                        Api::CREATE_PIPE,
                                        Api::SET_HANDLE_INFORMATION,
                                        Api::CREATE_PROCESS,
                                        Api::GET_STRING_TYPE,
                                        Api::READ_FILE,
                                        Api::WRITE_FILE,
                                        Api::PEEK_NAMED_PIPE,
                                        Api::WAIT_FOR_SINGLE_OBJECT,
                                        Api::GET_PROCESS_ID,
                                        Api::GET_STD_HANDLE,
                                        Api::CREATE_FILE,
                                        Api::ASSIGN_PROCESS_TO_JOB_OBJECT,
                                        Api::RESUME_THREAD,
                                        Api::CREATE_JOB_OBJECT,
                                        Api::SET_INFORMATION_JOB_OBJECT,
                                        Api::TERMINATE_JOB_OBJECT,
                                        Api::MALLOC,
                                        Api::FREE}));
}

}  // namespace
