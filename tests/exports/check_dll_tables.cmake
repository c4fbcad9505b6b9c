# Reads one of the library's DLLs, its headers and its export and import
# tables, with objdump and fails on any difference from what a VM of the
# DLL's architecture expects: the PE machine, the module name, exactly the
# DLL's JNI names (decorated on x86, plain on x86-64), and imports from
# KERNEL32.dll, msvcrt.dll and jvm.dll only (from jvm.dll exactly the
# services the DLL uses, named likewise).
#
# cmake -DOBJDUMP=... -DDLL=... -DARCH=x86|x64 -DNAMES=.../QuillNames.cmake
#       [-DMODULE=QuillsteadIO.dll -DNATIVES=QUILL_IO_NATIVE_METHODS
#        -DJVM_SERVICES=QUILL_IO_JVM_FUNCTIONS] -P check_dll_tables.cmake
#
# MODULE, NATIVES and JVM_SERVICES (the names of the lists in
# QuillNames.cmake) default to Quillstead.dll's.

cmake_minimum_required(VERSION 3.25)

include(${NAMES})

if(NOT MODULE)
    set(MODULE "Quillstead.dll")
    set(NATIVES QUILL_NATIVE_METHODS)
    set(JVM_SERVICES QUILL_JVM_FUNCTIONS)
endif()
if(NOT DEFINED ${NATIVES} OR NOT DEFINED ${JVM_SERVICES})
    message(FATAL_ERROR "NATIVES and JVM_SERVICES must name lists of ${NAMES}")
endif()
set(EXPECTED_MODULE "${MODULE}")
# objdump's names for the PE machines IMAGE_FILE_MACHINE_I386 and _AMD64.
if(ARCH STREQUAL "x86")
    set(EXPECTED_MACHINE "i386")
elseif(ARCH STREQUAL "x64")
    set(EXPECTED_MACHINE "i386:x86-64")
else()
    message(FATAL_ERROR "ARCH must be x86 or x64, not '${ARCH}'")
endif()
quill_binary_names(EXPECTED_EXPORTS ${ARCH} ${${NATIVES}})
quill_binary_names(EXPECTED_JVM_IMPORTS ${ARCH} ${${JVM_SERVICES}})
list(SORT EXPECTED_EXPORTS)
list(SORT EXPECTED_JVM_IMPORTS)
set(EXPECTED_IMPORT_DLLS KERNEL32.dll jvm.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -f ${DLL} OUTPUT_VARIABLE file_header RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -f ${DLL} failed (${rc})")
endif()
set(machine "")
if(file_header MATCHES "\narchitecture: ([^,\n]+)")
    set(machine "${CMAKE_MATCH_1}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -p ${DLL} failed (${rc})")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(section "")
set(module "")
set(exports "")
set(import_dlls "")
set(jvm_imports "")
set(current_dll "")
foreach(line IN LISTS lines)
    if(line MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$")
        set(module "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(section exports)
    elseif(line MATCHES "^[ \t]*DLL Name: (.+)$")
        set(current_dll "${CMAKE_MATCH_1}")
        list(APPEND import_dlls "${current_dll}")
        set(section imports)
    elseif(section STREQUAL "exports" AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
        list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "imports" AND current_dll STREQUAL "jvm.dll"
           AND line MATCHES "^[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+(.+)$")
        list(APPEND jvm_imports "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "")
        set(section "")
    endif()
endforeach()

list(SORT exports)
list(SORT import_dlls)
list(SORT jvm_imports)

message(STATUS "machine: ${machine}")
message(STATUS "module name: ${module}")
message(STATUS "exports:")
foreach(name IN LISTS exports)
    message(STATUS "  ${name}")
endforeach()
message(STATUS "imported DLLs: ${import_dlls}")
message(STATUS "jvm.dll imports: ${jvm_imports}")

# Each failure is one line; the lists in it are joined with ", " so that they
# stay inside it.
set(failures "")
function(differs what actual expected)
    if(NOT "${actual}" STREQUAL "${expected}")
        list(JOIN actual ", " actual_text)
        list(JOIN expected ", " expected_text)
        list(APPEND failures "${what} is '${actual_text}', expected '${expected_text}'")
        set(failures "${failures}" PARENT_SCOPE)
    endif()
endfunction()
differs("machine" "${machine}" "${EXPECTED_MACHINE}")
differs("module name" "${module}" "${EXPECTED_MODULE}")
differs("the export list" "${exports}" "${EXPECTED_EXPORTS}")
differs("the imported DLL list" "${import_dlls}" "${EXPECTED_IMPORT_DLLS}")
differs("the jvm.dll import list" "${jvm_imports}" "${EXPECTED_JVM_IMPORTS}")
if(failures)
    string(REPLACE ";" "\n  " text "${failures}")
    message(FATAL_ERROR "${MODULE} (${ARCH}) tables:\n  ${text}")
endif()
message(STATUS "${MODULE} tables are as expected for ${ARCH}")
