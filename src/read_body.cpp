// How the body is read, chosen from measurements on a 15-core machine (1 GiB in the page cache):
//
// - pread into a block of our own, not a mapped window. Summing pages in place through mmap
//   (MAP_POPULATE or MADV_POPULATE_READ, windows of 1 to 32 MiB) ran at 5-7 GB/s on one thread
//   and scaled no further, the page tables being built 4 KiB at a time under the address space's
//   lock; pread ran at 9.9 GB/s on one thread, 15 GB/s on two and 55 GB/s on 15.
// - One thread per usable core, for bodies of 8 MiB per thread or more: 15 threads read 1 GiB in
//   19 ms against 24 ms for 8. A small body starts no thread at all.
// - Threads take 4 MiB stripes in turn from the front of the body, so that the reads in flight
//   lie within a few stripes of each other: a disk that must seek sees one forward sweep, not a
//   head jumping between far-apart ranges, and a thread slowed down leaves its share to the rest.
#include "read_body.h"

#include "add_bytes.h"
#include "host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

namespace {

// 128 KiB per read: large enough that the system call costs little next to the copy, small
// enough to stay in the cache while it is added. Page-aligned, because the kernel's copy into a
// misaligned block ran at 2.2 GB/s against 9.9 GB/s aligned on one thread.
constexpr std::size_t block_size = std::size_t{1} << 17;
constexpr std::size_t page_size = 4096;
constexpr std::int64_t stripe_size = std::int64_t{4} << 20;
constexpr std::int64_t min_bytes_per_thread = std::int64_t{8} << 20;

// What the threads reading one range share: where the next stripe begins, the total so far,
// and whether a read has failed, which stops the others at their next stripe.
struct reading {
    int fd = -1;
    std::int64_t end = 0;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> failed{false};
};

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

void take_stripes(void* shared)
{
    auto& r = *static_cast<reading*>(shared);
    alignas(page_size) std::array<unsigned char, block_size> block;
    std::uint64_t total = 0;
    while (!r.failed.load(std::memory_order_relaxed)) {
        const std::int64_t begin = r.next.fetch_add(stripe_size, std::memory_order_relaxed);
        if (begin >= r.end) {
            break;
        }
        if (!add_up_through(r.fd, begin, std::min(r.end, begin + stripe_size), block, total)) {
            r.failed.store(true, std::memory_order_relaxed);
        }
    }
    r.total.fetch_add(total, std::memory_order_relaxed);
}

} // namespace

std::optional<std::uint64_t> add_up_range(int fd, std::int64_t begin, std::int64_t end, unsigned threads)
{
    // A body of a page or less is read into a block of one page: every fresh page of stack a
    // run touches costs it a page fault, which for a small file takes longer than its read.
    if (end - begin <= static_cast<std::int64_t>(page_size)) {
        alignas(page_size) std::array<unsigned char, page_size> block;
        std::uint64_t total = 0;
        if (!add_up_through(fd, begin, end, block, total)) {
            return std::nullopt;
        }
        return total;
    }
    reading r;
    r.fd = fd;
    r.end = end;
    r.next.store(begin);
    run_on_threads(std::max(1U, threads), take_stripes, &r);
    if (r.failed.load()) {
        return std::nullopt;
    }
    return r.total.load();
}

unsigned threads_for(std::int64_t length)
{
    const std::int64_t wanted = length / min_bytes_per_thread;
    if (wanted <= 1) {
        return 1; // without asking for the cores: a small file's run is over in less time
    }
    return static_cast<unsigned>(std::min<std::int64_t>(wanted, std::min(usable_cores(), max_threads)));
}
