# tolvaren for macOS 11.0 and later on Apple silicon, built with zig c++: built and checked here, not run.
set(TOLVAREN_ZIG_TARGET aarch64-macos.11.0)
set(TOLVAREN_SYSTEM Darwin)
set(TOLVAREN_PROCESSOR aarch64)
# The release's tarball: tolvaren-VERSION-macos-arm64.tar.gz.
set(TOLVAREN_TARBALL_SYSTEM macos-arm64)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
