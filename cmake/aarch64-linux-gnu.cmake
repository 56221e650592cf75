# Cross-building the arm64 Linux program on Debian with g++-aarch64-linux-gnu
# and running it under the user-mode emulator, qemu-aarch64: gtest discovery
# and CTest start every test program through it, and the tests start velt
# through it too (tests/CMakeLists.txt). The test programs and the velt they
# run are linked statically: a dynamic one would need the emulator's -L
# sysroot, under which / itself is the sysroot and drive C: the wrong folder.
# The package links velt dynamically, as the amd64 one (VELT_STATIC_LINK).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VELT_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VELT_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VELT_CROSS_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${VELT_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator's widest CPU model: it has every extension the kernels use,
# PMULL among them.
find_program(VELT_QEMU_AARCH64 qemu-aarch64)
if(VELT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELT_QEMU_AARCH64} -cpu max)
endif()
