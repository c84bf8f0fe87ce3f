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
configure_file(packaging/TOLVAREN.LSM.in ${CMAKE_BINARY_DIR}/text/TOLVAREN.LSM @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/text/TOLVAREN.LSM DESTINATION APPINFO)

tolvaren_dos_texts(dos_texts DOC/TOLVAREN
                   "${CMAKE_SOURCE_DIR}/README.md:README.TXT" "${CMAKE_SOURCE_DIR}/LICENSE:LICENSE.TXT")

set(CPACK_PACKAGE_NAME TOLVAREN)
set(CPACK_PACKAGE_FILE_NAME tolvaren-${PROJECT_VERSION}-dos)
include(cmake/zip_package.cmake)
