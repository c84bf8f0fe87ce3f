# The browser page's tests, included by tests/CMakeLists.txt where the build makes the page
# (cmake/web.cmake): the page in Chromium, its results compared with the native build's, the
# test preset's by default (.ci/run builds it first); a native tool missing skips those cases.
if(NOT TARGET web OR NOT TOLVAREN_SIMD128)
  # The page in the release is the SIMD128 build's; a build without differs in its adder alone.
  return()
endif()
set(TOLVAREN_NATIVE_DIR ${PROJECT_SOURCE_DIR}/build/test CACHE PATH
    "The native build whose tolvaren and tolvaren-check the browser page's results must match")
# Debian's python3 first: python3-selenium is installed for it, not for another Python on PATH.
find_program(TOLVAREN_BROWSER_PYTHON python3 HINTS /usr/bin NO_CACHE)
# The piece the page reads a file in (web/wasi.js's own constant), so that the check's files whose
# trailer lies across a piece's end move with it.
file(STRINGS ${PROJECT_SOURCE_DIR}/web/wasi.js piece_line REGEX "const READ_PIECE_BYTES = [0-9]+ << [0-9]+;")
if(NOT piece_line MATCHES "= ([0-9]+) << ([0-9]+)")
  message(FATAL_ERROR "web/wasi.js does not define its read piece as `const READ_PIECE_BYTES = A << B;`: "
                      "tests/web.cmake reads the page's read piece from it")
endif()
math(EXPR read_piece "${CMAKE_MATCH_1} << ${CMAKE_MATCH_2}")
# web_test.py the page's results, web_resources_test.py what its runs take, leave and may reach.
foreach(suite web web_resources)
  add_test(NAME e2e_${suite}
           COMMAND ${TOLVAREN_BROWSER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${suite}_test.py --page ${TOLVAREN_WEB_DIR}
                   --read-piece ${read_piece}
                   --native ${TOLVAREN_NATIVE_DIR}/tolvaren --native-check ${TOLVAREN_NATIVE_DIR}/tolvaren-check)
  set_tests_properties(e2e_${suite} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
