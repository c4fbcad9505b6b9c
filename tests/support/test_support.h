// What the native tests share: the library loaded as a VM loads it, create
// called with Java's arguments, the handles of a run named as the case tables
// name them, the check that a call gave back everything it took, the child
// program, a guard that kills a child a failed test left running, and a
// watchdog for anything that may block. The helpers the tools and the
// benchmarks use too live in tests/support/common and tests/support/launch.
#ifndef QUILLSTEAD_TEST_SUPPORT_H
#define QUILLSTEAD_TEST_SUPPORT_H

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_vm.h"
#include "import_hooks.h"
#include "library_run.h"
#include "pipe_io.h"
#include "quillstead_contract.h"
#include "quillstead_library.h"
#include "text_forms.h"
#include "watchdog.h"

namespace testsupport {

// Named here as the tests have always named them; each has its one home in
// tests/support/common.
using common::childCommand;
using common::units;
using common::writeAll;

// A handle value Windows never hands out here, which the hooks hand the
// libraries instead of a real one (fakeProcessHandleValue, answerCreateFile)
// to see it come back to Java whole, zero-extended: on x86-64 with bits above
// bit 31, on x86 with bit 31 set, where sign extension would make it
// negative. Nothing is behind it: never use or close it.
#ifdef _WIN64
constexpr uintptr_t UNSEEN_HANDLE_VALUE = 0x00007FF812345678u;
#else
constexpr uintptr_t UNSEEN_HANDLE_VALUE = 0xFFFF1234u;
#endif

// The natives that start a child, one source behind both: Quillstead.dll's
// create, and QuillsteadIO.dll's createInJobs given no job (the child is
// created suspended and resumed at once). The tests that fix create's
// contract run against each: CTest runs each of those programs twice, the
// second time with QUILL_LAUNCH_ENTRY=createInJobs in the environment.
enum class LaunchEntry { CREATE, CREATE_IN_JOBS };

// The entry this run tests; false (with a test failure) for an unknown one.
bool launchEntryOf(LaunchEntry *entry);

// What the entry adds to create's creation flags: CREATE_SUSPENDED for
// createInJobs, which resumes the child itself.
DWORD entryCreationFlags(LaunchEntry entry);

// The entry under test, called with create's arguments.
struct Launcher {
    LaunchEntry entry = LaunchEntry::CREATE;
    const host::QuillsteadApi *create = nullptr;
    const host::QuillsteadIOApi *io = nullptr;

    jlong operator()(JNIEnv *env, jstring commandLine, jstring envBlock, jstring directory,
                     jlongArray slots, jboolean mergeStderr) const;
};

// Quillstead.dll and QuillsteadIO.dll loaded as a VM loads them, a fresh
// strict VM, and the jvm.dll stand-in back at its defaults. TearDown checks
// that the library kept the JNI rules.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const host::QuillsteadApi &api() const { return library.api(); }
    JNIEnv *env() { return vm.env(); }
    // The launch native this run tests, and the module it lives in.
    Launcher launcher() const { return {entry_, &library.api(), &ioLibrary.api()}; }
    HMODULE launchModule() const {
        return entry_ == LaunchEntry::CREATE ? library.module() : ioLibrary.module();
    }
    DWORD entryCreationFlags() const { return testsupport::entryCreationFlags(entry_); }

    host::QuillsteadLibrary library;
    host::QuillsteadIOLibrary ioLibrary;
    host::HostVm vm;

private:
    LaunchEntry entry_ = LaunchEntry::CREATE;
};

// create's arguments as Java would pass them; an empty optional is a null
// String.
struct CreateArguments {
    std::u16string commandLine;
    std::optional<std::u16string> envBlock;
    std::optional<std::u16string> directory;
    std::vector<jlong> slots = {NO_HANDLE, NO_HANDLE, NO_HANDLE};
    bool mergeStderr = false;
};

// One call of create: the Java objects it was given (to match them against
// the VM's records), its result and the slot array as Java sees it after.
struct CreateCall {
    jstring commandLine = nullptr;
    jstring envBlock = nullptr;
    jstring directory = nullptr;
    jlongArray slotArray = nullptr;
    jlong process = 0;
    std::vector<jlong> slots;
};

// Calls the launch native with the arguments made into Java objects of vm.
CreateCall callCreate(const Launcher &launch, host::HostVm &vm, const CreateArguments &arguments);

// Closes, through the library's closeHandle as Java does, the process handle
// and every one of the three slots that is not NO_HANDLE: what a successful
// create handed out.
void closeHandedOut(const host::QuillsteadApi &api, JNIEnv *env, const CreateCall &call);

// The pipe ends of one create call by stream (STDIN_SLOT, STDOUT_SLOT,
// STDERR_SLOT), from the hooks' CreatePipe captures: the streams whose slot
// asked for a pipe (slot 2 not when merged) got them in wiring order.
// INVALID_HANDLE_VALUE where no pipe was made, or where its CreatePipe
// failed; so too before create ran.
struct PipeEnds {
    HANDLE read[SLOT_COUNT] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    HANDLE write[SLOT_COUNT] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};
PipeEnds pipeEndsOf(const std::vector<jlong> &slotsIn, bool mergeStderr);

// The handles the hooked CloseHandle was given, in the order of the calls.
std::vector<HANDLE> closedHandles();

// Nothing a call of the library took is left: every JNI buffer given back
// exactly once, no JNI rule broken, no heap block of its own still live (and
// none freed that it did not allocate), no handle it made still open. A
// library that keeps one block between calls names its size in keptBlock:
// one live block of exactly that size is then allowed.
void expectEverythingReleased(const host::HostVm &vm, size_t keptBlock = 0);

// A LibraryTest with the import hooks installed on the library for the whole
// test (on the launch's DLL and on Quillstead.dll, through which handles are
// closed); they are removed before the library is unloaded.
class HookedLibraryTest : public LibraryTest {
protected:
    void SetUp() override;
    void TearDown() override;

    CreateCall create(const CreateArguments &arguments) {
        return callCreate(launcher(), vm, arguments);
    }
    void expectEverythingReleased() const { testsupport::expectEverythingReleased(vm); }

private:
    std::unique_ptr<host::hooks::Scope> hooks_;
};

// Starts quill_child.exe directly with CreateProcessW (no library involved),
// with the given standard handles (NULL: none) inherited. Returns the process
// handle, or NULL after a failed test assertion.
HANDLE startChild(const std::wstring &commands, HANDLE input = NULL, HANDLE output = NULL,
                  HANDLE error = NULL);

// Owns a child's process handle; kills the child if it still runs when the
// guard goes, so a failed test never leaves one behind.
class ChildGuard {
public:
    explicit ChildGuard(HANDLE process = NULL) : process_(process) {}
    ~ChildGuard();
    ChildGuard(const ChildGuard &) = delete;
    ChildGuard &operator=(const ChildGuard &) = delete;

    void reset(HANDLE process);
    HANDLE get() const { return process_; }
    // Gives up ownership (the handle was closed elsewhere, e.g. by the library).
    HANDLE release();

private:
    HANDLE process_;
};

// Three open handles of the caller's own, to put into slots as
// caller-supplied handles: unsignalled events, not inheritable, as a Java
// caller's file or pipe handles are until create wires them. Closed when
// the holder goes.
class CallerHandles {
public:
    CallerHandles();
    ~CallerHandles();
    CallerHandles(const CallerHandles &) = delete;
    CallerHandles &operator=(const CallerHandles &) = delete;

    HANDLE operator[](size_t index) const { return handles_[index]; }
    const HANDLE *begin() const { return handles_; }
    const HANDLE *end() const { return handles_ + SLOT_COUNT; }

private:
    HANDLE handles_[SLOT_COUNT];
};

// A handle value as the case tables of the slot tests name it: a slot's
// value going into create or coming back, or a standard handle the child
// got. Resolved against the handles of one run by SlotTableTest::resolve.
enum class HandleRef {
    NONE,       // NO_HANDLE
    IN_WRITE,   // the parent's end of the input pipe
    IN_READ,    // the child's end of the input pipe
    OUT_READ,   // the parent's end of the output pipe
    OUT_WRITE,  // the child's end of the output pipe
    ERR_READ,
    ERR_WRITE,
    CALLER0,  // the test's own handle offered in slot 0
    CALLER1,
    CALLER2,
    CALLER0_HIGH_BITS,  // CALLER0 with junk in the upper 32 bits of the jlong
    ZERO,               // the value 0
    LOW32,              // 0x00000000FFFFFFFF: only the low half set
};

// A HookedLibraryTest for the slot tables: CreateProcessW faked, three
// caller handles of the test's own, and create called with a table's slots,
// against whose run the table's other values are then resolved.
class SlotTableTest : public HookedLibraryTest {
protected:
    void SetUp() override;

    // create for child.exe with the table's slots and merge flag.
    CreateCall createWithSlots(const std::vector<HandleRef> &slotsIn, bool merge);

    // The jlong a value stands for in this run. Pipe ends are those the
    // last createWithSlots made; one it did not make (or made before it ran)
    // is INVALID_HANDLE_VALUE, zero-extended, which names no handle.
    jlong resolve(HandleRef ref) const;
    std::vector<jlong> resolve(const std::vector<HandleRef> &refs) const;
    // The handle a value stands for, as the library uses it: by its
    // pointer-sized low part.
    HANDLE handleOf(HandleRef ref) const { return handleFromJava(resolve(ref)); }

    CallerHandles callers_;

private:
    PipeEnds ends_;
};

// Ends the whole test program if a blocking step outlives its time.
using host::Watchdog;

// Puts this test program into a job that ends every process in it when the
// program ends, however it ends. A child started afterwards joins the job, so
// a watchdog that ends the program ends the children too: left running, a
// child that inherited the program's output would keep CTest waiting until
// the test's timeout. Idempotent; false if the job could not be set up.
bool endChildrenWithThisProgram();

// Reads a pipe to end-of-file (under a watchdog) and returns what came.
std::string readAll(HANDLE pipe, DWORD watchdogMilliseconds = 20000);

// True if the handle is still open in this process.
bool isOpenHandle(HANDLE handle);

// The HANDLE_FLAG_INHERIT bit of an open handle.
bool isInheritable(HANDLE handle);

// Values whose pointer-sized part is INVALID_HANDLE_VALUE, the calling
// process's own pseudo-handle, which the libraries must never pass on as
// such: NO_HANDLE always, and on 32-bit Windows also a value with only its
// low 32 bits set. Each with the handle it must reach Windows as: NULL, or
// on 64-bit Windows for the second one that ordinary (here: invalid) handle
// number itself.
struct NoHandleValue {
    const char *name;
    jlong value;
    HANDLE reachingWindows;
};
extern const NoHandleValue NO_HANDLE_VALUES[2];

}  // namespace testsupport

#endif
