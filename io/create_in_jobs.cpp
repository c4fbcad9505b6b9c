// createInJobs: create's launch with the child put into its jobs before it
// runs. A child put into a job after an ordinary launch is already running,
// and whatever it starts in the meantime is outside the job for good; one
// created suspended has started nothing when it joins.
#include "internal.h"

namespace {

// The jobs a child joins, in this order; NO_HANDLE for none.
struct ChildJobs {
    jlong jobs[2];
};

bool joinJobsAndResume(JNIEnv *env, HANDLE process, HANDLE thread, const void *context) {
    const ChildJobs *wanted = static_cast<const ChildJobs *>(context);
    for (jlong job : wanted->jobs) {
        // The handle rule of every native: a value that would read as the
        // calling process's pseudo-handle reaches Windows as NULL.
        if (job != NO_HANDLE && !AssignProcessToJobObject(processHandleFromJava(job), process)) {
            throwLastError(env, "AssignProcessToJobObject");
            return false;
        }
    }
    if (ResumeThread(thread) == static_cast<DWORD>(-1)) {
        throwLastError(env, "ResumeThread");
        return false;
    }
    return true;
}

}  // namespace

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_createInJobs(
    JNIEnv *env, jclass, jstring commandLine, jstring envBlock, jstring directory,
    jlongArray stdHandleSlots, jboolean mergeStderr, jlong job, jlong secondJob) {
    const ChildJobs jobs = {{job, secondJob}};
    const SuspendedLaunch suspended = {joinJobsAndResume, &jobs};
    return launchChild(env, commandLine, envBlock, directory, stdHandleSlots, mergeStderr,
                       &suspended);
}
