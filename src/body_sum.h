// The stamp: a 16-bit sum of every byte after the 55-byte header, appended to the file as
// two bytes, low byte first.
#pragma once

#include <tolvaren/verify.h>

#include <cstdint>
#include <optional>

// The header is opaque to the tool: it is never read, summed or changed. Its length is the one
// a loader's check takes (tolvaren/verify.h), as a file offset.
inline constexpr auto header_length = static_cast<std::int64_t>(tolvaren::header_length);

// Sums the body of the open file `fd`, the bytes from the header's end up to `size`, wrapping
// modulo 2^16. A file of `size` 55 or less has no body and sums to 0. Returns nothing when a
// read fails or the file ends before `size`: a sum of fewer bytes would be a wrong stamp.
std::optional<std::uint16_t> sum_body(int fd, std::int64_t size);

// Appends `checksum` to `fd`, a file `size` bytes long opened for appending. Either both
// trailer bytes land, or the file is cut back to `size` and the result is false.
bool append_trailer(int fd, std::int64_t size, std::uint16_t checksum);
