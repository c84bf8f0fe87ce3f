#include "body_sum.h"

#include "add_bytes.h"
#include "host.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// 128 KiB per read: large enough that the system call costs little next to the copy, small
// enough to stay in the cache while it is summed, and a fixed amount whatever the file's size.
constexpr std::size_t block_size = std::size_t{1} << 17;

// One thread copies from the page cache at a few GB/s, well below what memory gives, so a
// large body is split among threads. Each must have enough to read that starting it (tens of
// microseconds) is repaid; past eight, memory bandwidth is shared out and little more is won.
constexpr std::int64_t min_bytes_per_thread = std::int64_t{8} << 20;
constexpr unsigned max_threads = 8;

struct range {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::uint64_t total = 0;
    bool ok = false;
};

// Adds up the bytes of [begin, end) into r.total, reading `Block` bytes at a time. A failed
// read, or an end of file before `end`, leaves r.ok false.
template <std::size_t Block> void sum_range_through(int fd, range& r)
{
    std::array<unsigned char, Block> block;
    for (std::int64_t offset = r.begin; offset < r.end;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(r.end - offset, Block));
        const std::int64_t got = read_at(fd, block.data(), wanted, offset);
        if (got <= 0) {
            return;
        }
        r.total += add_bytes(block.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    r.ok = true;
}

// A small body is read into a block of one page: every fresh page of stack a run touches costs
// it a page fault, which for a file of a few KiB takes longer than reading it.
constexpr std::size_t small_block_size = 4096;

void sum_range(int fd, range& r)
{
    if (r.end - r.begin <= static_cast<std::int64_t>(small_block_size)) {
        sum_range_through<small_block_size>(fd, r);
    } else {
        sum_range_through<block_size>(fd, r);
    }
}

unsigned threads_for(std::int64_t body)
{
    const auto wanted = body / min_bytes_per_thread;
    if (wanted <= 1) {
        return 1; // without asking for the cores: a small file's run is over in less time
    }
    const unsigned cores = usable_cores();
    return static_cast<unsigned>(std::min<std::int64_t>(wanted, std::min(cores, max_threads)));
}

} // namespace

std::optional<std::uint16_t> sum_body(int fd, std::int64_t size)
{
    return sum_body_split(fd, size, threads_for(size - header_length));
}

std::optional<std::uint16_t> sum_body_split(int fd, std::int64_t size, unsigned threads)
{
    const std::int64_t body = std::max<std::int64_t>(0, size - header_length);
    threads = std::max(1U, threads);
    const std::int64_t share = (body + threads - 1) / threads;

    std::vector<range> ranges(threads);
    for (unsigned k = 0; k < threads; ++k) {
        ranges[k].begin = header_length + std::min(body, share * k);
        ranges[k].end = header_length + std::min(body, share * (k + 1));
    }
    // The calling thread takes the first range itself, so one range means no thread at all.
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned k = 1; k < threads; ++k) {
        try {
            helpers.emplace_back(sum_range, fd, std::ref(ranges[k]));
        } catch (const std::system_error&) {
            // No thread to be had: the range is summed here instead, only more slowly.
            sum_range(fd, ranges[k]);
        }
    }
    sum_range(fd, ranges[0]);
    for (auto& helper : helpers) {
        helper.join();
    }

    // A wide total, truncated once at the end, gives the same value as wrapping at every byte.
    std::uint64_t total = 0;
    for (const range& r : ranges) {
        if (!r.ok) {
            return std::nullopt;
        }
        total += r.total;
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
