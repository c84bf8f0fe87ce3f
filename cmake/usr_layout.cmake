# What a distribution's package installs under /usr, the .deb (cmake/package.cmake) and the RPMs
# of the static builds (cmake/package_rpm.cmake) alike: both commands in bin, their manual pages
# compressed in man1, the CMake config package for builds that stamp, and the text that tells a
# package manager's user what the package is; and in the install component that the includer
# names TOLVAREN_DEVELOPMENT_COMPONENT, the development package's files: the loader's check.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tolvaren tolvaren-check EXPORT tolvarenTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# tolvaren_gzipped(TARGET SOURCE...): TARGET makes each SOURCE (from the source folder) into
# compressed/NAME.gz in the build folder, at the highest level and with no name or time stamp in
# the gzip header, so that the same sources always pack the same bytes.
find_program(TOLVAREN_GZIP gzip REQUIRED)
function(tolvaren_gzipped target)
  set(outputs)
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME)
    set(output ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
      COMMAND ${TOLVAREN_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${source} > ${output}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
tolvaren_gzipped(compressed_pages man/tolvaren.1 man/tolvaren-check.1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/tolvaren.1.gz ${CMAKE_BINARY_DIR}/compressed/tolvaren-check.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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

# The loader's check, for a program or a firmware to compile in its own build: the header where
# compilers look (include/tolvaren/verify.h), and the library's folder as the source has it
# (share/tolvaren-verify: every .cpp and .h of src/verify, each processor's kernels among them,
# and a copy of tolvaren/verify.h), which tolvaren::verify compiles (cmake/tolvarenVerify.cmake.in)
# and a Makefile's project copies with cp -r: real files, no link into include. The folder, not
# include, is what the target adds to the include path: a cross compiler given the host's
# include folder would take the host's <stdint.h>. Every file is the same on every architecture.
set(verify_dir ${CMAKE_INSTALL_DATADIR}/tolvaren-verify)
install(FILES src/verify/tolvaren/verify.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvaren
        COMPONENT ${TOLVAREN_DEVELOPMENT_COMPONENT})
install(FILES ${verify_sources} ${verify_private_headers} DESTINATION ${verify_dir}
        COMPONENT ${TOLVAREN_DEVELOPMENT_COMPONENT})
install(FILES src/verify/tolvaren/verify.h DESTINATION ${verify_dir}/tolvaren
        COMPONENT ${TOLVAREN_DEVELOPMENT_COMPONENT})
file(RELATIVE_PATH verify_dir_from_config /${config_dir} /${verify_dir})
set(verify_source_names)
foreach(source ${verify_sources})
  get_filename_component(name ${source} NAME)
  list(APPEND verify_source_names ${name})
endforeach()
configure_file(cmake/tolvarenVerify.cmake.in ${CMAKE_BINARY_DIR}/tolvarenVerify.cmake @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tolvarenVerify.cmake DESTINATION ${config_dir}
        COMPONENT ${TOLVAREN_DEVELOPMENT_COMPONENT})

set(CPACK_PACKAGE_NAME tolvaren)
set(CPACK_PACKAGE_CONTACT ${TOLVAREN_MAINTAINER})
# The summary is project()'s DESCRIPTION, where the release's wheels read it too.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
tolvaren adds up every byte after a file's 55-byte header into an unsigned
16-bit sum and appends it to the file as two bytes, low byte first. A run
either adds exactly those two bytes or leaves the file as it was, and runs
on one file take turns. tolvaren-check verifies the stamps of many files at
once, and a CMake package with tolvaren_stamp() puts the stamp into a build.]])
