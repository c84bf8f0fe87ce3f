# tolvaren.wasm and tolvaren-check.wasm, WebAssembly modules for WASI preview 1, built with zig
# c++ and its wasi-libc, and run by any WASI runtime: here, by Node's node:wasi through the npm
# package's launcher (npm/). C++ without exceptions, as the tool is built everywhere.
set(TOLVAREN_ZIG_TARGET wasm32-wasi)
# CMake of this release knows no WASI system: a generic one, told apart by TOLVAREN_WASI.
set(TOLVAREN_SYSTEM Generic)
set(TOLVAREN_PROCESSOR wasm32)
set(TOLVAREN_WASI ON)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
# The tests run each module under Node, through the npm package's launcher.
find_program(TOLVAREN_NODE NAMES node nodejs)
if(TOLVAREN_NODE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVAREN_NODE} ${CMAKE_CURRENT_LIST_DIR}/../tests/wasi/run_module.js)
endif()
