// Reading a stretch of an open file and adding up its bytes, on as many threads as pay.
#pragma once

#include <cstdint>
#include <optional>

// The sum of the bytes of `fd` in [begin, end), each an unsigned value 0..255, read the way
// that is fastest for the range's length, the machine and whether the file is in memory.
// Returns nothing when a read fails or the file ends before `end`: a sum of fewer bytes would
// be a wrong stamp.
std::optional<std::uint64_t> add_up_range(int fd, std::int64_t begin, std::int64_t end);
