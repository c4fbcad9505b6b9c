// Loading the library's DLLs and resolving their native methods.
#include "quillstead_library.h"

#include "quillstead_names.h"

namespace host {

namespace {

// Stores the export through target, cast to the method's exact type by way of void *. On a miss it
// leaves target untouched and appends the name to missing, comma-separated after the first. Misses
// of a then b give "a, b".
template <class F>
bool resolve(HMODULE module, const char *name, F *target, std::string *missing) {
    FARPROC found = GetProcAddress(module, name);
    if (found == nullptr) {
        *missing += std::string(missing->empty() ? "" : ", ") + name;
        return false;
    }
    *target = reinterpret_cast<F>(reinterpret_cast<void *>(found));
    return true;
}

// Every name is tried, so the report lists all that are missing.
bool resolveExports(HMODULE module, QuillsteadApi *api, std::string *missing) {
    bool complete = true;
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsProcessImpl_create),
                &api->create, missing);
    complete &= resolve(
        module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsProcessImpl_getExitCodeProcess),
        &api->getExitCodeProcess, missing);
    complete &= resolve(
        module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsProcessImpl_getStillActive),
        &api->getStillActive, missing);
    complete &= resolve(
        module,
        QUILL_BINARY_NAME(Java_com_brennock_process_WindowsProcessImpl_waitForInterruptibly),
        &api->waitForInterruptibly, missing);
    complete &= resolve(
        module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsProcessImpl_terminateProcess),
        &api->terminateProcess, missing);
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsProcessImpl_closeHandle),
                &api->closeHandle, missing);
    complete &= resolve(
        module,
        QUILL_BINARY_NAME(Java_com_brennock_process_WindowsProcessEnvironment_environmentBlock),
        &api->environmentBlock, missing);
    return complete;
}

// Same scheme for the IO methods. Overloading on the Api type lets LoadedLibrary<Api>::load call
// resolveExports without branching.
bool resolveExports(HMODULE module, QuillsteadIOApi *api, std::string *missing) {
    bool complete = true;
    complete &= resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_read),
                        &api->read, missing);
    complete &= resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_write),
                        &api->write, missing);
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_available),
                &api->available, missing);
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_waitFor),
                &api->waitFor, missing);
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_processId),
                &api->processId, missing);
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_standardHandle),
                &api->standardHandle, missing);
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_openFile),
                &api->openFile, missing);
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_createInJobs),
                &api->createInJobs, missing);
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_createJob),
                &api->createJob, missing);
    complete &=
        resolve(module, QUILL_BINARY_NAME(Java_com_brennock_process_WindowsHandleIO_terminateJob),
                &api->terminateJob, missing);
    return complete;
}

std::string narrow(const std::wstring &text) {
    std::string result;
    for (wchar_t unit : text) {
        result += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return result;
}

}  // namespace

// Keeps everything up to and including the last backslash or slash, so C:\t\a.exe gives C:\t\.
// With no separator, npos + 1 wraps to 0 and the result is empty.
std::wstring programDirectory() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L"\\/") + 1);
}

template <class Api>
LoadedLibrary<Api>::~LoadedLibrary() {
    unload();
}

template <class Api>
bool LoadedLibrary<Api>::load(const wchar_t *fileName) {
    // Unloading first means a second load frees the earlier module and clears the table before
    // trying again.
    unload();
    std::wstring path = programDirectory() + fileName;
    module_ = LoadLibraryW(path.c_str());
    if (module_ == nullptr) {
        error_ = "cannot load " + narrow(path) + ": error " + std::to_string(GetLastError());
        return false;
    }
    std::string missing;
    if (!resolveExports(module_, &api_, &missing)) {
        error_ = narrow(path) + " does not export " + missing;
        // The module is freed and api_ reset, so a partly resolved table is never left behind.
        // error_ survives, because unload does not touch it.
        unload();
        return false;
    }
    // A success clears any error text left by an earlier failed load.
    error_.clear();
    return true;
}

template <class Api>
void LoadedLibrary<Api>::unload() {
    if (module_ != nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    // Resetting api_ nulls every method pointer, so none is left pointing into a freed module.
    api_ = Api{};
}

// The member definitions exist only in this file. Both Api types used by the aliases are therefore
// instantiated here, or their users would fail to link.
template class LoadedLibrary<QuillsteadApi>;
template class LoadedLibrary<QuillsteadIOApi>;

}  // namespace host
