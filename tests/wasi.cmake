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
