// Each way the threaded reader can read a range, on its own: for the tests that check every way
// and the benchmarks that time them against each other. The tool calls add_up_range
// (read_body.h), which chooses among them. Each returns nothing when a read fails or the file
// ends before `end`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Read with pread by `threads` threads, the calling one among them, into blocks of the size
// the reader takes for that many threads.
std::optional<std::uint64_t> add_up_range_with_pread(int fd, std::int64_t begin, std::int64_t end,
                                                     unsigned threads);

// Read with pread by `threads` threads into blocks of `block_size`, whatever the thread count:
// for timing the blocks against each other. The reader has blocks of block_size_few_threads
// and block_size_many_threads (read_sizes.h) only: any other size is refused, with nothing read
// and nothing returned.
std::optional<std::uint64_t> add_up_range_with_pread_blocks(int fd, std::int64_t begin, std::int64_t end,
                                                            unsigned threads, std::size_t block_size);

// Summed in place by `threads` threads, through one mapping of the range where the address
// space has room for it, else through mapped windows; where the file cannot be mapped, read as
// add_up_range_with_pread reads it.
std::optional<std::uint64_t> add_up_range_mapped(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned threads);

// On one or two threads: a few windows in the middle of the range mapped, the rest of the range
// read the way their page faults point (judge_faults), or where the host counts none, the way
// that timing the windows each way finds faster (judge_probe).
std::optional<std::uint64_t> add_up_range_probed(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned threads);

// How a range is read, from the page faults that mapping one 2 MiB window of it took: never
// undecided.
enum class probe_verdict { undecided, pread, mapped };
probe_verdict judge_faults(std::int64_t faults_of_a_window);

// What a timed probe has found so far: the fastest window read each way (INT64_MAX for a way
// not yet timed).
struct probe_timings {
    std::int64_t fastest_pread_ns = INT64_MAX;
    std::int64_t fastest_mapped_ns = INT64_MAX;
};

// Where a timed probe's timings point on a range read by `threads` threads: `last` when no
// window is left to time, which always gives a way.
probe_verdict judge_probe(const probe_timings& timings, bool last, unsigned threads);
