# The shared part of the Linux cross builds: Debian's cross g++ for TOLVAREN_TRIPLET, with the
# target's headers and libc under /usr/TRIPLET, as the per-architecture toolchain files
# (cmake/linux-ARCH.cmake) name it. They set:
#   TOLVAREN_TRIPLET    the GNU triplet of Debian's cross compiler and of its libc folder
#   TOLVAREN_PROCESSOR  CMAKE_SYSTEM_PROCESSOR
#   TOLVAREN_QEMU       the qemu-user binary that runs the target's programs
#   TOLVAREN_LOADER     (i386 only) the loader that lets this machine run them itself
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TOLVAREN_PROCESSOR})
set(CMAKE_CXX_COMPILER ${TOLVAREN_TRIPLET}-g++)
# GoogleTest, built from source for the tests, enables C as well.
set(CMAKE_C_COMPILER ${TOLVAREN_TRIPLET}-gcc)
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVAREN_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the target's programs under qemu-user, named here rather than left to binfmt_misc,
# which may be missing or point elsewhere; -L gives it the target's loader and libc. An x86-64
# kernel runs i386 programs itself once the i386 loader is installed (libc6-i386): strace then
# sees the program's own system calls, not the emulator's.
if(TOLVAREN_LOADER AND EXISTS "${TOLVAREN_LOADER}" AND CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(TOLVAREN_RUNS_NATIVELY ON)
else()
  find_program(TOLVAREN_QEMU_PROGRAM NAMES qemu-${TOLVAREN_QEMU}-static qemu-${TOLVAREN_QEMU})
  if(TOLVAREN_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVAREN_QEMU_PROGRAM} -L /usr/${TOLVAREN_TRIPLET})
  endif()
endif()
