// waitFor and processId: what Java asks of a running or ended process
// besides its exit code.
#include "internal.h"

JNIEXPORT jboolean JNICALL Java_com_brennock_process_WindowsHandleIO_waitFor(JNIEnv *env, jclass,
                                                                             jlong handle,
                                                                             jint millis) {
    if (millis < 0) {
        throwJavaException(env, ILLEGAL_ARGUMENT_EXCEPTION, "millis must not be negative");
        return JNI_FALSE;
    }
    // A jint stops short of INFINITE (0xFFFFFFFF): every wait has an end.
    const DWORD result =
        WaitForSingleObject(processHandleFromJava(handle), static_cast<DWORD>(millis));
    if (result == WAIT_FAILED) {
        throwLastError(env, "WaitForSingleObject");
        return JNI_FALSE;
    }
    // WAIT_OBJECT_0: the process has ended. WAIT_ABANDONED comes only from
    // mutexes, which are signalled too.
    return result == WAIT_TIMEOUT ? JNI_FALSE : JNI_TRUE;
}

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_processId(JNIEnv *env, jclass,
                                                                            jlong handle) {
    const DWORD id = GetProcessId(processHandleFromJava(handle));
    if (id == 0) {
        throwLastError(env, "GetProcessId");
        return 0;
    }
    // Windows' identifier is unsigned: zero-extended, never negative.
    return static_cast<jlong>(id);
}
