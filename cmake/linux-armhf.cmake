# Cross-builds for Debian's armhf with g++-arm-linux-gnueabihf, tested under qemu-arm.
set(TOLVAREN_TRIPLET arm-linux-gnueabihf)
set(TOLVAREN_PROCESSOR armv7l)
set(TOLVAREN_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
