# Builds the project's DLLs twice more, in two new build trees under WORK_DIR
# with the toolchain and options of the tree that runs the test, and fails
# unless every DLL comes out byte for byte the same in all three: the same
# sources must give the same DLL, whatever folder it is built in and whenever.
#
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DMAKE_PROGRAM=...
#       -DTOOLCHAIN=... -DBUILD_TYPE=... -DWERROR=ON|OFF -DTARGETS=<the DLL targets>
#       -DDLLS=<the tree's DLL files> -P check_reproducible_build.cmake

cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS SOURCE_DIR WORK_DIR GENERATOR MAKE_PROGRAM TOOLCHAIN BUILD_TYPE TARGETS
                         DLLS)
    if(NOT ${variable})
        message(FATAL_ERROR "check_reproducible_build.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
set(trees first second)
foreach(tree IN LISTS trees)
    set(binary_dir ${WORK_DIR}/${tree})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${binary_dir} -G ${GENERATOR}
                -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DQUILL_WERROR=${WERROR}
        RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "configuring ${binary_dir} failed:\n${output}")
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} --build ${binary_dir} --target ${TARGETS}
        RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "building ${binary_dir} failed:\n${output}")
    endif()
endforeach()

set(failures "")
foreach(dll IN LISTS DLLS)
    get_filename_component(name ${dll} NAME)
    file(SHA256 ${dll} built)
    message(STATUS "${name}: ${built} (this tree)")
    foreach(tree IN LISTS trees)
        set(again ${WORK_DIR}/${tree}/bin/${name})
        if(NOT EXISTS ${again})
            list(APPEND failures "${again} was not built")
            continue()
        endif()
        file(SHA256 ${again} hash)
        message(STATUS "${name}: ${hash} (${tree} rebuild)")
        if(NOT hash STREQUAL built)
            list(APPEND failures "${again} differs from ${dll}")
        endif()
    endforeach()
endforeach()
if(failures)
    string(REPLACE ";" "\n  " text "${failures}")
    message(FATAL_ERROR "the build is not reproducible:\n  ${text}")
endif()
# Only when they match: a failure leaves both trees to compare.
file(REMOVE_RECURSE ${WORK_DIR})
