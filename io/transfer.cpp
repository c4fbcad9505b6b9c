// read and write: the bytes cross between a handle and a Java array through
// a native buffer of the library's own. Windows blocks on that buffer, with
// no Java array held, and the array is touched only by region copies before
// or after, so a child that is slow to write or to read never holds up the
// VM's collector.
#include "internal.h"

#include <stdio.h>

namespace {

// As InputStream.read and OutputStream.write check their arguments: a null
// array, or a range outside it, is the caller's fault, raised before
// anything is taken or any Windows call is made.
bool rangeAccepted(JNIEnv *env, jbyteArray buffer, jint offset, jint length) {
    if (buffer == NULL) {
        throwJavaException(env, NULL_POINTER_EXCEPTION, "buffer must not be null");
        return false;
    }
    const jsize size = env->GetArrayLength(buffer);
    // With offset and length known not to be negative, size - length cannot
    // overflow, where offset + length could.
    if (offset < 0 || length < 0 || offset > size - length) {
        // msvcrt's own formatting, as for every report: it writes no
        // terminator when the text fills the buffer.
        char message[96];
        _snprintf(message, sizeof message, "offset %ld and length %ld out of bounds for length %ld",
                  static_cast<long>(offset), static_cast<long>(length), static_cast<long>(size));
        message[sizeof message - 1] = '\0';
        throwJavaException(env, INDEX_OUT_OF_BOUNDS_EXCEPTION, message);
        return false;
    }
    return true;
}

// The size of the native buffer for a transfer of length bytes (> 0).
DWORD bufferBytes(jint length, DWORD bound) {
    return static_cast<DWORD>(length) < bound ? static_cast<DWORD>(length) : bound;
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_brennock_process_WindowsHandleIO_read(JNIEnv *env, jclass,
                                                                      jlong handle,
                                                                      jbyteArray buffer,
                                                                      jint offset, jint length) {
    jbyte *bytes = NULL;
    jint result = 0;
    DWORD size = 0;
    DWORD got = 0;

    if (!rangeAccepted(env, buffer, offset, length)) {
        return 0;
    }
    // Windows is not asked: a zero-byte ReadFile blocks on an empty pipe
    // whose writer is still open.
    if (length == 0) {
        return 0;
    }
    size = bufferBytes(length, IO_BUFFER_BYTES);
    bytes = takeTransferBuffer(env, size);
    if (bytes == NULL) {
        goto release;
    }

    if (!ReadFile(processHandleFromJava(handle), bytes, size, &got, NULL)) {
        // An anonymous pipe reports its end this way: empty, and every write
        // end closed.
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            result = -1;
        } else {
            throwLastError(env, "ReadFile");
        }
        goto release;
    }
    if (got == 0) {
        // A file's end.
        result = -1;
        goto release;
    }
    env->SetByteArrayRegion(buffer, offset, static_cast<jsize>(got), bytes);
    result = static_cast<jint>(got);

release:
    if (bytes != NULL) {
        giveBackTransferBuffer(bytes, size);
    }
    return result;
}

JNIEXPORT void JNICALL Java_com_brennock_process_WindowsHandleIO_write(JNIEnv *env, jclass,
                                                                       jlong handle,
                                                                       jbyteArray buffer,
                                                                       jint offset, jint length) {
    const HANDLE target = processHandleFromJava(handle);
    jbyte *bytes = NULL;
    DWORD size = 0;
    jint done = 0;
    DWORD written = 0;

    if (!rangeAccepted(env, buffer, offset, length) || length == 0) {
        return;
    }
    size = bufferBytes(length, IO_BUFFER_BYTES);
    bytes = takeTransferBuffer(env, size);
    if (bytes == NULL) {
        goto release;
    }

    // The array goes out in pieces of the buffer's size; each piece is
    // copied out before Windows sees it, and written with as many calls as
    // WriteFile needs to take all of it.
    while (done < length) {
        const DWORD piece = bufferBytes(length - done, IO_BUFFER_BYTES);
        env->GetByteArrayRegion(buffer, offset + done, static_cast<jsize>(piece), bytes);
        for (DWORD sent = 0; sent < piece; sent += written) {
            if (!WriteFile(target, bytes + sent, piece - sent, &written, NULL)) {
                throwLastError(env, "WriteFile");
                goto release;
            }
        }
        done += static_cast<jint>(piece);
    }

release:
    if (bytes != NULL) {
        giveBackTransferBuffer(bytes, size);
    }
}
