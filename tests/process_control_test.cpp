// The process-control methods against real child processes under Wine,
// reached through the DLL's exports as a VM reaches them.
#include <gtest/gtest.h>

#include <string>

#include "import_hooks.h"
#include "jvm_control.h"
#include "test_support.h"

namespace {

using testsupport::ChildGuard;
using testsupport::startChild;
using testsupport::Watchdog;

constexpr DWORD WATCHDOG_MS = 30000;

// What Windows itself reports for a process that has not ended.
static_assert(static_cast<DWORD>(STILL_ACTIVE_EXIT_CODE) == STILL_ACTIVE, "Windows' STILL_ACTIVE");

class ProcessControl : public testsupport::LibraryTest {
protected:
    // Waits through the library, under a watchdog, and expects no exception.
    void waitThroughLibrary(HANDLE process) {
        Watchdog watchdog("waitForInterruptibly", WATCHDOG_MS);
        api().waitForInterruptibly(env(), nullptr, handleToJava(process));
        EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    }
};

TEST_F(ProcessControl, StillActiveIs259) {
    EXPECT_EQ(api().getStillActive(env(), nullptr), STILL_ACTIVE_EXIT_CODE);
}

struct ExitCase {
    const char *code;
    jint expected;
};

class ExitCodes : public ProcessControl, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodes, ReadBackAfterTheWait) {
    ChildGuard child(
        startChild(std::wstring(L"exit ") +
                   std::wstring(GetParam().code, GetParam().code + strlen(GetParam().code))));
    ASSERT_NE(child.get(), nullptr);

    waitThroughLibrary(child.get());

    EXPECT_EQ(api().getExitCodeProcess(env(), nullptr, handleToJava(child.get())),
              GetParam().expected);
    EXPECT_FALSE(vm.exceptionPending());
}

// 259 comes back as 259: by its exit code alone such a process looks alive.
// Codes of 2^31 and above come back negative.
INSTANTIATE_TEST_SUITE_P(Values, ExitCodes,
                         ::testing::Values(ExitCase{"0", 0}, ExitCase{"7", 7},
                                           ExitCase{"259", STILL_ACTIVE_EXIT_CODE},
                                           ExitCase{"0xC0000005", -1073741819},
                                           ExitCase{"0xFFFFFFFF", -1}));

TEST_F(ProcessControl, RunningThenKilled) {
    ChildGuard child(startChild(L"sleep 60000"));
    ASSERT_NE(child.get(), nullptr);

    EXPECT_EQ(api().getExitCodeProcess(env(), nullptr, handleToJava(child.get())),
              STILL_ACTIVE_EXIT_CODE);

    api().terminateProcess(env(), nullptr, handleToJava(child.get()));
    waitThroughLibrary(child.get());

    EXPECT_EQ(api().getExitCodeProcess(env(), nullptr, handleToJava(child.get())),
              TERMINATED_EXIT_CODE);
    EXPECT_FALSE(vm.exceptionPending());
}

TEST_F(ProcessControl, WaitOnEndedProcessReturns) {
    ChildGuard child(startChild(L"exit 3"));
    ASSERT_NE(child.get(), nullptr);
    ASSERT_EQ(WaitForSingleObject(child.get(), WATCHDOG_MS), WAIT_OBJECT_0);

    waitThroughLibrary(child.get());
    waitThroughLibrary(child.get());
}

TEST_F(ProcessControl, WaitsOnProcessThenInterruptEvent) {
    ChildGuard child(startChild(L"exit 0"));
    ASSERT_NE(child.get(), nullptr);
    host::hooks::Scope hooks(library.module());

    waitThroughLibrary(child.get());

    const auto waits = host::hooks::calls(host::hooks::Api::WAIT_FOR_MULTIPLE_OBJECTS);
    ASSERT_EQ(waits.size(), 1u);
    const auto &wait = waits[0];
    EXPECT_EQ(wait.args[0], 2u) << "two objects";
    EXPECT_EQ(wait.args[2], static_cast<uintptr_t>(FALSE)) << "any one of them, not all";
    EXPECT_EQ(wait.args[3], static_cast<uintptr_t>(INFINITE));
    ASSERT_EQ(wait.values.size(), 2u);
    EXPECT_EQ(wait.values[0], reinterpret_cast<uintptr_t>(child.get()));
    EXPECT_EQ(wait.values[1],
              reinterpret_cast<uintptr_t>(jvmStubInterruptEvent(GetCurrentThreadId())));
    EXPECT_EQ(jvmStubInterruptEventCalls(), 1);
}

struct InterruptedWait {
    const host::QuillsteadApi *api;
    JNIEnv *env;
    HANDLE process;
    bool exceptionPending;
};

DWORD WINAPI waitOnOtherThread(void *argument) {
    InterruptedWait *wait = static_cast<InterruptedWait *>(argument);
    wait->api->waitForInterruptibly(wait->env, nullptr, handleToJava(wait->process));
    return 0;
}

TEST_F(ProcessControl, InterruptEndsTheWait) {
    ChildGuard child(startChild(L"sleep 60000"));
    ASSERT_NE(child.get(), nullptr);
    // The waiting thread has a VM of its own, as a Java thread has its JNIEnv.
    host::HostVm waiterVm;
    InterruptedWait wait = {&api(), waiterVm.env(), child.get(), false};
    DWORD waiterId = 0;
    HANDLE waiter = CreateThread(nullptr, 0, waitOnOtherThread, &wait, 0, &waiterId);
    ASSERT_NE(waiter, nullptr);
    HANDLE event = jvmStubInterruptEvent(waiterId);

    EXPECT_EQ(WaitForSingleObject(waiter, 300), WAIT_TIMEOUT) << "returned while the child runs";
    ASSERT_TRUE(jvmStubInterrupt(waiterId));
    EXPECT_EQ(WaitForSingleObject(waiter, WATCHDOG_MS), WAIT_OBJECT_0) << "interrupt ignored";
    CloseHandle(waiter);

    EXPECT_FALSE(waiterVm.exceptionPending()) << waiterVm.exceptionMessage();
    EXPECT_TRUE(waiterVm.violations().empty());
    // The event is the VM's: still open, still signalled, still the same.
    EXPECT_EQ(jvmStubInterruptEventState(waiterId), JVM_EVENT_SIGNALLED);
    EXPECT_EQ(jvmStubInterruptEvent(waiterId), event);
    EXPECT_EQ(api().getExitCodeProcess(env(), nullptr, handleToJava(child.get())),
              STILL_ACTIVE_EXIT_CODE);
}

#ifdef _WIN64
// On x86-64 the whole jlong is the handle: with bits above bit 31 set it names
// no process, so the query fails on it and the child is left alone.
TEST_F(ProcessControl, HighBitsOfTheHandleAreKept) {
    ChildGuard child(startChild(L"sleep 60000"));
    ASSERT_NE(child.get(), nullptr);
    const jlong widened = handleToJava(child.get()) | static_cast<jlong>(0x5A5A000100000000LL);

    jvmStubAnswerZero();
    api().getExitCodeProcess(env(), nullptr, widened);
    EXPECT_EQ(vm.exceptionMessage(), "GetExitCodeProcess failed, error=6");
    vm.clearException();
    api().terminateProcess(env(), nullptr, widened);
    api().closeHandle(env(), nullptr, widened);
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();

    EXPECT_TRUE(testsupport::isOpenHandle(child.get()));
    EXPECT_EQ(WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}
#else
// On x86 a handle is the low 32 bits of the jlong: the upper half is dropped.
TEST_F(ProcessControl, HighBitsOfTheHandleAreIgnored) {
    ChildGuard child(startChild(L"sleep 60000"));
    ASSERT_NE(child.get(), nullptr);
    const jlong widened = handleToJava(child.get()) | static_cast<jlong>(0x5A5A000100000000LL);

    EXPECT_EQ(api().getExitCodeProcess(env(), nullptr, widened), STILL_ACTIVE_EXIT_CODE);
    api().terminateProcess(env(), nullptr, widened);
    {
        Watchdog watchdog("waitForInterruptibly", WATCHDOG_MS);
        api().waitForInterruptibly(env(), nullptr, widened);
    }
    EXPECT_EQ(api().getExitCodeProcess(env(), nullptr, widened), TERMINATED_EXIT_CODE);
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();

    HANDLE process = child.release();
    api().closeHandle(env(), nullptr, widened);
    EXPECT_FALSE(testsupport::isOpenHandle(process));
}
#endif

// A handle that has been closed: its number names nothing any more. The
// thread's interrupt event is made first, or Windows could hand the freed
// number to it when the library asks for it.
HANDLE closedHandle() {
    jvmStubInterruptEvent(GetCurrentThreadId());
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(event);
    return event;
}

TEST_F(ProcessControl, ExitCodeOfClosedHandleRaises) {
    jvmStubAnswerZero();
    api().getExitCodeProcess(env(), nullptr, handleToJava(closedHandle()));
    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(), "GetExitCodeProcess failed, error=6");
}

TEST_F(ProcessControl, WaitOnClosedHandleRaises) {
    jvmStubAnswerZero();
    {
        Watchdog watchdog("waitForInterruptibly", WATCHDOG_MS);
        api().waitForInterruptibly(env(), nullptr, handleToJava(closedHandle()));
    }
    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(), "WaitForMultipleObjects failed, error=6");
}

TEST_F(ProcessControl, FailureMessageCarriesTheVmText) {
    // The stand-in's default answer is the system's text for the error.
    api().getExitCodeProcess(env(), nullptr, handleToJava(closedHandle()));
    const std::string message = vm.exceptionMessage();
    EXPECT_EQ(message.rfind("GetExitCodeProcess error=6, ", 0), 0u) << message;
    EXPECT_GT(message.size(), strlen("GetExitCodeProcess error=6, ")) << message;
}

TEST_F(ProcessControl, KillAndCloseReportNothing) {
    const jlong invalid[] = {handleToJava(closedHandle()), 0, 0x12345678};
    for (jlong handle : invalid) {
        api().terminateProcess(env(), nullptr, handle);
        api().closeHandle(env(), nullptr, handle);
        EXPECT_FALSE(vm.exceptionPending()) << "handle " << handle;
    }
}

TEST_F(ProcessControl, KillingNoHandleLeavesTheCallerAlive) {
    // NO_HANDLE's low part is the calling process's own pseudo-handle; were
    // it passed on, this test program would end here with exit code 1.
    api().terminateProcess(env(), nullptr, NO_HANDLE);
    api().terminateProcess(env(), nullptr, 0xFFFFFFFFLL);
    EXPECT_FALSE(vm.exceptionPending());
}

// ---- NO_HANDLE names no process -------------------------------------------

// The four methods that take a handle, and how each answers one that names
// no process: the two that report failures raise Windows' ERROR_INVALID_HANDLE,
// the other two stay silent.
struct HandleMethod {
    const char *name;
    host::hooks::Api windowsCall;
    void (*call)(const host::QuillsteadApi &api, JNIEnv *env, jlong handle);
    const char *raisedPrefix;  // nullptr: nothing is raised
};

const HandleMethod HANDLE_METHODS[] = {
    {"getExitCodeProcess", host::hooks::Api::GET_EXIT_CODE_PROCESS,
     [](const host::QuillsteadApi &api, JNIEnv *env, jlong handle) {
         api.getExitCodeProcess(env, nullptr, handle);
     },
     "GetExitCodeProcess error=6, "},
    {"waitForInterruptibly", host::hooks::Api::WAIT_FOR_MULTIPLE_OBJECTS,
     [](const host::QuillsteadApi &api, JNIEnv *env, jlong handle) {
         api.waitForInterruptibly(env, nullptr, handle);
     },
     "WaitForMultipleObjects error=6, "},
    {"terminateProcess", host::hooks::Api::TERMINATE_PROCESS,
     [](const host::QuillsteadApi &api, JNIEnv *env, jlong handle) {
         api.terminateProcess(env, nullptr, handle);
     },
     nullptr},
    {"closeHandle", host::hooks::Api::CLOSE_HANDLE,
     [](const host::QuillsteadApi &api, JNIEnv *env, jlong handle) {
         api.closeHandle(env, nullptr, handle);
     },
     nullptr},
};

// The handle the Windows call was given: the wait takes an array, the
// process first.
uintptr_t handleGiven(const host::hooks::Call &call) {
    if (call.api == host::hooks::Api::WAIT_FOR_MULTIPLE_OBJECTS) {
        return call.values.empty() ? 0 : call.values[0];
    }
    return call.args.empty() ? 0 : call.args[0];
}

class NoProcess : public ProcessControl,
                  public ::testing::WithParamInterface<testsupport::NoHandleValue> {};

// Were the pseudo-handle passed on, the exit-code query would answer 259 for
// the test program itself, the wait would wait on it until an interrupt, and
// the kill would end it here.
TEST_P(NoProcess, NeverReachesWindowsAsTheCallingProcess) {
    const testsupport::NoHandleValue &value = GetParam();
    // Made before the wait, so the test can tell afterwards that no
    // interrupt ended it.
    const DWORD thread = GetCurrentThreadId();
    jvmStubInterruptEvent(thread);
    host::hooks::Scope hooks(library.module());
    for (const HandleMethod &method : HANDLE_METHODS) {
        SCOPED_TRACE(method.name);
        host::hooks::reset();
        {
            Watchdog watchdog(method.name, WATCHDOG_MS);
            method.call(api(), env(), value.value);
        }

        const auto calls = host::hooks::calls(method.windowsCall);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(handleGiven(calls[0]), reinterpret_cast<uintptr_t>(value.reachingWindows));
        EXPECT_NE(handleGiven(calls[0]), reinterpret_cast<uintptr_t>(GetCurrentProcess()));
        if (method.raisedPrefix != nullptr) {
            EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
            const std::string message = vm.exceptionMessage();
            EXPECT_EQ(message.rfind(method.raisedPrefix, 0), 0u) << message;
            vm.clearException();
        } else {
            EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
        }
    }
    EXPECT_EQ(jvmStubInterruptEventState(thread), JVM_EVENT_CLEAR);
}

INSTANTIATE_TEST_SUITE_P(Values, NoProcess, ::testing::ValuesIn(testsupport::NO_HANDLE_VALUES),
                         [](const ::testing::TestParamInfo<testsupport::NoHandleValue> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
