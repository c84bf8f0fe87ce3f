# 8-bit AVR with Debian's gcc-avr and avr-libc; avr-g++ 5.4 takes C++98 unless told otherwise.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR avr)
set(CMAKE_C_COMPILER avr-gcc)
set(CMAKE_CXX_COMPILER avr-g++)
include(${CMAKE_CURRENT_LIST_DIR}/flags.cmake)
