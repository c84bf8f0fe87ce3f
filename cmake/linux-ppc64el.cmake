# Cross-builds for Debian's ppc64el with g++-powerpc64le-linux-gnu, tested under qemu-ppc64le.
set(TOLVAREN_TRIPLET powerpc64le-linux-gnu)
set(TOLVAREN_PROCESSOR ppc64le)
set(TOLVAREN_QEMU ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
