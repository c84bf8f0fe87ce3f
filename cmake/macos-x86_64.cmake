# tolvaren for macOS 11.0 and later on Intel, built with zig c++: built and checked here, not run.
set(TOLVAREN_ZIG_TARGET x86_64-macos.11.0)
set(TOLVAREN_SYSTEM Darwin)
set(TOLVAREN_PROCESSOR x86_64)
# The release's tarball: tolvaren-VERSION-macos-x86_64.tar.gz.
set(TOLVAREN_TARBALL_SYSTEM macos-x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
