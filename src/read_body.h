// Reading a stretch of an open file and adding up its bytes, on as many threads as pay.
#pragma once

#include <cstdint>
#include <optional>

// The sum of the bytes of `fd` in [begin, end), each an unsigned value 0..255, read by
// `threads` threads (the calling one among them). Returns nothing when a read fails or the file
// ends before `end`: a sum of fewer bytes would be a wrong stamp.
std::optional<std::uint64_t> add_up_range(int fd, std::int64_t begin, std::int64_t end, unsigned threads);

// How many threads reading `length` bytes pays for on this machine: 1 for a small file.
unsigned threads_for(std::int64_t length);
