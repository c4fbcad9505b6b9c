// What the tests of QuillsteadIO.dll share: both DLLs loaded as a VM loads
// them with the hooks on both, pipes and a directory of the test's own, and
// the natives called as Java calls them.
#ifndef QUILLSTEAD_HANDLE_IO_SUPPORT_H
#define QUILLSTEAD_HANDLE_IO_SUPPORT_H

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace testsupport {

// An anonymous pipe made directly with CreatePipe, outside the hooks. Each
// end still open is closed when the holder goes.
class TestPipe {
public:
    explicit TestPipe(DWORD size = 0);
    ~TestPipe();
    TestPipe(const TestPipe &) = delete;
    TestPipe &operator=(const TestPipe &) = delete;

    HANDLE readEnd() const { return read_; }
    HANDLE writeEnd() const { return write_; }
    jlong readValue() const { return handleToJava(read_); }
    jlong writeValue() const { return handleToJava(write_); }
    void closeRead();
    void closeWrite();

private:
    HANDLE read_ = NULL;
    HANDLE write_ = NULL;
};

// A directory of its own under the temporary directory; it goes, with the
// files in it, when the holder goes.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory &) = delete;
    TempDirectory &operator=(const TempDirectory &) = delete;

    const std::wstring &path() const { return path_; }
    // The full path of an entry in it.
    std::wstring operator/(const std::wstring &name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// A whole file, read or written directly (outside the library).
std::string fileContents(const std::wstring &path);
void writeFile(const std::wstring &path, const std::string &contents);

// Bytes as a Java byte[] holds them, and back.
std::vector<jbyte> javaBytes(const std::string &bytes);
std::string bytesOf(const std::vector<jbyte> &elements, size_t offset, size_t count);

// A HookedLibraryTest with QuillsteadIO.dll hooked too, for the whole test:
// QuillsteadIO's calls are the ones under test, and Quillstead's closeHandle
// is how a test gives back what openFile handed out, as Java does.
class HandleIoTest : public HookedLibraryTest {
protected:
    void SetUp() override;

    const host::QuillsteadIOApi &io() const { return ioLibrary.api(); }

    // read until it answers -1 (under a watchdog), chunk bytes a call;
    // false when a call raised instead, which stays pending.
    bool readToEnd(host::HostVm &readerVm, jlong handle, jint chunk, std::string *data);
    // write of all of bytes, from offset 0 of an array of their own.
    void writeBytes(host::HostVm &writerVm, jlong handle, const std::string &bytes);
    // openFile of a path as a Java string.
    jlong openFile(const std::wstring &path, jint mode);

    // As the base's check, with QuillsteadIO.dll's idle transfer buffer
    // allowed: the one block it keeps between calls.
    void expectEverythingReleased() const;

    // The calls the hooks saw, Windows' and the C library's, other than
    // malloc and free.
    std::vector<host::hooks::Call> windowsCalls() const;
};

}  // namespace testsupport

#endif
