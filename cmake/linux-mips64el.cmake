# Cross-builds for Debian's mips64el with g++-mips64el-linux-gnuabi64, tested under qemu-mips64el.
set(TOLVAREN_TRIPLET mips64el-linux-gnuabi64)
set(TOLVAREN_PROCESSOR mips64)
set(TOLVAREN_QEMU mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
