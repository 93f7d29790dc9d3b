# Cross-building Veltra Recorder for 64-bit ARM (Raspberry Pi 3/4/5 with a
# 64-bit OS) on a Debian amd64 machine, from Debian's multiarch packages:
#
#   crossbuild-essential-arm64      the aarch64-linux-gnu-gcc/g++ compilers
#   <library>-dev:arm64             the libraries the program links
#   juce-modules-source, juce-tools JUCE's module sources and the host juceaide
#
# scripts/build-arm64.sh installs them and configures with this file.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries, headers and CMake packages come from the arm64 multiarch folders
# of this system; programs (cmake, pkg-config, juceaide) run on the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# JUCE's CMake package is the amd64 one (JUCE ships no arm64 build of it):
# its juceaide runs on the host and its modules are compiled from source.
if(NOT JUCE_DIR)
    file(GLOB _veltra_juce_dirs /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
    list(SORT _veltra_juce_dirs)
    list(GET _veltra_juce_dirs -1 _veltra_juce_dir)
    set(JUCE_DIR "${_veltra_juce_dir}" CACHE PATH "JUCE's CMake package (the host's)")
endif()

# Cross-built programs run under qemu-user, which finds the arm64 loader and
# libraries where multiarch puts them (/lib/ld-linux-aarch64.so.1,
# /usr/lib/aarch64-linux-gnu). CTest and gtest_discover_tests use this too.
find_program(VELTRA_QEMU_AARCH64 qemu-aarch64)
if(VELTRA_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${VELTRA_QEMU_AARCH64}")
endif()
