# The boards build's tests (the boards preset): the verify library and the boot loader's check
# of examples/boot_check built for each core by a project of their own (tests/boards), once with
# Debian's gcc-arm-none-eabi and picolibc, once with gcc-avr and avr-libc and once with
# gcc-riscv64-unknown-elf and picolibc, and run under qemu by tests/boards/run_board.py, which
# passes only on the program's own last line. A family whose compiler or emulator is missing
# reports its tests skipped.
include(ExternalProject)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(boards_dir ${CMAKE_SOURCE_DIR}/tests/boards)
set(run_board ${Python3_EXECUTABLE} ${boards_dir}/run_board.py --timeout 300)

find_program(TOLVAREN_ARM_GCC arm-none-eabi-gcc)
find_program(TOLVAREN_QEMU_ARM qemu-system-arm)
find_program(TOLVAREN_AVR_GCC avr-gcc)
find_program(TOLVAREN_QEMU_AVR qemu-system-avr)
set(arm_ready OFF)
if(TOLVAREN_ARM_GCC AND TOLVAREN_QEMU_ARM AND EXISTS /usr/lib/picolibc/arm-none-eabi/picolibc.specs)
  set(arm_ready ON)
endif()
set(avr_ready OFF)
if(TOLVAREN_AVR_GCC AND TOLVAREN_QEMU_AVR)
  set(avr_ready ON)
endif()
find_program(TOLVAREN_RISCV_GCC riscv64-unknown-elf-gcc)
find_program(TOLVAREN_QEMU_RISCV32 qemu-system-riscv32)
set(riscv_ready OFF)
if(TOLVAREN_RISCV_GCC AND TOLVAREN_QEMU_RISCV32 AND EXISTS /usr/lib/picolibc/riscv64-unknown-elf/picolibc.specs)
  set(riscv_ready ON)
endif()

# board_family(FAMILY TOOLCHAIN READY): the board programs of FAMILY, where READY, built in
# boards-FAMILY/ with cmake/TOOLCHAIN.cmake, on every build (the sources are outside this
# project's view).
function(board_family family toolchain ready)
  if(NOT ready)
    return()
  endif()
  ExternalProject_Add(boards_${family}
    SOURCE_DIR ${boards_dir}
    BINARY_DIR ${CMAKE_BINARY_DIR}/boards-${family}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${toolchain}.cmake
               -DTOLVAREN_WERROR=${TOLVAREN_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endfunction()
board_family(arm arm-none-eabi ${arm_ready})
board_family(avr avr ${avr_ready})
board_family(riscv riscv64-unknown-elf ${riscv_ready})

# board_test(NAME READY REASON COMMAND...): COMMAND as test NAME, or NAME skipped with REASON.
function(board_test name ready reason)
  if(ready)
    add_test(NAME ${name} COMMAND ${ARGN})
  else()
    add_test(NAME ${name} COMMAND sh -c "echo \"SKIPPED: $0\"; exit 77" "${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

set(arm_missing "needs arm-none-eabi-gcc, picolibc-arm-none-eabi and qemu-system-arm")
set(avr_missing "needs gcc-avr, avr-libc and qemu-system-avr (qemu-system-misc)")
set(riscv_missing "needs gcc-riscv64-unknown-elf, picolibc-riscv64-unknown-elf and qemu-system-riscv32 (qemu-system-misc)")
# Semihosting writes to qemu's standard output, and the program's exit ends qemu with its status.
set(qemu_arm ${TOLVAREN_QEMU_ARM} -display none -monitor none -serial none
             -semihosting-config enable=on,target=native)
set(qemu_avr ${TOLVAREN_QEMU_AVR} -machine mega2560 -display none -monitor none -serial stdio)
# sifive_e is the HiFive1 (rv32imac); virt's cpu cut down to RV32E is the CH32V003's core (qemu
# 7.2's rv32 cpu has the hypervisor extension on, which needs RV32I, so it goes too).
set(qemu_riscv ${TOLVAREN_QEMU_RISCV32} -display none -monitor none -serial none
               -semihosting-config enable=on,target=native)
set(qemu_rv32imac ${qemu_riscv} -machine sifive_e)
set(qemu_rv32e ${qemu_riscv} -machine virt -bios none
               -cpu rv32,i=false,e=true,g=false,m=false,a=false,c=false,f=false,d=false,h=false)
set(arm_programs ${CMAKE_BINARY_DIR}/boards-arm)
set(avr_programs ${CMAKE_BINARY_DIR}/boards-avr)
set(riscv_programs ${CMAKE_BINARY_DIR}/boards-riscv)
foreach(pair m0:microbit m3:mps2-an385 m4:mps2-an386 m33:mps2-an505)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 core)
  list(GET pair 1 machine)
  board_test(board_verify_${core} ${arm_ready} "${arm_missing}"
             ${run_board} -- ${qemu_arm} -machine ${machine} -kernel ${arm_programs}/verify_test_${core}.elf)
endforeach()
board_test(board_verify_avr ${avr_ready} "${avr_missing}"
           ${run_board} --stops -- ${qemu_avr} -bios ${avr_programs}/verify_test_avr.elf)
foreach(core rv32imac rv32e)
  board_test(board_verify_${core} ${riscv_ready} "${riscv_missing}"
             ${run_board} -- ${qemu_${core}} -kernel ${riscv_programs}/verify_test_${core}.elf)
endforeach()
# What qemu cannot show of RV32E: no instruction of its programs names x16-x31.
find_program(TOLVAREN_RISCV_OBJDUMP riscv64-unknown-elf-objdump)
board_test(board_registers_rv32e ${riscv_ready} "${riscv_missing}"
           ${Python3_EXECUTABLE} ${boards_dir}/rv32e_registers_test.py --objdump ${TOLVAREN_RISCV_OBJDUMP}
           ${riscv_programs}/verify_test_rv32e.elf ${riscv_programs}/boot_check_rv32e.elf
           ${riscv_programs}/verify_bench_rv32e.elf)

# End to end: files stamped by this build's tool, loaded into the board's RAM by qemu's generic
# loader and checked by examples/boot_check, whole and in 64-byte frames. Their lengths line up
# with nothing; the AVR's receive area holds 4 KiB.
find_program(TOLVAREN_ARM_NM arm-none-eabi-nm)
find_program(TOLVAREN_AVR_NM avr-nm)
find_program(TOLVAREN_RISCV_NM riscv64-unknown-elf-nm)
set(boot_check_test ${Python3_EXECUTABLE} ${boards_dir}/boot_check_test.py --tool $<TARGET_FILE:tolvaren>)
board_test(board_boot_check_m3 ${arm_ready} "${arm_missing}"
           ${boot_check_test} --nm ${TOLVAREN_ARM_NM} --elf ${arm_programs}/boot_check_m3.elf --size 100003
           -- ${qemu_arm} -machine mps2-an385 -kernel ${arm_programs}/boot_check_m3.elf)
board_test(board_boot_check_avr ${avr_ready} "${avr_missing}"
           ${boot_check_test} --nm ${TOLVAREN_AVR_NM} --elf ${avr_programs}/boot_check_avr.elf --size 3001 --stops
           -- ${qemu_avr} -bios ${avr_programs}/boot_check_avr.elf)
# qemu's loader takes no file larger than the machine's RAM, 16 KiB on sifive_e, even into flash.
foreach(pair rv32imac:12347 rv32e:100003)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 core)
  list(GET pair 1 size)
  board_test(board_boot_check_${core} ${riscv_ready} "${riscv_missing}"
             ${boot_check_test} --nm ${TOLVAREN_RISCV_NM} --elf ${riscv_programs}/boot_check_${core}.elf
             --size ${size} -- ${qemu_${core}} -kernel ${riscv_programs}/boot_check_${core}.elf)
endforeach()
