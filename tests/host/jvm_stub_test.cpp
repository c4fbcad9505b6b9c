// The jvm.dll stand-in: its exports are found by the names the library
// imports on this architecture, and each answer mode does exactly what tests expect of it.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>

#include "jvm_control.h"
#include "quillstead_names.h"

namespace {

using GetLastErrorString = int(__stdcall *)(char *buf, int len);
using GetThreadInterruptEvent = HANDLE(__stdcall *)();

constexpr int BUFFER_BYTES = 256;

// Returns the system's message for an error code with trailing CR and LF bytes removed, which is
// the text the stub is expected to produce. FormatMessageA's count excludes the terminator, and a
// failed lookup returns 0, giving an empty string.
std::string systemText(DWORD error) {
    char text[1024];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, sizeof text, nullptr);
    std::string result(text, n);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n')) {
        result.pop_back();
    }
    return result;
}

// Before each test the fixture resets the stub and finds both exports in the jvm.dll module. It
// then fills the buffer with '#' so that any byte the stub writes can be detected.
class JvmStubTest : public ::testing::Test {
protected:
    void SetUp() override {
        jvmStubReset();
        // GetModuleHandleW does not load a module, so jvm.dll must already be loaded in this
        // process.
        HMODULE jvm = GetModuleHandleW(L"jvm.dll");
        ASSERT_NE(jvm, nullptr);
        // GetProcAddress returns a generic procedure pointer, so it is cast through void* to the
        // typed __stdcall signature.
        errorString_ = reinterpret_cast<GetLastErrorString>(reinterpret_cast<void *>(
            GetProcAddress(jvm, QUILL_BINARY_NAME(JVM_GetLastErrorString))));
        interruptEvent_ = reinterpret_cast<GetThreadInterruptEvent>(reinterpret_cast<void *>(
            GetProcAddress(jvm, QUILL_BINARY_NAME(JVM_GetThreadInterruptEvent))));
        ASSERT_NE(errorString_, nullptr);
        ASSERT_NE(interruptEvent_, nullptr);
        memset(buffer_, '#', sizeof buffer_);
    }

    void TearDown() override { jvmStubReset(); }

    // Checks all BUFFER_BYTES bytes, so a write anywhere in the buffer, including a lone
    // terminator, counts as touching it.
    bool bufferUntouched() const {
        for (char c : buffer_) {
            if (c != '#') {
                return false;
            }
        }
        return true;
    }

    GetLastErrorString errorString_ = nullptr;
    GetThreadInterruptEvent interruptEvent_ = nullptr;
    char buffer_[BUFFER_BYTES];
};

TEST_F(JvmStubTest, SystemTextIsTheTrimmedMessageOfTheThreadsLastError) {
    std::string expected = systemText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(expected.empty());

    SetLastError(ERROR_FILE_NOT_FOUND);
    int result = errorString_(buffer_, BUFFER_BYTES);

    EXPECT_EQ(std::string(buffer_), expected);
    EXPECT_EQ(result, static_cast<int>(expected.size()));
    EXPECT_EQ(jvmStubErrorTextCalls(), 1);
    // The stub records the length the caller passed, which is the whole buffer here, not the
    // length of the text.
    EXPECT_EQ(jvmStubLastErrorTextLength(), BUFFER_BYTES);
}

TEST_F(JvmStubTest, SystemTextIsNothingWithoutAnError) {
    SetLastError(0);
    EXPECT_EQ(errorString_(buffer_, BUFFER_BYTES), 0);
    EXPECT_TRUE(bufferUntouched());
}

TEST_F(JvmStubTest, GivenTextIsCopiedAndCutToTheCallersLength) {
    struct Case {
        std::string text;
        bool withResult;
        int result;
        int len;
        int expectedResult;
        std::string expectedText;
    };
    // At 300 bytes this text is longer than the 256-byte buffer. It must be cut to 255 characters
    // so the terminator fits, and the result is 255.
    const std::string longText(300, 'a');
    // With withResult set, the given number is returned whatever the text's length. For example,
    // "fixed" has 5 characters but returns 7, and "" returns 5. The last case, with len 4, keeps
    // "abc" and returns 3.
    const Case cases[] = {
        {"The system cannot find the file specified", false, 0, BUFFER_BYTES, 41,
         "The system cannot find the file specified"},
        {longText, false, 0, BUFFER_BYTES, 255, std::string(255, 'a')},
        {"fixed", true, 7, BUFFER_BYTES, 7, "fixed"},
        {"", true, 5, BUFFER_BYTES, 5, ""},
        {"abcdef", false, 0, 4, 3, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20) + " len " + std::to_string(c.len));
        if (c.withResult) {
            jvmStubAnswerTextWithResult(c.text.c_str(), c.result);
        } else {
            jvmStubAnswerText(c.text.c_str());
        }
        // Each case writes into the buffer, so the sentinel is refilled before the next call.
        memset(buffer_, '#', sizeof buffer_);
        EXPECT_EQ(errorString_(buffer_, c.len), c.expectedResult);
        EXPECT_EQ(std::string(buffer_), c.expectedText);
    }
}

TEST_F(JvmStubTest, UnterminatedTextFillsEveryByteOfTheCallersLength) {
    jvmStubAnswerUnterminated("0123456789");
    const int len = 25;

    // In this mode no terminator is written and the text repeats to fill the buffer. With len 25,
    // that is two full copies of "0123456789" plus "01234", and the returned count equals len.
    EXPECT_EQ(errorString_(buffer_, len), len);

    // The string is built with an explicit length because the buffer holds no terminator inside
    // those 25 bytes.
    EXPECT_EQ(std::string(buffer_, len), "0123456789012345678901234");
    EXPECT_EQ(buffer_[len], '#') << "nothing written past the length";
    EXPECT_EQ(jvmStubLastErrorTextLength(), len);
}

TEST_F(JvmStubTest, ZeroAndMinusOneLeaveTheBufferAlone) {
    jvmStubAnswerZero();
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(errorString_(buffer_, BUFFER_BYTES), 0);
    EXPECT_TRUE(bufferUntouched());

    jvmStubAnswerMinusOne();
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(errorString_(buffer_, BUFFER_BYTES), -1);
    EXPECT_TRUE(bufferUntouched());
    // The count covers both modes, so a call that writes nothing still counts.
    EXPECT_EQ(jvmStubErrorTextCalls(), 2);
}

TEST_F(JvmStubTest, ClobberReplacesTheLastErrorOnlyAfterReadingIt) {
    jvmStubClobberLastError(TRUE, 0);
    SetLastError(ERROR_ACCESS_DENIED);

    int result = errorString_(buffer_, BUFFER_BYTES);

    // After the call, the last error is the clobber value 0, yet the text still describes
    // ERROR_ACCESS_DENIED. This shows the error was read before it was replaced.
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(std::string(buffer_), systemText(ERROR_ACCESS_DENIED));
    EXPECT_GT(result, 0);
}

TEST_F(JvmStubTest, EachThreadHasItsOwnManualResetEvent) {
    DWORD self = GetCurrentThreadId();
    EXPECT_EQ(jvmStubInterruptEventState(self), JVM_EVENT_NONE);

    HANDLE mine = interruptEvent_();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(interruptEvent_(), mine);
    EXPECT_EQ(jvmStubInterruptEvent(self), mine);

    HANDLE theirs = nullptr;
    DWORD theirId = 0;
    std::thread other([&] {
        theirs = interruptEvent_();
        theirId = GetCurrentThreadId();
    });
    other.join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(jvmStubInterruptEvent(theirId), theirs);
    // Three calls in total: two on this thread and one on the other thread.
    EXPECT_EQ(jvmStubInterruptEventCalls(), 3);

    EXPECT_EQ(jvmStubInterruptEventState(self), JVM_EVENT_CLEAR);
    EXPECT_TRUE(jvmStubInterrupt(self));
    // Manual reset: a satisfied wait leaves it signalled.
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    EXPECT_EQ(jvmStubInterruptEventState(self), JVM_EVENT_SIGNALLED);
    EXPECT_EQ(jvmStubInterruptEventState(theirId), JVM_EVENT_CLEAR);
}

TEST_F(JvmStubTest, AClosedEventIsSeenEvenWhenItsValueIsReused) {
    DWORD self = GetCurrentThreadId();
    HANDLE event = interruptEvent_();
    ASSERT_TRUE(CloseHandle(event));
    EXPECT_EQ(jvmStubInterruptEventState(self), JVM_EVENT_CLOSED);

    // Windows hands the freed value out again; it must still count as closed,
    // and the stand-in must not close the newcomer when it resets.
    HANDLE reuse = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(reuse, nullptr);
    EXPECT_EQ(jvmStubInterruptEventState(self), JVM_EVENT_CLOSED);
    // Interrupting a thread whose event is closed fails instead of signalling whatever handle now
    // has the same value.
    EXPECT_FALSE(jvmStubInterrupt(self));
    jvmStubReset();
    DWORD flags = 0;
    // GetHandleInformation succeeds only on a valid handle, which proves the reset left the reused
    // handle open.
    EXPECT_TRUE(GetHandleInformation(reuse, &flags));
    CloseHandle(reuse);
}

TEST_F(JvmStubTest, ResetForgetsEveryEvent) {
    DWORD self = GetCurrentThreadId();
    ASSERT_NE(interruptEvent_(), nullptr);
    ASSERT_TRUE(jvmStubInterrupt(self));
    jvmStubReset();
    EXPECT_EQ(jvmStubInterruptEventState(self), JVM_EVENT_NONE);
    EXPECT_EQ(jvmStubInterruptEventCalls(), 0);
    HANDLE fresh = interruptEvent_();
    // A zero-timeout wait that times out shows the event created after the reset starts
    // unsignalled.
    EXPECT_EQ(WaitForSingleObject(fresh, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace
