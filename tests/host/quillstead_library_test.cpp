// The loader: Quillstead.dll is reached as a VM reaches it, by the export
// names of this architecture, and it binds to this jvm.dll stand-in.
#include <gtest/gtest.h>

#include <stdint.h>

#include <thread>

#include "host_vm.h"
#include "jvm_control.h"
#include "quillstead_library.h"
#include "quillstead_names.h"

namespace {

// A hang guard, not a timing assertion.
constexpr DWORD WATCHDOG_MS = 60000;

TEST(QuillsteadLibrary, LoadsAndResolvesEveryNativeMethod) {
    host::QuillsteadLibrary library;
    ASSERT_TRUE(library.load()) << library.error();
    const host::QuillsteadApi &api = library.api();
    EXPECT_NE(api.create, nullptr);
    EXPECT_NE(api.getExitCodeProcess, nullptr);
    EXPECT_NE(api.waitForInterruptibly, nullptr);
    EXPECT_NE(api.terminateProcess, nullptr);
    EXPECT_NE(api.closeHandle, nullptr);
    EXPECT_NE(api.environmentBlock, nullptr);
    ASSERT_NE(api.getStillActive, nullptr);
    host::HostVm vm;
    // A wrongly typed pointer would unbalance the stack across this call.
    EXPECT_EQ(api.getStillActive(vm.env(), nullptr), 259);
    EXPECT_EQ(api.getStillActive(vm.env(), vm.classObject("x")), 259);
}

TEST(QuillsteadLibrary, MissingExportsAreNamed) {
    host::QuillsteadLibrary library;
    // The stand-in loads fine but exports none of the native methods.
    EXPECT_FALSE(library.load(L"jvm.dll"));
    EXPECT_EQ(library.module(), nullptr);
    EXPECT_NE(library.error().find(
                  QUILL_BINARY_NAME(Java_com_brennock_process_WindowsProcessImpl_create)),
              std::string::npos)
        << library.error();
    EXPECT_NE(library.error().find(QUILL_BINARY_NAME(
                  Java_com_brennock_process_WindowsProcessEnvironment_environmentBlock)),
              std::string::npos)
        << library.error();
}

TEST(QuillsteadLibrary, AMissingFileIsReported) {
    host::QuillsteadLibrary library;
    EXPECT_FALSE(library.load(L"NoSuchLibrary.dll"));
    EXPECT_NE(library.error().find("cannot load"), std::string::npos) << library.error();
    EXPECT_NE(library.error().find("NoSuchLibrary.dll"), std::string::npos) << library.error();
}

TEST(QuillsteadLibrary, UnloadReleasesTheModule) {
    {
        host::QuillsteadLibrary library;
        ASSERT_TRUE(library.load()) << library.error();
        EXPECT_EQ(GetModuleHandleW(L"Quillstead.dll"), library.module());
        library.unload();
        EXPECT_EQ(library.module(), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(L"Quillstead.dll"), nullptr);
}

// The library's import of the VM's interrupt event reaches the stand-in
// this program controls: with the thread's interrupt already signalled, a
// wait on a process that never ends returns at once.
TEST(QuillsteadLibrary, TheLibraryBindsToThisJvmStandIn) {
    jvmStubReset();
    host::QuillsteadLibrary library;
    ASSERT_TRUE(library.load()) << library.error();
    HANDLE neverEnds = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD waiterId = 0;
    bool violationsFree = false;
    std::thread waiter([&] {
        host::HostVm vm;
        waiterId = GetCurrentThreadId();
        jvmStubInterrupt(waiterId);
        library.api().waitForInterruptibly(
            vm.env(), nullptr, static_cast<jlong>(reinterpret_cast<uintptr_t>(neverEnds)));
        violationsFree = vm.violations().empty() && !vm.exceptionPending();
        SetEvent(done);
    });
    bool returned = WaitForSingleObject(done, WATCHDOG_MS) == WAIT_OBJECT_0;
    if (!returned) {
        SetEvent(neverEnds);  // frees the waiter so the test can end
    }
    waiter.join();
    EXPECT_TRUE(returned) << "the interrupt event did not end the wait";
    EXPECT_TRUE(violationsFree);
    EXPECT_EQ(jvmStubInterruptEventCalls(), 1);
    EXPECT_EQ(jvmStubInterruptEventState(waiterId), JVM_EVENT_SIGNALLED);
    CloseHandle(neverEnds);
    CloseHandle(done);
    jvmStubReset();
}

TEST(QuillsteadIOLibrary, LoadsAndResolvesEveryNativeMethod) {
    host::QuillsteadIOLibrary library;
    ASSERT_TRUE(library.load()) << library.error();
    EXPECT_EQ(GetModuleHandleW(L"QuillsteadIO.dll"), library.module());
    const host::QuillsteadIOApi &api = library.api();
    EXPECT_NE(api.read, nullptr);
    EXPECT_NE(api.write, nullptr);
    EXPECT_NE(api.available, nullptr);
    EXPECT_NE(api.waitFor, nullptr);
    EXPECT_NE(api.processId, nullptr);
    EXPECT_NE(api.openFile, nullptr);
    EXPECT_NE(api.createInJobs, nullptr);
    EXPECT_NE(api.createJob, nullptr);
    EXPECT_NE(api.terminateJob, nullptr);
    ASSERT_NE(api.standardHandle, nullptr);
    host::HostVm vm;
    // A wrongly typed pointer would unbalance the stack across this call.
    EXPECT_EQ(api.standardHandle(vm.env(), nullptr, 7), 0);
    EXPECT_EQ(vm.exceptionClass(), "java/lang/IllegalArgumentException");
}

TEST(QuillsteadIOLibrary, MissingExportsAreNamed) {
    host::QuillsteadIOLibrary library;
    // Quillstead.dll loads fine but exports none of WindowsHandleIO's methods.
    EXPECT_FALSE(library.load(L"Quillstead.dll"));
    EXPECT_EQ(library.module(), nullptr);
    for (const char *name :
         {QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_read),
          QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_openFile),
          QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_createInJobs)}) {
        EXPECT_NE(library.error().find(name), std::string::npos) << library.error();
    }
}

}  // namespace
