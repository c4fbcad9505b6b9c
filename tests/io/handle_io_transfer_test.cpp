// read and write through QuillsteadIO.dll's exports, against real pipes,
// files and children under Wine: where the bytes land, what Windows is
// handed, the ends of file, partial writes, and a 1 MiB round trip.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "byte_pattern.h"
#include "handle_io_support.h"
#include "start_process.h"
#include "import_hooks.h"
#include "internal.h"
#include "jvm_control.h"

namespace {

using host::hooks::Api;
using testsupport::ChildGuard;
using testsupport::TestPipe;
using testsupport::Watchdog;

constexpr DWORD WATCHDOG_MS = 60000;
constexpr jbyte FILL = 0x5A;
constexpr size_t MEBIBYTE = 1 << 20;

class Transfer : public testsupport::HandleIoTest {};

TEST_F(Transfer, ReadPutsTheBytesAtTheOffsetAndNowhereElse) {
    TestPipe pipe;
    ASSERT_TRUE(testsupport::writeAll(pipe.writeEnd(), "hello"));
    jbyteArray buffer = vm.newByteArray(std::vector<jbyte>(10, FILL));

    const jint got = io().read(env(), nullptr, pipe.readValue(), buffer, 3, 7);

    EXPECT_EQ(got, 5);
    std::vector<jbyte> expected(10, FILL);
    const std::string hello = "hello";
    std::copy(hello.begin(), hello.end(), expected.begin() + 3);
    EXPECT_EQ(vm.byteArrayElements(buffer), expected);
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    // One ReadFile, on the handle, asked for no more than the caller asked.
    const auto reads = host::hooks::calls(Api::READ_FILE);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args[0], reinterpret_cast<uintptr_t>(pipe.readEnd()));
    EXPECT_EQ(reads[0].args[2], 7u);
    EXPECT_EQ(reads[0].args[4], 0u) << "no OVERLAPPED";
    // The array is copied into, never lent to the library.
    EXPECT_TRUE(vm.borrows().empty());
    expectEverythingReleased();
}

// Windows is handed the native buffer, never more than its bound, however
// much the caller asks for: a large read returns what one bounded ReadFile
// gave.
TEST_F(Transfer, ALargeReadIsOneBoundedReadFile) {
    TestPipe pipe;
    const std::string sent = common::patternBytes(0, 2 * IO_BUFFER_BYTES);
    std::thread writer([&] {
        testsupport::writeAll(pipe.writeEnd(), sent);
        pipe.closeWrite();
    });
    jbyteArray buffer = vm.newByteArray(std::vector<jbyte>(MEBIBYTE));

    jint got = 0;
    {
        Watchdog watchdog("a large read", WATCHDOG_MS);
        got = io().read(env(), nullptr, pipe.readValue(), buffer, 0, MEBIBYTE);
    }

    EXPECT_GT(got, 0);
    EXPECT_LE(got, static_cast<jint>(IO_BUFFER_BYTES));
    EXPECT_EQ(testsupport::bytesOf(vm.byteArrayElements(buffer), 0, got), sent.substr(0, got));
    const auto reads = host::hooks::calls(Api::READ_FILE);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args[2], IO_BUFFER_BYTES);
    expectEverythingReleased();
    // The writer waits for a reader of the rest.
    const std::string rest = testsupport::readAll(pipe.readEnd());
    writer.join();
    EXPECT_EQ(rest, sent.substr(got));
}

TEST_F(Transfer, ZeroLengthCallsReturnAtOnceWithoutWindows) {
    // An empty pipe whose writer is open: a zero-byte ReadFile would block.
    TestPipe pipe;
    jbyteArray buffer = vm.newByteArray(std::vector<jbyte>(4, FILL));
    {
        Watchdog watchdog("zero-length calls", WATCHDOG_MS);
        EXPECT_EQ(io().read(env(), nullptr, pipe.readValue(), buffer, 4, 0), 0);
        io().write(env(), nullptr, pipe.writeValue(), buffer, 2, 0);
    }
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    EXPECT_TRUE(host::hooks::log().empty());
    EXPECT_EQ(vm.byteArrayElements(buffer), std::vector<jbyte>(4, FILL));
}

TEST_F(Transfer, WriteSendsTheRangeOfTheArray) {
    TestPipe pipe;
    const HANDLE writeEnd = pipe.writeEnd();
    jbyteArray buffer = vm.newByteArray(testsupport::javaBytes("..payload.."));

    io().write(env(), nullptr, pipe.writeValue(), buffer, 2, 7);

    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    pipe.closeWrite();
    EXPECT_EQ(testsupport::readAll(pipe.readEnd()), "payload");
    const auto writes = host::hooks::calls(Api::WRITE_FILE);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args[0], reinterpret_cast<uintptr_t>(writeEnd));
    EXPECT_EQ(writes[0].args[2], 7u);
    EXPECT_EQ(writes[0].args[4], 0u) << "no OVERLAPPED";
    EXPECT_TRUE(vm.borrows().empty());
    expectEverythingReleased();
}

// ---- End of file ----------------------------------------------------------

TEST_F(Transfer, APipeEndsWhenItsWriterHasGoneAndItIsEmpty) {
    TestPipe pipe;
    ASSERT_TRUE(testsupport::writeAll(pipe.writeEnd(), "last words"));
    pipe.closeWrite();

    std::string data;
    EXPECT_TRUE(readToEnd(vm, pipe.readValue(), 4, &data)) << vm.exceptionMessage();
    EXPECT_EQ(data, "last words");
    // And stays ended.
    jbyteArray buffer = vm.newByteArray(std::vector<jbyte>(4));
    EXPECT_EQ(io().read(env(), nullptr, pipe.readValue(), buffer, 0, 4), -1);
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    // The end came as Windows' broken pipe, twice.
    const auto reads = host::hooks::calls(Api::READ_FILE);
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads.back().result, static_cast<uintptr_t>(FALSE));
    EXPECT_EQ(reads[reads.size() - 2].result, static_cast<uintptr_t>(FALSE));
    expectEverythingReleased();
}

TEST_F(Transfer, AFileEndsWithAReadOfNothing) {
    testsupport::TempDirectory directory;
    const std::wstring path = directory / L"data.bin";
    const std::string contents = common::patternBytes(7, 3000);
    testsupport::writeFile(path, contents);
    const jlong file = openFile(path, OPEN_READ);
    ASSERT_NE(file, 0) << vm.exceptionMessage();

    std::string data;
    EXPECT_TRUE(readToEnd(vm, file, 1024, &data)) << vm.exceptionMessage();

    EXPECT_EQ(data, contents);
    const auto reads = host::hooks::calls(Api::READ_FILE);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads.back().result, static_cast<uintptr_t>(TRUE));
    EXPECT_EQ(reads.back().values, std::vector<uintptr_t>{0});
    api().closeHandle(env(), nullptr, file);
    expectEverythingReleased();
}

TEST_F(Transfer, TheChildsOutputEndsAfterItExits) {
    TestPipe pipe;
    ChildGuard child(testsupport::startChild(L"out first out second exit 4", NULL,
                                             common::inheritable(pipe.writeEnd())));
    ASSERT_NE(child.get(), nullptr);
    pipe.closeWrite();
    ASSERT_EQ(WaitForSingleObject(child.get(), WATCHDOG_MS), WAIT_OBJECT_0);

    std::string data;
    EXPECT_TRUE(readToEnd(vm, pipe.readValue(), 64, &data)) << vm.exceptionMessage();

    EXPECT_EQ(data, "first\nsecond\n");
    expectEverythingReleased();
}

// ---- Writes that Windows takes in part --------------------------------------

struct ShortWriteCase {
    const char *name;
    DWORD most;     // the most bytes each WriteFile takes
    size_t length;  // the bytes written in one call of write
};

class ShortWrites : public Transfer, public ::testing::WithParamInterface<ShortWriteCase> {};

// The piece sizes write hands WriteFile, and what each call asks for when
// WriteFile takes at most `most` bytes: every piece is the buffer's bound
// but the last, and each partial write is followed by one for the rest.
std::vector<uintptr_t> expectedAsks(size_t length, DWORD most) {
    std::vector<uintptr_t> asks;
    for (size_t done = 0; done < length;) {
        const size_t piece = std::min<size_t>(length - done, IO_BUFFER_BYTES);
        for (size_t left = piece; left > 0; left -= std::min<size_t>(left, most)) {
            asks.push_back(left);
        }
        done += piece;
    }
    return asks;
}

TEST_P(ShortWrites, TheRestIsWrittenUntilAllIsSent) {
    const ShortWriteCase &c = GetParam();
    host::hooks::shortWrites(c.most);
    TestPipe pipe;
    // Drained on a thread of its own (the test program's own reads are not
    // hooked), so that no write waits on a full pipe for long.
    std::string received;
    std::thread reader([&] { common::readToEnd(pipe.readEnd(), &received); });
    const std::string sent = common::patternBytes(0, c.length + 3);
    jbyteArray buffer = vm.newByteArray(testsupport::javaBytes(sent));

    {
        Watchdog watchdog("short writes", WATCHDOG_MS);
        io().write(env(), nullptr, pipe.writeValue(), buffer, 3, static_cast<jint>(c.length));
    }
    pipe.closeWrite();
    reader.join();

    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    EXPECT_EQ(received.size(), c.length);
    EXPECT_TRUE(received == sent.substr(3)) << "the bytes arrived changed or out of order";
    std::vector<uintptr_t> asked;
    for (const host::hooks::Call &write : host::hooks::calls(Api::WRITE_FILE)) {
        ASSERT_EQ(write.values.size(), 2u);
        asked.push_back(write.values[0]);
        EXPECT_EQ(write.values[1], std::min<uintptr_t>(write.values[0], c.most));
    }
    EXPECT_EQ(asked, expectedAsks(c.length, c.most));
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortWrites,
    ::testing::Values(ShortWriteCase{"small_cuts_within_one_piece", 1000, 10000},
                      ShortWriteCase{"cuts_across_pieces", 40000, 3 * IO_BUFFER_BYTES + 123},
                      ShortWriteCase{"one_byte_short", IO_BUFFER_BYTES - 1, 2 * IO_BUFFER_BYTES},
                      ShortWriteCase{"whole_pieces", IO_BUFFER_BYTES, 2 * IO_BUFFER_BYTES + 1}),
    [](const ::testing::TestParamInfo<ShortWriteCase> &info) {
        return std::string(info.param.name);
    });

// ---- Native memory ------------------------------------------------------------

struct MemoryCase {
    const char *name;
    bool write;
    size_t length;  // what one call is asked to move
};

class MemoryBound : public Transfer, public ::testing::WithParamInterface<MemoryCase> {};

// However much one call is asked to move, no buffer it allocates is larger
// than one piece: a 16 MiB write costs 256 KiB of native heap, not 16 MiB.
// Writes go to the NUL device, which takes everything; reads come from a
// file holding more than one piece.
TEST_P(MemoryBound, NoCallAllocatesMoreThanOnePiece) {
    const MemoryCase &c = GetParam();
    testsupport::TempDirectory directory;
    jlong handle = 0;
    if (c.write) {
        handle =
            handleToJava(CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    } else {
        const std::wstring path = directory / L"data.bin";
        testsupport::writeFile(path, common::patternBytes(0, IO_BUFFER_BYTES + 1));
        handle = openFile(path, OPEN_READ);
    }
    ASSERT_NE(handleFromJava(handle), INVALID_HANDLE_VALUE);
    jbyteArray buffer = vm.newByteArray(std::vector<jbyte>(c.length));

    {
        Watchdog watchdog(c.name, WATCHDOG_MS);
        if (c.write) {
            io().write(env(), nullptr, handle, buffer, 0, static_cast<jint>(c.length));
        } else {
            EXPECT_GT(io().read(env(), nullptr, handle, buffer, 0, static_cast<jint>(c.length)), 0);
        }
    }

    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    const auto allocations = host::hooks::calls(Api::MALLOC);
    ASSERT_FALSE(allocations.empty());
    for (const host::hooks::Call &allocation : allocations) {
        EXPECT_LE(allocation.args[0], IO_BUFFER_BYTES);
    }
    if (c.write) {
        CloseHandle(handleFromJava(handle));
    } else {
        api().closeHandle(env(), nullptr, handle);
    }
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryBound,
    ::testing::Values(MemoryCase{"write_16_mib", true, 16 * MEBIBYTE},
                      MemoryCase{"write_one_piece_and_a_byte", true, IO_BUFFER_BYTES + 1},
                      MemoryCase{"read_16_mib", false, 16 * MEBIBYTE},
                      MemoryCase{"read_past_the_heaps_own", false, IO_HEAP_BUFFER_BYTES + 1}),
    [](const ::testing::TestParamInfo<MemoryCase> &info) { return std::string(info.param.name); });

// Small transfers take a buffer of their own size from the heap; large ones
// share one buffer of a piece's size, kept between calls in either
// direction, so that its pages are not mapped afresh for every call. The
// DLL frees it when it is unloaded.
TEST_F(Transfer, OneLargeBufferIsKeptBetweenCallsAndFreedWithTheDll) {
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    TestPipe pipe;
    std::thread writer([&] {
        testsupport::writeAll(pipe.writeEnd(), common::patternBytes(0, MEBIBYTE));
        pipe.closeWrite();
    });
    jbyteArray buffer = vm.newByteArray(std::vector<jbyte>(MEBIBYTE));

    {
        Watchdog watchdog("large calls", WATCHDOG_MS);
        io().write(env(), nullptr, handleToJava(nul), buffer, 0, MEBIBYTE);
        io().write(env(), nullptr, handleToJava(nul), buffer, 0, 8);
        std::string data;
        EXPECT_TRUE(readToEnd(vm, pipe.readValue(), MEBIBYTE, &data)) << vm.exceptionMessage();
        EXPECT_EQ(data.size(), MEBIBYTE);
    }
    writer.join();
    CloseHandle(nul);

    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    std::vector<uintptr_t> sizes;
    for (const host::hooks::Call &allocation : host::hooks::calls(Api::MALLOC)) {
        sizes.push_back(allocation.args[0]);
    }
    EXPECT_EQ(sizes, (std::vector<uintptr_t>{IO_BUFFER_BYTES, 8})) << "one large buffer, reused";
    const std::map<void *, size_t> kept = host::hooks::liveBlocks();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->second, IO_BUFFER_BYTES);

    // Unloaded with the hooks still in its import table: its free is seen.
    ioLibrary.unload();
    EXPECT_TRUE(host::hooks::liveBlocks().empty());
    EXPECT_TRUE(host::hooks::unknownFrees().empty());
}

// A large call while another holds the kept buffer takes one of its own;
// of the two given back, one is kept and the other freed.
TEST_F(Transfer, ALargeCallWhileAnotherHoldsTheBufferTakesItsOwn) {
    constexpr DWORD PIPE_BYTES = 4096;
    TestPipe pipe(PIPE_BYTES);
    host::HostVm writerVm;
    std::thread blocked([&] {
        writeBytes(writerVm, pipe.writeValue(), common::patternBytes(0, MEBIBYTE));
        pipe.closeWrite();
    });
    {
        // The pipe full: that write holds its buffer, waiting for a reader.
        Watchdog watchdog("the pipe filling up", WATCHDOG_MS);
        DWORD pending = 0;
        while (!PeekNamedPipe(pipe.readEnd(), nullptr, 0, nullptr, &pending, nullptr) ||
               pending < PIPE_BYTES) {
            Sleep(5);
        }
    }
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    io().write(env(), nullptr, handleToJava(nul), vm.newByteArray(std::vector<jbyte>(MEBIBYTE)), 0,
               MEBIBYTE);
    CloseHandle(nul);
    std::string drained;
    {
        Watchdog watchdog("draining the blocked write", WATCHDOG_MS);
        common::readToEnd(pipe.readEnd(), &drained);
    }
    blocked.join();

    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    EXPECT_FALSE(writerVm.exceptionPending()) << writerVm.exceptionMessage();
    EXPECT_EQ(drained.size(), MEBIBYTE);
    const auto allocations = host::hooks::calls(Api::MALLOC);
    ASSERT_EQ(allocations.size(), 2u);
    EXPECT_EQ(allocations[0].args[0], IO_BUFFER_BYTES);
    EXPECT_EQ(allocations[1].args[0], IO_BUFFER_BYTES);
    EXPECT_EQ(host::hooks::calls(Api::FREE).size(), 1u);
    EXPECT_TRUE(writerVm.violations().empty());
    expectEverythingReleased();
}

// ---- A reader that has gone ------------------------------------------------

TEST_F(Transfer, WritingToAPipeWithoutItsReaderRaises232) {
    TestPipe pipe;
    pipe.closeRead();
    jbyteArray buffer = vm.newByteArray(testsupport::javaBytes("lost"));
    jvmStubAnswerZero();

    io().write(env(), nullptr, pipe.writeValue(), buffer, 0, 4);

    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(), "WriteFile failed, error=232");
    expectEverythingReleased();
}

// A write waiting on a full pipe when the reader closes it fails with 109.
TEST_F(Transfer, AWriteWaitingWhenTheReaderGoesRaises109) {
    constexpr DWORD PIPE_BYTES = 4096;
    TestPipe pipe(PIPE_BYTES);
    host::HostVm writerVm;
    std::string message;
    std::thread writer([&] {
        writeBytes(writerVm, pipe.writeValue(), common::patternBytes(0, 4 * PIPE_BYTES));
        message = writerVm.exceptionMessage();
    });
    {
        // Windows buffers exactly the pipe's size; the rest of the write
        // then waits for a reader.
        Watchdog watchdog("the pipe filling up", WATCHDOG_MS);
        DWORD pending = 0;
        while (!PeekNamedPipe(pipe.readEnd(), nullptr, 0, nullptr, &pending, nullptr) ||
               pending < PIPE_BYTES) {
            Sleep(5);
        }
    }
    pipe.closeRead();
    writer.join();

    EXPECT_EQ(message.rfind("WriteFile error=109, ", 0), 0u) << message;
    EXPECT_TRUE(writerVm.violations().empty());
    expectEverythingReleased();
}

// ---- A real child, both ways ----------------------------------------------

// 1 MiB written to the child's standard input and read back from its
// standard output, both through the library, on two threads as Java's
// streams would be used.
TEST_F(Transfer, OneMebibyteToTheChildAndBack) {
    TestPipe input;
    TestPipe output;
    ChildGuard child(testsupport::startChild(L"echo", common::inheritable(input.readEnd()),
                                             common::inheritable(output.writeEnd())));
    ASSERT_NE(child.get(), nullptr);
    input.closeRead();
    output.closeWrite();
    const std::string sent = common::patternBytes(0, MEBIBYTE);

    host::HostVm writerVm;
    std::thread writer([&] {
        writeBytes(writerVm, input.writeValue(), sent);
        input.closeWrite();
    });
    std::string received;
    const bool ended = readToEnd(vm, output.readValue(), 8192, &received);
    writer.join();

    EXPECT_TRUE(ended) << vm.exceptionMessage();
    EXPECT_FALSE(writerVm.exceptionPending()) << writerVm.exceptionMessage();
    EXPECT_EQ(received.size(), MEBIBYTE);
    EXPECT_EQ(common::patternMismatch(received.data(), received.size(), 0), received.size());
    ASSERT_EQ(WaitForSingleObject(child.get(), WATCHDOG_MS), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    EXPECT_TRUE(GetExitCodeProcess(child.get(), &exitCode));
    EXPECT_EQ(exitCode, 0u);
    // Every write was one piece of the bound, handed over whole.
    uintptr_t written = 0;
    for (const host::hooks::Call &write : host::hooks::calls(Api::WRITE_FILE)) {
        EXPECT_EQ(write.values.front(), IO_BUFFER_BYTES);
        written += write.values.back();
    }
    EXPECT_EQ(written, MEBIBYTE);
    EXPECT_TRUE(writerVm.violations().empty());
    expectEverythingReleased();
}

}  // namespace
