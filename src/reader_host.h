// The host calls that only the threaded reader (read_body.cpp) and its benchmarks make: how the
// file lies in memory, mappings and their guard, a clock and a count of page faults for the
// probe, the cores and threads to read on. DOS has a reader of its own that makes none of
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Whether the byte at `offset` is in memory already, so that reading it waits for no disk. True
// where the host cannot tell.
bool is_in_memory(int fd, std::int64_t offset);

// What a mapping's offset in a file must be a multiple of: the system's page size, which is
// 4 KiB on most machines and 16 or 64 KiB on some arm64 and ppc64el kernels; Windows' allocation
// granularity. A power of two.
std::size_t mapping_alignment();

// Hands use(bytes, length, context) the `length` bytes of `fd` at `offset` (a multiple of
// mapping_alignment()) where they lie, through a mapping made for the call and gone after it,
// without copying them. A file cut short while `use` reads the pages would otherwise kill the
// process (SIGBUS); bytes past the end of the file within its last page read as zeros. A bus
// error while `use` runs is taken for the file cut short, so `use` must read no other mapping.
// guard_reading_in_place() must have been called once before. `used`: `use` ran over the whole
// length.
enum class in_place { used, cannot_map, cut_short };
in_place read_in_place(int fd, std::int64_t offset, std::size_t length,
                       void (*use)(const unsigned char* bytes, std::size_t length, void* context),
                       void* context);
void guard_reading_in_place();

// The `length` bytes of `fd` at `offset` (a multiple of mapping_alignment()) mapped for reading
// in place, pages faulted in as they are read, until unmap_for_reading; null where the host or
// the file system cannot map them. Several threads may read one mapping at once, each through
// use_in_place.
const unsigned char* map_for_reading(int fd, std::int64_t offset, std::size_t length);
void unmap_for_reading(const unsigned char* bytes, std::size_t length);

// Lets go of the pages of a mapping made by map_for_reading that have been read, `bytes` a
// multiple of mapping_alignment() into it: read again, they would be faulted in again. Pages
// kept mapped count to the process's resident memory, a whole body's worth by the end.
void release_in_place(const unsigned char* bytes, std::size_t length);

// Hands use(bytes, length, context) `length` bytes of a mapping made by map_for_reading,
// guarded as read_in_place guards its own: `cut_short` where a bus error stopped `use`, else
// `used`. The guard is the calling thread's own, so two threads may read one mapping at once.
in_place use_in_place(const unsigned char* bytes, std::size_t length,
                      void (*use)(const unsigned char* bytes, std::size_t length, void* context),
                      void* context);

// A clock that only moves forward, in nanoseconds from an arbitrary start: for timing how
// fast a read goes.
std::int64_t monotonic_ns();

// The page faults the calling thread has taken so far that no disk served, where the host can
// count them: for telling how large the pieces are that the page cache holds a file in, from
// what mapping a window of it took. A host that counts none has the probe time its windows.
std::optional<std::int64_t> page_faults_of_this_thread();

// The processors this process may run on (at least 1): fewer than the machine has when it is
// confined to some, as in a container or under taskset.
unsigned usable_cores();

// The most threads run_on_threads starts: the size of its table of threads, and the most one
// call on Windows can wait for.
inline constexpr unsigned max_threads = 64;

// Runs work(context) on `count` threads at once (at most max_threads), the calling thread among
// them, and returns once every one is done. A thread the system cannot start is gone without:
// `work` must share out what there is among however many run it.
void run_on_threads(unsigned count, void (*work)(void*), void* context);
