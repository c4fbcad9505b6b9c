# Puts one DLL into the jar's native folder: a copy stripped of symbols, and beside it the copy's
# SHA-256 in the form sha256sum prints, so that the hash is that of the bytes the jar carries.
#
#   cmake -DDLL=<the DLL as built> -DSTRIP=<strip for its architecture> -DFOLDER=<folder>
#         -P stage_native.cmake
#
# The DLL as built stays as it is: the tests under Wine load that one.

foreach(variable IN ITEMS DLL STRIP FOLDER)
    if(NOT ${variable})
        message(FATAL_ERROR "stage_native.cmake needs -D${variable}=...")
    endif()
endforeach()

get_filename_component(name "${DLL}" NAME)
file(MAKE_DIRECTORY "${FOLDER}")
# mingw's strip writes the current time into the PE header unless told a
# time: the DLL as linked carries none (0), and its copy must not gain one, or
# every build would pack different bytes under a different hash.
set(ENV{SOURCE_DATE_EPOCH} 0)
execute_process(
    COMMAND "${STRIP}" --strip-all -o "${FOLDER}/${name}" "${DLL}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${STRIP} could not strip ${DLL}:\n${output}")
endif()

file(SHA256 "${FOLDER}/${name}" hash)
file(WRITE "${FOLDER}/${name}.sha256" "${hash}  ${name}\n")
