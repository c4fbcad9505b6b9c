/*
 * Runs quill_child.exe through Quillstead.dll's natives with all three streams piped, as a Java
 * caller does, and gathers its output, exit code and exceptions into a PipedRun. Each exception is
 * taken and cleared right after the call that could raise it, so every later native call runs with
 * none pending.
 */
#include "library_run.h"

#include "pipe_io.h"
#include "quillstead_contract.h"

namespace common {

namespace {

// The exception pending on vm, cleared, as "class: message"; empty if none.
std::string takeException(host::HostVm &vm) {
    if (!vm.exceptionPending()) {
        return std::string();
    }
    const std::string text = vm.exceptionClass() + ": " + vm.exceptionMessage();
    vm.clearException();
    return text;
}

}  // namespace

std::wstring childCommand(const std::wstring &commands) {
    std::wstring command = L"\"" + host::programDirectory() + L"quill_child.exe\"";
    if (!commands.empty()) {
        command += L" " + commands;
    }
    return command;
}

PipedRun runWithPipes(const host::QuillsteadApi &api, host::HostVm &vm, jclass owner,
                      jstring commandLine, jstring envBlock, jstring directory,
                      CRITICAL_SECTION *createLock) {
    PipedRun run;
    JNIEnv *env = vm.env();
    // NO_HANDLE in each slot asks create to make a pipe for that stream.
    jlongArray slots = vm.newLongArray({NO_HANDLE, NO_HANDLE, NO_HANDLE});
    if (createLock != nullptr) {
        EnterCriticalSection(createLock);
    }
    const jlong process =
        api.create(env, owner, commandLine, envBlock, directory, slots, JNI_FALSE);
    if (createLock != nullptr) {
        LeaveCriticalSection(createLock);
    }
    run.launchError = takeException(vm);
    // A zero process or a raised exception leaves no child and no handles to close.
    if (process == 0 || !run.launchError.empty()) {
        return run;
    }
    run.launched = true;
    const std::vector<jlong> ends = vm.longArrayElements(slots);
    // Closing the child's input first lets a child that reads stdin see end-of-file instead of
    // waiting.
    api.closeHandle(env, owner, ends[STDIN_SLOT]);
    // Each pipe read to its end adds one, so 2 means both did.
    run.endsOfFile += readToEnd(handleFromJava(ends[STDOUT_SLOT]), &run.out) ? 1 : 0;
    run.endsOfFile += readToEnd(handleFromJava(ends[STDERR_SLOT]), &run.err) ? 1 : 0;
    api.waitForInterruptibly(env, owner, process);
    run.error = takeException(vm);
    if (run.error.empty()) {
        run.exitCode = api.getExitCodeProcess(env, owner, process);
        run.error = takeException(vm);
    } else {
        // A wait that failed leaves no child behind running on its own.
        api.terminateProcess(env, owner, process);
    }
    // Reached in every launched case, so the process and both read ends are closed whether the
    // wait succeeded or not.
    api.closeHandle(env, owner, process);
    api.closeHandle(env, owner, ends[STDOUT_SLOT]);
    api.closeHandle(env, owner, ends[STDERR_SLOT]);
    return run;
}

}  // namespace common
