# Cross-building the Windows program on Debian with mingw-w64 (the compilers
# with POSIX threads, which std::thread needs), linked statically so that
# velt.exe needs no DLL beside it, and run under wine: gtest discovery and
# CTest start every test program through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# GCC for 64-bit Windows cannot count on a 32- or 64-byte aligned stack, yet
# may spill vector registers with aligned moves (GCC bug 54412). The
# assembler writes every aligned vector move as an unaligned one, which costs
# nothing on a CPU with AVX and cannot fault on any stack.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Through cmake/wine-run.sh, which starts again a program that wine failed
# to start.
find_program(VELT_WINE wine)
if(VELT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
