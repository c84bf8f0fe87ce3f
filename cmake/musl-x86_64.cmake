# A static tolvaren for Linux on x86_64, on musl, built with zig c++.
set(TOLVAREN_ZIG_TARGET x86_64-linux-musl)
set(TOLVAREN_SYSTEM Linux)
set(TOLVAREN_PROCESSOR x86_64)
# The release's tarball: tolvaren-VERSION-linux-x86_64-musl.tar.gz.
set(TOLVAREN_TARBALL_SYSTEM linux-x86_64-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
