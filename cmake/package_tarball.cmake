# The zig builds' package (static Linux on musl, macOS): a tarball of one folder,
# tolvaren-VERSION-SYSTEM/, with both commands, their manual pages in man/, the README and the
# licence. CPack's TGZ generator packs it, and a post-build step puts it into a fixed form
# (packaging/fixed_tar.py says what CPack leaves to chance). The static Linux builds pack an RPM
# as well (cmake/package_rpm.cmake), each package from an install component of its own.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tarball)
install(TARGETS tolvaren tolvaren-check RUNTIME DESTINATION .)
install(FILES man/tolvaren.1 man/tolvaren-check.1 DESTINATION man)
install(FILES README.md LICENSE DESTINATION .)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CPACK_PACKAGE_NAME tolvaren)
set(CPACK_PACKAGE_FILE_NAME tolvaren-${PROJECT_VERSION}-${TOLVAREN_TARBALL_SYSTEM})
set(CPACK_GENERATOR TGZ)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_TOLVAREN_PYTHON ${Python3_EXECUTABLE})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/fixed_package.cmake)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(cmake/package_rpm.cmake)
  set(CPACK_TOLVAREN_BINARY_DIR ${CMAKE_BINARY_DIR})
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_component.cmake)
endif()
include(CPack)
