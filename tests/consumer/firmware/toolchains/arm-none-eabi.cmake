# Cortex-M with Debian's gcc-arm-none-eabi and picolibc-arm-none-eabi, whose default link places
# the program; no libstdc++ is installed.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(TOOLCHAIN_LIBC "--specs=picolibc.specs")
set(TOOLCHAIN_LINK "--oslib=semihost --crt0=semihost")
include(${CMAKE_CURRENT_LIST_DIR}/flags.cmake)
