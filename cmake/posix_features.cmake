# What only some POSIX systems have, asked of the target's headers and libc once, here, and handed
# to the POSIX host as TOLVAREN_HAS_* definitions. Each has a plain POSIX path beside it in
# src/posix/host.cpp, so that the same files build on glibc, musl, macOS and the BSDs, and a
# system gets the faster path by having the call, not by its name.
include(CheckCXXSymbolExists)
include(CheckStructHasMember)

# tolvaren_posix_features(TARGET [PAGE_CACHE_BY_MINCORE]): TARGET's sources see what the system
# has. PAGE_CACHE_BY_MINCORE asks mincore what is in the page cache even where a read that may
# not wait would tell: macOS's way, which nothing here runs, built on Linux to be tested.
function(tolvaren_posix_features target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PAGE_CACHE_BY_MINCORE" "" "")
  # Whether a page is in the page cache, from a read that may not wait (Linux 4.14, glibc 2.26).
  # A C library without the wrapper (musl before 1.2.5) still has the kernel's call number, and
  # the flag is the kernel's own.
  check_cxx_symbol_exists(preadv2 sys/uio.h TOLVAREN_HAS_PREADV2)
  check_cxx_symbol_exists(RWF_NOWAIT sys/uio.h TOLVAREN_HAS_RWF_NOWAIT)
  check_cxx_symbol_exists(SYS_preadv2 sys/syscall.h TOLVAREN_HAS_SYS_PREADV2)
  check_cxx_symbol_exists(RWF_NOWAIT linux/fs.h TOLVAREN_HAS_LINUX_RWF_NOWAIT)
  # Elsewhere (macOS), from the page tables of a page mapped for the question.
  check_cxx_symbol_exists(mincore sys/mman.h TOLVAREN_HAS_MINCORE)
  # A mapping's page tables built in one call (Linux).
  check_cxx_symbol_exists(MAP_POPULATE sys/mman.h TOLVAREN_HAS_MAP_POPULATE)
  # The cores this process may use, and a new thread started on a core of its own: by the thread
  # attribute (glibc), else by the new thread itself as it starts (musl).
  check_cxx_symbol_exists(sched_getaffinity sched.h TOLVAREN_HAS_SCHED_GETAFFINITY)
  check_cxx_symbol_exists(CPU_COUNT sched.h TOLVAREN_HAS_CPU_COUNT)
  check_cxx_symbol_exists(sched_getcpu sched.h TOLVAREN_HAS_SCHED_GETCPU)
  check_cxx_symbol_exists(pthread_attr_setaffinity_np pthread.h TOLVAREN_HAS_PTHREAD_ATTR_SETAFFINITY_NP)
  check_cxx_symbol_exists(pthread_setaffinity_np pthread.h TOLVAREN_HAS_PTHREAD_SETAFFINITY_NP)
  # The page faults of one thread, apart from the process's others (Linux).
  check_cxx_symbol_exists(RUSAGE_THREAD sys/resource.h TOLVAREN_HAS_RUSAGE_THREAD)

  set(features)
  if(arg_PAGE_CACHE_BY_MINCORE)
    if(NOT TOLVAREN_HAS_MINCORE)
      message(FATAL_ERROR "${target}: the page cache cannot be asked with mincore, which the system lacks")
    endif()
    list(APPEND features TOLVAREN_HAS_MINCORE)
  elseif(TOLVAREN_HAS_PREADV2 AND TOLVAREN_HAS_RWF_NOWAIT)
    list(APPEND features TOLVAREN_HAS_PAGE_CACHE_QUERY)
  elseif(TOLVAREN_HAS_SYS_PREADV2 AND TOLVAREN_HAS_RWF_NOWAIT)
    list(APPEND features TOLVAREN_HAS_PAGE_CACHE_SYSCALL)
  elseif(TOLVAREN_HAS_SYS_PREADV2 AND TOLVAREN_HAS_LINUX_RWF_NOWAIT)
    list(APPEND features TOLVAREN_HAS_PAGE_CACHE_SYSCALL TOLVAREN_HAS_LINUX_RWF_NOWAIT)
  elseif(TOLVAREN_HAS_MINCORE)
    list(APPEND features TOLVAREN_HAS_MINCORE)
  endif()
  if(TOLVAREN_HAS_MAP_POPULATE)
    list(APPEND features TOLVAREN_HAS_MAP_POPULATE)
  endif()
  if(TOLVAREN_HAS_SCHED_GETAFFINITY AND TOLVAREN_HAS_CPU_COUNT)
    list(APPEND features TOLVAREN_HAS_AFFINITY_MASK)
    if(TOLVAREN_HAS_SCHED_GETCPU AND TOLVAREN_HAS_PTHREAD_SETAFFINITY_NP)
      list(APPEND features TOLVAREN_HAS_THREAD_PLACEMENT)
      if(TOLVAREN_HAS_PTHREAD_ATTR_SETAFFINITY_NP)
        list(APPEND features TOLVAREN_HAS_PTHREAD_ATTR_SETAFFINITY_NP)
      endif()
    endif()
  endif()
  if(TOLVAREN_HAS_RUSAGE_THREAD)
    list(APPEND features TOLVAREN_HAS_RUSAGE_THREAD)
  endif()
  message(STATUS "POSIX host features of ${target}: ${features}")
  target_compile_definitions(${target} PRIVATE ${features})
  tolvaren_file_time_field(${target})
endfunction()

# tolvaren_file_time_field(TARGET): which field of struct stat holds the file's time to the
# nanosecond, for the file calls that the POSIX and WASI hosts share: st_mtim in POSIX 2008, Linux,
# FreeBSD and wasi-libc; st_mtimespec on macOS; else whole seconds.
function(tolvaren_file_time_field target)
  check_struct_has_member("struct stat" st_mtim sys/stat.h TOLVAREN_HAS_ST_MTIM LANGUAGE CXX)
  check_struct_has_member("struct stat" st_mtimespec sys/stat.h TOLVAREN_HAS_ST_MTIMESPEC LANGUAGE CXX)
  if(TOLVAREN_HAS_ST_MTIM)
    target_compile_definitions(${target} PRIVATE TOLVAREN_HAS_ST_MTIM)
  elseif(TOLVAREN_HAS_ST_MTIMESPEC)
    target_compile_definitions(${target} PRIVATE TOLVAREN_HAS_ST_MTIMESPEC)
  endif()
endfunction()
