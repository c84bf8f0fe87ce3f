# What a firmware for each emulated board needs beyond its core's flags, which the toolchain file
# gives (tests/boards.cmake): where its code and data go, how it writes, and where qemu's loader
# puts the image that examples/boot_check checks. Included by the board programs' projects
# (tests/boards, tests/boards/c), for the board that -DBOARD_CORE names; sets
#   board_io            the board's board.h: board_semihost.c or board_avr.c
#   board_link          the link options of the tests' programs
#   board_bench_link    those of the benchmark, for the board whose clock counts it
#   board_boot_link     those of examples/boot_check, its receive area placed
#   board_boot_sources  the sources that define the receive area, where the link does not
#   board_large_file    the largest file the tests make, what the board's RAM holds
#   board_definitions   the benchmark's definitions for the board
# In both projects alike, before find_package makes the library: its plain C++
# (src/verify/verify_util.h), as a compiler that is not GCC or clang takes it, its kernel in C++
# alone and the plain forms of the builtins.
option(TOLVAREN_BOARDS_PLAIN "The library compiled with TOLVAREN_VERIFY_PORTABLE and without __GNUC__" OFF)
if(TOLVAREN_BOARDS_PLAIN)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-U__GNUC__> $<$<COMPILE_LANGUAGE:CXX>:-DTOLVAREN_VERIFY_PORTABLE>)
endif()
set(board_boot_sources)
set(board_definitions)
if(BOARD_CORE STREQUAL "avr")
  set(board_io avr)
  set(board_link)
  set(board_bench_link)
  set(board_boot_link)
  set(board_boot_sources ${CMAKE_CURRENT_LIST_DIR}/boot_image_avr.c)
  # 8 KiB of RAM: the program's own and its stack beside a file of 4 KiB.
  set(board_large_file 4099)
  return()
endif()

# Semihosting writes to qemu's standard output, and exit() ends qemu with the status.
set(board_io semihost)
set(picolibc --oslib=semihost --crt0=semihost)
# mps2-an385 and -an386: 4 MiB of code RAM at 0, 4 MiB of data RAM from 0x20000000; mps2-an505
# the same behind the secure aliases; the micro:bit 256 KiB of flash and 16 KiB of RAM. The
# receive area lies in data RAM above what the program's link may use (2 MiB).
set(mps2 -Wl,--defsym=__flash=0x0,--defsym=__flash_size=0x400000,--defsym=__ram=0x20000000,--defsym=__ram_size=0x200000)
set(mps2_boot -Wl,--defsym=boot_image_length=0x20300000,--defsym=boot_image=0x20300004)
set(mps2_tz -Wl,--defsym=__flash=0x10000000,--defsym=__flash_size=0x400000,--defsym=__ram=0x38000000,--defsym=__ram_size=0x200000)
set(mps2_tz_boot -Wl,--defsym=boot_image_length=0x38300000,--defsym=boot_image=0x38300004)
set(microbit -Wl,--defsym=__flash=0x0,--defsym=__flash_size=0x40000,--defsym=__ram=0x20000000,--defsym=__ram_size=0x4000)
# sifive_e (the HiFive1): code in the SPI flash that the mask ROM jumps to, 16 KiB of RAM; the
# receive area is the flash above the program, where a boot loader finds the image it was sent,
# and the image's length the RAM's last word, above what the link may use (qemu's loader writes
# no word into ROM).
set(sifive_e -Wl,--defsym=__flash=0x20400000,--defsym=__flash_size=0x400000,--defsym=__ram=0x80000000,--defsym=__ram_size=0x3ff0)
set(sifive_e_boot -Wl,--defsym=boot_image_length=0x80003ff0,--defsym=boot_image=0x20800000)
# virt: 128 MiB of RAM from 0x80000000, where qemu starts the program with -bios none; the
# program's code and data in the first 4 MiB, the receive area above them.
set(virt -Wl,--defsym=__flash=0x80000000,--defsym=__flash_size=0x200000,--defsym=__ram=0x80200000,--defsym=__ram_size=0x200000)
set(virt_boot -Wl,--defsym=boot_image_length=0x80400000,--defsym=boot_image=0x80400004)

if(BOARD_CORE STREQUAL "m0")
  # The micro:bit's clock is not the one -icount drives, and qemu's loader puts nothing in its
  # flash: the M0's benchmark and boot check run on the M3 board, which runs its code.
  set(board_link ${picolibc} ${microbit})
  set(board_bench_link ${picolibc} ${mps2})
  set(board_boot_link ${picolibc} ${mps2} ${mps2_boot})
  set(board_large_file 9001)
elseif(BOARD_CORE STREQUAL "m3" OR BOARD_CORE STREQUAL "m4")
  set(board_link ${picolibc} ${mps2})
  set(board_bench_link ${board_link})
  set(board_boot_link ${board_link} ${mps2_boot})
  set(board_large_file 70001)
elseif(BOARD_CORE STREQUAL "m33")
  set(board_link ${picolibc} ${mps2_tz})
  set(board_bench_link ${board_link})
  set(board_boot_link ${board_link} ${mps2_tz_boot})
  set(board_large_file 70001)
  # qemu runs mps2-an505 at 20 MHz, the other two mps2 boards at 25 MHz.
  set(board_definitions BENCH_INSTRUCTIONS_A_TICK=50)
elseif(BOARD_CORE STREQUAL "rv32imac")
  # sifive_e's RAM holds no 64 KiB body: the benchmark runs on virt, on a cpu cut down to rv32imac.
  set(board_link ${picolibc} ${sifive_e})
  set(board_bench_link ${picolibc} ${virt})
  set(board_boot_link ${board_link} ${sifive_e_boot})
  set(board_large_file 9001)
elseif(BOARD_CORE STREQUAL "rv32e")
  set(board_link ${picolibc} ${virt})
  set(board_bench_link ${board_link})
  set(board_boot_link ${board_link} ${virt_boot})
  set(board_large_file 70001)
else()
  message(FATAL_ERROR "no board for -DBOARD_CORE=${BOARD_CORE}")
endif()
