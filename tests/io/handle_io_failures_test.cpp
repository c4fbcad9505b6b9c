// How QuillsteadIO.dll's natives fail: arguments refused before any Windows
// call, each Windows call failing (through the hooks' faults), a heap or a
// VM that refuses, and NO_HANDLE, which never reaches Windows as the calling
// process. In every case what Java sees, and that nothing taken is left.
#include <gtest/gtest.h>

#include <limits.h>

#include <functional>
#include <iterator>
#include <string>

#include "handle_io_support.h"
#include "import_hooks.h"
#include "jvm_control.h"

namespace {

using namespace std::string_literals;
using host::hooks::Api;
using testsupport::TestPipe;
using testsupport::Watchdog;

// Limit in milliseconds given to each Watchdog that guards a call under test: 60000, one minute.
constexpr DWORD WATCHDOG_MS = 60000;

// The things one call may need: a pipe holding a few bytes with its writer
// open, a running child, a directory, a Java array of 8 bytes.
struct Fixture {
    host::HostVm &vm;
    const host::QuillsteadIOApi &io;
    TestPipe &pipe;
    // Owned by the test's ChildGuard, so a Fixture must not outlive the Failures test whose
    // fixture() made it.
    HANDLE child;
    const testsupport::TempDirectory &directory;
    // A new array from each fixture() call, with 8 zero elements, so every range case is judged
    // against length 8 and no case sees another's bytes.
    jbyteArray array;
};

// Every test here builds on this class. SetUp adds a lingering child and a pipe holding bytes to
// what HandleIoTest prepares, then clears the hook log, so windowsCalls() and calls() hold only
// the call under test.
class Failures : public testsupport::HandleIoTest {
protected:
    void SetUp() override {
        HandleIoTest::SetUp();
        // A fatal failure in the base SetUp leaves nothing fit to build on, so setup stops there.
        if (HasFatalFailure()) {
            return;
        }
        // The child sleeps 60 s, longer than any watchdog, so waitFor with 0 ms finds it still
        // running and processId has a live process to ask about.
        child_.reset(testsupport::startChild(L"sleep 60000"));
        ASSERT_NE(child_.get(), nullptr);
        // Bytes are pending with the writer open, so a -1 or 0 from read or available below comes
        // from the injected failure, not from an empty or closed pipe.
        ASSERT_TRUE(testsupport::writeAll(pipe_.writeEnd(), "pending"));
        // Only what the call under test does is logged.
        host::hooks::reset();
    }

    // Members other than the array are references to state this test owns; only the array is new
    // on each call.
    Fixture fixture() {
        return Fixture{vm,           io(),       pipe_,
                       child_.get(), directory_, vm.newByteArray(std::vector<jbyte>(8))};
    }

private:
    TestPipe pipe_;
    testsupport::ChildGuard child_;
    testsupport::TempDirectory directory_;
};

using Call = std::function<void(const Fixture &)>;

// The pipe's read end as the jlong Java would pass it; writeValue() gives the write end the same
// way.
jlong pipeRead(const Fixture &f) {
    return f.pipe.readValue();
}

// ---- Arguments outside the contract ------------------------------------------

struct RefusedCase {
    const char *name;
    Call call;
    // In JNI slash form, compared as text with vm.exceptionClass().
    const char *exceptionClass;
    const char *message;  // nullptr: any
};

const char NPE[] = "java/lang/NullPointerException";
const char IOOBE[] = "java/lang/IndexOutOfBoundsException";
const char IAE[] = "java/lang/IllegalArgumentException";

// offset and length are captured by value, so the lambda can sit in the static case table after
// this function returns.
Call readRange(jint offset, jint length) {
    return [=](const Fixture &f) {
        f.io.read(f.vm.env(), nullptr, pipeRead(f), f.array, offset, length);
    };
}

Call writeRange(jint offset, jint length) {
    return [=](const Fixture &f) {
        f.io.write(f.vm.env(), nullptr, f.pipe.writeValue(), f.array, offset, length);
    };
}

Call openPath(const std::u16string &path, jint mode) {
    return
        [=](const Fixture &f) { f.io.openFile(f.vm.env(), nullptr, f.vm.newString(path), mode); };
}

// Each range case breaks 0 <= offset, 0 <= length or offset + length <= 8. The overflow cases need
// a bound check that does not wrap: INT_MAX + 1 in 32-bit arithmetic is negative, and a plain
// offset + length <= 8 would accept it.
const RefusedCase REFUSED_CASES[] = {
    {"read_null_buffer",
     [](const Fixture &f) { f.io.read(f.vm.env(), nullptr, pipeRead(f), nullptr, 0, 1); }, NPE,
     "buffer must not be null"},
    {"read_negative_offset", readRange(-1, 2), IOOBE,
     "offset -1 and length 2 out of bounds for length 8"},
    {"read_negative_length", readRange(0, -1), IOOBE, nullptr},
    {"read_past_the_end", readRange(3, 6), IOOBE,
     "offset 3 and length 6 out of bounds for length 8"},
    {"read_offset_past_the_end", readRange(9, 0), IOOBE, nullptr},
    {"read_sum_overflows", readRange(INT_MAX, 1), IOOBE, nullptr},
    {"read_length_overflows", readRange(1, INT_MAX), IOOBE, nullptr},
    {"write_null_buffer",
     [](const Fixture &f) { f.io.write(f.vm.env(), nullptr, f.pipe.writeValue(), nullptr, 0, 1); },
     NPE, "buffer must not be null"},
    {"write_negative_offset", writeRange(INT_MIN, 1), IOOBE, nullptr},
    {"write_negative_length", writeRange(0, -8), IOOBE, nullptr},
    {"write_past_the_end", writeRange(0, 9), IOOBE,
     "offset 0 and length 9 out of bounds for length 8"},
    {"write_sum_overflows", writeRange(INT_MAX, INT_MAX), IOOBE, nullptr},
    {"wait_negative_millis",
     [](const Fixture &f) { f.io.waitFor(f.vm.env(), nullptr, handleToJava(f.child), -1); }, IAE,
     "millis must not be negative"},
    {"wait_most_negative_millis",
     [](const Fixture &f) { f.io.waitFor(f.vm.env(), nullptr, handleToJava(f.child), INT_MIN); },
     IAE, nullptr},
    {"standard_handle_minus_one",
     [](const Fixture &f) { f.io.standardHandle(f.vm.env(), nullptr, -1); }, IAE,
     "which must be 0, 1 or 2"},
    {"standard_handle_three",
     [](const Fixture &f) { f.io.standardHandle(f.vm.env(), nullptr, SLOT_COUNT); }, IAE, nullptr},
    {"open_null_path",
     [](const Fixture &f) { f.io.openFile(f.vm.env(), nullptr, nullptr, OPEN_READ); }, NPE,
     "path must not be null"},
    {"open_mode_minus_one", openPath(u"C:\\file.txt", -1), IAE, "mode -1 is none of 0, 1 and 2"},
    {"open_mode_three", openPath(u"C:\\file.txt", OPEN_APPEND + 1), IAE, nullptr},
    // Windows would open C:\file.txt: the path ends at its first NUL there.
    {"open_path_with_nul", openPath(u"C:\\file.txt\0.exe"s, OPEN_WRITE), IAE,
     "path must not contain NUL"},
};

class Refused : public Failures, public ::testing::WithParamInterface<RefusedCase> {};

// The watchdog's scope covers only the call, so the checks after it run unguarded.
TEST_P(Refused, RaiseBeforeAnyWindowsCall) {
    const RefusedCase &c = GetParam();
    {
        Watchdog watchdog(c.name, WATCHDOG_MS);
        c.call(fixture());
    }
    EXPECT_EQ(vm.exceptionClass(), c.exceptionClass);
    if (c.message != nullptr) {
        EXPECT_EQ(vm.exceptionMessage(), c.message);
    }
    // The log was cleared at the end of SetUp, so any Windows call made while the arguments were
    // checked shows up here.
    EXPECT_TRUE(windowsCalls().empty()) << "a Windows call was made";
    expectEverythingReleased();
}

// The case name becomes the test's parameter suffix. gtest needs these unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::ValuesIn(REFUSED_CASES),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- Windows calls that fail -------------------------------------------------

struct WindowsFailureCase {
    const char *name;
    Call call;
    Api api;  // the call that fails
    // Counted from 1: nth 2 lets the first call succeed and faults the second.
    int nth;  // on its nth call
    DWORD error;
    // The name the IOException message starts with, which need not match the Api enumerator's
    // spelling.
    const char *raised;  // the call the message names
};

constexpr DWORD NO_RESOURCES = ERROR_NO_SYSTEM_RESOURCES;  // 1450

// A write in pieces, so that a later call can fail after earlier bytes went.
Call writeInParts() {
    return [](const Fixture &f) {
        // Each WriteFile takes at most 3 bytes, so the 8 bytes go in calls of 3, 3 and 2. When the
        // second call fails, 3 bytes have already been written.
        host::hooks::shortWrites(3);
        f.io.write(f.vm.env(), nullptr, f.pipe.writeValue(), f.array, 0, 8);
    };
}

const WindowsFailureCase WINDOWS_FAILURE_CASES[] = {
    {"read", readRange(0, 8), Api::READ_FILE, 1, ERROR_ACCESS_DENIED, "ReadFile"},
    {"write_first_call", writeInParts(), Api::WRITE_FILE, 1, ERROR_NO_DATA, "WriteFile"},
    {"write_after_part_was_written", writeInParts(), Api::WRITE_FILE, 2, NO_RESOURCES, "WriteFile"},
    {"available", [](const Fixture &f) { f.io.available(f.vm.env(), nullptr, pipeRead(f)); },
     Api::PEEK_NAMED_PIPE, 1, ERROR_NOT_ENOUGH_MEMORY, "PeekNamedPipe"},
    {"wait", [](const Fixture &f) { f.io.waitFor(f.vm.env(), nullptr, handleToJava(f.child), 0); },
     Api::WAIT_FOR_SINGLE_OBJECT, 1, ERROR_ACCESS_DENIED, "WaitForSingleObject"},
    {"process_id",
     [](const Fixture &f) { f.io.processId(f.vm.env(), nullptr, handleToJava(f.child)); },
     Api::GET_PROCESS_ID, 1, ERROR_ACCESS_DENIED, "GetProcessId"},
    {"standard_handle",
     [](const Fixture &f) { f.io.standardHandle(f.vm.env(), nullptr, STDOUT_SLOT); },
     Api::GET_STD_HANDLE, 1, ERROR_INVALID_HANDLE, "GetStdHandle"},
    {"open_file",
     [](const Fixture &f) {
         // The file lives in the temp directory; CreateFile faults on its first call, so nothing
         // is ever made there.
         f.io.openFile(f.vm.env(), nullptr,
                       f.vm.newString(common::units(f.directory / L"never.txt")), OPEN_WRITE);
     },
     Api::CREATE_FILE, 1, ERROR_SHARING_VIOLATION, "CreateFile"},
};

class WindowsFailures : public Failures,
                        public ::testing::WithParamInterface<WindowsFailureCase> {};

TEST_P(WindowsFailures, RaiseNamingTheCallAndItsError) {
    const WindowsFailureCase &c = GetParam();
    host::hooks::failNth(c.api, c.nth, c.error);
    // The VM's text for the error is appended after the number. Example: the read case expects
    // "ReadFile error=5, the error's text".
    jvmStubAnswerText("the error's text");

    {
        Watchdog watchdog(c.name, WATCHDOG_MS);
        c.call(fixture());
    }

    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(),
              std::string(c.raised) + " error=" + std::to_string(c.error) + ", the error's text");
    const auto calls = host::hooks::calls(c.api);
    // Exactly nth calls were logged: the native stops at the faulted one.
    // write_after_part_was_written expects 2 calls, the second faulted.
    ASSERT_EQ(calls.size(), static_cast<size_t>(c.nth)) << "a call after the failure";
    EXPECT_TRUE(calls.back().faulted);
    expectEverythingReleased();
}

// Without the VM's text, the other form.
TEST_P(WindowsFailures, SayOnlyTheNumberWhenTheVmHasNoText) {
    const WindowsFailureCase &c = GetParam();
    host::hooks::failNth(c.api, c.nth, c.error);
    // With no text from the VM, the message takes the other form. Example: "WriteFile failed,
    // error=1450".
    jvmStubAnswerZero();

    c.call(fixture());

    EXPECT_EQ(vm.exceptionMessage(),
              std::string(c.raised) + " failed, error=" + std::to_string(c.error));
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsFailures, ::testing::ValuesIn(WINDOWS_FAILURE_CASES),
                         [](const ::testing::TestParamInfo<WindowsFailureCase> &info) {
                             return std::string(info.param.name);
                         });

// ReadFile's ERROR_BROKEN_PIPE is the pipe's end, whatever the pipe holds:
// here the failure is injected while bytes are pending.
TEST_F(Failures, ABrokenPipeFromReadFileIsTheEndNotAFailure) {
    host::hooks::failNth(Api::READ_FILE, 1, ERROR_BROKEN_PIPE);
    const Fixture f = fixture();

    // -1 is end of stream, even though 7 bytes are still pending in the pipe.
    EXPECT_EQ(io().read(env(), nullptr, pipeRead(f), f.array, 0, 8), -1);

    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    // The array's 8 zeros are unchanged: a broken pipe copies nothing.
    EXPECT_EQ(vm.byteArrayElements(f.array), std::vector<jbyte>(8)) << "nothing copied";
    EXPECT_EQ(host::hooks::calls(Api::READ_FILE).size(), 1u);
    expectEverythingReleased();
}

TEST_F(Failures, AWriteThatFailsLeavesWhatWentBeforeWritten) {
    host::hooks::shortWrites(3);
    host::hooks::failNth(Api::WRITE_FILE, 2, ERROR_NO_DATA);
    TestPipe pipe;
    // The 8 bytes abcdefgh, so the pipe's contents show how far the write got.
    jbyteArray array = vm.newByteArray(testsupport::javaBytes("abcdefgh"));

    io().write(env(), nullptr, pipe.writeValue(), array, 0, 8);

    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    // readAll reads to end of stream, which comes only once this last writer is closed.
    pipe.closeWrite();
    // Only the first 3-byte piece arrived; the native does not try again after the fault.
    EXPECT_EQ(testsupport::readAll(pipe.readEnd()), "abc");
}

// PeekNamedPipe's answers for handles that hold nothing to read now.
TEST_F(Failures, AvailableTakesTheErrorsOfNonPipesAsNothingToRead) {
    const DWORD errors[] = {ERROR_BROKEN_PIPE, ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED,
                            ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE};
    for (DWORD error : errors) {
        // The hooks are not reset between passes, so the check after the loop sees one
        // PeekNamedPipe call per error, five in all.
        host::hooks::failNth(Api::PEEK_NAMED_PIPE, 1, error);
        // Each pass builds a new fixture; only its pipe's read end is used.
        EXPECT_EQ(io().available(env(), nullptr, pipeRead(fixture())), 0) << error;
        EXPECT_FALSE(vm.exceptionPending()) << error << ": " << vm.exceptionMessage();
    }
    EXPECT_EQ(host::hooks::calls(Api::PEEK_NAMED_PIPE).size(), std::size(errors));
}

// ---- A heap or a VM that refuses --------------------------------------------

struct RefusalCase {
    const char *name;
    Call call;
};

// Each case needs an allocation from the heap before its Windows call, so failing the first malloc
// must stop it before Windows is reached.
const RefusalCase HEAP_REFUSAL_CASES[] = {
    {"read", readRange(0, 8)},
    {"write", writeRange(0, 8)},
    {"open_file", openPath(u"C:\\file.txt", OPEN_READ)},
};

class HeapRefusal : public Failures, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HeapRefusal, RaisesOutOfMemoryBeforeWindowsIsCalled) {
    // The hooked malloc's first call fails. OutOfMemoryError is expected, not an IOException
    // carrying this error number.
    host::hooks::failNth(Api::MALLOC, 1, ERROR_NOT_ENOUGH_MEMORY);

    GetParam().call(fixture());

    EXPECT_EQ(vm.exceptionClass(), "java/lang/OutOfMemoryError");
    EXPECT_TRUE(windowsCalls().empty());
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, HeapRefusal, ::testing::ValuesIn(HEAP_REFUSAL_CASES),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Failures, AVmThatCannotLendThePathLeavesItsOwnError) {
    // The VM itself refuses GetStringChars and raises its own error. The native must let that
    // pending exception stand rather than replace it, as the message check shows.
    vm.failNth(host::JniOp::GET_STRING_CHARS, 1);

    openPath(u"C:\\file.txt", OPEN_READ)(fixture());

    EXPECT_EQ(vm.exceptionClass(), "java/lang/OutOfMemoryError");
    EXPECT_EQ(vm.exceptionMessage(), "host VM fault injected into GetStringChars");
    EXPECT_TRUE(windowsCalls().empty());
    expectEverythingReleased();
}

// ---- NO_HANDLE names no handle ------------------------------------------------

// As in Quillstead.dll: the values of testsupport::NO_HANDLE_VALUES reach
// Windows as the handle each names there, never as the calling process.
using testsupport::NO_HANDLE_VALUES;
using testsupport::NoHandleValue;

// The natives that take a handle, the Windows call each hands it to, and
// the start of what each raises for it (nullptr: nothing).
struct HandleMethod {
    const char *name;
    Api windowsCall;
    std::function<void(const Fixture &, jlong)> call;
    const char *raisedPrefix;
};

// Every Windows call here takes the handle as its first argument, which is what args[0] is checked
// against below. Error 6 is ERROR_INVALID_HANDLE.
const HandleMethod HANDLE_METHODS[] = {
    {"read", Api::READ_FILE,
     [](const Fixture &f, jlong handle) { f.io.read(f.vm.env(), nullptr, handle, f.array, 0, 8); },
     "ReadFile error=6, "},
    {"write", Api::WRITE_FILE,
     [](const Fixture &f, jlong handle) { f.io.write(f.vm.env(), nullptr, handle, f.array, 0, 8); },
     "WriteFile error=6, "},
    // Error 6 is one of those available takes as "nothing to read now".
    {"available", Api::PEEK_NAMED_PIPE,
     [](const Fixture &f, jlong handle) { f.io.available(f.vm.env(), nullptr, handle); }, nullptr},
    {"waitFor", Api::WAIT_FOR_SINGLE_OBJECT,
     [](const Fixture &f, jlong handle) { f.io.waitFor(f.vm.env(), nullptr, handle, 0); },
     "WaitForSingleObject error=6, "},
    {"processId", Api::GET_PROCESS_ID,
     [](const Fixture &f, jlong handle) { f.io.processId(f.vm.env(), nullptr, handle); },
     "GetProcessId error=6, "},
};

class NoHandle : public Failures, public ::testing::WithParamInterface<NoHandleValue> {};

// Were the pseudo-handle passed on, the wait would time out on the test
// program itself, processId would give its own id, and read and write would
// fail with another error.
TEST_P(NoHandle, ReachesWindowsAsNoHandleAtAll) {
    const NoHandleValue &value = GetParam();
    for (const HandleMethod &method : HANDLE_METHODS) {
        // Puts the method's name on any failure inside this pass of the loop.
        SCOPED_TRACE(method.name);
        // Reset for each method, so calls() and expectEverythingReleased look only at this
        // method's call.
        host::hooks::reset();
        {
            Watchdog watchdog(method.name, WATCHDOG_MS);
            // value.value is the jlong Java would pass; value.reachingWindows is the handle
            // Windows must be given for it.
            method.call(fixture(), value.value);
        }

        const auto calls = host::hooks::calls(method.windowsCall);
        ASSERT_EQ(calls.size(), 1u);
        // The handle reached Windows as the value's meaning there, not as the current-process
        // pseudo-handle, which the next check rules out directly.
        EXPECT_EQ(calls[0].args[0], reinterpret_cast<uintptr_t>(value.reachingWindows));
        EXPECT_NE(calls[0].args[0], reinterpret_cast<uintptr_t>(GetCurrentProcess()));
        if (method.raisedPrefix != nullptr) {
            EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
            const std::string message = vm.exceptionMessage();
            // rfind from position 0 returns 0 only when the message starts with the prefix; the
            // error text after it is not checked.
            EXPECT_EQ(message.rfind(method.raisedPrefix, 0), 0u) << message;
            // Cleared so that the next method starts with no exception pending.
            vm.clearException();
        } else {
            // available takes error 6 as "nothing to read now", so no exception is expected.
            EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
        }
        expectEverythingReleased();
    }
}

INSTANTIATE_TEST_SUITE_P(Values, NoHandle, ::testing::ValuesIn(NO_HANDLE_VALUES),
                         [](const ::testing::TestParamInfo<NoHandleValue> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
