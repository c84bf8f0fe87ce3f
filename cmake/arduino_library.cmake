# The loader's check as an Arduino library, in the Arduino library format, 1.5: the folder
# tolvaren-verify/ in the build folder (cmake/arduino_folder.cmake assembles it), and that folder
# as tolvaren-verify-VERSION-arduino.zip for the release, in packaging/fixed_zip.py's fixed form,
# which the IDE's Add .ZIP Library takes. Its src/ holds the files of src/verify, the list that the
# CMake package installs, so a kernel added or renamed there follows by itself; packaging/arduino
# the rest of the library. The boards build tests it from the zip (tests/arduino.cmake).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TOLVAREN_ARDUINO_NAME tolvaren-verify)
set(TOLVAREN_ARDUINO_ZIP ${CMAKE_BINARY_DIR}/${TOLVAREN_ARDUINO_NAME}-${PROJECT_VERSION}-arduino.zip)
set(arduino_work ${CMAKE_BINARY_DIR}/arduino)
set(arduino_source ${CMAKE_SOURCE_DIR}/packaging/arduino)
configure_file(${arduino_source}/library.properties.in ${arduino_work}/library.properties @ONLY)
file(GLOB_RECURSE arduino_examples CONFIGURE_DEPENDS ${arduino_source}/examples/*)
set(arduino_library_sources ${verify_sources} ${verify_private_headers})
set(arduino_inputs ${arduino_library_sources} ${CMAKE_SOURCE_DIR}/src/verify/tolvaren/verify.h
    ${arduino_source}/src/tolvaren_verify.h ${arduino_source}/keywords.txt ${arduino_examples}
    ${arduino_work}/library.properties ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/cmake/arduino_folder.cmake)
# The list goes to the script as one argument.
string(REPLACE ";" "|" arduino_library_sources "${arduino_library_sources}")
add_custom_command(OUTPUT ${TOLVAREN_ARDUINO_ZIP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DFOLDER=${arduino_work}/${TOLVAREN_ARDUINO_NAME}
          -DPROPERTIES=${arduino_work}/library.properties "-DLIBRARY_SOURCES=${arduino_library_sources}"
          -P ${CMAKE_SOURCE_DIR}/cmake/arduino_folder.cmake
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TOLVAREN_ARDUINO_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${TOLVAREN_ARDUINO_ZIP} --format=zip ${TOLVAREN_ARDUINO_NAME}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/fixed_zip.py ${TOLVAREN_ARDUINO_ZIP}
  DEPENDS ${arduino_inputs} ${CMAKE_SOURCE_DIR}/packaging/fixed_zip.py
  WORKING_DIRECTORY ${arduino_work}
  VERBATIM)
add_custom_target(arduino_library ALL DEPENDS ${TOLVAREN_ARDUINO_ZIP})
