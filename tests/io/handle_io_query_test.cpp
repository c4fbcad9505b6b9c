// available, waitFor, processId and standardHandle through QuillsteadIO.dll's
// exports, against real pipes, files, devices and children under Wine.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "handle_io_support.h"
#include "start_process.h"
#include "import_hooks.h"
#include "jvm_control.h"

namespace {

using host::hooks::Api;
using testsupport::ChildGuard;
using testsupport::TestPipe;
using testsupport::Watchdog;

// One minute: the bound passed to each Watchdog and to the test's own waits on children.
constexpr DWORD WATCHDOG_MS = 60000;

// Fixture for available, waitFor, processId and standardHandle; it adds nothing to HandleIoTest.
class Queries : public testsupport::HandleIoTest {};

// ---- available --------------------------------------------------------------

// A handle of one kind, made for the case and closed after it.
struct Subject {
    // Stays NULL for the null_handle case.
    HANDLE handle = NULL;
    // Does nothing by default, for handles that the case's TestPipe owns.
    std::function<void()> close = [] {};
};

struct AvailableCase {
    const char *name;
    // Makes the handle to ask about; pipe and directory are the case's own.
    std::function<Subject(TestPipe &pipe, const testsupport::TempDirectory &directory)> make;
    // What available must return; every case whose PeekNamedPipe fails expects 0, not an
    // exception.
    jint expected;
};

Subject pipeReadEnd(TestPipe &pipe) {
    // close is left doing nothing: the pipe end belongs to the TestPipe.
    return {pipe.readEnd()};
}

Subject openedFile(const std::wstring &path, DWORD access) {
    // OPEN_ALWAYS opens the file or creates it; the path "NUL" opens the null device.
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function returning a
    // Subject.
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    // The lambda owns closing this handle; the test calls it after asking available.
    return {file, [file] { CloseHandle(file); }};
}

const AvailableCase AVAILABLE_CASES[] = {
    {"pipe_holding_bytes",
     [](TestPipe &pipe, const testsupport::TempDirectory &) {
         // Five bytes fit in the pipe's buffer, so the write finishes with no reader.
         testsupport::writeAll(pipe.writeEnd(), "12345");
         return pipeReadEnd(pipe);
     },
     5},
    {"empty_pipe_writer_open",
     [](TestPipe &pipe, const testsupport::TempDirectory &) { return pipeReadEnd(pipe); }, 0},
    {"pipe_holding_bytes_writer_gone",
     [](TestPipe &pipe, const testsupport::TempDirectory &) {
         testsupport::writeAll(pipe.writeEnd(), "1234567");
         // Bytes already buffered stay readable after the writer closes, so all 7 are still
         // counted.
         pipe.closeWrite();
         return pipeReadEnd(pipe);
     },
     7},
    // PeekNamedPipe: FALSE, 109.
    {"empty_pipe_writer_gone",
     [](TestPipe &pipe, const testsupport::TempDirectory &) {
         pipe.closeWrite();
         return pipeReadEnd(pipe);
     },
     0},
    // FALSE, 50.
    {"file",
     [](TestPipe &, const testsupport::TempDirectory &directory) {
         // The file holds 8 bytes, yet PeekNamedPipe fails on a file handle, so available reports
         // 0.
         testsupport::writeFile(directory / L"file", "contents");
         return openedFile(directory / L"file", GENERIC_READ);
     },
     0},
    // FALSE, 5.
    {"null_device",
     [](TestPipe &, const testsupport::TempDirectory &) {
         return openedFile(L"NUL", GENERIC_READ | GENERIC_WRITE);
     },
     0},
    // FALSE, 6.
    {"null_handle", [](TestPipe &, const testsupport::TempDirectory &) { return Subject{}; }, 0},
};

class Available : public Queries, public ::testing::WithParamInterface<AvailableCase> {};

TEST_P(Available, CountsWhatAReadCanTakeNow) {
    TestPipe pipe;
    testsupport::TempDirectory directory;
    // Made after pipe and directory, which it may draw on.
    Subject subject = GetParam().make(pipe, directory);

    // No exception is expected even where PeekNamedPipe fails: the library turns the failure into
    // 0.
    EXPECT_EQ(io().available(env(), nullptr, handleToJava(subject.handle)), GetParam().expected);

    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    // Exactly one PeekNamedPipe call, on the given handle, in every case including the null one.
    const auto peeks = host::hooks::calls(Api::PEEK_NAMED_PIPE);
    ASSERT_EQ(peeks.size(), 1u);
    EXPECT_EQ(peeks[0].args[0], reinterpret_cast<uintptr_t>(subject.handle));
    subject.close();
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, Available, ::testing::ValuesIn(AVAILABLE_CASES),
                         [](const ::testing::TestParamInfo<AvailableCase> &info) {
                             return std::string(info.param.name);
                         });

// No pipe here holds 2 GiB: the hooks answer for one.
TEST_F(Queries, AvailableStopsAtTheLargestInt) {
    // The pipe supplies only a handle value; the hooks answer PeekNamedPipe with the counts below.
    TestPipe pipe;
    // INT_MAX itself and two counts above it: 0x80000000 and 0xFFFFFFFF would turn negative as a
    // jint, the latter becoming -1, so available must clamp them.
    const DWORD counts[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (DWORD count : counts) {
        host::hooks::answerPeekNamedPipe(count);
        EXPECT_EQ(io().available(env(), nullptr, pipe.readValue()), INT_MAX) << count;
    }
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
}

// ---- waitFor ------------------------------------------------------------------

struct WaitCase {
    const char *name;
    const wchar_t *child;  // the child's commands
    bool endedFirst;       // the test waits for the child's end before asking
    // Passed as waitFor's timeout and expected unchanged as WaitForSingleObject's.
    jint millis;
    // JNI_TRUE when the child has ended within millis.
    jboolean expected;
};

// The 60-second sleeps outlast every timeout given with them, so those children are still running;
// longest_wait passes INT_MAX, which is not INFINITE, and returns once the child exits.
const WaitCase WAIT_CASES[] = {
    {"running_only_looked_at", L"sleep 60000", false, 0, JNI_FALSE},
    {"running_past_the_time", L"sleep 60000", false, 200, JNI_FALSE},
    {"ended_only_looked_at", L"exit 3", true, 0, JNI_TRUE},
    {"ends_within_the_time", L"sleep 200", false, 50000, JNI_TRUE},
    {"longest_wait_is_not_infinite", L"exit 0", false, INT_MAX, JNI_TRUE},
};

class WaitFor : public Queries, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitFor, TellsARunningProcessFromAnEndedOne) {
    const WaitCase &c = GetParam();
    ChildGuard child(testsupport::startChild(c.child));
    ASSERT_NE(child.get(), nullptr);
    // With 0 ms waitFor only looks, so the child must already have ended or the result would
    // depend on timing.
    if (c.endedFirst) {
        ASSERT_EQ(WaitForSingleObject(child.get(), WATCHDOG_MS), WAIT_OBJECT_0);
    }

    jboolean ended = JNI_FALSE;
    {
        Watchdog watchdog(c.name, WATCHDOG_MS);
        ended = io().waitFor(env(), nullptr, handleToJava(child.get()), c.millis);
    }

    EXPECT_EQ(ended, c.expected);
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    const auto waits = host::hooks::calls(Api::WAIT_FOR_SINGLE_OBJECT);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].args[0], reinterpret_cast<uintptr_t>(child.get()));
    // The timeout reaches Windows as given: INT_MAX stays 0x7FFFFFFF rather than becoming
    // INFINITE.
    EXPECT_EQ(waits[0].args[1], static_cast<uintptr_t>(c.millis));
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitFor, ::testing::ValuesIn(WAIT_CASES),
                         [](const ::testing::TestParamInfo<WaitCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Queries, WaitingOnAClosedHandleRaises) {
    // Closed at once, so waitFor receives a handle value that no longer names an object.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(event);
    jvmStubAnswerZero();

    // JNI_FALSE comes back alongside the pending exception.
    EXPECT_EQ(io().waitFor(env(), nullptr, handleToJava(event), 0), JNI_FALSE);

    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(), "WaitForSingleObject failed, error=6");
}

// ---- processId --------------------------------------------------------------

TEST_F(Queries, ProcessIdIsTheChildsOwnBeforeAndAfterItEnds) {
    TestPipe output;
    // The child prints its id and sleeps 300 ms, writing into the inheritable end of output.
    ChildGuard child(
        testsupport::startChild(L"pid sleep 300", NULL, common::inheritable(output.writeEnd())));
    ASSERT_NE(child.get(), nullptr);
    // The parent's copy of the write end is closed so readAll sees the end once the child's copy
    // goes too.
    output.closeWrite();

    // Asked while the child's sleep keeps it running.
    const jlong running = io().processId(env(), nullptr, handleToJava(child.get()));
    // What the child says of itself.
    const std::string printed = testsupport::readAll(output.readEnd());
    ASSERT_EQ(WaitForSingleObject(child.get(), WATCHDOG_MS), WAIT_OBJECT_0);
    // The handle still names the ended process, so its id is still given.
    const jlong ended = io().processId(env(), nullptr, handleToJava(child.get()));

    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    // The child prints its id followed by a newline.
    EXPECT_EQ(std::to_string(running) + "\n", printed);
    EXPECT_EQ(ended, running);
    EXPECT_GT(running, 0);
    expectEverythingReleased();
}

// Windows' identifiers are unsigned 32-bit values: one of 2^31 or more comes
// back zero-extended, never negative. No process here has one, so the hooks
// answer GetProcessId (whatever the handle; the library is given none).
TEST_F(Queries, ProcessIdIsZeroExtended) {
    for (DWORD id : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        host::hooks::answerGetProcessId(id);
        // The handle is 0 and the hooks answer regardless; 0xFFFFFFFF must come back as
        // 4294967295, not -1.
        EXPECT_EQ(io().processId(env(), nullptr, 0), static_cast<jlong>(id));
    }
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    expectEverythingReleased();
}

// ---- standardHandle ---------------------------------------------------------

const DWORD STD_HANDLES[SLOT_COUNT] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// Sets one of this program's standard handles for as long as it lives.
class StandardHandleSet {
public:
    // which is a slot index from 0 to 2, mapped through STD_HANDLES to Windows' constant; the
    // current handle is saved before it is replaced.
    StandardHandleSet(int which, HANDLE handle)
        : which_(STD_HANDLES[which]), saved_(GetStdHandle(which_)) {
        EXPECT_TRUE(SetStdHandle(which_, handle));
    }
    // Restores the saved handle on every way out of the scope, including after a failed
    // expectation.
    ~StandardHandleSet() { SetStdHandle(which_, saved_); }

private:
    DWORD which_;
    HANDLE saved_;
};

TEST_F(Queries, StandardHandlesAreThisProcesssOwn) {
    for (int which = STDIN_SLOT; which < SLOT_COUNT; ++which) {
        SCOPED_TRACE(which);
        // A fresh event gives a handle value no standard stream already has.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        {
            StandardHandleSet set(which, event);
            // The library reports the handle set a moment ago, so it asks Windows at each call.
            EXPECT_EQ(io().standardHandle(env(), nullptr, which), handleToJava(event));
        }
        {
            // A process without that stream.
            StandardHandleSet set(which, NULL);
            // A NULL standard handle comes back as 0.
            EXPECT_EQ(io().standardHandle(env(), nullptr, which), 0);
        }
        // With the set undone the library reports the process's original handle again.
        EXPECT_EQ(io().standardHandle(env(), nullptr, which),
                  handleToJava(GetStdHandle(STD_HANDLES[which])));
        // Closed only after the slot is restored, so no standard handle names a closed event.
        CloseHandle(event);
    }
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    const auto asks = host::hooks::calls(Api::GET_STD_HANDLE);
    // Three asks per slot: with the event, with NULL and after restoring; the test's own
    // GetStdHandle calls are not in this count.
    ASSERT_EQ(asks.size(), 3u * SLOT_COUNT);
    for (size_t i = 0; i < asks.size(); ++i) {
        // i / 3 maps asks 0-2 to input, 3-5 to output and 6-8 to error, so each slot's asks must
        // come together and in slot order.
        EXPECT_EQ(asks[i].args[0], static_cast<uintptr_t>(STD_HANDLES[i / 3]));
    }
    expectEverythingReleased();
}

}  // namespace
