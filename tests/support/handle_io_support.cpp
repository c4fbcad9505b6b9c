/*
 * Helpers for the tests of QuillsteadIO.dll: pipes and a scratch directory that clean up after
 * themselves, whole-file reads and writes that bypass the library, conversion between strings and
 * Java byte arrays, and a fixture that calls the DLL's natives through a HostVm.
 * HandleIoTest::SetUp runs the base SetUp first, which loads both DLLs and opens the hook scope,
 * and only then hooks QuillsteadIO.dll. readToEnd and writeBytes each run under a watchdog, so a
 * transfer that blocks ends the program instead of hanging it.
 */
#include "handle_io_support.h"

#include <gtest/gtest.h>

#include <atomic>

#include "internal.h"
#include "pipe_io.h"
#include "text_forms.h"

namespace testsupport {

namespace {

// One minute for a single read-to-end or write through the DLL; past that the watchdog ends the
// whole test program.
constexpr DWORD TRANSFER_WATCHDOG_MS = 60000;

}  // namespace

TestPipe::TestPipe(DWORD size) {
    // Size 0 lets CreatePipe pick its default buffer size; on failure both ends become NULL, so
    // the close methods do nothing.
    if (!CreatePipe(&read_, &write_, nullptr, size)) {
        ADD_FAILURE() << "CreatePipe failed, error " << GetLastError();
        read_ = write_ = NULL;
    }
}

TestPipe::~TestPipe() {
    closeRead();
    closeWrite();
}

void TestPipe::closeRead() {
    // NULL marks an end already closed, so a second close, or one after a failed CreatePipe, calls
    // CloseHandle at most once.
    if (read_ != NULL) {
        CloseHandle(read_);
        read_ = NULL;
    }
}

void TestPipe::closeWrite() {
    if (write_ != NULL) {
        CloseHandle(write_);
        write_ = NULL;
    }
}

TempDirectory::TempDirectory() {
    wchar_t base[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, base);
    // The process and a count of its own: unique among the directories that
    // live at once, whichever tests run side by side.
    static std::atomic<unsigned> made{0};
    // GetTempPathW's result ends in a backslash, so the name follows it directly: the third
    // directory of process 4242 is <temp>quill-io-4242-2.
    path_ = std::wstring(base, length) + L"quill-io-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(made++);
    if (!CreateDirectoryW(path_.c_str(), nullptr)) {
        ADD_FAILURE() << "CreateDirectoryW failed, error " << GetLastError();
    }
}

TempDirectory::~TempDirectory() {
    // One level deep: the tests make files and empty directories only.
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring full = *this / name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryW(full.c_str());
            } else {
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(path_.c_str());
}

std::string fileContents(const std::wstring &path) {
    // Sharing both read and write lets the file be read while another handle, such as one the
    // library opened, still holds it for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot open " << common::toUtf8(common::units(path)) << ", error "
                      << GetLastError();
        return {};
    }
    std::string contents;
    common::readToEnd(file, &contents);
    CloseHandle(file);
    return contents;
}

void writeFile(const std::wstring &path, const std::string &contents) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // ASSERT_NE returns from this void function at once, so no write or close is tried on an
    // invalid handle.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    EXPECT_TRUE(common::writeAll(file, contents));
    CloseHandle(file);
}

std::vector<jbyte> javaBytes(const std::string &bytes) {
    return std::vector<jbyte>(bytes.begin(), bytes.end());
}

std::string bytesOf(const std::vector<jbyte> &elements, size_t offset, size_t count) {
    std::string bytes;
    // Stops at offset+count or at the end of elements, whichever comes first: bytesOf({1,2,3}, 1,
    // 5) yields the two bytes 2 and 3.
    for (size_t i = offset; i < offset + count && i < elements.size(); ++i) {
        bytes.push_back(static_cast<char>(elements[i]));
    }
    return bytes;
}

void HandleIoTest::SetUp() {
    HookedLibraryTest::SetUp();
    if (HasFatalFailure()) {
        return;
    }
    // The hooks are process-wide: these join those on Quillstead.dll, and
    // the base class's Scope takes all of them off again.
    if (launchModule() != ioLibrary.module()) {
        host::hooks::install(ioLibrary.module());
    }
}

bool HandleIoTest::readToEnd(host::HostVm &readerVm, jlong handle, jint chunk, std::string *data) {
    Watchdog watchdog("reading through QuillsteadIO.dll to end of file", TRANSFER_WATCHDOG_MS);
    // One array of chunk bytes serves every call, each filling it from offset 0.
    jbyteArray buffer = readerVm.newByteArray(std::vector<jbyte>(chunk));
    for (;;) {
        const jint got = io().read(readerVm.env(), nullptr, handle, buffer, 0, chunk);
        // The exception check comes first because a call that raised returns no usable count; a
        // negative count then means end-of-file.
        if (readerVm.exceptionPending()) {
            return false;
        }
        if (got < 0) {
            return true;
        }
        // Only the got bytes of this call are appended, never stale ones: chunk 4 with reads of 4
        // then 2 appends 6 bytes.
        data->append(bytesOf(readerVm.byteArrayElements(buffer), 0, got));
    }
}

void HandleIoTest::writeBytes(host::HostVm &writerVm, jlong handle, const std::string &bytes) {
    Watchdog watchdog("writing through QuillsteadIO.dll", TRANSFER_WATCHDOG_MS);
    io().write(writerVm.env(), nullptr, handle, writerVm.newByteArray(javaBytes(bytes)), 0,
               static_cast<jint>(bytes.size()));
}

jlong HandleIoTest::openFile(const std::wstring &path, jint mode) {
    return io().openFile(env(), nullptr, vm.newString(common::units(path)), mode);
}

void HandleIoTest::expectEverythingReleased() const {
    testsupport::expectEverythingReleased(vm, IO_BUFFER_BYTES);
}

std::vector<host::hooks::Call> HandleIoTest::windowsCalls() const {
    std::vector<host::hooks::Call> calls;
    for (const host::hooks::Call &call : host::hooks::log()) {
        // Heap calls are dropped so a test can compare the sequence of other calls without
        // depending on allocations.
        if (call.api != host::hooks::Api::MALLOC && call.api != host::hooks::Api::FREE) {
            calls.push_back(call);
        }
    }
    return calls;
}

}  // namespace testsupport
