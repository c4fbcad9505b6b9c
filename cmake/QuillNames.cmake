# The one list of the names that cross a DLL boundary between the library's
# two DLLs, Quillstead.dll and QuillsteadIO.dll, and a Java VM, and what each
# architecture makes of them.
#
# Each entry is the function's name with "@" and the bytes of its arguments,
# the form a __stdcall function is compiled under on 32-bit Windows. From it:
#   x86:    the DLL exports _Name@N (mapped in the .def onto the compiled
#           Name@N); jvm.dll's import library is made from Name@N with
#           --add-stdcall-underscore, so the imports are _Name@N too;
#   x86-64 and ARM64: there is no decoration: exports and imports are the
#           plain Name.
#
# Read by the build (src/, host/), and by tests/exports/check_dll_tables.cmake
# in script mode, so nothing here may need a project.

# The native methods Quillstead.dll exports, and nothing else.
set(QUILL_NATIVE_METHODS
    Java_com_brennock_process_WindowsProcessImpl_create@28
    Java_com_brennock_process_WindowsProcessImpl_getExitCodeProcess@16
    Java_com_brennock_process_WindowsProcessImpl_getStillActive@8
    Java_com_brennock_process_WindowsProcessImpl_waitForInterruptibly@16
    Java_com_brennock_process_WindowsProcessImpl_terminateProcess@16
    Java_com_brennock_process_WindowsProcessImpl_closeHandle@16
    Java_com_brennock_process_WindowsProcessEnvironment_environmentBlock@8)

# The services Quillstead.dll imports from the VM's own jvm.dll.
set(QUILL_JVM_FUNCTIONS
    JVM_GetLastErrorString@8
    JVM_GetThreadInterruptEvent@0)

# The native methods QuillsteadIO.dll exports, and nothing else: those of
# WindowsHandleIO. A jlong takes 8 bytes of arguments, every other argument 4.
set(QUILL_IO_NATIVE_METHODS
    Java_com_brennock_process_WindowsHandleIO_read@28
    Java_com_brennock_process_WindowsHandleIO_write@28
    Java_com_brennock_process_WindowsHandleIO_available@16
    Java_com_brennock_process_WindowsHandleIO_waitFor@20
    Java_com_brennock_process_WindowsHandleIO_processId@16
    Java_com_brennock_process_WindowsHandleIO_standardHandle@12
    Java_com_brennock_process_WindowsHandleIO_openFile@16
    Java_com_brennock_process_WindowsHandleIO_createInJobs@44
    Java_com_brennock_process_WindowsHandleIO_createJob@12
    Java_com_brennock_process_WindowsHandleIO_terminateJob@20)

# What QuillsteadIO.dll imports from jvm.dll: only the error text for its
# failure messages (none of its calls waits on the interrupt event).
set(QUILL_IO_JVM_FUNCTIONS
    JVM_GetLastErrorString@8)

# quill_plain_name(<out> <entry>): the entry without its "@N".
function(quill_plain_name out entry)
    string(REGEX REPLACE "@[0-9]+$" "" plain "${entry}")
    set(${out} "${plain}" PARENT_SCOPE)
endfunction()

# quill_binary_name(<out> <arch> <entry>): the name the entry has in a DLL's
# export or import table on arch (x86, x64 or arm64).
function(quill_binary_name out arch entry)
    if(arch STREQUAL "x86")
        set(name "_${entry}")
    elseif(arch STREQUAL "x64" OR arch STREQUAL "arm64")
        quill_plain_name(name "${entry}")
    else()
        message(FATAL_ERROR "unknown architecture '${arch}': x86, x64 or arm64")
    endif()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# quill_binary_names(<out> <arch> <entries...>): quill_binary_name of each.
function(quill_binary_names out arch)
    set(names "")
    foreach(entry IN LISTS ARGN)
        quill_binary_name(name "${arch}" "${entry}")
        list(APPEND names "${name}")
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The DLLs that export their __stdcall functions under the decorated names on
# x86, as a Java VM's jvm.dll does. Windows' own DLLs export plain names, and
# cdecl functions (msvcrt.dll's) carry no "@N" to begin with.
set(QUILL_DECORATED_IMPORT_DLLS jvm.dll)

# quill_import_names(<out> <arch> <dll> <entries...>): the names under which
# a DLL imports the entries from dll on arch.
function(quill_import_names out arch dll)
    if(dll IN_LIST QUILL_DECORATED_IMPORT_DLLS)
        quill_binary_names(names "${arch}" ${ARGN})
    else()
        set(names "")
        foreach(entry IN LISTS ARGN)
            quill_plain_name(name "${entry}")
            list(APPEND names "${name}")
        endforeach()
    endif()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# quill_export_lines(<out> <arch> <entries...>): EXPORTS lines of a .def that
# export each entry under its binary name. On x86 the line maps the decorated
# export onto the compiled __stdcall symbol, since mingw would otherwise also
# export the symbol without its leading underscore.
function(quill_export_lines out arch)
    set(text "")
    foreach(entry IN LISTS ARGN)
        quill_binary_name(name "${arch}" "${entry}")
        if(arch STREQUAL "x86")
            string(APPEND text "    ${name} = ${entry}\n")
        else()
            string(APPEND text "    ${name}\n")
        endif()
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# quill_import_lines(<out> <arch> <entries...>): EXPORTS lines of the .def
# that dlltool makes an import library from. On x86 they keep the "@N" that
# the compiled calls carry; dlltool then imports the decorated name when
# given --add-stdcall-underscore, the plain one when given --kill-at.
function(quill_import_lines out arch)
    set(text "")
    foreach(entry IN LISTS ARGN)
        if(arch STREQUAL "x86")
            string(APPEND text "    ${entry}\n")
        else()
            quill_plain_name(name "${entry}")
            string(APPEND text "    ${name}\n")
        endif()
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# quill_name_macros(<out> <arch> <entries...>): C macros that give each
# function's binary name as a string, QUILL_BINARY_NAME_<function>.
function(quill_name_macros out arch)
    set(text "")
    foreach(entry IN LISTS ARGN)
        quill_plain_name(function "${entry}")
        quill_binary_name(name "${arch}" "${entry}")
        string(APPEND text "#define QUILL_BINARY_NAME_${function} \"${name}\"\n")
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# quill_write_generated(<path> <content>): writes a generated file only when
# its content changes, so that a new configure rebuilds nothing.
function(quill_write_generated path content)
    if(EXISTS "${path}")
        file(READ "${path}" old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()
