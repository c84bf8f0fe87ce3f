# What `cmake --install` puts in place and how CPack packs it for Debian: both commands, their
# manual pages, the licence and changelog, and a CMake config package for builds that stamp.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tolvaren)

install(TARGETS tolvaren tolvaren-check EXPORT tolvarenTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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

# Manual pages and the changelog are installed gzip-compressed at the highest level and with no
# name or time stamp in the gzip header, so that the same sources always pack the same bytes.
find_program(TOLVAREN_GZIP gzip REQUIRED)
set(compressed)
foreach(source man/tolvaren.1 man/tolvaren-check.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND ${TOLVAREN_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed ${output})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/compressed/tolvaren.1.gz ${CMAKE_BINARY_DIR}/compressed/tolvaren-check.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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

# The config package: find_package(tolvaren) gives tolvaren::tolvaren, tolvaren::tolvaren-check
# and tolvaren_stamp(). It names executables only, the same for every architecture, so it lives
# under share/.
set(config_dir ${CMAKE_INSTALL_DATADIR}/cmake/tolvaren)
install(EXPORT tolvarenTargets NAMESPACE tolvaren:: DESTINATION ${config_dir})
configure_package_config_file(cmake/tolvarenConfig.cmake.in ${CMAKE_BINARY_DIR}/tolvarenConfig.cmake
                              INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tolvarenConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/tolvarenConfig.cmake ${CMAKE_BINARY_DIR}/tolvarenConfigVersion.cmake
              cmake/tolvarenStamp.cmake
        DESTINATION ${config_dir})

set(CPACK_PACKAGE_NAME tolvaren)
set(CPACK_PACKAGE_CONTACT ${TOLVAREN_MAINTAINER})
# The summary is project()'s DESCRIPTION, which CPack takes as its CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_PACKAGE_DESCRIPTION [[
tolvaren adds up every byte after a file's 55-byte header into an unsigned
16-bit sum and appends it to the file as two bytes, low byte first. A run
either adds exactly those two bytes or leaves the file as it was, and runs
on one file take turns. tolvaren-check verifies the stamps of many files at
once, and a CMake package with tolvaren_stamp() puts the stamp into a build.]])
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
