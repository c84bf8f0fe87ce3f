# cmake -DREADELF=PROGRAM -DBINARIES="A;B" -P loads_libc_alone.cmake
# Each binary's dynamic section names glibc's libc.so.6 and no other library: the C++ runtime
# and libgcc are linked in, and nothing may pull in libatomic or libstdc++ behind them.
foreach(binary ${BINARIES})
  execute_process(COMMAND ${READELF} -d ${binary} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read ${binary}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
  set(needed)
  foreach(entry ${entries})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
    list(APPEND needed ${library})
  endforeach()
  if(NOT needed STREQUAL "libc.so.6")
    message(FATAL_ERROR "${binary} loads: ${needed}; it should load libc.so.6 alone")
  endif()
  message(STATUS "${binary} loads libc.so.6 alone")
endforeach()
