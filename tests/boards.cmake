# The boards build's tests (the boards preset): the verify library and the boot loader's check
# of examples/boot_check built for each core by a project of their own (tests/boards), once with
# Debian's gcc-arm-none-eabi and picolibc and once with gcc-avr and avr-libc, and run under
# qemu by tests/boards/run_board.py, which passes only on the program's own last line. A family
# whose compiler or emulator is missing reports its tests skipped.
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
# Semihosting writes to qemu's standard output, and the program's exit ends qemu with its status.
set(qemu_arm ${TOLVAREN_QEMU_ARM} -display none -monitor none -serial none
             -semihosting-config enable=on,target=native)
set(qemu_avr ${TOLVAREN_QEMU_AVR} -machine mega2560 -display none -monitor none -serial stdio)
set(arm_programs ${CMAKE_BINARY_DIR}/boards-arm)
set(avr_programs ${CMAKE_BINARY_DIR}/boards-avr)
foreach(pair m0:microbit m3:mps2-an385 m4:mps2-an386 m33:mps2-an505)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 core)
  list(GET pair 1 machine)
  board_test(board_verify_${core} ${arm_ready} "${arm_missing}"
             ${run_board} -- ${qemu_arm} -machine ${machine} -kernel ${arm_programs}/verify_test_${core}.elf)
endforeach()
board_test(board_verify_avr ${avr_ready} "${avr_missing}"
           ${run_board} --stops -- ${qemu_avr} -bios ${avr_programs}/verify_test_avr.elf)

# End to end: files stamped by this build's tool, loaded into the board's RAM by qemu's generic
# loader and checked by examples/boot_check, whole, in 64-byte frames and in 256-byte pages. Their lengths line up
# with nothing; the AVR's receive area holds 4 KiB.
find_program(TOLVAREN_ARM_NM arm-none-eabi-nm)
find_program(TOLVAREN_AVR_NM avr-nm)
set(boot_check_test ${Python3_EXECUTABLE} ${boards_dir}/boot_check_test.py --tool $<TARGET_FILE:tolvaren>)
board_test(board_boot_check_m3 ${arm_ready} "${arm_missing}"
           ${boot_check_test} --nm ${TOLVAREN_ARM_NM} --elf ${arm_programs}/boot_check_m3.elf --size 100003
           -- ${qemu_arm} -machine mps2-an385 -kernel ${arm_programs}/boot_check_m3.elf)
board_test(board_boot_check_avr ${avr_ready} "${avr_missing}"
           ${boot_check_test} --nm ${TOLVAREN_AVR_NM} --elf ${avr_programs}/boot_check_avr.elf --size 3001 --stops
           -- ${qemu_avr} -bios ${avr_programs}/boot_check_avr.elf)
