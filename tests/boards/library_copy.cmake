# The library copied into the firmware's tree and compiled as README.md writes it for a
# Makefile's project: cp -r of the installed folder, one line of the C++ compiler with the core's
# flags, -std=c++11 -Os and nothing of the project's (so with exceptions on), for the objects to
# be linked in by the C compiler. Sets copied_objects, the objects, and copy_include, the
# folder to add to the include path; the target library_copy makes them. Only for the compilers
# README.md gives that line for (-DBOARD_COPY), GCC's.
get_filename_component(installed_copy ${tolvaren_DIR}/../../tolvaren-verify ABSOLUTE)
file(GLOB copied_sources CONFIGURE_DEPENDS ${installed_copy}/*.cpp)
set(copy_dir ${CMAKE_CURRENT_BINARY_DIR}/copy)
set(copy_include ${copy_dir}/verify)
set(copied_objects)
foreach(source ${copied_sources})
  get_filename_component(name ${source} NAME_WE)
  list(APPEND copied_objects ${copy_dir}/${name}.o)
endforeach()
separate_arguments(cxx_flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS}")
if(CMAKE_CXX_COMPILER_TARGET)
  list(PREPEND cxx_flags --target=${CMAKE_CXX_COMPILER_TARGET})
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
