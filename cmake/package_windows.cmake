# The Windows build's package: a zip of both commands, each a static .exe that needs no DLL
# beside it, with the README, the licence and both manual pages as Windows text (CR LF), the
# pages rendered to plain text since Windows has no man.
install(TARGETS tolvaren tolvaren-check RUNTIME DESTINATION .)
# A strip on install (CPack's CPACK_STRIP_FILES, below) writes a time stamp into the PE header as
# GNU ld does, SOURCE_DATE_EPOCH where it is set: the installed programs are given none again,
# as the linked ones are (packaging/fixed_pe.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
install(CODE "
  foreach(program $<TARGET_FILE_NAME:tolvaren> $<TARGET_FILE_NAME:tolvaren-check>)
    execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${CMAKE_SOURCE_DIR}/packaging/fixed_pe.py\"
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

find_program(TOLVAREN_GROFF groff REQUIRED)
set(texts)
foreach(page tolvaren tolvaren-check)
  set(plain ${CMAKE_BINARY_DIR}/text/${page}.plain)
  # -P-cbou: no escape sequences, no overstriking for bold or underline: letters only.
  add_custom_command(OUTPUT ${plain}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/text
    COMMAND ${TOLVAREN_GROFF} -man -Tascii -P-cbou ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${plain}
    DEPENDS man/${page}.1
    VERBATIM)
  list(APPEND texts "${plain}:${page}.txt")
endforeach()
list(APPEND texts "${CMAKE_SOURCE_DIR}/README.md:README.txt" "${CMAKE_SOURCE_DIR}/LICENSE:LICENSE.txt")
tolvaren_dos_texts(windows_texts . ${texts})

set(CPACK_PACKAGE_NAME tolvaren)
# The x64 build's zip is tolvaren-VERSION-windows.zip; another processor's toolchain file names its own.
if(NOT TOLVAREN_ZIP_SYSTEM)
  set(TOLVAREN_ZIP_SYSTEM windows)
endif()
set(CPACK_PACKAGE_FILE_NAME tolvaren-${PROJECT_VERSION}-${TOLVAREN_ZIP_SYSTEM})
# Symbols are for debugging the build, not for running it: 600 KiB of them in each .exe.
set(CPACK_STRIP_FILES ON)
include(cmake/zip_package.cmake)
