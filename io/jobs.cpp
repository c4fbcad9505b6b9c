// createJob and terminateJob: the job objects a child is put into by
// createInJobs, so that its descendants can be ended with it.
#include "internal.h"

#include <string.h>

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_createJob(JNIEnv *env, jclass,
                                                                            jboolean killOnClose) {
    // No security attributes, so the handle is never inheritable: a child
    // holding a copy would keep a kill-on-close job alive after its owner.
    HANDLE job = CreateJobObjectW(NULL, NULL);
    if (job == NULL) {
        throwLastError(env, "CreateJobObject");
        return 0;
    }
    if (killOnClose) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
        memset(&limits, 0, sizeof limits);
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            throwLastError(env, "SetInformationJobObject");
            CloseHandle(job);
            return 0;
        }
    }
    // Java's from here; closed with closeHandle.
    return handleToJava(job);
}

JNIEXPORT void JNICALL Java_com_brennock_process_WindowsHandleIO_terminateJob(JNIEnv *env, jclass,
                                                                              jlong job,
                                                                              jint exitCode) {
    // The exit code is Windows' unsigned value, as Java's int carries it.
    if (!TerminateJobObject(processHandleFromJava(job), static_cast<UINT>(exitCode))) {
        throwLastError(env, "TerminateJobObject");
    }
}
