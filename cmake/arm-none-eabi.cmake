# Bare-metal Cortex-M with Debian's gcc-arm-none-eabi and picolibc (picolibc-arm-none-eabi):
# the board tests and benchmarks of the verify library (tests/boards). Each program names its
# core with -mcpu; there is no operating system, so the compiler's checks link no program.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
