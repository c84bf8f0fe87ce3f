# The sizes the tool's reader works in, read out of its own sources, as the options that the
# end-to-end tables take (reader_sizes): --read-block BYTES --bytes-per-thread BYTES. Included by
# tests/CMakeLists.txt; `cmake -P tests/reader_sizes.cmake` prints them, for a table run on
# commands that no build of this checkout made (the release's wheels).

# read_size(VARIABLE HEADER NAME): the size NAME that HEADER defines, on a line of its own, as
# `NAME = std::size_t{A} << B;`. The end-to-end tables take the read block from the reader's own
# constant, so that a change of block size moves the bodies that straddle it.
function(read_size variable header name)
  file(STRINGS ${header} line REGEX "${name} = std::(size_t|int64_t)[{][0-9]+[}] << [0-9]+")
  if(NOT line MATCHES "[{]([0-9]+)[}] << ([0-9]+)")
    message(FATAL_ERROR "${header} does not define ${name} as ${name} = std::size_t{A} << B;")
  endif()
  math(EXPR size "${CMAKE_MATCH_1} << ${CMAKE_MATCH_2}")
  set(${variable} ${size} PARENT_SCOPE)
endfunction()
# The block a body of one thread is read through: the DOS reader's own, or the threaded reader's
# on few threads.
if(TOLVAREN_DOS)
  read_size(read_block ${CMAKE_CURRENT_LIST_DIR}/../src/dos/read_block.h dos_block_size)
else()
  read_size(read_block ${CMAKE_CURRENT_LIST_DIR}/../src/read_sizes.h block_size_few_threads)
endif()
# The least body the threaded reader gives each thread (DOS reads everything on one).
read_size(bytes_per_thread ${CMAKE_CURRENT_LIST_DIR}/../src/read_sizes.h min_bytes_per_thread)
set(reader_sizes --read-block ${read_block} --bytes-per-thread ${bytes_per_thread})

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${reader_sizes})
endif()
