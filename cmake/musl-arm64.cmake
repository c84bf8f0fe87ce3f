# A static tolvaren for Linux on aarch64, on musl, built with zig c++, tested under qemu-aarch64.
set(TOLVAREN_ZIG_TARGET aarch64-linux-musl)
set(TOLVAREN_SYSTEM Linux)
set(TOLVAREN_PROCESSOR aarch64)
set(TOLVAREN_QEMU aarch64)
# The release's tarball: tolvaren-VERSION-linux-arm64-musl.tar.gz.
set(TOLVAREN_TARBALL_SYSTEM linux-arm64-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
