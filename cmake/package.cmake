# What `cmake --install` puts in place and how CPack packs it for Debian: the layout under /usr
# of cmake/usr_layout.cmake (both commands, their manual pages and the CMake config package),
# and the licence and changelog where Debian keeps them.
include(cmake/usr_layout.cmake)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tolvaren)

# A stripped binary also loses the .comment section, the compilers' version strings, as
# Debian's dh_strip removes it: the install strips when CPack packs or --strip asks.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary $<TARGET_FILE_NAME:tolvaren> $<TARGET_FILE_NAME:tolvaren-check>)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${binary}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# The changelog compressed, as the manual pages are.
tolvaren_gzipped(compressed_changelog packaging/changelog)
install(FILES ${CMAKE_BINARY_DIR}/compressed/changelog.gz DESTINATION ${doc_dir})

# The machine-readable copyright file carries the licence as a field, every line indented by
# one space and each empty line written as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(STRIP "${license}" license)
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license " ${license}")
set(maintainer ${TOLVAREN_MAINTAINER})
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${doc_dir})

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  # A package for the architecture the compiler builds for, by Debian's name for it, with
  # Depends computed against that architecture's libc (packaging/cross_shlibs.cmake).
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  find_program(TOLVAREN_DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
  execute_process(COMMAND ${TOLVAREN_DPKG_ARCHITECTURE} -t ${triplet} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  # Debian's cross libc package keeps the target's libc in /usr/TRIPLET/lib, and its loader
  # there or, where the target has it in /lib64 (mips64el, ppc64el), in /usr/TRIPLET/lib64.
  set(CPACK_TOLVAREN_LIBC /usr/${triplet}/lib/libc.so.6)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${triplet}/lib)
  if(IS_DIRECTORY /usr/${triplet}/lib64)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${triplet}/lib64)
  endif()
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/cross_shlibs.cmake)
endif()
# CPack 3.25 takes Installed-Size from the lengths the file system gives the staged folders, and
# has no setting for it: a post-build step puts in the size dpkg-gencontrol gives the files.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CPACK_TOLVAREN_PYTHON ${Python3_EXECUTABLE})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/fixed_package.cmake)
include(CPack)
