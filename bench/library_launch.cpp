// Calls into the DLL for the launch benchmark. The strings are made once,
// as a Java caller holds its command line and directory as strings already;
// what create then does with them is what is measured.
#include "library_launch.h"

namespace bench {

LibraryLauncher::LibraryLauncher(const host::QuillsteadApi &api, const std::u16string &commandLine,
                                 const std::u16string &directory)
    : api_(api), commandLineText_(commandLine), directoryText_(directory) {
    renewVm();
}

void LibraryLauncher::renewVm() {
    // Replacing vm_ destroys the old VM, so the class and both strings must be fetched again from
    // the new one, as the following lines do.
    vm_ = std::make_unique<host::HostVm>();
    class_ = vm_->classObject(PROCESS_CLASS);
    commandLine_ = vm_->newString(commandLineText_);
    directory_ = vm_->newString(directoryText_);
}

jlongArray LibraryLauncher::newSlots() {
    // One slot each for the child's stdin, stdout and stderr, all starting as NO_HANDLE for create
    // to fill in.
    return vm_->newLongArray({NO_HANDLE, NO_HANDLE, NO_HANDLE});
}

bool LibraryLauncher::failed(const char *call) {
    // False means the call went through; when an exception is pending, its text is kept in error_
    // as "call: class: message" and it is cleared so later calls on this VM start clean.
    if (!vm_->exceptionPending()) {
        return false;
    }
    error_ = std::string(call) + ": " + vm_->exceptionClass() + ": " + vm_->exceptionMessage();
    vm_->clearException();
    return true;
}

// create's return value and any pending exception are both judged by handedOut, so start reports
// success only when a nonzero process handle came back and the slot array has been read.
bool LibraryLauncher::start(jlongArray slots, LibraryLaunch *launch) {
    launch->process =
        api_.create(vm_->env(), class_, commandLine_, nullptr, directory_, slots, JNI_FALSE);
    return handedOut(slots, launch, "create");
}

bool LibraryLauncher::startInJob(const host::QuillsteadIOApi &io, jlongArray slots,
                                 LibraryLaunch *launch) {
    JNIEnv *env = vm_->env();
    launch->job = io.createJob(env, class_, JNI_FALSE);
    // Checked before createInJobs, so createInJobs is never attempted once createJob has thrown.
    if (failed("createJob")) {
        return false;
    }
    launch->process = io.createInJobs(env, class_, commandLine_, nullptr, directory_, slots,
                                      JNI_FALSE, NO_HANDLE, launch->job);
    if (!handedOut(slots, launch, "createInJobs")) {
        // The caller gets false and will not call close, so the job is closed here.
        api_.closeHandle(env, class_, launch->job);
        return false;
    }
    return true;
}

bool LibraryLauncher::handedOut(jlongArray slots, LibraryLaunch *launch, const char *call) {
    if (failed(call)) {
        return false;
    }
    // A zero handle with no exception pending still counts as a failure, so reap is never handed a
    // null process.
    if (launch->process == 0) {
        error_ = std::string(call) + " returned 0 with no exception pending";
        return false;
    }
    // Java reads the parent's ends back out of the array it passed.
    const std::vector<jlong> ends = vm_->longArrayElements(slots);
    launch->input = ends[STDIN_SLOT];
    launch->output = ends[STDOUT_SLOT];
    launch->error = ends[STDERR_SLOT];
    return true;
}

bool LibraryLauncher::reap(const LibraryLaunch &launch, jint *exitCode) {
    JNIEnv *env = vm_->env();
    api_.waitForInterruptibly(env, class_, launch.process);
    // Even a failed wait closes every handle, so a failed pair leaks nothing into the pairs after
    // it.
    if (failed("waitForInterruptibly")) {
        close(launch);
        return false;
    }
    *exitCode = api_.getExitCodeProcess(env, class_, launch.process);
    const bool known = !failed("getExitCodeProcess");
    // The handles are closed whether or not the exit code could be read.
    close(launch);
    return known;
}

void LibraryLauncher::closeInput(LibraryLaunch *launch) {
    api_.closeHandle(vm_->env(), class_, launch->input);
    // Setting NO_HANDLE means the later close passes NO_HANDLE for the input instead of closing it
    // a second time.
    launch->input = NO_HANDLE;
}

void LibraryLauncher::close(const LibraryLaunch &launch) {
    JNIEnv *env = vm_->env();
    api_.closeHandle(env, class_, launch.process);
    api_.closeHandle(env, class_, launch.input);
    api_.closeHandle(env, class_, launch.output);
    api_.closeHandle(env, class_, launch.error);
    // The job is set only by startInJob; a plain launch leaves it at its NO_HANDLE default.
    if (launch.job != NO_HANDLE) {
        api_.closeHandle(env, class_, launch.job);
    }
}

}  // namespace bench
