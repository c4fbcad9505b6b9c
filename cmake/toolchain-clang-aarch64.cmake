# Cross build for ARM64 Windows with clang 14 and lld, for the DLLs alone.
#
# There is no ARM64 build of the mingw-w64 runtime on Debian, only its
# headers: the DLLs link nothing of a C runtime (every DLL of the project is
# linked that way, see QuillJniDll.cmake), so the headers and import libraries
# made from the project's own lists are all they need. Nothing on the build
# machine runs ARM64 Windows code, so this tree builds no test program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUILL_TRIPLE aarch64-w64-windows-gnu)

find_program(QUILL_CLANGXX clang++ REQUIRED)
set(CMAKE_CXX_COMPILER ${QUILL_CLANGXX})
set(CMAKE_CXX_COMPILER_TARGET ${QUILL_TRIPLE})

# Debian's mingw-w64-common installs the headers for every architecture here.
# -nostdlibinc keeps clang from adding the build machine's Linux headers;
# -idirafter puts the mingw-w64 ones behind clang's own (stddef.h, stdint.h).
set(QUILL_MINGW_INCLUDE_DIR /usr/share/mingw-w64/include)
if(NOT EXISTS ${QUILL_MINGW_INCLUDE_DIR}/windows.h)
    message(FATAL_ERROR "no ${QUILL_MINGW_INCLUDE_DIR}/windows.h: install mingw-w64-common "
                        "(tools/install-deps.sh does)")
endif()
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -idirafter ${QUILL_MINGW_INCLUDE_DIR}")
# The compile flags come along on the link line, where -nostdlibinc means
# nothing.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -Wno-unused-command-line-argument")

# Without an ARM64 C runtime no test program can be linked, so CMake's
# compiler check compiles only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

find_program(QUILL_LLVM_DLLTOOL llvm-dlltool REQUIRED)
find_program(QUILL_LLVM_STRIP llvm-strip REQUIRED)
find_program(QUILL_LLVM_AR llvm-ar REQUIRED)
set(CMAKE_DLLTOOL ${QUILL_LLVM_DLLTOOL})
# llvm-dlltool serves every machine; mingw's dlltool is one program per machine.
set(QUILL_DLLTOOL_MACHINE -m arm64)
set(CMAKE_STRIP ${QUILL_LLVM_STRIP})
set(CMAKE_AR ${QUILL_LLVM_AR})

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
