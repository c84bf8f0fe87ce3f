# The DOS build's package, laid out as FreeDOS packages are: APPINFO/ with the package's LSM
# entry, BIN/ with both commands, DOC/TOLVAREN/ with the README and the licence, all as DOS
# text (CR LF). CPack packs it as a zip.
install(TARGETS tolvaren tolvaren-check RUNTIME DESTINATION BIN)

# The release date is the newest changelog entry's, so that the same sources give the same
# entry whenever they are packed.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog signatures REGEX "^ -- ")
list(GET signatures 0 newest)
string(REGEX MATCH "([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])" found "${newest}")
set(day ${CMAKE_MATCH_1})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
foreach(part day month)
  if(${part} LESS 10)
    set(${part} 0${${part}})
  endif()
endforeach()
set(release_date ${CMAKE_MATCH_3}-${month}-${day})
configure_file(packaging/TOLVAREN.LSM.in ${CMAKE_BINARY_DIR}/dos/TOLVAREN.LSM @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/dos/TOLVAREN.LSM DESTINATION APPINFO)

foreach(text README.md:README.TXT LICENSE:LICENSE.TXT)
  string(REPLACE ":" ";" names ${text})
  list(GET names 0 source)
  list(GET names 1 target)
  file(READ ${CMAKE_SOURCE_DIR}/${source} content)
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${CMAKE_BINARY_DIR}/dos/${target} "${content}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${source})
  install(FILES ${CMAKE_BINARY_DIR}/dos/${target} DESTINATION DOC/TOLVAREN)
endforeach()

set(CPACK_PACKAGE_NAME TOLVAREN)
set(CPACK_PACKAGE_VENDOR "TOLVAREN developers")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tolvaren-${PROJECT_VERSION}-dos)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
