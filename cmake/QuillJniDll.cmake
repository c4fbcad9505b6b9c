# How every JNI DLL of the project is made, the same way on x86, x86-64 and
# ARM64. A Java VM loads such a DLL into its own process, so it carries
# nothing it does not use:
#   - no C runtime start-up code: the entry point is DllMain itself, and the
#     DLL links no library of the toolchain's (-nostdlib), so no start-up,
#     stdio, locale or abort code can come in unnoticed. Nothing runs static
#     constructors either: DLL code has none (the table check looks);
#   - its imports come from import libraries made here from the DLL's own
#     list, one per imported DLL: a call to anything not on the list does not
#     link, and the table check compares the linked import table with the
#     list, name for name;
#   - formatted text comes from msvcrt.dll's own _snprintf.
# ARM64 has no other way (Debian has no ARM64 build of the mingw runtime), and
# building x86 and x86-64 the same way gives one footprint on every
# architecture.

# Where Windows' loader enters a DLL: DllMain, __stdcall with 12 bytes of
# arguments (decorated _DllMain@12 on x86).
set(QUILL_DLL_ENTRY_POINT DllMain@12)

# What a DLL of the project may import from, and nothing else.
set(QUILL_DLL_IMPORTABLE KERNEL32.dll msvcrt.dll jvm.dll)

# Compile options for all code that goes into a DLL:
#   no exceptions or RTTI: every failure is a return value the code handles,
#     and neither would have its runtime support in the DLL;
#   -fno-builtin: a library call the source writes stays a call, so the DLL
#     imports on every architecture exactly what its source calls (gcc would
#     inline a memset that clang calls);
#   frames below one page: a larger frame needs a stack probe (__chkstk),
#     which lives in the toolchain's runtime that is not linked.
set(QUILL_DLL_CODE_OPTIONS -fno-exceptions -fno-rtti -fno-builtin -Wframe-larger-than=4000)

# The table checks read every architecture's DLLs with the same tools.
find_program(QUILL_LLVM_OBJDUMP llvm-objdump REQUIRED)
find_program(QUILL_LLVM_NM llvm-nm REQUIRED)
set(QUILL_DLL_CHECKS_DIR ${PROJECT_SOURCE_DIR}/tests/exports)

# quill_import_library(<target> DLL <dll> ENTRIES <entry>...)
# An INTERFACE target that links an import library for exactly the entries
# (cmake/QuillNames.cmake's "Name@N" form, or a plain cdecl name) of dll,
# made with this architecture's dlltool from a generated .def. On x86 a
# decorated DLL (jvm.dll) is imported by its decorated names
# (--add-stdcall-underscore); Windows' own DLLs by their plain names, while
# the compiled __stdcall calls keep their "@N" (--kill-at).
function(quill_import_library target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DLL" "ENTRIES")
    if(NOT ARG_DLL OR NOT ARG_ENTRIES)
        message(FATAL_ERROR "quill_import_library(${target}) needs DLL and ENTRIES")
    endif()
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    set(lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/lib${target}.a)
    quill_import_lines(lines ${QUILL_ARCH} ${ARG_ENTRIES})
    string(CONCAT text
        "; Written by the build: what ${target} takes from ${ARG_DLL}, and nothing else.\n"
        "LIBRARY ${ARG_DLL}\n"
        "EXPORTS\n"
        "${lines}")
    quill_write_generated(${def} "${text}")

    set(options ${QUILL_DLLTOOL_MACHINE})
    if(QUILL_ARCH STREQUAL "x86")
        if(ARG_DLL IN_LIST QUILL_DECORATED_IMPORT_DLLS)
            list(APPEND options --add-stdcall-underscore)
        else()
            list(APPEND options --kill-at)
        endif()
    endif()
    # mingw's dlltool names the library's symbols after the path it is given:
    # a path relative to the library's folder keeps the build folder out of
    # the DLL's symbol table, so that the DLL is the same wherever it is built.
    file(MAKE_DIRECTORY ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY})
    add_custom_command(
        OUTPUT ${lib}
        COMMAND ${CMAKE_DLLTOOL} ${options} -d ${def} -l lib${target}.a
        WORKING_DIRECTORY ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}
        DEPENDS ${def}
        COMMENT "Making the import library of ${ARG_DLL} for ${target}"
        VERBATIM)
    add_custom_target(${target}_lib DEPENDS ${lib})
    add_library(${target} INTERFACE)
    add_dependencies(${target} ${target}_lib)
    target_link_libraries(${target} INTERFACE ${lib})
endfunction()

# quill_add_jni_dll(<target>
#     [OUTPUT_NAME <name>]                    the file is <name>.dll; default <target>
#     [OBJECTS <object-library>...]           code compiled elsewhere (also linked by tests)
#     [SOURCES <file>...]                     code compiled for this DLL alone
#     EXPORTS <entry>...                      the native methods, "Name@N" as in QuillNames.cmake
#     IMPORTS <dll> <entry>... [<dll> <entry>...]...)
#
# A JNI DLL as described at the top of this file. IMPORTS is the one list of
# what the DLL's code calls: each group starts with a DLL's file name
# (KERNEL32.dll, msvcrt.dll, jvm.dll) and names the functions taken from it,
# __stdcall ones with their "@N". The object libraries and the sources are
# compiled with QUILL_DLL_CODE_OPTIONS; pass object libraries here rather
# than linking them, so that no import library of theirs reaches the DLL.
#
# Registers the DLL's table check (machine, module name, exactly the exports,
# exactly each import list, the entry point, no static constructor) and a
# test that the check catches each kind of difference, and records the DLL
# for quill_add_reproducible_build_test.
function(quill_add_jni_dll target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT_NAME" "OBJECTS;SOURCES;EXPORTS;IMPORTS")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "quill_add_jni_dll(${target}): unknown '${ARG_UNPARSED_ARGUMENTS}'")
    endif()
    if(NOT ARG_OUTPUT_NAME)
        set(ARG_OUTPUT_NAME ${target})
    endif()
    if(NOT ARG_EXPORTS OR NOT ARG_IMPORTS OR NOT (ARG_OBJECTS OR ARG_SOURCES))
        message(FATAL_ERROR "quill_add_jni_dll(${target}) needs EXPORTS, IMPORTS, and OBJECTS "
                            "or SOURCES")
    endif()
    set(module ${ARG_OUTPUT_NAME}.dll)

    # The import groups: a DLL's file name, then what is taken from it.
    set(import_dlls "")
    set(dll "")
    foreach(item IN LISTS ARG_IMPORTS)
        if(item MATCHES "\\.[dD][lL][lL]$")
            if(NOT item IN_LIST QUILL_DLL_IMPORTABLE)
                message(FATAL_ERROR "quill_add_jni_dll(${target}): a DLL of the project imports "
                                    "only from ${QUILL_DLL_IMPORTABLE}, not from ${item}")
            endif()
            set(dll ${item})
            list(APPEND import_dlls ${dll})
            set("entries_${dll}" "")
        elseif(dll STREQUAL "")
            message(FATAL_ERROR "quill_add_jni_dll(${target}): IMPORTS starts with a DLL's name")
        else()
            list(APPEND "entries_${dll}" ${item})
        endif()
    endforeach()

    # Exactly the native methods, under the names a VM of this architecture
    # looks up. The export directory's DLL name is the output file's name.
    set(exports_def ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.def)
    quill_export_lines(export_lines ${QUILL_ARCH} ${ARG_EXPORTS})
    string(CONCAT exports_text
        "; Written by the build: the JNI entry points ${module} exports on ${QUILL_ARCH}\n"
        "; Windows, and nothing else.\n"
        "LIBRARY ${module}\n"
        "EXPORTS\n"
        "${export_lines}")
    quill_write_generated(${exports_def} "${exports_text}")

    add_library(${target} SHARED ${ARG_SOURCES} ${exports_def})
    if(ARG_SOURCES)
        target_compile_options(${target} PRIVATE ${QUILL_DLL_CODE_OPTIONS})
        target_link_libraries(${target} PRIVATE quill_jni)
    endif()
    foreach(objects IN LISTS ARG_OBJECTS)
        target_compile_options(${objects} PRIVATE ${QUILL_DLL_CODE_OPTIONS})
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
    endforeach()
    foreach(dll IN LISTS import_dlls)
        string(MAKE_C_IDENTIFIER "${target}_${dll}" import_target)
        quill_import_library(${import_target} DLL ${dll} ENTRIES ${entries_${dll}})
        target_link_libraries(${target} PRIVATE ${import_target})
    endforeach()
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME})
    quill_binary_name(entry_symbol ${QUILL_ARCH} ${QUILL_DLL_ENTRY_POINT})
    # No timestamp in the header, so that the same sources give the same bytes.
    target_link_options(${target} PRIVATE
        -nostdlib -Wl,--entry=${entry_symbol} -Wl,--no-insert-timestamp)

    # What the table check expects, from the lists above.
    set(expected ${CMAKE_CURRENT_BINARY_DIR}/${target}_tables.cmake)
    set(text "# Written by the build from quill_add_jni_dll(${target}): what ${module} must\n")
    string(APPEND text "# export and import, in cmake/QuillNames.cmake's form.\n")
    string(APPEND text "set(EXPECTED_MODULE \"${module}\")\n")
    string(APPEND text "set(EXPECTED_ENTRY_POINT \"${QUILL_DLL_ENTRY_POINT}\")\n")
    string(APPEND text "set(EXPECTED_EXPORTS \"${ARG_EXPORTS}\")\n")
    string(APPEND text "set(EXPECTED_IMPORT_DLLS \"${import_dlls}\")\n")
    foreach(dll IN LISTS import_dlls)
        string(APPEND text "set(\"EXPECTED_IMPORTS_${dll}\" \"${entries_${dll}}\")\n")
    endforeach()
    quill_write_generated(${expected} "${text}")

    set(check_arguments
        -DOBJDUMP=${QUILL_LLVM_OBJDUMP} -DNM=${QUILL_LLVM_NM} -DARCH=${QUILL_ARCH}
        -DNAMES=${PROJECT_SOURCE_DIR}/cmake/QuillNames.cmake -DEXPECTED=${expected}
        -DDLL=$<TARGET_FILE:${target}>)
    add_test(NAME dll_tables_${target}
        COMMAND ${CMAKE_COMMAND} ${check_arguments}
                -P ${QUILL_DLL_CHECKS_DIR}/check_dll_tables.cmake)
    add_test(NAME dll_tables_${target}_catch_changes
        COMMAND ${CMAKE_COMMAND} ${check_arguments}
                -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${target}_table_changes
                -P ${QUILL_DLL_CHECKS_DIR}/check_dll_table_changes.cmake)
    set_property(GLOBAL APPEND PROPERTY QUILL_JNI_DLLS ${target})
endfunction()

# quill_add_reproducible_build_test()
# After every quill_add_jni_dll: a test that configures the project twice
# more, in two new build trees with this tree's toolchain and options, builds
# its DLLs there, and requires every DLL to come out byte for byte the same in
# all three.
function(quill_add_reproducible_build_test)
    get_property(targets GLOBAL PROPERTY QUILL_JNI_DLLS)
    set(dlls "")
    foreach(target IN LISTS targets)
        list(APPEND dlls $<TARGET_FILE:${target}>)
    endforeach()
    # Only the DLLs are built again: on x86 and x86-64 the rest is large.
    add_test(NAME dll_build_reproducible
        COMMAND ${CMAKE_COMMAND}
                -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/reproducible
                -DGENERATOR=${CMAKE_GENERATOR} -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
                -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
                -DWERROR=${QUILL_WERROR} "-DTARGETS=${targets}" "-DDLLS=${dlls}"
                -P ${QUILL_DLL_CHECKS_DIR}/check_reproducible_build.cmake)
    set_tests_properties(dll_build_reproducible PROPERTIES TIMEOUT 900)
endfunction()
