# Cross-builds for Debian's i386 with g++-i686-linux-gnu, tested natively where the kernel runs
# i386 programs, else under qemu-i386.
set(TOLVAREN_TRIPLET i686-linux-gnu)
set(TOLVAREN_PROCESSOR i686)
set(TOLVAREN_QEMU i386)
set(TOLVAREN_LOADER /lib/ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
