# The boards build's tests (the boards preset): the verify library and the boot loader's check
# of examples/boot_check on emulated boards, each board's programs built by two projects of their
# own, as firmware is built: a C++ one (tests/boards) and one of C alone (tests/boards/c), each
# with the toolchain file of its family and the core's name. The families: Debian's
# gcc-arm-none-eabi and picolibc, the same cores compiled by clang, gcc-avr and avr-libc, and
# gcc-riscv64-unknown-elf and picolibc. Each program runs under qemu by tests/boards/run_board.py,
# which passes only on the program's own last line. A family whose compiler or emulator is
# missing reports its tests skipped.
include(ExternalProject)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(boards_dir ${CMAKE_SOURCE_DIR}/tests/boards)
set(run_board ${Python3_EXECUTABLE} ${boards_dir}/run_board.py --timeout 300)

find_program(TOLVAREN_ARM_GCC arm-none-eabi-gcc)
find_program(TOLVAREN_QEMU_ARM qemu-system-arm)
find_program(TOLVAREN_AVR_GCC avr-gcc)
find_program(TOLVAREN_QEMU_AVR qemu-system-avr)
find_program(TOLVAREN_RISCV_GCC riscv64-unknown-elf-gcc)
find_program(TOLVAREN_QEMU_RISCV32 qemu-system-riscv32)
find_program(TOLVAREN_CLANG clang)
find_program(TOLVAREN_ARM_NM arm-none-eabi-nm)
find_program(TOLVAREN_AVR_NM avr-nm)
find_program(TOLVAREN_RISCV_NM riscv64-unknown-elf-nm)
find_program(TOLVAREN_RISCV_OBJDUMP riscv64-unknown-elf-objdump)
set(arm_ready OFF)
if(TOLVAREN_ARM_GCC AND TOLVAREN_QEMU_ARM AND EXISTS /usr/lib/picolibc/arm-none-eabi/picolibc.specs)
  set(arm_ready ON)
endif()
set(clang_ready OFF)
if(arm_ready AND TOLVAREN_CLANG)
  set(clang_ready ON)
endif()
set(avr_ready OFF)
if(TOLVAREN_AVR_GCC AND TOLVAREN_QEMU_AVR)
  set(avr_ready ON)
endif()
set(riscv_ready OFF)
if(TOLVAREN_RISCV_GCC AND TOLVAREN_QEMU_RISCV32 AND EXISTS /usr/lib/picolibc/riscv64-unknown-elf/picolibc.specs)
  set(riscv_ready ON)
endif()
set(arm_missing "needs arm-none-eabi-gcc, picolibc-arm-none-eabi and qemu-system-arm")
set(clang_missing "needs clang, arm-none-eabi-gcc, picolibc-arm-none-eabi and qemu-system-arm")
set(avr_missing "needs gcc-avr, avr-libc and qemu-system-avr (qemu-system-misc)")
set(riscv_missing
    "needs gcc-riscv64-unknown-elf, picolibc-riscv64-unknown-elf and qemu-system-riscv32 (qemu-system-misc)")
set(arm_nm ${TOLVAREN_ARM_NM})
set(clang_nm ${TOLVAREN_ARM_NM})
set(avr_nm ${TOLVAREN_AVR_NM})
set(riscv_nm ${TOLVAREN_RISCV_NM})

# Semihosting writes to qemu's standard output, and the program's exit ends qemu with its status.
set(qemu_arm ${TOLVAREN_QEMU_ARM} -display none -monitor none -serial none
             -semihosting-config enable=on,target=native)
set(qemu_avr ${TOLVAREN_QEMU_AVR} -machine mega2560 -display none -monitor none -serial stdio)
set(qemu_riscv ${TOLVAREN_QEMU_RISCV32} -display none -monitor none -serial none
               -semihosting-config enable=on,target=native)
# virt's cpu cut down to RV32E, the CH32V003's core (qemu 7.2's rv32 cpu has the hypervisor
# extension on, which needs RV32I, so it goes too).
set(rv32e_cpu rv32,i=false,e=true,g=false,m=false,a=false,c=false,f=false,d=false,h=false)

# board_test(NAME READY REASON COMMAND...): COMMAND as test NAME, or NAME skipped with REASON.
function(board_test name ready reason)
  if(ready)
    add_test(NAME ${name} COMMAND ${ARGN})
  else()
    add_test(NAME ${name} COMMAND sh -c "echo \"SKIPPED: $0\"; exit 77" "${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# The package as users take it, installed by this build before the boards' projects configure:
# to a prefix of its own, and staged with DESTDIR under /usr as the .deb lays it out, where a
# path in the package that climbs out of its own folders would reach this machine's headers.
set(package_prefix ${CMAKE_BINARY_DIR}/boards-package)
set(package_stage ${CMAKE_BINARY_DIR}/boards-stage)
# Each time afresh, so that no file of an earlier install stands in for one this install lacks.
add_custom_target(boards_package
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_prefix} ${package_stage}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${package_prefix}
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${package_stage} ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix /usr
  COMMENT "Installing the package for the boards' projects")
# What the install takes from the build: the commands, the manual pages and the changelog.
add_dependencies(boards_package tolvaren tolvaren-check compressed_pages compressed_changelog)

set(boot_check_test ${Python3_EXECUTABLE} ${boards_dir}/boot_check_test.py --tool $<TARGET_FILE:tolvaren>)

# board(NAME FAMILY family CORE core TOOLCHAIN file [ARGUMENTS -D...] RUN qemu... BOOT_RUN qemu...
#       BOOT_SIZE n [STOPS] [STAGED] [COPY]): the board NAME's two projects, built in
# boards-NAME/cxx and boards-NAME/c on every build (their sources are outside this project's
# view) with cmake/TOOLCHAIN.cmake, given ARGUMENTS and -DBOARD_CORE=CORE
# (tests/boards/board.cmake), and the package installed to its prefix, or STAGED, the one staged
# under /usr; and its tests: the library's tests run by qemu's command RUN, and end to end, files
# of BOOT_SIZE bytes stamped by this build's tool, loaded into the board by qemu's generic loader
# and checked by examples/boot_check, run by BOOT_RUN, whole, in 64-byte frames and in 256-byte
# pages read back; with COPY,
# both again with the library copied and compiled as README.md writes it for a Makefile, at -Os
# (tests/boards/library_copy.cmake), for the compilers it gives a line for. STOPS: the board
# cannot end qemu (run_board.py).
function(board name)
  cmake_parse_arguments(PARSE_ARGV 1 board "STOPS;STAGED;COPY" "FAMILY;CORE;TOOLCHAIN;BOOT_SIZE"
                        "ARGUMENTS;RUN;BOOT_RUN")
  set(ready ${${board_FAMILY}_ready})
  set(programs ${CMAKE_BINARY_DIR}/boards-${name})
  set(stops)
  if(board_STOPS)
    set(stops --stops)
  endif()
  set(package ${package_prefix}/share/cmake/tolvaren)
  if(board_STAGED)
    set(package ${package_stage}/usr/share/cmake/tolvaren)
  endif()
  if(ready)
    set_property(GLOBAL APPEND PROPERTY board_databases ${programs}/cxx/compile_commands.json
                                                        ${programs}/c/compile_commands.json)
    foreach(project cxx c)
      set(source ${boards_dir})
      if(project STREQUAL "c")
        set(source ${boards_dir}/c)
      endif()
      ExternalProject_Add(boards_${name}_${project}
        SOURCE_DIR ${source}
        BINARY_DIR ${programs}/${project}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${board_TOOLCHAIN}.cmake ${board_ARGUMENTS}
                   -DBOARD_CORE=${board_CORE} -DBOARD_COPY=${board_COPY} -Dtolvaren_DIR=${package}
                   -DTOLVAREN_WERROR=${TOLVAREN_WERROR}
        DEPENDS boards_package
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON)
    endforeach()
  endif()
  set(tests verify_test)
  set(boot_checks boot_check)
  if(board_COPY)
    list(APPEND tests verify_test_copy)
    list(APPEND boot_checks boot_check_copy)
  endif()
  foreach(program ${tests})
    string(REPLACE "_test" "" test ${program})
    board_test(board_${test}_${name} ${ready} "${${board_FAMILY}_missing}"
               ${run_board} ${stops} -- ${board_RUN} ${programs}/cxx/${program}.elf)
  endforeach()
  foreach(program ${boot_checks})
    board_test(board_${program}_${name} ${ready} "${${board_FAMILY}_missing}"
               ${boot_check_test} --nm ${${board_FAMILY}_nm} --elf ${programs}/c/${program}.elf
               --size ${board_BOOT_SIZE} ${stops} -- ${board_BOOT_RUN} ${programs}/c/${program}.elf)
  endforeach()
endfunction()

# The micro:bit's flash takes nothing from qemu's loader: the M0's boot check runs on the M3 board,
# which runs its code. The AVR's receive area holds 4 KiB; qemu's loader takes no file larger than
# the machine's RAM, 16 KiB on sifive_e, even into flash. The lengths line up with nothing.
board(m0 FAMILY arm CORE m0 TOOLCHAIN arm-none-eabi ARGUMENTS -DARM_CPU=cortex-m0 COPY
      RUN ${qemu_arm} -machine microbit -kernel
      BOOT_RUN ${qemu_arm} -machine mps2-an385 -kernel BOOT_SIZE 100003)
# TOLVAREN_VERIFY_PORTABLE and no __GNUC__: the word kernel in plain C++ where the M0 would take
# its Thumb-1 turns, each word composed of its bytes.
board(m0-plain FAMILY arm CORE m0 TOOLCHAIN arm-none-eabi ARGUMENTS -DARM_CPU=cortex-m0 -DTOLVAREN_BOARDS_PLAIN=ON
      RUN ${qemu_arm} -machine microbit -kernel
      BOOT_RUN ${qemu_arm} -machine mps2-an385 -kernel BOOT_SIZE 100003)
board(m3 FAMILY arm CORE m3 TOOLCHAIN arm-none-eabi ARGUMENTS -DARM_CPU=cortex-m3 COPY
      RUN ${qemu_arm} -machine mps2-an385 -kernel
      BOOT_RUN ${qemu_arm} -machine mps2-an385 -kernel BOOT_SIZE 100003)
board(m4 FAMILY arm CORE m4 TOOLCHAIN arm-none-eabi ARGUMENTS -DARM_CPU=cortex-m4 COPY
      RUN ${qemu_arm} -machine mps2-an386 -kernel
      BOOT_RUN ${qemu_arm} -machine mps2-an386 -kernel BOOT_SIZE 100003)
board(m33 FAMILY arm CORE m33 TOOLCHAIN arm-none-eabi ARGUMENTS -DARM_CPU=cortex-m33 COPY
      RUN ${qemu_arm} -machine mps2-an505 -kernel
      BOOT_RUN ${qemu_arm} -machine mps2-an505 -kernel BOOT_SIZE 100003)
board(m0-clang FAMILY clang CORE m0 TOOLCHAIN clang-arm-none-eabi COPY
      ARGUMENTS -DARM_TARGET=thumbv6m-none-eabi -DARM_CPU=cortex-m0
      RUN ${qemu_arm} -machine microbit -kernel
      BOOT_RUN ${qemu_arm} -machine mps2-an385 -kernel BOOT_SIZE 100003)
board(m4-clang FAMILY clang CORE m4 TOOLCHAIN clang-arm-none-eabi COPY
      ARGUMENTS -DARM_TARGET=thumbv7em-none-eabi -DARM_CPU=cortex-m4
      RUN ${qemu_arm} -machine mps2-an386 -kernel
      BOOT_RUN ${qemu_arm} -machine mps2-an386 -kernel BOOT_SIZE 100003)
board(avr FAMILY avr CORE avr TOOLCHAIN avr ARGUMENTS -DAVR_MCU=atmega2560 COPY STOPS STAGED
      RUN ${qemu_avr} -bios
      BOOT_RUN ${qemu_avr} -bios BOOT_SIZE 3001)
board(rv32imac FAMILY riscv CORE rv32imac TOOLCHAIN riscv64-unknown-elf
      ARGUMENTS -DRISCV_ARCH=rv32imac -DRISCV_ABI=ilp32 COPY
      RUN ${qemu_riscv} -machine sifive_e -kernel
      BOOT_RUN ${qemu_riscv} -machine sifive_e -kernel BOOT_SIZE 12347)
board(rv32e FAMILY riscv CORE rv32e TOOLCHAIN riscv64-unknown-elf
      ARGUMENTS -DRISCV_ARCH=rv32e -DRISCV_ABI=ilp32e COPY
      RUN ${qemu_riscv} -machine virt -bios none -cpu ${rv32e_cpu} -kernel
      BOOT_RUN ${qemu_riscv} -machine virt -bios none -cpu ${rv32e_cpu} -kernel BOOT_SIZE 100003)

# What qemu cannot show of RV32E: no instruction of its programs names x16-x31.
board_test(board_registers_rv32e ${riscv_ready} "${riscv_missing}"
           ${Python3_EXECUTABLE} ${boards_dir}/rv32e_registers_test.py --objdump ${TOLVAREN_RISCV_OBJDUMP}
           ${CMAKE_BINARY_DIR}/boards-rv32e/cxx/verify_test.elf ${CMAKE_BINARY_DIR}/boards-rv32e/cxx/verify_bench.elf
           ${CMAKE_BINARY_DIR}/boards-rv32e/cxx/verify_test_copy.elf ${CMAKE_BINARY_DIR}/boards-rv32e/c/boot_check.elf
           ${CMAKE_BINARY_DIR}/boards-rv32e/c/boot_check_copy.elf)

# No compile line of any board reaches the host's headers, or the installed tree's include folder,
# which under /usr is the host's: only the library's own folder of it.
get_property(board_databases GLOBAL PROPERTY board_databases)
set(any_ready OFF)
if(board_databases)
  set(any_ready ON)
endif()
board_test(board_include_paths ${any_ready} "needs the compiler and emulator of one family of boards at least"
           ${Python3_EXECUTABLE} ${boards_dir}/include_paths_test.py --installed ${package_prefix} ${package_stage}/usr
           -- ${board_databases})
