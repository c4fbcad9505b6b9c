// Quillstead's one internal header: where the Windows and JNI interfaces meet
// the library's own code, for both DLLs (Quillstead.dll from src/,
// QuillsteadIO.dll from io/). Everything declared here is internal; only the
// JNI entry points of include/quillstead.h and include/quillstead_io.h are
// exported, each by its own DLL.
#ifndef QUILLSTEAD_INTERNAL_H
#define QUILLSTEAD_INTERNAL_H

#include <windows.h>

#include "quillstead.h"
#include "quillstead_contract.h"
#include "quillstead_io.h"

// The two services the library imports from the VM's own library, jvm.dll.
// QuillsteadIO.dll uses only the first.
extern "C" {
// Writes the text of the calling thread's last OS error into buffer (at most
// length bytes, NUL-terminated); returns a value > 0 when it gave a text.
__declspec(dllimport) int JNICALL JVM_GetLastErrorString(char *buffer, int length);
// The calling Java thread's interrupt event. It belongs to the VM: the
// library only waits on it, never resets or closes it.
__declspec(dllimport) HANDLE JNICALL JVM_GetThreadInterruptEvent(void);
}

// The Java classes the library raises, by the names FindClass takes.
constexpr char IO_EXCEPTION[] = "java/io/IOException";
constexpr char OUT_OF_MEMORY_ERROR[] = "java/lang/OutOfMemoryError";
constexpr char NULL_POINTER_EXCEPTION[] = "java/lang/NullPointerException";
constexpr char ILLEGAL_ARGUMENT_EXCEPTION[] = "java/lang/IllegalArgumentException";
constexpr char INDEX_OUT_OF_BOUNDS_EXCEPTION[] = "java/lang/IndexOutOfBoundsException";

// A handle as every method of both DLLs takes it from Java. A value whose
// pointer-sized part is INVALID_HANDLE_VALUE, NO_HANDLE among them, names no
// process; passed on, Windows would read it as the pseudo-handle of the
// calling process, the VM itself, and answer for it, wait on it, kill it or
// read its identifier. It becomes NULL instead, which every handle call refuses with
// ERROR_INVALID_HANDLE. On 32-bit Windows that also covers a value whose low
// 32 bits are all set; on 64-bit such a value is an ordinary handle number.
inline HANDLE processHandleFromJava(jlong value) {
    const HANDLE handle = handleFromJava(value);
    return handle == INVALID_HANDLE_VALUE ? NULL : handle;
}

// src/jni: failure reporting and Java strings, shared by both DLLs.

// Raises java/io/IOException for the Windows call that just failed. Must be
// the first thing called after that call, since it starts by reading the
// thread's last-error value.
void throwLastError(JNIEnv *env, const char *callName);

// The same report for a failure that Java must see as another class of
// exception, such as an OutOfMemoryError.
void throwLastErrorAs(JNIEnv *env, const char *className, const char *callName);

// Raises an exception of the named class with the message. If the class
// cannot be found, the VM's own error is left pending instead.
void throwJavaException(JNIEnv *env, const char *className, const char *message);

// A copy of a Java string's units followed by nulCount NUL units, on the C
// heap; the caller frees it. When length is given, it receives the string's
// own length in units (the NULs not counted). NULL with an exception pending
// on failure: the VM's own when it could not give the characters, an
// OutOfMemoryError when the heap refused.
jchar *copyJavaChars(JNIEnv *env, jstring string, size_t nulCount, size_t *length = NULL);

// src/launch: working-directory normalization.

// Rewrites a NUL-terminated directory string in place into its canonical
// form and returns it. Never allocates, never fails, never reads past the
// first NUL.
jchar *normalizeWorkingDirectory(jchar *path);

// src/launch: standard stream wiring.

// The six pipe ends one launch may make, named by owner. Each is
// INVALID_HANDLE_VALUE until its pipe exists. The child's ends are always
// closed in the parent before create returns; the parent's ends go to Java
// through the slots, and are closed here only when the launch fails.
struct StdPipes {
    HANDLE inputRead;    // the child's standard input
    HANDLE inputWrite;   // the parent's end, into slot 0
    HANDLE outputWrite;  // the child's standard output
    HANDLE outputRead;   // the parent's end, into slot 1
    HANDLE errorWrite;   // the child's standard error
    HANDLE errorRead;    // the parent's end, into slot 2
};

const StdPipes NO_PIPES = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                           INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

// Decides stdin, stdout and stderr, in that order, from the slots: a caller's
// handle, or a new pipe whose parent's end is written back into the slot.
// Fills the three standard handles of startup. On a failed pipe it raises
// "CreatePipe" and returns false; the pipes made so far are left in pipes
// for the caller to close.
bool wireStandardStreams(JNIEnv *env, jlong *slots, jboolean mergeStderr, StdPipes *pipes,
                         STARTUPINFOW *startup);

// src/launch: the launch itself, behind create (Quillstead.dll) and
// createInJobs (QuillsteadIO.dll).

// What a launch does to its child before the child runs. With it, the child
// is created suspended and admit is called with its process and primary
// thread handles (both still the launch's own): admit puts the child where it
// must be and resumes the thread, or raises, naming the failed call, and
// returns false; the launch then ends the child, which never ran, and fails.
struct SuspendedLaunch {
    bool (*admit)(JNIEnv *env, HANDLE process, HANDLE thread, const void *context);
    const void *context;
};

// create's whole work, on create's arguments: copies, stream wiring,
// CreateProcessW, and the release of everything it took on every path. With
// suspended NULL it is exactly create; otherwise the child is admitted by
// suspended before it runs.
jlong launchChild(JNIEnv *env, jstring commandLine, jstring envBlock, jstring directory,
                  jlongArray stdHandleSlots, jboolean mergeStderr,
                  const SuspendedLaunch *suspended);

// io: QuillsteadIO.dll's handle I/O.

// read and write block in Windows with no Java array held, so their bytes
// pass through a buffer of the library's own (transfer_buffer.cpp). Under
// Wine every pipe call is a round trip to the wineserver, so fewer, larger
// calls are faster; bench/README.md has the measurements.
//
// The most bytes one read asks ReadFile for, and one piece of a write hands
// WriteFile. Each write to a full pipe waits for the reading process to take
// it, a switch there and back, which splitting would repeat; a read of a
// waiting writer's bytes in pieces repeats the round trip.
constexpr DWORD IO_BUFFER_BYTES = 256 * 1024;
// The largest buffer the heap serves from its own memory, under Wine and
// Windows alike (Wine maps each block above about 116 KiB afresh); a
// transfer this small takes a buffer of its own size from the heap, a larger
// one a buffer of IO_BUFFER_BYTES kept between calls.
constexpr DWORD IO_HEAP_BUFFER_BYTES = 96 * 1024;

// A buffer for a transfer of bytes (at most IO_BUFFER_BYTES); NULL with an
// OutOfMemoryError pending when the heap refuses. Given back, with the same
// count, by giveBackTransferBuffer.
jbyte *takeTransferBuffer(JNIEnv *env, DWORD bytes);
void giveBackTransferBuffer(jbyte *buffer, DWORD bytes);
// Frees the buffer kept between calls, if there is one: when the DLL is
// unloaded.
void freeIdleTransferBuffer();

#endif
