# 8-bit AVR with Debian's gcc-avr, binutils-avr and avr-libc: the board tests and benchmarks of
# the verify library (tests/boards). Each program names its part with -mmcu.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR avr)
set(CMAKE_C_COMPILER avr-gcc)
set(CMAKE_CXX_COMPILER avr-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
