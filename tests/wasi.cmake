# The WASI build's tests, included by tests/CMakeLists.txt: both modules run under Node through
# the npm package's own launcher, as `npx tolvaren` runs them, from the package folder that the
# build assembles (cmake/package_wasi.cmake).
if(NOT TOLVAREN_NODE)
  add_test(NAME wasi_tests COMMAND sh -c "echo \"SKIPPED: $0\"; exit 77" "node is not installed: nothing here runs WASI modules")
  set_tests_properties(wasi_tests PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()
set(tool_command "${TOLVAREN_NODE} ${CMAKE_BINARY_DIR}/npm/bin/tolvaren.js")
set(check_command "${TOLVAREN_NODE} ${CMAKE_BINARY_DIR}/npm/bin/tolvaren-check.js")
add_test(NAME e2e_stamp_wasi
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/stamp_test.py
                 --tool "${tool_command}" --host wasi ${reader_sizes})
add_test(NAME e2e_check_wasi
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_test.py
                 --tool "${tool_command}" --check "${check_command}" --host wasi ${reader_sizes})
# The lock table does not apply: WASI has no call that locks a file, so this build orders no runs.
add_test(NAME e2e_lock_wasi COMMAND sh -c "echo \"SKIPPED: $0\"; exit 77"
         "WASI has no file lock: runs of this build on one file are not ordered")
set_tests_properties(e2e_lock_wasi PROPERTIES SKIP_RETURN_CODE 77)
# The adder's unit tests, built for the module with GoogleTest from Debian's sources (libgtest-dev):
# without threads, and without the redirection of standard output, which needs dup. (The sum's
# tests make their files with mkstemp, which wasi-libc lacks: the end-to-end tables cover it.)
include(${CMAKE_CURRENT_SOURCE_DIR}/googletest_for_target.cmake)
set(gtest_disable_pthreads ON)
googletest_for_target("the WASI build" -fno-exceptions)
target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0)
include(GoogleTest)
foreach(unit add_bytes)
  add_executable(${unit}_test ${unit}_test.cpp)
  # main(argc, argv) is __main_argc_argv to the compiler for WebAssembly, which wasi-libc's start-up
  # code asks for weakly: the linker would not take it from an archive, gtest_main's.
  target_sources(${unit}_test PRIVATE $<TARGET_OBJECTS:gtest_main>)
  target_link_libraries(${unit}_test PRIVATE tolvaren_core gtest)
  target_compile_options(${unit}_test PRIVATE -fno-exceptions)
  gtest_discover_tests(${unit}_test)
endforeach()
# The loader's check, on files the modules stamped and judged, read through the root that the
# launcher hands the test's module.
verify_test_program()
target_sources(verify_test PRIVATE $<TARGET_OBJECTS:gtest_main>)
target_link_libraries(verify_test PRIVATE gtest)
target_compile_options(verify_test PRIVATE -fno-exceptions)
verify_tests("${tool_command}" "${check_command}")

# The launcher itself: names as typed, each command's own name and status, nothing of its own on
# either stream.
add_test(NAME npm_launcher
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/launcher_test.py
                 --tool "${tool_command}" --check "${check_command}" --host wasi)
# A build with SIMD128 that lost its kernel would still pass the tests above, on the word kernel:
# its cases of the SIMD128 kernel must be there and pass.
if(TOLVAREN_SIMD128)
  add_test(NAME add_bytes_simd128_is_built
           COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:add_bytes_test> --gtest_filter=*/simd128)
  set_tests_properties(add_bytes_simd128_is_built PROPERTIES
                       PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9][0-9]* tests?"
                       FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  # A build without SIMD128 differs from the one the release ships in its adder alone, which
  # the unit tests and the stamp and check tables above cover: the host's faults and the package
  # as a user installs it are tested in the build that ships.
  add_test(NAME e2e_faults_wasi
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/faults_test.py
                   --tool "${tool_command}" --host wasi ${reader_sizes})
  # The package as a user gets it: packed, installed offline into an empty prefix, run from there.
  add_test(NAME npm_install
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/npm_install_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(npm_install PROPERTIES SKIP_RETURN_CODE 77)
endif()
