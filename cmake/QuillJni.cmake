# JNI types and the function table come from the installed JDK's jni.h; the
# machine-dependent part is the project's own include/win32/jni_md.h (Win32
# being the API's name on both widths), which must be found before any other
# jni_md.h (the JDK's include/linux is never put on the path).
if(DEFINED ENV{JAVA_HOME})
    set(_quill_java_home "$ENV{JAVA_HOME}")
else()
    find_program(QUILL_JAVAC javac REQUIRED)
    file(REAL_PATH "${QUILL_JAVAC}" _quill_javac_real)
    get_filename_component(_quill_java_bin "${_quill_javac_real}" DIRECTORY)
    get_filename_component(_quill_java_home "${_quill_java_bin}" DIRECTORY)
endif()

find_path(QUILL_JNI_INCLUDE_DIR jni.h
    HINTS "${_quill_java_home}/include"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT QUILL_JNI_INCLUDE_DIR)
    message(FATAL_ERROR "jni.h not found under ${_quill_java_home}/include: install a JDK "
                        "(openjdk-17-jdk-headless) or set JAVA_HOME")
endif()
set(QUILL_JAVA_HOME "${_quill_java_home}" CACHE PATH "JDK that supplies jni.h, javac and jar")

# quillstead_names.h: the binary names of both DLLs' native methods and of
# jvm.dll's services on this tree's architecture, for the code that looks them up by
# name (the VM stand-in's loader and its tests), from cmake/QuillNames.cmake.
set(QUILL_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/include)
quill_name_macros(_quill_native_macros ${QUILL_ARCH} ${QUILL_NATIVE_METHODS})
quill_name_macros(_quill_io_native_macros ${QUILL_ARCH} ${QUILL_IO_NATIVE_METHODS})
quill_name_macros(_quill_jvm_macros ${QUILL_ARCH} ${QUILL_JVM_FUNCTIONS})
string(CONFIGURE [[/* Written by the build from cmake/QuillNames.cmake for @QUILL_ARCH@ Windows:
 * the name under which each native method is exported and each jvm.dll
 * service is imported. QUILL_BINARY_NAME(function) gives it as a string. */
#ifndef QUILLSTEAD_NAMES_H
#define QUILLSTEAD_NAMES_H

#define QUILL_BINARY_NAME(function) QUILL_BINARY_NAME_##function

/* Exported by Quillstead.dll. */
@_quill_native_macros@
/* Exported by QuillsteadIO.dll. */
@_quill_io_native_macros@
/* Imported from jvm.dll. */
@_quill_jvm_macros@
#endif
]] _quill_names_header @ONLY)
quill_write_generated(${QUILL_GENERATED_INCLUDE_DIR}/quillstead_names.h "${_quill_names_header}")

add_library(quill_jni INTERFACE)
target_include_directories(quill_jni INTERFACE
    ${PROJECT_SOURCE_DIR}/include/win32
    ${PROJECT_SOURCE_DIR}/include
    ${QUILL_GENERATED_INCLUDE_DIR}
    ${QUILL_JNI_INCLUDE_DIR})
