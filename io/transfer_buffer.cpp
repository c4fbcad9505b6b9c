// The native buffers read and write pass their bytes through, and the one
// large buffer kept between calls.
//
// A buffer up to IO_HEAP_BUFFER_BYTES comes from the heap's own memory and
// costs next to nothing to allocate and free, so each call takes its own.
// A larger one does not: the heap maps such a block afresh on every
// allocation under Wine (above 508 KiB on Windows), and the pages of a
// fresh mapping fault in as ReadFile or the copy fills them, which at 256
// KiB costs about as much as the call itself. So a large buffer is always
// IO_BUFFER_BYTES, and one of them is kept idle for the next large call:
// a call takes it if it is there, and allocates its own if another call
// has it; a buffer given back becomes the idle one if the place is empty,
// and is freed otherwise. Native memory stays bounded: one idle buffer,
// plus one for each call in progress. The idle buffer is freed when the
// DLL is unloaded.
#include "internal.h"

#include <stdlib.h>

namespace {

// Swapped, never locked: a call is never held up by another.
void *volatile idleBuffer = NULL;

bool isLarge(DWORD bytes) {
    return bytes > IO_HEAP_BUFFER_BYTES;
}

}  // namespace

jbyte *takeTransferBuffer(JNIEnv *env, DWORD bytes) {
    jbyte *buffer = NULL;
    if (isLarge(bytes)) {
        buffer = static_cast<jbyte *>(InterlockedExchangePointer(&idleBuffer, NULL));
        if (buffer == NULL) {
            buffer = static_cast<jbyte *>(malloc(IO_BUFFER_BYTES));
        }
    } else {
        buffer = static_cast<jbyte *>(malloc(bytes));
    }
    if (buffer == NULL) {
        throwJavaException(env, OUT_OF_MEMORY_ERROR, "native heap exhausted for an I/O buffer");
    }
    return buffer;
}

void giveBackTransferBuffer(jbyte *buffer, DWORD bytes) {
    if (isLarge(bytes) && InterlockedCompareExchangePointer(&idleBuffer, buffer, NULL) == NULL) {
        return;
    }
    free(buffer);
}

void freeIdleTransferBuffer() {
    void *buffer = InterlockedExchangePointer(&idleBuffer, NULL);
    if (buffer != NULL) {
        free(buffer);
    }
}
