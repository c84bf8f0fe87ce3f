# Bare-metal 32-bit RISC-V with Debian's gcc-riscv64-unknown-elf and picolibc
# (picolibc-riscv64-unknown-elf), for the core that -DRISCV_ARCH and -DRISCV_ABI name (rv32imac
# and ilp32, rv32e and ilp32e): the board tests and benchmarks of the verify library
# (tests/boards). The compiler is riscv64's, but -march and -mabi pick its 32-bit libraries and
# picolibc's; they go to C and C++ alike, and through the compiler's flags to the link. There is
# no operating system, so the compiler's checks link no program.
#
# -misa-spec=2.2, where the CSRs are part of the base ISA: with the newer spelling (rv32imac_zicsr)
# GCC 12 picks its default multilib, and picolibc's 64-bit libraries with it.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR riscv32)
set(CMAKE_C_COMPILER riscv64-unknown-elf-gcc)
set(CMAKE_CXX_COMPILER riscv64-unknown-elf-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
if(NOT RISCV_ARCH OR NOT RISCV_ABI)
  message(FATAL_ERROR "name the core: -DRISCV_ARCH=rv32imac -DRISCV_ABI=ilp32")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RISCV_ARCH RISCV_ABI)
set(CMAKE_C_FLAGS_INIT "-march=${RISCV_ARCH} -misa-spec=2.2 -mabi=${RISCV_ABI} --specs=picolibc.specs")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
