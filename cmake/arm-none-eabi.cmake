# Bare-metal Cortex-M with Debian's gcc-arm-none-eabi and picolibc (picolibc-arm-none-eabi), for
# the core that -DARM_CPU names (cortex-m0, cortex-m4, ...): the board tests and benchmarks of
# the verify library (tests/boards). The core's flags go to C and C++ alike, as a firmware's
# toolchain file must give them (README.md), and through the compiler's own flags to the link,
# where they pick the libraries built for the core; there is no operating system, so the
# compiler's checks link no program.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
if(NOT ARM_CPU)
  message(FATAL_ERROR "name the core: -DARM_CPU=cortex-m4")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARM_CPU)
# picolibc's headers come with its specs, on the compile line as on the link line.
set(CMAKE_C_FLAGS_INIT "-mcpu=${ARM_CPU} -mthumb --specs=picolibc.specs")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
