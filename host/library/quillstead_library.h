// Loads the library's DLLs the way a Java VM does: LoadLibraryW from the
// program's own directory, then each native method by the export name a VM
// of this architecture looks up (decorated on x86, plain on x86-64).
// Integration tests reach the library only this way.
//
//     host::QuillsteadLibrary lib;          // Quillstead.dll
//     ASSERT_TRUE(lib.load()) << lib.error();
//     host::HostVm vm;
//     EXPECT_EQ(lib.api().getStillActive(vm.env(), nullptr), 259);
//
//     host::QuillsteadIOLibrary io;         // QuillsteadIO.dll
//     ASSERT_TRUE(io.load()) << io.error();
#ifndef QUILL_HOST_LIBRARY_QUILLSTEAD_LIBRARY_H
#define QUILL_HOST_LIBRARY_QUILLSTEAD_LIBRARY_H

#include <windows.h>

#include <string>

#include "quillstead.h"
#include "quillstead_io.h"

namespace host {

// Quillstead.dll's seven native methods, typed from the library's own
// declarations.
struct QuillsteadApi {
    static constexpr const wchar_t FILE_NAME[] = L"Quillstead.dll";

    decltype(&Java_com_brennock_process_WindowsProcessImpl_create) create;
    decltype(&Java_com_brennock_process_WindowsProcessImpl_getExitCodeProcess) getExitCodeProcess;
    decltype(&Java_com_brennock_process_WindowsProcessImpl_getStillActive) getStillActive;
    decltype(&Java_com_brennock_process_WindowsProcessImpl_waitForInterruptibly)
        waitForInterruptibly;
    decltype(&Java_com_brennock_process_WindowsProcessImpl_terminateProcess) terminateProcess;
    decltype(&Java_com_brennock_process_WindowsProcessImpl_closeHandle) closeHandle;
    decltype(&Java_com_brennock_process_WindowsProcessEnvironment_environmentBlock)
        environmentBlock;
};

// QuillsteadIO.dll's ten native methods, likewise.
struct QuillsteadIOApi {
    static constexpr const wchar_t FILE_NAME[] = L"QuillsteadIO.dll";

    decltype(&Java_com_brennock_process_WindowsHandleIO_read) read;
    decltype(&Java_com_brennock_process_WindowsHandleIO_write) write;
    decltype(&Java_com_brennock_process_WindowsHandleIO_available) available;
    decltype(&Java_com_brennock_process_WindowsHandleIO_waitFor) waitFor;
    decltype(&Java_com_brennock_process_WindowsHandleIO_processId) processId;
    decltype(&Java_com_brennock_process_WindowsHandleIO_standardHandle) standardHandle;
    decltype(&Java_com_brennock_process_WindowsHandleIO_openFile) openFile;
    decltype(&Java_com_brennock_process_WindowsHandleIO_createInJobs) createInJobs;
    decltype(&Java_com_brennock_process_WindowsHandleIO_createJob) createJob;
    decltype(&Java_com_brennock_process_WindowsHandleIO_terminateJob) terminateJob;
};

// One DLL of the library with the native methods of Api resolved.
template <class Api>
class LoadedLibrary {
public:
    LoadedLibrary() = default;
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    // Loads the named DLL from the program's directory and resolves every
    // native method. False, with error() saying what is missing, when the
    // DLL does not load or lacks any export (then nothing stays loaded).
    bool load(const wchar_t *fileName = Api::FILE_NAME);
    void unload();

    HMODULE module() const { return module_; }
    const Api &api() const { return api_; }
    const std::string &error() const { return error_; }

private:
    HMODULE module_ = nullptr;
    Api api_{};
    std::string error_;
};

using QuillsteadLibrary = LoadedLibrary<QuillsteadApi>;
using QuillsteadIOLibrary = LoadedLibrary<QuillsteadIOApi>;

// The directory the running program was started from, ending in '\'.
std::wstring programDirectory();

}  // namespace host

#endif
