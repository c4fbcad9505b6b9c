// standardHandle: the VM's own standard handles, for a child that is to
// share one of them.
#include "internal.h"

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_standardHandle(JNIEnv *env,
                                                                                 jclass,
                                                                                 jint which) {
    // By slot number: STDIN_SLOT, STDOUT_SLOT, STDERR_SLOT.
    static const DWORD STD_HANDLES[SLOT_COUNT] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                                  STD_ERROR_HANDLE};
    if (which < STDIN_SLOT || which >= SLOT_COUNT) {
        throwJavaException(env, ILLEGAL_ARGUMENT_EXCEPTION, "which must be 0, 1 or 2");
        return 0;
    }
    const HANDLE handle = GetStdHandle(STD_HANDLES[which]);
    if (handle == INVALID_HANDLE_VALUE) {
        throwLastError(env, "GetStdHandle");
        return 0;
    }
    // NULL, a process without that stream (one started detached, for
    // instance), is handed on as 0.
    return handleToJava(handle);
}
