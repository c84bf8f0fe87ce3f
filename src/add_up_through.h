// The loop under every reader: a stretch of a file read front to back through one block.
#pragma once

#include "add_bytes.h"
#include "host.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// Adds [begin, end) into `total` through `block`. False when a read fails or the file ends.
template <std::size_t Size>
bool add_up_through(int fd, std::int64_t begin, std::int64_t end, std::array<unsigned char, Size>& block,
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
