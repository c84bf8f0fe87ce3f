# The zips of the Windows and DOS builds: CPack's ZIP generator, whose output a post-build step
# puts into a fixed form (packaging/fixed_zip.py says what CPack leaves to chance).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_TOLVAREN_PYTHON ${Python3_EXECUTABLE})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/fixed_package.cmake)
include(CPack)
