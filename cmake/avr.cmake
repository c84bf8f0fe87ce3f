# 8-bit AVR with Debian's gcc-avr, binutils-avr and avr-libc, for the part that -DAVR_MCU names
# (atmega2560, atmega328p, ...): the board tests and benchmarks of the verify library
# (tests/boards). The part goes to C and C++ alike, and through the compiler's flags to the link.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR avr)
set(CMAKE_C_COMPILER avr-gcc)
set(CMAKE_CXX_COMPILER avr-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
if(NOT AVR_MCU)
  message(FATAL_ERROR "name the part: -DAVR_MCU=atmega2560")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AVR_MCU)
set(CMAKE_C_FLAGS_INIT "-mmcu=${AVR_MCU}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
