// The loop under every reader: a stretch of a file read front to back through one block.
#pragma once

#include "add_bytes.h"
#include "host.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// Reads [begin, end) of `fd` into `block`, a block at a time, and adds each block's bytes into
// `total`. False when a read fails or the file ends.
template <std::size_t Size>
bool read_and_add_up(int fd, std::int64_t begin, std::int64_t end, std::array<unsigned char, Size>& block,
                     std::uint64_t& total)
{
    for (std::int64_t offset = begin; offset < end;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(end - offset, Size));
        const std::int64_t got = read_at(fd, block.data(), wanted, offset);
        if (got <= 0) {
            return false;
        }
        total += add_bytes(block.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    return true;
}
