# Cross build for 64-bit ARM Linux (Debian's arm64: ARMv8-A, as on a
# Raspberry Pi 3, 4, 5 or Zero 2 running a 64-bit OS), from a Debian build
# machine:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
#
# Needs scripts/install-deps --arm64; the rest is in cross-debian.cmake.

set(DEMO_CROSS_TRIPLET aarch64-linux-gnu)
set(DEMO_CROSS_PROCESSOR aarch64)
set(DEMO_CROSS_QEMU qemu-aarch64)
# Under qemu-aarch64 llvmpipe draws the same pictures as natively, to within
# rounding, so the emulated programs keep Mesa's default renderer.
set(DEMO_CROSS_SOFTPIPE OFF)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
