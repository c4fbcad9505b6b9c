/* What Java and the native side agree on besides the method signatures: the
 * handle value that means "no handle", the handle slots of create, the exit
 * codes the control methods speak of, the modes of openFile, and how a
 * handle crosses the JNI boundary. The one home of these values for both
 * libraries, their tests, the tools and the benchmarks; the header check
 * compares them with the constants javac emits for WindowsProcessImpl and
 * WindowsHandleIO. */
#ifndef QUILLSTEAD_CONTRACT_H
#define QUILLSTEAD_CONTRACT_H

#include <windows.h>

#include <stdint.h>

#include <jni.h>

/* A handle slot, or a pipe end, that holds no handle: all 64 bits set, the
 * widening of INVALID_HANDLE_VALUE. */
constexpr jlong NO_HANDLE = -1;

/* The handle slots of create's long[] argument. */
constexpr int STDIN_SLOT = 0;
constexpr int STDOUT_SLOT = 1;
constexpr int STDERR_SLOT = 2;
constexpr int SLOT_COUNT = 3;

/* The exit code terminateProcess gives the process it kills. */
constexpr int TERMINATED_EXIT_CODE = 1;
/* What the exit-code query answers while a process runs (Windows'
 * STILL_ACTIVE). */
constexpr int STILL_ACTIVE_EXIT_CODE = 259;

/* The modes of QuillsteadIO's openFile (WindowsHandleIO.READ, WRITE and
 * APPEND): read an existing file; create or empty it and write from the
 * start; create it if missing and write every byte at its end. */
constexpr int OPEN_READ = 0;
constexpr int OPEN_WRITE = 1;
constexpr int OPEN_APPEND = 2;

/* Handles cross the JNI boundary as jlong. Incoming values are used by their
 * pointer-sized low part; outgoing ones are zero-extended, so a handle never
 * widens into NO_HANDLE. */
inline HANDLE handleFromJava(jlong value) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

inline jlong handleToJava(HANDLE handle) {
    return static_cast<jlong>(reinterpret_cast<uintptr_t>(handle));
}

#endif
