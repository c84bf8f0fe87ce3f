# Bare-metal Cortex-M compiled by Debian's clang for the target and core that -DARM_TARGET and
# -DARM_CPU name (thumbv6m-none-eabi and cortex-m0, thumbv7em-none-eabi and cortex-m4, ...),
# against picolibc's headers, and linked by gcc-arm-none-eabi with picolibc: clang brings no C
# library for the target, and Debian no builtins of its own for it (libgcc is GCC's). The board
# tests of the verify library (tests/boards).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
if(NOT ARM_TARGET OR NOT ARM_CPU)
  message(FATAL_ERROR "name the target and core: -DARM_TARGET=thumbv7em-none-eabi -DARM_CPU=cortex-m4")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARM_TARGET ARM_CPU)
set(CMAKE_C_COMPILER_TARGET ${ARM_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${ARM_TARGET})
# GCC's own archiver: the host's knows no Arm objects.
set(CMAKE_AR arm-none-eabi-ar)
set(CMAKE_RANLIB arm-none-eabi-ranlib)
# GCC's ABI for arm-none-eabi, which picolibc is built to, keeps an enum as small as its values;
# clang's default for the target is 32 bits.
set(CMAKE_C_FLAGS_INIT
    "-mcpu=${ARM_CPU} -mfloat-abi=soft -fshort-enums -isystem /usr/lib/picolibc/arm-none-eabi/include")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
# The link by GCC's drivers, given the core, which picks the multilib, and not clang's flags.
# clang's objects mark their stack as not executable and picolibc's, built by GCC, say nothing of
# it, which ld 2.40 then takes for an executable stack and warns of: a Cortex-M has no such thing.
set(link_rule "-mcpu=${ARM_CPU} -mthumb --specs=picolibc.specs -Wl,-z,noexecstack <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_C_LINK_EXECUTABLE "arm-none-eabi-gcc ${link_rule}")
set(CMAKE_CXX_LINK_EXECUTABLE "arm-none-eabi-g++ ${link_rule}")
