// Compiled, never run: fails the build when the native methods that javac reads from the Java
// classes and the functions that include/quillstead.h and include/quillstead_io.h declare differ in
// any name, argument or result, or when the constants of WindowsProcessImpl or WindowsHandleIO and
// include/quillstead_contract.h differ.
//
// Each side's declarations go into a namespace of their own. A name missing from either side is
// then a lookup error, and a type that differs is a failed assertion; C linkage alone would not
// do, since g++ only warns when two namespaces declare one C function with different types.
#include <jni.h>

#include <type_traits>

namespace fromJava {
#include "com_brennock_process_WindowsHandleIO.h"
#include "com_brennock_process_WindowsProcessEnvironment.h"
#include "com_brennock_process_WindowsProcessImpl.h"
}  // namespace fromJava

namespace fromLibrary {
#include <quillstead.h>
#include <quillstead_io.h>
}  // namespace fromLibrary

#include <quillstead_contract.h>

#define QUILL_SAME_ON_BOTH_SIDES(function)                                                       \
    static_assert(std::is_same_v<decltype(fromJava::function), decltype(fromLibrary::function)>, \
                  "the Java class and include/quillstead.h disagree on " #function)

QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsProcessImpl_create);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsProcessImpl_getExitCodeProcess);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsProcessImpl_getStillActive);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsProcessImpl_waitForInterruptibly);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsProcessImpl_terminateProcess);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsProcessImpl_closeHandle);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsProcessEnvironment_environmentBlock);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsHandleIO_read);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsHandleIO_write);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsHandleIO_available);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsHandleIO_waitFor);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsHandleIO_processId);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsHandleIO_standardHandle);
QUILL_SAME_ON_BOTH_SIDES(Java_com_brennock_process_WindowsHandleIO_openFile);

// javac writes a class's primitive constants as macros, which no namespace holds.
#define QUILL_SAME_CONSTANT(name)                                         \
    static_assert(com_brennock_process_WindowsProcessImpl_##name == name, \
                  "the Java class and include/quillstead_contract.h disagree on " #name)

QUILL_SAME_CONSTANT(NO_HANDLE);
QUILL_SAME_CONSTANT(STDIN_SLOT);
QUILL_SAME_CONSTANT(STDOUT_SLOT);
QUILL_SAME_CONSTANT(STDERR_SLOT);
QUILL_SAME_CONSTANT(SLOT_COUNT);
QUILL_SAME_CONSTANT(TERMINATED_EXIT_CODE);

// openFile's modes are READ, WRITE and APPEND in Java, OPEN_READ and so on here, where a bare
// READ would be too common a name for a header every source includes.
#define QUILL_SAME_MODE(name)                                                 \
    static_assert(com_brennock_process_WindowsHandleIO_##name == OPEN_##name, \
                  "the Java class and include/quillstead_contract.h disagree on " #name)

QUILL_SAME_MODE(READ);
QUILL_SAME_MODE(WRITE);
QUILL_SAME_MODE(APPEND);

// include/win32/jni_md.h serves both architectures, and the Java types keep their Java widths on
// each (Windows keeps long at 32 bits on x86-64 too).
static_assert(sizeof(jbyte) == 1 && sizeof(jint) == 4 && sizeof(jlong) == 8,
              "include/win32/jni_md.h gives a Java type the wrong width");
