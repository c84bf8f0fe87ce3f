# The Arduino library's tests (the boards preset): its release zip (cmake/arduino_library.cmake)
# unpacked into a sketchbook as a user adds it, and sketches built against it by Debian's
# arduino-builder and AVR core (arduino-core-avr): each of its examples for the Uno and the Mega
# 2560 with no warning from the library, and BootCheck, then the test sketch tests/arduino/
# StampedFiles with files this build's tool stamped, run under qemu-system-avr's Mega 2560.
# board_test and TOLVAREN_QEMU_AVR are tests/boards.cmake's, included before this.
# Without the builder, the core or the emulator, they report themselves skipped.
find_program(TOLVAREN_ARDUINO_BUILDER arduino-builder)
set(arduino_ready OFF)
if(TOLVAREN_ARDUINO_BUILDER AND EXISTS /usr/share/arduino/hardware/arduino/avr/boards.txt AND TOLVAREN_QEMU_AVR
   AND TARGET arduino_library)
  set(arduino_ready ON)
endif()
set(arduino_missing "needs arduino-builder, arduino-core-avr and qemu-system-avr (qemu-system-misc)")
set(arduino_tests ${CMAKE_SOURCE_DIR}/tests/arduino)
set(qemu_mega ${TOLVAREN_QEMU_AVR} -machine mega2560 -display none -monitor none -serial stdio)
board_test(arduino_examples ${arduino_ready} "${arduino_missing}"
           ${Python3_EXECUTABLE} ${arduino_tests}/examples_test.py --builder ${TOLVAREN_ARDUINO_BUILDER}
           --zip ${TOLVAREN_ARDUINO_ZIP} -- ${qemu_mega})
board_test(arduino_stamped_files ${arduino_ready} "${arduino_missing}"
           ${Python3_EXECUTABLE} ${arduino_tests}/stamped_files_test.py --tool $<TARGET_FILE:tolvaren>
           --builder ${TOLVAREN_ARDUINO_BUILDER} --zip ${TOLVAREN_ARDUINO_ZIP} -- ${qemu_mega})
