# Cross-builds for Debian's riscv64 with g++-riscv64-linux-gnu, tested under qemu-riscv64.
set(TOLVAREN_TRIPLET riscv64-linux-gnu)
set(TOLVAREN_PROCESSOR riscv64)
set(TOLVAREN_QEMU riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
