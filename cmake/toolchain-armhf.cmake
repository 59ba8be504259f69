# Cross build for 32-bit ARM Linux (Debian's armhf: ARMv7, hard float, as on
# a Raspberry Pi 2 or later running a 32-bit OS), from a Debian build machine:
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#
# Needs Debian's cross compiler (g++-arm-linux-gnueabihf), the :armhf -dev
# packages of the libraries (multiarch, under /usr/lib/arm-linux-gnueabihf)
# and qemu-user, which runs the tests: scripts/install-deps --armhf sets all
# of that up. The asset generators must run on the build machine, so they
# come from a native build of this project (DEMO_HOST_TOOLS_DIR), by default
# the one in build/ that ./run-tests makes.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(DEMO_ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${DEMO_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DEMO_ARMHF_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${DEMO_ARMHF_TRIPLET})

# The target's libraries live in the build machine's own tree (multiarch),
# so there is no separate sysroot; programs found are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config must read the armhf .pc files, never the build machine's. Set
# here rather than in the caller's shell, so that CMake's automatic
# re-configure during a build sees it too.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${DEMO_ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests and test discovery run the ARM executables under user-mode qemu;
# the ARM dynamic loader and libraries are found through multiarch, so no
# binfmt registration or library prefix is needed. Mesa's llvmpipe draws
# wrong pictures there (its JIT code under qemu-user gets floor, fract,
# exp2 and texel addressing wrong), while softpipe draws the very same
# pixels as natively, so the emulated programs render with softpipe.
find_program(DEMO_QEMU_ARM qemu-arm)
if(NOT DEMO_QEMU_ARM)
  message(FATAL_ERROR "qemu-arm not found: install qemu-user (scripts/install-deps --armhf)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${DEMO_QEMU_ARM} -E GALLIUM_DRIVER=softpipe)

# Native asset generators: default to the native build beside this one.
# The toolchain file is also read for CMake's own test projects, hence the
# path from this file rather than from CMAKE_SOURCE_DIR.
get_filename_component(DEMO_ARMHF_TOP ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(DEMO_HOST_TOOLS_DIR ${DEMO_ARMHF_TOP}/build/host-tools CACHE PATH
    "Folder of natively built asset tools, for cross builds")
