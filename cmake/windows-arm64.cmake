# tolvaren.exe for the Windows console on ARM64, built with zig c++ against its MinGW runtime:
# built and checked here (its PE headers), not run, since nothing here runs an ARM64 program of
# Windows'.
set(TOLVAREN_ZIG_TARGET aarch64-windows-gnu)
set(TOLVAREN_SYSTEM Windows)
set(TOLVAREN_PROCESSOR ARM64)
# The release's zip: tolvaren-VERSION-windows-arm64.zip.
set(TOLVAREN_ZIP_SYSTEM windows-arm64)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
