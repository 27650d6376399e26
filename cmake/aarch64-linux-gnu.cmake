# Cross build for 64-bit Arm Linux with Debian's cross compiler and the
# arm64 libraries of a multiarch system (zlib1g-dev:arm64 and the like, in
# /usr/lib/aarch64-linux-gnu); the tests run under qemu-user.
# .ci/cross-aarch64.sh installs all of it.
#
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Target programs run through qemu: ctest, GoogleTest's discovery and the
# wrapper that the end-to-end tests call. They load the multiarch C and C++
# libraries (libc6:arm64, libstdc++6:arm64: /lib/ld-linux-aarch64.so.1 and
# /usr/lib/aarch64-linux-gnu), not the cross compiler's copies under
# /usr/aarch64-linux-gnu that "-L /usr/aarch64-linux-gnu" would choose: with
# those, a child process that fork() makes under qemu 7.2 never runs on.
find_program(KALMOT_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KALMOT_QEMU_AARCH64})

# Tools from the build machine, libraries and headers for the target only.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
