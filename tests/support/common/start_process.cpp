/*
 * Launches a child through CreateProcessW with the three given standard handles and inheritance
 * on, keeping only the process handle. inheritable sets the flag that lets a handle reach such a
 * child.
 */
#include "start_process.h"

namespace common {

HANDLE startProcess(std::wstring commandLine, HANDLE input, HANDLE output, HANDLE error) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line: commandLine is a copy.
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL,
                        &startup, &process)) {
        return NULL;
    }
    // Closing the thread handle at once leaves the caller owning only hProcess.
    CloseHandle(process.hThread);
    return process.hProcess;
}

HANDLE inheritable(HANDLE handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

}  // namespace common
