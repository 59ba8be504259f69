# Shared part of the toolchain files for Debian's ARM cross builds, which
# set DEMO_CROSS_TRIPLET (the GNU triplet), DEMO_CROSS_PROCESSOR and
# DEMO_CROSS_QEMU (the user-mode emulator's name) and, where Mesa's
# llvmpipe does not draw correctly under that emulator, DEMO_CROSS_SOFTPIPE.
#
# Needs Debian's cross compiler, the target's -dev packages of the
# libraries (multiarch, under /usr/lib/TRIPLET) and qemu-user, which runs
# the tests: scripts/install-deps --armhf or --arm64 sets all of that up.
# The asset generators must run on the build machine, so they come from a
# native build of this project (DEMO_HOST_TOOLS_DIR), by default the one in
# build/ that ./run-tests makes.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${DEMO_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${DEMO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DEMO_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${DEMO_CROSS_TRIPLET})

# The target's libraries live in the build machine's own tree (multiarch),
# so there is no separate sysroot; programs found are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config must read the target's .pc files, never the build machine's.
# Set here rather than in the caller's shell, so that CMake's automatic
# re-configure during a build sees it too.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${DEMO_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests and test discovery run the target's executables under user-mode
# qemu; its dynamic loader and libraries are found through multiarch, so no
# binfmt registration or library prefix is needed.
find_program(DEMO_QEMU ${DEMO_CROSS_QEMU})
if(NOT DEMO_QEMU)
  message(FATAL_ERROR "${DEMO_CROSS_QEMU} not found: install qemu-user (scripts/install-deps)")
endif()
if(DEMO_CROSS_SOFTPIPE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DEMO_QEMU} -E GALLIUM_DRIVER=softpipe)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DEMO_QEMU})
endif()

# Native asset generators: default to the native build beside this one.
# The toolchain file is also read for CMake's own test projects, hence the
# path from this file rather than from CMAKE_SOURCE_DIR.
get_filename_component(DEMO_CROSS_TOP ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(DEMO_HOST_TOOLS_DIR ${DEMO_CROSS_TOP}/build/host-tools CACHE PATH
    "Folder of natively built asset tools, for cross builds")
