// available: what a read can take from a pipe now, without blocking.
#include "internal.h"

#include <limits.h>

namespace {

// The errors PeekNamedPipe gives for handles that hold nothing to read now:
// an empty pipe whose writer is gone, a file or a device, the null device,
// a console, an invalid handle (NO_HANDLE among them).
bool nothingToReadNow(DWORD error) {
    switch (error) {
        case ERROR_BROKEN_PIPE:
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE:
            return true;
        default:
            return false;
    }
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_brennock_process_WindowsHandleIO_available(JNIEnv *env, jclass,
                                                                           jlong handle) {
    DWORD pending = 0;
    // Only the bytes pending: the count of bytes left in the message is
    // garbage on anonymous pipes.
    if (!PeekNamedPipe(processHandleFromJava(handle), NULL, 0, NULL, &pending, NULL)) {
        if (!nothingToReadNow(GetLastError())) {
            throwLastError(env, "PeekNamedPipe");
        }
        return 0;
    }
    return pending > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<jint>(pending);
}
