# The flags that a firmware's toolchain file gives, as its family's file sets them before it
# includes this one: TOOLCHAIN_CPU names the processor, for C and for C++ alike;
# TOOLCHAIN_CXX_CPU, where given, for C++ in its place (given empty: a file written for a project
# of C, which names the processor for C alone); TOOLCHAIN_CXX_FLAGS, C++'s own (-fno-exceptions
# or none). TOOLCHAIN_LIBC is the C library's, on the compile line and the link line.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOOLCHAIN_CPU TOOLCHAIN_CXX_CPU TOOLCHAIN_CXX_FLAGS
     TOOLCHAIN_CXX_LINKED_BY_C)
if(NOT DEFINED TOOLCHAIN_CXX_CPU)
  set(TOOLCHAIN_CXX_CPU "${TOOLCHAIN_CPU}")
endif()
set(CMAKE_C_FLAGS_INIT "${TOOLCHAIN_CPU} ${TOOLCHAIN_LIBC}")
set(CMAKE_CXX_FLAGS_INIT "${TOOLCHAIN_CXX_CPU} ${TOOLCHAIN_LIBC} ${TOOLCHAIN_CXX_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TOOLCHAIN_LINK}")
# A project of C++ where the toolchain has no C++ runtime (TOOLCHAIN_CXX_LINKED_BY_C) links its
# programs by the C driver, as g++ would ask for libstdc++. A project of C needs nothing of it.
if(TOOLCHAIN_CXX_LINKED_BY_C)
  set(CMAKE_CXX_LINK_EXECUTABLE
      "${CMAKE_C_COMPILER} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
endif()
