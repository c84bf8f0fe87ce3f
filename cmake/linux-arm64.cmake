# Cross-builds for Debian's arm64 with g++-aarch64-linux-gnu, tested under qemu-aarch64.
set(TOLVAREN_TRIPLET aarch64-linux-gnu)
set(TOLVAREN_PROCESSOR aarch64)
set(TOLVAREN_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
