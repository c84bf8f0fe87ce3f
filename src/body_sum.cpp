#include "body_sum.h"

#include "host.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// 128 KiB per read: large enough that the system call costs little next to the copy, small
// enough to stay in the cache while it is summed, and a fixed amount whatever the file's size.
constexpr std::size_t block_size = std::size_t{1} << 17;

} // namespace

std::optional<std::uint16_t> sum_body(int fd, std::int64_t size)
{
    // A wide total, truncated once at the end, gives the same value as wrapping at every byte.
    std::uint64_t total = 0;
    std::array<unsigned char, block_size> block;
    for (std::int64_t offset = header_length; offset < size;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, block_size));
        const std::int64_t got = read_at(fd, block.data(), wanted, offset);
        if (got <= 0) {
            return std::nullopt;
        }
        for (std::int64_t i = 0; i < got; ++i) {
            total += block[static_cast<std::size_t>(i)];
        }
        offset += got;
    }
    return static_cast<std::uint16_t>(total);
}

bool append_trailer(int fd, std::int64_t size, std::uint16_t checksum)
{
    // Composed byte by byte, so the order on disk never depends on the host's.
    const std::array<unsigned char, 2> trailer{
        static_cast<unsigned char>(checksum & 0xFFU),
        static_cast<unsigned char>(checksum >> 8U),
    };
    std::size_t written = 0;
    while (written < trailer.size()) {
        // A full disk or a size limit can take the first byte and refuse the second.
        const std::int64_t put = write_some(fd, trailer.data() + written, trailer.size() - written);
        if (put <= 0) {
            truncate_to(fd, size);
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}
