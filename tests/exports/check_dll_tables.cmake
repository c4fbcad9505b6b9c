# Reads a JNI DLL of the project from the file itself (no Wine, so on every
# architecture, ARM64 too) and fails on any difference from what its
# quill_add_jni_dll call lists: the PE machine, the module name, exactly the
# export names (decorated on x86, plain on x86-64 and ARM64), exactly the
# imported DLLs and each one's import names, and DllMain as the entry point.
# It also requires that no static constructor was compiled in: with no C
# runtime start-up code nothing would run it.
#
# cmake -DOBJDUMP=<llvm-objdump> -DNM=<llvm-nm> -DDLL=... -DARCH=x86|x64|arm64
#       -DNAMES=.../QuillNames.cmake -DEXPECTED=<the DLL's _tables.cmake>
#       -P check_dll_tables.cmake

cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS OBJDUMP NM DLL ARCH NAMES EXPECTED)
    if(NOT ${variable})
        message(FATAL_ERROR "check_dll_tables.cmake needs -D${variable}=...")
    endif()
endforeach()
include(${NAMES})
include(${EXPECTED})

# The PE machine field: IMAGE_FILE_MACHINE_I386, _AMD64, _ARM64.
set(MACHINE_x86 014c)
set(MACHINE_x64 8664)
set(MACHINE_arm64 aa64)
if(NOT DEFINED MACHINE_${ARCH})
    message(FATAL_ERROR "ARCH must be x86, x64 or arm64, not '${ARCH}'")
endif()

# The little-endian number of `bytes` bytes at `offset` in the DLL, as hex.
function(read_number out offset bytes)
    file(READ ${DLL} raw OFFSET ${offset} LIMIT ${bytes} HEX)
    set(value "")
    math(EXPR last "${bytes} - 1")
    foreach(position RANGE 0 ${last})
        math(EXPR at "${position} * 2")
        string(SUBSTRING "${raw}" ${at} 2 byte)
        string(PREPEND value "${byte}")
    endforeach()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

read_number(pe_offset 60 4)
math(EXPR machine_offset "0x${pe_offset} + 4")
read_number(machine ${machine_offset} 2)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${rc})")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

# llvm-objdump -p: the optional header's fields, then one block per imported
# DLL (its name, then one "hint name" line a function), then the export
# table (the module name, then one "ordinal RVA name" line an export; lld
# leaves an empty slot 0 without a name, which is no export).
set(section "")
set(module "")
set(entry_rva "")
set(image_base "")
set(exports "")
set(import_dlls "")
set(current_dll "")
foreach(line IN LISTS lines)
    if(line MATCHES "^AddressOfEntryPoint[ \t]+([0-9a-fA-F]+)$")
        set(entry_rva "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ImageBase[ \t]+([0-9a-fA-F]+)$")
        set(image_base "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]+DLL Name: (.+)$")
        # A DLL may have two blocks (two import libraries for one DLL): its
        # name is then listed twice, and its functions are those of both.
        set(current_dll "${CMAKE_MATCH_1}")
        if(NOT current_dll IN_LIST import_dlls)
            set("imports_${current_dll}" "")
        endif()
        list(APPEND import_dlls "${current_dll}")
        set(section imports)
    elseif(line MATCHES "^Export Table:")
        set(section exports)
    elseif(section STREQUAL "exports" AND line MATCHES "^ DLL name: (.+)$")
        set(module "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "exports" AND line MATCHES "^ +[0-9]+ +0x[0-9a-fA-F]+ +(.+)$")
        list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "imports" AND line MATCHES "^ +[0-9]+  (.+)$")
        list(APPEND "imports_${current_dll}" "${CMAKE_MATCH_1}")
    endif()
endforeach()

# The symbol the entry point is at, and any static constructor (gcc and
# clang both name them _GLOBAL__sub_I_<file>).
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${DLL} failed (${rc}): the check needs the DLL as linked, "
                        "with its symbols")
endif()
string(REPLACE "\n" ";" symbol_lines "${symbols}")
set(entry_symbols "")
set(constructors "")
if(entry_rva STREQUAL "" OR image_base STREQUAL "")
    message(FATAL_ERROR "${OBJDUMP} -p ${DLL} shows no entry point or image base")
endif()
math(EXPR entry_address "0x${image_base} + 0x${entry_rva}" OUTPUT_FORMAT HEXADECIMAL)
foreach(line IN LISTS symbol_lines)
    if(line MATCHES "^([0-9a-fA-F]+) [A-Za-z] (.+)$")
        set(name "${CMAKE_MATCH_2}")
        math(EXPR address "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
        if(address STREQUAL entry_address)
            list(APPEND entry_symbols "${name}")
        endif()
        if(name MATCHES "GLOBAL__sub_I_")
            list(APPEND constructors "${name}")
        endif()
    endif()
endforeach()

quill_binary_names(expected_exports ${ARCH} ${EXPECTED_EXPORTS})
quill_binary_name(expected_entry ${ARCH} ${EXPECTED_ENTRY_POINT})

message(STATUS "${DLL}")
message(STATUS "machine: 0x${machine}")
message(STATUS "module name: ${module}")
message(STATUS "entry point: RVA 0x${entry_rva}")
list(LENGTH exports export_count)
message(STATUS "exports (${export_count}):")
foreach(name IN LISTS exports)
    message(STATUS "  ${name}")
endforeach()
set(shown_dlls ${import_dlls})
list(REMOVE_DUPLICATES shown_dlls)
foreach(dll IN LISTS shown_dlls)
    list(JOIN "imports_${dll}" " " names)
    message(STATUS "imports from ${dll}: ${names}")
endforeach()

# Each failure is one line; the lists in it are joined with ", " so that they
# stay inside it.
set(failures "")
macro(fail text)
    list(APPEND failures "${text}")
endmacro()

# The names in `actual` that `expected` lacks, and the reverse, each as one
# failure line that names the list.
function(compare what actual expected)
    set(extra ${actual})
    set(missing ${expected})
    if(expected)
        list(REMOVE_ITEM extra ${expected})
    endif()
    if(actual)
        list(REMOVE_ITEM missing ${actual})
    endif()
    foreach(name IN LISTS extra)
        list(APPEND failures "${what} has ${name}, which is not in its list")
    endforeach()
    foreach(name IN LISTS missing)
        list(APPEND failures "${what} lacks ${name}, which its list names")
    endforeach()
    set(seen "")
    foreach(name IN LISTS actual)
        if(name IN_LIST seen)
            list(APPEND failures "${what} has ${name} twice")
        endif()
        list(APPEND seen "${name}")
    endforeach()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

if(NOT machine STREQUAL MACHINE_${ARCH})
    fail("the machine is 0x${machine}, expected 0x${MACHINE_${ARCH}} for ${ARCH}")
endif()
if(NOT module STREQUAL EXPECTED_MODULE)
    fail("the module name is '${module}', expected '${EXPECTED_MODULE}'")
endif()
if(NOT expected_entry IN_LIST entry_symbols)
    list(JOIN entry_symbols ", " found)
    fail("the entry point is not ${expected_entry} (the symbols there: '${found}')")
endif()
if(constructors)
    list(JOIN constructors ", " found)
    fail("static constructors that nothing would run: ${found}")
endif()
compare("the export table" "${exports}" "${expected_exports}")
compare("the imported DLL list" "${import_dlls}" "${EXPECTED_IMPORT_DLLS}")
foreach(dll IN LISTS EXPECTED_IMPORT_DLLS)
    if(dll IN_LIST import_dlls)
        quill_import_names(expected_imports ${ARCH} ${dll} ${EXPECTED_IMPORTS_${dll}})
        compare("the import list of ${dll}" "${imports_${dll}}" "${expected_imports}")
    endif()
endforeach()

if(failures)
    string(REPLACE ";" "\n  " text "${failures}")
    message(FATAL_ERROR "${EXPECTED_MODULE} (${ARCH}) tables:\n  ${text}")
endif()
message(STATUS "${EXPECTED_MODULE} tables are as listed for ${ARCH}")
