# googletest_for_target(WHO [OPTION...]): GoogleTest built for the target from Debian's sources
# (libgtest-dev), for a toolchain that has none of its own, compiled with OPTION... alone, not
# with the warnings this project asks of its own code, and optimised little (-O1): its code only
# runs the cases, and a dozen builds each compile it. WHO names the build in the error where
# the sources are missing. A macro: the caller's GoogleTest options (gtest_disable_pthreads)
# reach its CMakeLists.txt.
macro(googletest_for_target who)
  set(TOLVAREN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
  if(NOT EXISTS ${TOLVAREN_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${who}'s unit tests need GoogleTest's sources in "
                        "${TOLVAREN_GOOGLETEST_SOURCE} (libgtest-dev)")
  endif()
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(${TOLVAREN_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  set(googletest_options -O1 ${ARGN})
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "${googletest_options}")
endmacro()
