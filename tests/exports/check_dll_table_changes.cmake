# Shows that check_dll_tables.cmake catches each kind of difference between a
# DLL and its lists. It runs the check on the real DLL, first with the lists
# as built (it must pass), then with the lists changed one way at a time: a
# list that lacks a name the DLL has is exactly a DLL with one import or
# export too many. Each changed run must fail and name the difference.
#
# cmake <check_dll_tables.cmake's -D arguments> -DWORK_DIR=<scratch folder>
#       -P check_dll_table_changes.cmake

cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS OBJDUMP NM DLL ARCH NAMES EXPECTED WORK_DIR)
    if(NOT ${variable})
        message(FATAL_ERROR "check_dll_table_changes.cmake needs -D${variable}=...")
    endif()
endforeach()
include(${NAMES})
include(${EXPECTED})
file(READ ${EXPECTED} as_built)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# run_check(<name> <arch> <code> <expected failure text>): runs the check on
# the DLL for arch with the lists as built followed by code (CMake commands
# that change them); an empty expected text means it must pass.
set(failures "")
function(run_check name arch code expected)
    set(lists ${WORK_DIR}/${name}.cmake)
    file(WRITE ${lists} "${as_built}\n# Changed for this run:\n${code}\n")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DNM=${NM} -DDLL=${DLL} -DARCH=${arch}
                -DNAMES=${NAMES} -DEXPECTED=${lists}
                -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_dll_tables.cmake
        RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(expected STREQUAL "")
        if(NOT rc EQUAL 0)
            list(APPEND failures "${name}: the check fails on the lists as built:\n${errors}")
        endif()
    elseif(rc EQUAL 0)
        list(APPEND failures "${name}: the check passes, expected it to fail with '${expected}'")
    else()
        string(FIND "${errors}" "${expected}" at)
        if(at EQUAL -1)
            list(APPEND failures "${name}: the check fails, but without '${expected}':\n${errors}")
        endif()
    endif()
    message(STATUS "${name}: exit ${rc}")
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

run_check(as_built ${ARCH} "" "")

# One function more in each imported DLL's table than in its list.
foreach(dll IN LISTS EXPECTED_IMPORT_DLLS)
    set(entries ${EXPECTED_IMPORTS_${dll}})
    list(POP_BACK entries dropped)
    quill_import_names(name ${ARCH} ${dll} ${dropped})
    string(MAKE_C_IDENTIFIER "${dll}" id)
    run_check(import_not_listed_${id} ${ARCH} "list(POP_BACK \"EXPECTED_IMPORTS_${dll}\")"
              "the import list of ${dll} has ${name}, which is not in its list")
endforeach()

list(GET EXPECTED_IMPORT_DLLS 0 first_dll)
run_check(imported_dll_not_listed ${ARCH}
          "list(REMOVE_ITEM EXPECTED_IMPORT_DLLS ${first_dll})"
          "the imported DLL list has ${first_dll}, which is not in its list")
quill_import_names(absent ${ARCH} ${first_dll} NoSuchFunction@4)
run_check(listed_import_absent ${ARCH}
          "list(APPEND \"EXPECTED_IMPORTS_${first_dll}\" NoSuchFunction@4)"
          "the import list of ${first_dll} lacks ${absent}, which its list names")

set(entries ${EXPECTED_EXPORTS})
list(POP_BACK entries dropped)
quill_binary_name(name ${ARCH} ${dropped})
run_check(export_not_listed ${ARCH} "list(POP_BACK EXPECTED_EXPORTS)"
          "the export table has ${name}, which is not in its list")
quill_binary_name(absent ${ARCH} Java_com_brennock_process_Absent_method@8)
run_check(listed_export_absent ${ARCH}
          "list(APPEND EXPECTED_EXPORTS Java_com_brennock_process_Absent_method@8)"
          "the export table lacks ${absent}, which its list names")

list(GET EXPECTED_EXPORTS 0 other_entry)
quill_binary_name(name ${ARCH} ${other_entry})
run_check(entry_point ${ARCH} "set(EXPECTED_ENTRY_POINT ${other_entry})"
          "the entry point is not ${name}")
run_check(module_name ${ARCH} "set(EXPECTED_MODULE Other.dll)"
          "the module name is '${EXPECTED_MODULE}', expected 'Other.dll'")

# The same DLL read as another architecture's. x86-64 and ARM64 share their
# names, so between them only the machine differs.
set(other_arch_x86 x64)
set(other_arch_x64 arm64)
set(other_arch_arm64 x64)
run_check(machine ${other_arch_${ARCH}} "" "the machine is 0x")

if(failures)
    string(REPLACE ";" "\n" text "${failures}")
    message(FATAL_ERROR "the table check misses a change:\n${text}")
endif()
message(STATUS "the table check catches every change to ${EXPECTED_MODULE}'s lists on ${ARCH}")
