// Starting a program directly with CreateProcessW, without the library: for
// the test programs' own children and for running quill-run as a user does.
#ifndef QUILL_COMMON_START_PROCESS_H
#define QUILL_COMMON_START_PROCESS_H

#include <windows.h>

#include <string>

namespace common {

// Starts commandLine with no window and the three given standard handles
// (NULL: none). Handle inheritance is on, so each given handle must be
// inheritable to reach the child. Returns the process handle (the thread
// handle is closed), or NULL with GetLastError() telling why.
HANDLE startProcess(std::wstring commandLine, HANDLE input, HANDLE output, HANDLE error);

// Makes a handle inheritable and returns it, to hand to startProcess.
HANDLE inheritable(HANDLE handle);

}  // namespace common

#endif
