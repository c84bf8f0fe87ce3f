# Cross-builds for Debian's armel with g++-arm-linux-gnueabi, tested under qemu-arm.
set(TOLVAREN_TRIPLET arm-linux-gnueabi)
set(TOLVAREN_PROCESSOR armv5te)
set(TOLVAREN_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
