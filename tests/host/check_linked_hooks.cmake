# cmake -DNM=<cross nm> -DPROGRAM=<exe> -DHOOKS=absent|present -P check_linked_hooks.cmake
#
# Reads the program's symbol table and checks whether the import hooks were
# linked into it. Every hook function and its state lives in the namespace
# host::hooks. The program must also show the VM stand-in (host::HostVm):
# that proves the table is there to be read, so finding no hooks means none
# were linked, not that the symbols were stripped.
foreach(variable NM PROGRAM HOOKS)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

execute_process(
    COMMAND ${NM} --demangle ${PROGRAM}
    OUTPUT_VARIABLE symbols
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${PROGRAM}: ${errors}")
endif()

string(REGEX MATCHALL "[^\n]*host::HostVm::[^\n]*" vm_symbols "${symbols}")
if(NOT vm_symbols)
    message(FATAL_ERROR "${PROGRAM}: no host::HostVm symbol, so its symbol table tells nothing")
endif()

string(REGEX MATCHALL "[^\n]*host::hooks::[^\n]*" hook_symbols "${symbols}")
list(LENGTH hook_symbols hook_count)
if(HOOKS STREQUAL "absent" AND hook_count GREATER 0)
    list(SUBLIST hook_symbols 0 10 shown)
    list(JOIN shown "\n  " shown)
    message(FATAL_ERROR "${PROGRAM} links ${hook_count} symbols of the import hooks:\n  ${shown}")
elseif(HOOKS STREQUAL "present" AND hook_count EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} links the hooks, yet no host::hooks symbol is found: "
                        "the check cannot see them")
endif()
message(STATUS "${PROGRAM}: ${hook_count} host::hooks symbols (expected ${HOOKS})")
