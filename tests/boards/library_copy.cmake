# The library copied into the firmware's tree and compiled as README.md writes it for a
# Makefile's project: cp -r of the installed folder, one line of the C++ compiler with the core's
# flags, -std=c++11 -Os and nothing of the project's (so with exceptions on), for the objects to
# be linked in by the C compiler. Sets copied_objects, the objects, copy_include, the
# folder to add to the include path, and copy_link, the link options of a program that takes
# them; the target library_copy makes them. Only for the compilers
# README.md gives that line for (-DBOARD_COPY): GCC's, and clang's for Cortex-M.
get_filename_component(installed_copy ${tolvaren_DIR}/../../tolvaren-verify ABSOLUTE)
file(GLOB copied_sources CONFIGURE_DEPENDS ${installed_copy}/*.cpp)
set(copy_dir ${CMAKE_CURRENT_BINARY_DIR}/copy)
set(copy_include ${copy_dir}/verify)
set(copied_objects)
foreach(source ${copied_sources})
  get_filename_component(name ${source} NAME_WE)
  list(APPEND copied_objects ${copy_dir}/${name}.o)
endforeach()
# GCC's line names the core as the toolchain file does; clang's, the target and the core, and
# enums as small as GCC's ABI keeps them (cmake/clang-arm-none-eabi.cmake), or the link warns of
# every object. clang's own <stddef.h> and <stdint.h> serve the library: picolibc's headers are
# the firmware's business, not this line's.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(cxx_flags --target=${CMAKE_CXX_COMPILER_TARGET} -mcpu=${ARM_CPU} -fshort-enums)
else()
  separate_arguments(cxx_flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS}")
endif()
# On every build, as the install beneath it is made afresh (tests/boards.cmake): a file of the
# folder that became a link, or went, shows here even when no source changed.
add_custom_target(library_copy
  COMMAND ${CMAKE_COMMAND} -E rm -rf verify
  COMMAND cp -r ${installed_copy} verify
  COMMAND sh -c "\"$0\" \"$@\" -std=c++11 -Os -I verify -c verify/*.cpp" ${CMAKE_CXX_COMPILER} ${cxx_flags}
  BYPRODUCTS ${copied_objects}
  WORKING_DIRECTORY ${copy_dir}
  COMMENT "Compiling the library's copy as README.md writes it"
  VERBATIM)
file(MAKE_DIRECTORY ${copy_dir})
# The line's objects link in without a word: a warning of the linker's, objects whose enums are
# of another size than the C library's say, is one every firmware built by README.md would show.
set(copy_link -Wl,--fatal-warnings)
