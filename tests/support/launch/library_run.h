// Launches of quill_child.exe through Quillstead.dll as a Java caller makes
// them, for the tests and the benchmarks alike: the child's command line, and
// one whole run with its three streams piped back.
#ifndef QUILL_LAUNCH_LIBRARY_RUN_H
#define QUILL_LAUNCH_LIBRARY_RUN_H

#include <windows.h>

#include <string>

#include "host_vm.h"
#include "quillstead_library.h"

namespace common {

// The full path of quill_child.exe, quoted, followed by its commands: a
// command line that starts the child from whatever directory.
std::wstring childCommand(const std::wstring &commands);

// What one run left behind.
struct PipedRun {
    bool launched = false;
    std::string launchError;  // the exception create raised, when not launched
    std::string out;
    std::string err;
    int endsOfFile = 0;  // of the two output pipes, how many reached end-of-file
    jint exitCode = -1;
    std::string error;  // an exception the wait or the exit-code query raised
};

// create with the three slots asking for pipes and no merging; then, as a
// Java caller does: closes the child's input at once (nothing is sent to
// it), reads its output and then its error to end-of-file, waits, reads the
// exit code, and closes the process and the pipe ends through closeHandle.
// owner is the class argument the native methods receive; envBlock and
// directory may be null. With createLock, create alone runs inside it, as
// inside the monitor of the Java class's static synchronized method. The
// outputs are read one after the other: what the child writes to one of
// them must fit in a pipe while the other is read.
PipedRun runWithPipes(const host::QuillsteadApi &api, host::HostVm &vm, jclass owner,
                      jstring commandLine, jstring envBlock, jstring directory,
                      CRITICAL_SECTION *createLock = nullptr);

}  // namespace common

#endif
