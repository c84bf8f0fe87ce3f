# Bare-metal 32-bit RISC-V with Debian's gcc-riscv64-unknown-elf and picolibc
# (picolibc-riscv64-unknown-elf): the board tests and benchmarks of the verify library
# (tests/boards). The compiler is riscv64's, but each program names its core with -march and
# -mabi, which pick picolibc's 32-bit libraries; there is no operating system, so the compiler's
# checks link no program.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR riscv32)
set(CMAKE_C_COMPILER riscv64-unknown-elf-gcc)
set(CMAKE_CXX_COMPILER riscv64-unknown-elf-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
