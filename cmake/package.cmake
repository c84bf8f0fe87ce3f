# What `cmake --install` puts in place and how CPack packs it for Debian: the layout under /usr
# of cmake/usr_layout.cmake (both commands, their manual pages and the CMake config package),
# and the licence and changelog where Debian keeps them. Two packages, one an install component:
# tolvaren, the commands, and tolvaren-dev (component dev), the loader's check that a program or
# a firmware compiles in its own build, as Debian puts headers into a -dev package. tolvaren-dev is
# the same on every architecture (Architecture: all), so only the native build packs it.
set(TOLVAREN_DEVELOPMENT_COMPONENT dev)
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
install(FILES ${CMAKE_BINARY_DIR}/compressed/changelog.gz DESTINATION ${doc_dir}-dev COMPONENT dev)

# The machine-readable copyright file carries the licence as a field, every line indented by
# one space and each empty line written as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(STRIP "${license}" license)
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license " ${license}")
set(maintainer ${TOLVAREN_MAINTAINER})
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${doc_dir})
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${doc_dir}-dev COMPONENT dev)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(CMAKE_CROSSCOMPILING)
  # The commands alone, as one package: the install component of every rule but the dev ones.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};tolvaren;Unspecified;/")
else()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified dev)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME tolvaren)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME tolvaren-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# Its CMake target is defined by the config package of tolvaren, which it extends.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "tolvaren (= ${PROJECT_VERSION})")
# CPack gives every component the project's summary; the description says what this one holds.
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DEV_DESCRIPTION [[
This package holds the check of tolvaren's stamp for the program that
loads a stamped file: a boot loader before it writes an image to flash, a
program before it trusts its data. tolvaren/verify.h and the library
behind it are freestanding C++ with a C interface, for processors from
8-bit AVR to 64-bit hosts, compiled in the program's own build from
/usr/share/tolvaren-verify: CMake's find_package(tolvaren) gives them as
the target tolvaren::verify.]])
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
