#include "body_sum.h"

#include "host.h"
#include "read_body.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// A wide total, truncated once at the end, gives the same value as wrapping at every byte.
std::optional<std::uint16_t> wrapped(std::optional<std::uint64_t> total)
{
    if (!total) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*total);
}

} // namespace

std::optional<std::uint16_t> sum_body(int fd, std::int64_t size)
{
    return wrapped(add_up_range(fd, header_length, std::max(header_length, size)));
}

bool append_trailer(int fd, std::int64_t size, std::uint16_t checksum)
{
    // Composed byte by byte, so the order on disk never depends on the host's.
    const std::array<unsigned char, tolvaren::trailer_length> trailer{
        tolvaren::trailer_byte(checksum, 0),
        tolvaren::trailer_byte(checksum, 1),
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
