#include "test_support.h"

#include <gtest/gtest.h>

#include <string.h>

#include "jvm_control.h"
#include "quillstead_library.h"
#include "start_process.h"

namespace testsupport {

bool launchEntryOf(LaunchEntry *entry) {
    char name[64] = "";
    const DWORD length = GetEnvironmentVariableA("QUILL_LAUNCH_ENTRY", name, sizeof name);
    // An unset variable gives length 0 and selects create.
    if (length == 0 || strcmp(name, "create") == 0) {
        *entry = LaunchEntry::CREATE;
        return true;
    }
    if (strcmp(name, "createInJobs") == 0) {
        *entry = LaunchEntry::CREATE_IN_JOBS;
        return true;
    }
    // A misspelt entry must not quietly test create twice.
    ADD_FAILURE() << "QUILL_LAUNCH_ENTRY must be create or createInJobs, not " << name;
    return false;
}

DWORD entryCreationFlags(LaunchEntry entry) {
    return entry == LaunchEntry::CREATE_IN_JOBS ? CREATE_SUSPENDED : 0;
}

jlong Launcher::operator()(JNIEnv *env, jstring commandLine, jstring envBlock, jstring directory,
                           jlongArray slots, jboolean mergeStderr) const {
    // Both job arguments are NO_HANDLE, so createInJobs uses no job; neither entry receives a
    // class argument.
    if (entry == LaunchEntry::CREATE_IN_JOBS) {
        return io->createInJobs(env, nullptr, commandLine, envBlock, directory, slots, mergeStderr,
                                NO_HANDLE, NO_HANDLE);
    }
    return create->create(env, nullptr, commandLine, envBlock, directory, slots, mergeStderr);
}

void LibraryTest::SetUp() {
    // Children these tests start end with the program, even when a watchdog ends it.
    ASSERT_TRUE(endChildrenWithThisProgram()) << "error " << GetLastError();
    ASSERT_TRUE(launchEntryOf(&entry_));
    ASSERT_TRUE(library.load()) << library.error();
    ASSERT_TRUE(ioLibrary.load()) << ioLibrary.error();
    // Reset at both SetUp and TearDown, so no stub setting carries from one test into the next.
    jvmStubReset();
}

void LibraryTest::TearDown() {
    for (const std::string &violation : vm.violations()) {
        ADD_FAILURE() << "JNI rule broken: " << violation;
    }
    EXPECT_EQ(vm.outstandingBorrows(), 0) << "JNI buffers not given back";
    jvmStubReset();
}

CreateCall callCreate(const Launcher &launch, host::HostVm &vm, const CreateArguments &arguments) {
    CreateCall call;
    call.commandLine = vm.newString(arguments.commandLine);
    if (arguments.envBlock) {
        call.envBlock = vm.newString(*arguments.envBlock);
    }
    if (arguments.directory) {
        call.directory = vm.newString(*arguments.directory);
    }
    call.slotArray = vm.newLongArray(arguments.slots);
    call.process = launch(vm.env(), call.commandLine, call.envBlock, call.directory, call.slotArray,
                          arguments.mergeStderr ? JNI_TRUE : JNI_FALSE);
    // Read back after the call, so slots show what the native wrote into the array.
    call.slots = vm.longArrayElements(call.slotArray);
    return call;
}

void closeHandedOut(const host::QuillsteadApi &api, JNIEnv *env, const CreateCall &call) {
    if (call.process != 0) {
        api.closeHandle(env, nullptr, call.process);
    }
    // Elements past the third are not slots: create leaves them alone.
    for (size_t i = 0; i < call.slots.size() && i < SLOT_COUNT; ++i) {
        // A NO_HANDLE slot was not handed out, so nothing is closed for it.
        if (call.slots[i] != NO_HANDLE) {
            api.closeHandle(env, nullptr, call.slots[i]);
        }
    }
}

PipeEnds pipeEndsOf(const std::vector<jlong> &slotsIn, bool mergeStderr) {
    PipeEnds ends;
    const std::vector<host::hooks::CreatePipeCapture> pipes = host::hooks::createPipeCaptures();
    size_t next = 0;
    // Captures are taken in stream order, one per stream that asked for a pipe: with slots
    // {NO_HANDLE, a caller handle, NO_HANDLE} and no merge, the first capture goes to stdin and
    // the second to stderr.
    for (int stream = STDIN_SLOT; stream < SLOT_COUNT && next < pipes.size(); ++stream) {
        if (slotsIn[stream] != NO_HANDLE || (stream == STDERR_SLOT && mergeStderr)) {
            continue;
        }
        const host::hooks::CreatePipeCapture &pipe = pipes[next++];
        // A failed CreatePipe still uses up its capture but leaves that stream's ends
        // INVALID_HANDLE_VALUE.
        if (pipe.result) {
            ends.read[stream] = pipe.readEnd;
            ends.write[stream] = pipe.writeEnd;
        }
    }
    return ends;
}

std::vector<HANDLE> closedHandles() {
    std::vector<HANDLE> closed;
    for (const host::hooks::Call &call : host::hooks::calls(host::hooks::Api::CLOSE_HANDLE)) {
        closed.push_back(reinterpret_cast<HANDLE>(call.args[0]));
    }
    return closed;
}

void expectEverythingReleased(const host::HostVm &vm, size_t keptBlock) {
    for (const host::Borrow &borrow : vm.borrows()) {
        EXPECT_TRUE(borrow.released) << "a JNI buffer not given back";
        EXPECT_EQ(borrow.releaseCalls, 1) << "a JNI buffer given back more than once";
    }
    for (const std::string &violation : vm.violations()) {
        ADD_FAILURE() << "JNI rule broken: " << violation;
    }
    std::map<void *, size_t> live = host::hooks::liveBlocks();
    // The kept block is excused only when it is the sole live block and exactly that size:
    // keptBlock 4096 with live sizes {4096, 16} reports 2 blocks.
    if (keptBlock != 0 && live.size() == 1 && live.begin()->second == keptBlock) {
        live.clear();
    }
    EXPECT_TRUE(live.empty()) << "heap blocks not freed: " << live.size();
    EXPECT_TRUE(host::hooks::unknownFrees().empty()) << "blocks freed that were never allocated";
    for (const host::hooks::CreatedHandle &handle : host::hooks::unclosedHandles()) {
        ADD_FAILURE() << "left open: " << handle.role << " " << handle.handle;
    }
}

void HookedLibraryTest::SetUp() {
    LibraryTest::SetUp();
    if (!HasFatalFailure()) {
        hooks_ = std::make_unique<host::hooks::Scope>(launchModule());
        // Quillstead.dll is hooked as well when it is not the launch module, because handles are
        // closed through its closeHandle.
        if (launchModule() != library.module()) {
            host::hooks::install(library.module());
        }
    }
}

void HookedLibraryTest::TearDown() {
    // The hooks come off before the base checks and before the fixture's libraries unload.
    hooks_.reset();
    LibraryTest::TearDown();
}

HANDLE startChild(const std::wstring &commands, HANDLE input, HANDLE output, HANDLE error) {
    // Called here too so that a child started without any LibraryTest is still inside the job; the
    // job itself is set up only once.
    EXPECT_TRUE(endChildrenWithThisProgram()) << "error " << GetLastError();
    HANDLE process = common::startProcess(childCommand(commands), input, output, error);
    if (process == NULL) {
        ADD_FAILURE() << "CreateProcessW of quill_child.exe failed, error " << GetLastError();
    }
    return process;
}

ChildGuard::~ChildGuard() {
    reset(NULL);
}

void ChildGuard::reset(HANDLE process) {
    if (process_ != NULL) {
        // A zero-timeout wait only tests whether the child still runs; a running child is killed
        // with exit code 99 and given up to ten seconds before its handle is closed.
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 99);
            WaitForSingleObject(process_, 10000);
        }
        CloseHandle(process_);
    }
    process_ = process;
}

HANDLE ChildGuard::release() {
    // Afterwards the guard owns nothing, so its destructor leaves the child alone.
    HANDLE process = process_;
    process_ = NULL;
    return process;
}

bool endChildrenWithThisProgram() {
    // The job handle is never closed: its closing, when the program ends, is
    // what ends the children.
    static const bool joined = [] {
        HANDLE job = CreateJobObjectW(NULL, NULL);
        if (job == NULL) {
            return false;
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits) &&
               AssignProcessToJobObject(job, GetCurrentProcess());
    }();
    return joined;
}

CallerHandles::CallerHandles() {
    for (HANDLE &handle : handles_) {
        // Manual-reset, unsignalled, and with null security attributes, so not inheritable.
        handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (handle == nullptr) {
            ADD_FAILURE() << "CreateEventW failed, error " << GetLastError();
        }
    }
}

CallerHandles::~CallerHandles() {
    for (HANDLE handle : handles_) {
        CloseHandle(handle);
    }
}

std::string readAll(HANDLE pipe, DWORD watchdogMilliseconds) {
    Watchdog watchdog("reading a pipe to end-of-file", watchdogMilliseconds);
    std::string data;
    common::readToEnd(pipe, &data);
    return data;
}

void SlotTableTest::SetUp() {
    HookedLibraryTest::SetUp();
    host::hooks::fakeCreateProcess(true);
}

CreateCall SlotTableTest::createWithSlots(const std::vector<HandleRef> &slotsIn, bool merge) {
    // ends_ is cleared first, so while the slots are resolved and create runs every pipe end
    // resolves to INVALID_HANDLE_VALUE; afterwards, to this call's ends.
    ends_ = PipeEnds();
    CreateArguments arguments;
    arguments.commandLine = u"child.exe";
    arguments.slots = resolve(slotsIn);
    arguments.mergeStderr = merge;
    const CreateCall call = create(arguments);
    ends_ = pipeEndsOf(arguments.slots, merge);
    return call;
}

jlong SlotTableTest::resolve(HandleRef ref) const {
    // A pipe end by stream and end, a caller handle by slot, or a number.
    switch (ref) {
        case HandleRef::NONE:
            return NO_HANDLE;
        case HandleRef::IN_WRITE:
            return handleToJava(ends_.write[STDIN_SLOT]);
        case HandleRef::IN_READ:
            return handleToJava(ends_.read[STDIN_SLOT]);
        case HandleRef::OUT_READ:
            return handleToJava(ends_.read[STDOUT_SLOT]);
        case HandleRef::OUT_WRITE:
            return handleToJava(ends_.write[STDOUT_SLOT]);
        case HandleRef::ERR_READ:
            return handleToJava(ends_.read[STDERR_SLOT]);
        case HandleRef::ERR_WRITE:
            return handleToJava(ends_.write[STDERR_SLOT]);
        case HandleRef::CALLER0:
            return handleToJava(callers_[STDIN_SLOT]);
        case HandleRef::CALLER1:
            return handleToJava(callers_[STDOUT_SLOT]);
        case HandleRef::CALLER2:
            return handleToJava(callers_[STDERR_SLOT]);
        case HandleRef::CALLER0_HIGH_BITS:
            // Bits are ORed into the upper 32 bits only; the low 32 bits stay the caller handle's.
            return handleToJava(callers_[STDIN_SLOT]) | static_cast<jlong>(0x0BAD000100000000LL);
        case HandleRef::ZERO:
            return 0;
        case HandleRef::LOW32:
            // Only the low 32 bits set; on 32-bit Windows its pointer-sized part is
            // INVALID_HANDLE_VALUE.
            return 0xFFFFFFFFLL;
    }
    // Reached only for a value outside the enum, since every listed case returns.
    ADD_FAILURE() << "no such HandleRef: " << static_cast<int>(ref);
    return 0;
}

std::vector<jlong> SlotTableTest::resolve(const std::vector<HandleRef> &refs) const {
    std::vector<jlong> values;
    for (HandleRef ref : refs) {
        values.push_back(resolve(ref));
    }
    return values;
}

bool isOpenHandle(HANDLE handle) {
    DWORD flags = 0;
    // GetHandleInformation fails for a handle not open in this process, so its success alone
    // answers.
    return GetHandleInformation(handle, &flags) != 0;
}

bool isInheritable(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

const NoHandleValue NO_HANDLE_VALUES[2] = {
    {"no_handle", NO_HANDLE, NULL},
    {"low_32_bits_set", 0x00000000FFFFFFFFLL,
     sizeof(void *) == 4 ? NULL : reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xFFFFFFFFu))},
};

}  // namespace testsupport
