# Cross-builds for Debian's s390x with g++-s390x-linux-gnu, tested under qemu-s390x.
set(TOLVAREN_TRIPLET s390x-linux-gnu)
set(TOLVAREN_PROCESSOR s390x)
set(TOLVAREN_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
