// openFile: a file for a child's redirected stream, opened as the Java
// runtime opens its own redirect files.
#include "internal.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

struct OpenMode {
    DWORD access;
    DWORD disposition;
};

// By mode number: OPEN_READ, OPEN_WRITE, OPEN_APPEND. Append access alone,
// without write access, makes Windows put every write at the end of the
// file, wherever the file pointer was moved.
const OpenMode OPEN_MODES[] = {
    {GENERIC_READ, OPEN_EXISTING},
    {GENERIC_WRITE, CREATE_ALWAYS},
    {FILE_APPEND_DATA, OPEN_ALWAYS},
};
static_assert(OPEN_READ == 0 && OPEN_WRITE == 1 && OPEN_APPEND == 2, "OPEN_MODES' order");

// Others may read and write the file meanwhile, as they may the Java
// runtime's own redirect files.
constexpr DWORD SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool containsNul(const jchar *units, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (units[i] == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_openFile(JNIEnv *env, jclass,
                                                                           jstring path,
                                                                           jint mode) {
    jchar *pathCopy = NULL;
    size_t length = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    jlong result = 0;
    char message[64];

    if (path == NULL) {
        throwJavaException(env, NULL_POINTER_EXCEPTION, "path must not be null");
        return 0;
    }
    if (mode < OPEN_READ || mode > OPEN_APPEND) {
        // msvcrt's own formatting, which writes no terminator on a full buffer.
        _snprintf(message, sizeof message, "mode %ld is none of 0, 1 and 2",
                  static_cast<long>(mode));
        message[sizeof message - 1] = '\0';
        throwJavaException(env, ILLEGAL_ARGUMENT_EXCEPTION, message);
        return 0;
    }
    pathCopy = copyJavaChars(env, path, 1, &length);
    if (pathCopy == NULL) {
        goto release;
    }
    // Windows would read the path only up to its first NUL, and open
    // another file than the one named.
    if (containsNul(pathCopy, length)) {
        throwJavaException(env, ILLEGAL_ARGUMENT_EXCEPTION, "path must not contain NUL");
        goto release;
    }

    // No security attributes: the handle is not inheritable until create
    // wires it into a child.
    file = CreateFileW(reinterpret_cast<LPCWSTR>(pathCopy), OPEN_MODES[mode].access, SHARING, NULL,
                       OPEN_MODES[mode].disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        throwLastError(env, "CreateFile");
        goto release;
    }
    // Ownership moves to Java, which closes the handle with closeHandle.
    result = handleToJava(file);

release:
    if (pathCopy != NULL) {
        free(pathCopy);
    }
    return result;
}
