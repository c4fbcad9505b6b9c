// Java strings made into the NUL-terminated copies Windows takes. Both DLLs
// hand Windows text this way: the command line, the working directory and
// the environment block of create, and the path of openFile.
#include "internal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

jchar *copyJavaChars(JNIEnv *env, jstring string, size_t nulCount, size_t *length) {
    const size_t units = static_cast<size_t>(env->GetStringLength(string));
    // On a 32-bit heap the byte count itself can overflow.
    if (units > SIZE_MAX / sizeof(jchar) - nulCount) {
        throwJavaException(env, OUT_OF_MEMORY_ERROR, "string too long to copy");
        return NULL;
    }
    jchar *copy = static_cast<jchar *>(malloc((units + nulCount) * sizeof(jchar)));
    if (copy == NULL) {
        throwJavaException(env, OUT_OF_MEMORY_ERROR, "native heap exhausted copying a string");
        return NULL;
    }
    const jchar *chars = env->GetStringChars(string, NULL);
    if (chars == NULL) {
        free(copy);
        return NULL;
    }
    // The VM's units are not NUL-terminated, and Windows may write into the
    // command line it is given: it always gets the library's own copy.
    memcpy(copy, chars, units * sizeof(jchar));
    env->ReleaseStringChars(string, chars);
    memset(copy + units, 0, nulCount * sizeof(jchar));
    if (length != NULL) {
        *length = units;
    }
    return copy;
}
