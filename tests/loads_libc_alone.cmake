# cmake -DREADELF=PROGRAM -DBINARIES="A;B" -P loads_libc_alone.cmake
# Each binary's dynamic section names glibc's libc.so.6 and no other library but glibc's own
# loader, its program interpreter (which some targets name where the stack protector's guard
# lives in it, as on mips64el and riscv64): the C++ runtime and libgcc are linked in, and nothing
# may pull in libatomic or libstdc++ behind them.
cmake_minimum_required(VERSION 3.20)
foreach(binary ${BINARIES})
  execute_process(COMMAND ${READELF} -d -l ${binary} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read ${binary}")
  endif()
  string(REGEX MATCH "Requesting program interpreter: ([^]\n]*)\\]" found "${dynamic}")
  get_filename_component(loader "${CMAKE_MATCH_1}" NAME)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
  set(needed)
  foreach(entry ${entries})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
    list(APPEND needed ${library})
  endforeach()
  set(others ${needed})
  list(REMOVE_ITEM others libc.so.6 ${loader})
  if(NOT "libc.so.6" IN_LIST needed OR others)
    message(FATAL_ERROR "${binary} loads: ${needed}; it should load libc.so.6 alone")
  endif()
  message(STATUS "${binary} loads libc.so.6 alone (${needed})")
endforeach()
