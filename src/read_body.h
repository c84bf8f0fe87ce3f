// Reading a stretch of an open file and adding up its bytes, on as many threads as pay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The sum of the bytes of `fd` in [begin, end), each an unsigned value 0..255, read the way
// that is fastest for the range's length, the machine and whether the file is in memory.
// Returns nothing when a read fails or the file ends before `end`: a sum of fewer bytes would
// be a wrong stamp.
std::optional<std::uint64_t> add_up_range(int fd, std::int64_t begin, std::int64_t end);

// add_up_range read with pread by `threads` threads, the calling one among them.
std::optional<std::uint64_t> add_up_range_on(int fd, std::int64_t begin, std::int64_t end, unsigned threads);

// add_up_range summed in place through mapped windows by `threads` threads; where the file
// cannot be mapped, read as add_up_range_on reads it.
std::optional<std::uint64_t> add_up_range_mapped(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned threads);

// add_up_range on one or two threads: a few windows read each way, timed until one way is
// clearly ahead, then the rest of the range read that way.
std::optional<std::uint64_t> add_up_range_probed(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned threads);

// add_up_range_on with pread blocks of 256 KiB if `block_size` is that or more, else of 128 KiB,
// whatever the thread count: for timing both blocks against each other.
std::optional<std::uint64_t> add_up_range_in_blocks(int fd, std::int64_t begin, std::int64_t end,
                                                    unsigned threads, std::size_t block_size);

// Where a probe's timings point, given the fastest window read each way so far (INT64_MAX for a
// way not yet timed): `last` when no window is left to time, which always gives a way.
enum class probe_verdict { undecided, pread, mapped };
probe_verdict judge_probe(std::int64_t fastest_pread_ns, std::int64_t fastest_mapped_ns, bool last);
