# Cross build for 32-bit ARM Linux (Debian's armhf: ARMv7, hard float, as on
# a Raspberry Pi 2 or later running a 32-bit OS), from a Debian build machine:
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#
# Needs scripts/install-deps --armhf; the rest is in cross-debian.cmake.

set(DEMO_CROSS_TRIPLET arm-linux-gnueabihf)
set(DEMO_CROSS_PROCESSOR arm)
set(DEMO_CROSS_QEMU qemu-arm)
# Mesa's llvmpipe draws wrong pictures under qemu-arm (its JIT code there
# gets floor, fract, exp2 and texel addressing wrong), while softpipe draws
# the very same pixels as natively, so the emulated programs use softpipe.
set(DEMO_CROSS_SOFTPIPE ON)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
