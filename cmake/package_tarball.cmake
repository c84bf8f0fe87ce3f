# The zig builds' package (static Linux on musl, macOS): a tarball of one folder,
# tolvaren-VERSION-SYSTEM/, with both commands, their manual pages in man/, the README and the
# licence. CPack's TGZ generator packs it, and a post-build step puts it into a fixed form
# (packaging/fixed_tar.py says what CPack leaves to chance).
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
include(CPack)
