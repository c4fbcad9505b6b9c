// openFile through QuillsteadIO.dll's export: what Windows is asked for in
// each mode, what each mode does to the file, sharing with other handles,
// and the errors Windows gives for the path.
#include <gtest/gtest.h>

#include <string>

#include "handle_io_support.h"
#include "import_hooks.h"
#include "jvm_control.h"

namespace {

using host::hooks::Api;

// Fixture for openFile tests: each test has its own temporary directory for the files it opens,
// and helpers that write and close through the library the way Java would.
class OpenFile : public testsupport::HandleIoTest {
protected:
    // write of text through the library, on a handle it opened.
    void writeText(jlong file, const std::string &text) {
        // Offset 0 and length text.size() send the whole array, which holds exactly the text's
        // bytes.
        io().write(env(), nullptr, file, vm.newByteArray(testsupport::javaBytes(text)), 0,
                   static_cast<jint>(text.size()));
        // write returns nothing, so a failed write shows only as a pending Java exception;
        // checking it here keeps a later content mismatch from hiding its cause.
        EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    }

    // closeHandle of Quillstead.dll, as Java gives a file handle back.
    void close(jlong file) { api().closeHandle(env(), nullptr, file); }

    // Every path these tests open lies under this directory, so cases never see one another's
    // files.
    testsupport::TempDirectory directory;
};

// ---- What Windows is asked for ----------------------------------------------

struct ModeCase {
    const char *name;
    // Passed to openFile; each case pairs it with what CreateFileW must be asked for.
    jint mode;
    // Expected as CreateFileW's desired-access argument, args[1].
    DWORD access;
    // Expected as CreateFileW's creation-disposition argument, args[4].
    DWORD disposition;
};

// Read opens only an existing file, write creates or truncates, and append opens or creates while
// keeping the contents.
const ModeCase MODE_CASES[] = {
    {"read", OPEN_READ, GENERIC_READ, OPEN_EXISTING},
    {"write", OPEN_WRITE, GENERIC_WRITE, CREATE_ALWAYS},
    // Append access alone: Windows puts every write at the end.
    {"append", OPEN_APPEND, FILE_APPEND_DATA, OPEN_ALWAYS},
};

class Modes : public OpenFile, public ::testing::WithParamInterface<ModeCase> {};

// The file exists before each mode, so read's OPEN_EXISTING succeeds and all three modes open the
// same kind of target.
TEST_P(Modes, AskWindowsForTheirAccessSharedAndNotInheritable) {
    const ModeCase &c = GetParam();
    const std::wstring path = directory / L"file.txt";
    testsupport::writeFile(path, "existing");

    const jlong file = openFile(path, c.mode);

    ASSERT_NE(file, 0) << vm.exceptionMessage();
    // Exactly one CreateFileW call: the library neither retries nor opens a second handle.
    const auto opens = host::hooks::calls(Api::CREATE_FILE);
    ASSERT_EQ(opens.size(), 1u);
    const host::hooks::Call &open = opens[0];
    // args follows CreateFileW's parameter order: path, access, share mode, security attributes,
    // disposition, flags, template.
    EXPECT_EQ(open.args[1], c.access);
    EXPECT_EQ(open.args[2], static_cast<uintptr_t>(FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_EQ(open.args[3], 0u) << "no security attributes";
    EXPECT_EQ(open.args[4], c.disposition);
    EXPECT_EQ(open.args[5], static_cast<uintptr_t>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(open.args[6], 0u) << "no template";
    // Java receives the very handle CreateFileW returned.
    EXPECT_EQ(open.result, static_cast<uintptr_t>(file));
    // With no security attributes the handle is not inheritable, so a child process started later
    // does not receive it.
    EXPECT_FALSE(testsupport::isInheritable(handleFromJava(file)));
    close(file);
    expectEverythingReleased();
}

// The case name becomes the test's suffix, e.g.
// Cases/Modes.AskWindowsForTheirAccessSharedAndNotInheritable/append.
INSTANTIATE_TEST_SUITE_P(Cases, Modes, ::testing::ValuesIn(MODE_CASES),
                         [](const ::testing::TestParamInfo<ModeCase> &info) {
                             return std::string(info.param.name);
                         });

// The handle goes back to Java zero-extended, as every handle the libraries
// hand out: on x86 one of 0x80000000 and above stays positive, on x86-64
// every bit above bit 31 is kept. Windows gives no such value here, so the
// hooks answer CreateFileW with one.
TEST_F(OpenFile, TheHandleIsHandedBackWhole) {
    const uintptr_t value = testsupport::UNSEEN_HANDLE_VALUE;
    host::hooks::answerCreateFile(reinterpret_cast<HANDLE>(value));

    const jlong file = openFile(directory / L"forged.txt", OPEN_WRITE);

    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    // Comparing with the value cast from uintptr_t checks that every bit survived the trip into a
    // jlong.
    EXPECT_EQ(file, static_cast<jlong>(value));
    EXPECT_GT(file, 0);
    expectEverythingReleased();
}

// ---- What each mode does ----------------------------------------------------

TEST_F(OpenFile, ReadReadsFromTheStartAndCannotWrite) {
    const std::wstring path = directory / L"in.txt";
    testsupport::writeFile(path, "the contents");
    const jlong file = openFile(path, OPEN_READ);
    ASSERT_NE(file, 0) << vm.exceptionMessage();

    std::string data;
    // Reading 5 bytes at a time takes three reads (5, 5 and 2) of the 12-byte contents before the
    // end, so this also checks that each read continues where the last stopped.
    EXPECT_TRUE(readToEnd(vm, file, 5, &data)) << vm.exceptionMessage();
    EXPECT_EQ(data, "the contents");
    io().write(env(), nullptr, file, vm.newByteArray(testsupport::javaBytes("x")), 0, 1);
    // The handle was opened for reading only, so WriteFile fails; only the prefix is compared
    // because Windows' own text follows the code.
    EXPECT_EQ(vm.exceptionMessage().rfind("WriteFile error=5, ", 0), 0u) << vm.exceptionMessage();
    // Cleared so the pending exception does not fail the later checks of this test.
    vm.clearException();

    close(file);
    // Rereading after the close shows the refused write left the file untouched.
    EXPECT_EQ(testsupport::fileContents(path), "the contents");
    expectEverythingReleased();
}

TEST_F(OpenFile, WriteEmptiesAnExistingFile) {
    const std::wstring path = directory / L"out.txt";
    // Longer than "new" so that, without truncation, the tail would survive: "new" written over it
    // would leave "new contents, longer than the new".
    testsupport::writeFile(path, "old contents, longer than the new");
    const jlong file = openFile(path, OPEN_WRITE);
    ASSERT_NE(file, 0) << vm.exceptionMessage();

    writeText(file, "new");
    close(file);

    EXPECT_EQ(testsupport::fileContents(path), "new");
    expectEverythingReleased();
}

TEST_F(OpenFile, AppendWritesAtTheEndWhereverThePointerIs) {
    const std::wstring path = directory / L"log.txt";
    testsupport::writeFile(path, "first;");
    const jlong file = openFile(path, OPEN_APPEND);
    ASSERT_NE(file, 0) << vm.exceptionMessage();

    // After this the pointer sits at the end of "first;second;".
    writeText(file, "second;");
    // Moved back to the start, behind the library's back.
    EXPECT_NE(SetFilePointer(handleFromJava(file), 0, nullptr, FILE_BEGIN),
              INVALID_SET_FILE_POINTER);
    // Without append-only access this would overwrite "first;", both being six bytes, leaving
    // "third;second;".
    writeText(file, "third;");
    close(file);

    EXPECT_EQ(testsupport::fileContents(path), "first;second;third;");
    expectEverythingReleased();
}

TEST_F(OpenFile, WriteAndAppendCreateAMissingFile) {
    for (jint mode : {OPEN_WRITE, OPEN_APPEND}) {
        SCOPED_TRACE(mode);
        // The mode's number in the name gives each iteration a file that does not exist yet.
        const std::wstring path = directory / (L"new-" + std::to_wstring(mode) + L".txt");
        const jlong file = openFile(path, mode);
        ASSERT_NE(file, 0) << vm.exceptionMessage();
        writeText(file, "made");
        close(file);
        EXPECT_EQ(testsupport::fileContents(path), "made");
    }
    expectEverythingReleased();
}

TEST_F(OpenFile, ARelativePathIsTakenFromTheCurrentDirectory) {
    wchar_t saved[MAX_PATH];
    // Saved so the process's current directory can be put back.
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(directory.path().c_str()));

    const jlong file = openFile(L"relative.txt", OPEN_WRITE);
    // Restored before any ASSERT can return, so a failure does not leave the whole test program in
    // the temporary directory.
    SetCurrentDirectoryW(saved);

    ASSERT_NE(file, 0) << vm.exceptionMessage();
    writeText(file, "here");
    close(file);
    // The file appears in the temporary directory, the one that was current at the open.
    EXPECT_EQ(testsupport::fileContents(directory / L"relative.txt"), "here");
}

TEST_F(OpenFile, AnyUnicodePathIsOpened) {
    // Cyrillic, accented Latin and a character outside the BMP.
    const std::wstring path = directory / L"\u0416\u00e9\U0001F600.txt";
    // On Windows wchar_t is 16 bits, so the last character is a surrogate pair; the file is found
    // again by this path only if both halves reached CreateFileW intact.
    const jlong file = openFile(path, OPEN_WRITE);
    ASSERT_NE(file, 0) << vm.exceptionMessage();
    writeText(file, "unicode");
    close(file);
    EXPECT_EQ(testsupport::fileContents(path), "unicode");
}

// ---- Sharing ------------------------------------------------------------------

TEST_F(OpenFile, OthersMayReadAndWriteMeanwhile) {
    const std::wstring path = directory / L"shared.txt";
    for (jint mode : {OPEN_READ, OPEN_WRITE, OPEN_APPEND}) {
        SCOPED_TRACE(mode);
        // Rewritten for each mode, since write mode empties the file.
        testsupport::writeFile(path, "shared");
        const jlong file = openFile(path, mode);
        ASSERT_NE(file, 0) << vm.exceptionMessage();
        // A reader and a writer of their own, each sharing as the library does.
        for (DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
            // OPEN_EXISTING on the same path: success shows the library's share mode admits a
            // second reader and a second writer beside its own handle.
            HANDLE other = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(other, INVALID_HANDLE_VALUE)
                << "access " << access << ", error " << GetLastError();
            CloseHandle(other);
        }
        close(file);
    }
    expectEverythingReleased();
}

TEST_F(OpenFile, AFileHeldWithoutSharingIsRefused) {
    const std::wstring path = directory / L"held.txt";
    testsupport::writeFile(path, "held");
    // Share mode 0 admits no other open of the file while holder stays open.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // With the JVM stub answering zero, the expected message has the "failed, error=" form; the
    // PathErrors test, whose stub answers text, gets the code followed by that text.
    jvmStubAnswerZero();

    // openFile returns 0 when the open fails, alongside the pending IOException.
    EXPECT_EQ(openFile(path, OPEN_READ), 0);

    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(), "CreateFile failed, error=32");
    CloseHandle(holder);
    expectEverythingReleased();
}

// ---- What Windows says of the path ------------------------------------------

struct PathErrorCase {
    const char *name;
    const wchar_t *path;  // in the test's directory, which holds a directory "dir"
    jint mode;
    // The Windows code expected inside the exception message.
    int error;
};

// A missing parent directory gives path-not-found in every mode, even write and append, which
// create only the file itself; a directory cannot be opened as a file in any mode.
const PathErrorCase PATH_ERROR_CASES[] = {
    {"missing_file", L"missing.txt", OPEN_READ, ERROR_FILE_NOT_FOUND},
    {"missing_directory_read", L"nowhere\\file.txt", OPEN_READ, ERROR_PATH_NOT_FOUND},
    {"missing_directory_write", L"nowhere\\file.txt", OPEN_WRITE, ERROR_PATH_NOT_FOUND},
    {"missing_directory_append", L"nowhere\\file.txt", OPEN_APPEND, ERROR_PATH_NOT_FOUND},
    {"directory_read", L"dir", OPEN_READ, ERROR_ACCESS_DENIED},
    {"directory_write", L"dir", OPEN_WRITE, ERROR_ACCESS_DENIED},
    {"directory_append", L"dir", OPEN_APPEND, ERROR_ACCESS_DENIED},
};

class PathErrors : public OpenFile, public ::testing::WithParamInterface<PathErrorCase> {};

TEST_P(PathErrors, RaiseCreateFileWithWindowsError) {
    const PathErrorCase &c = GetParam();
    // Each test gets a fresh directory, so "dir" is made here for the directory cases.
    ASSERT_TRUE(CreateDirectoryW((directory / L"dir").c_str(), nullptr));
    jvmStubAnswerText("what Windows says");

    EXPECT_EQ(openFile(directory / c.path, c.mode), 0);

    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    // For missing_file this is "CreateFile error=2, what Windows says", ERROR_FILE_NOT_FOUND being
    // 2.
    EXPECT_EQ(vm.exceptionMessage(),
              "CreateFile error=" + std::to_string(c.error) + ", what Windows says");
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, PathErrors, ::testing::ValuesIn(PATH_ERROR_CASES),
                         [](const ::testing::TestParamInfo<PathErrorCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
