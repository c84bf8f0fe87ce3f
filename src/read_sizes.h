// The sizes the threaded reader (read_body.cpp) reads a body in. The tests take their edge cases
// from here, and CMake reads the sizes out of this file for the end-to-end tables, so that a
// change of size moves the cases with it: each stays on one line of the form
// `NAME = std::size_t{A} << B;` or `NAME = std::int64_t{A} << B;`.
#pragma once

#include <cstddef>
#include <cstdint>

// Each read fills a block small enough to stay in the core's cache while it is added: 256 KiB on
// up to four threads, for half the reads of 128 KiB, and 128 KiB on more, where the larger
// block reads slower. See Block size in docs/benchmarks.md.
inline constexpr std::size_t block_size_few_threads = std::size_t{256} << 10;
inline constexpr std::size_t block_size_many_threads = std::size_t{128} << 10;
inline constexpr unsigned max_few_threads = 4;

// Blocks are page-aligned, since the kernel copies into a misaligned block far slower (see Block
// size), and a body of a page or less is read into one block of a page. A mapping aligns to the
// system's own page size instead, which may be larger: mapping_alignment().
inline constexpr std::size_t page_size = std::size_t{4} << 10;

// Threads take the body in stripes of this size in turn from the front, so that the reads in
// flight lie within a few stripes of each other.
inline constexpr std::int64_t stripe_size = std::int64_t{4} << 20;

// Mapped windows, aligned in the file, keep the page cache's largest pieces whole, and what is
// mapped at once within a few MiB: smaller windows read slower. See Probe in docs/benchmarks.md.
inline constexpr std::int64_t window_size = std::int64_t{2} << 20;

// How many windows the timed probe (where the host counts no page faults) times each way at
// most: the faster of two leaves out one that was slowed by the thread being preempted
// meanwhile. Before them it reads one window each way untimed, which pays for that way's first
// use. The probe's windows are as many wherever it runs.
inline constexpr int probes_each_way = 2;
inline constexpr int untimed_windows = 2;
inline constexpr std::int64_t probe_length = (2 * probes_each_way + untimed_windows) * window_size;

// Where the host counts page faults, the probe maps windows until most of this many point one
// way, and times none: see Probe by page faults in docs/benchmarks.md.
inline constexpr int counted_windows = 3;
static_assert(counted_windows <= probe_length / window_size);

// A range too short for the untimed windows and one pair is not probed.
inline constexpr std::int64_t min_probed_windows = untimed_windows + 2;

// A body of less than two threads' worth starts no thread. See Threads in docs/benchmarks.md.
inline constexpr std::int64_t min_bytes_per_thread = std::int64_t{8} << 20;
