# RISC-V microcontrollers with Debian's gcc-riscv64-unknown-elf and picolibc-riscv64-unknown-elf,
# which has no C++ runtime at all.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR riscv32)
set(CMAKE_C_COMPILER riscv64-unknown-elf-gcc)
set(CMAKE_CXX_COMPILER riscv64-unknown-elf-g++)
set(TOOLCHAIN_LIBC "--specs=picolibc.specs")
set(TOOLCHAIN_LINK "--oslib=semihost --crt0=semihost")
include(${CMAKE_CURRENT_LIST_DIR}/flags.cmake)
