# The part of the mingw-w64 cross builds that both architectures share. Each
# architecture's toolchain file sets QUILL_TRIPLE and CMAKE_SYSTEM_PROCESSOR,
# then includes this. Wine runs the results.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUILL_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILL_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILL_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${QUILL_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${QUILL_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs every test program through this. Debian's wine starts 32-bit and
# 64-bit programs alike (its 32-bit loader hands a 64-bit one to wine64), in
# the one 64-bit prefix both build trees share.
find_program(QUILL_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILL_WINE})
