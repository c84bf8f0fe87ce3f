// How the body is read, chosen from measurements of 1 GiB in the page cache on a 15-core machine
// (docs/benchmarks.md, docs/readers.svg):
//
// - On one or two threads the pages are summed in place through mapped windows. Confined to two
//   cores, a 1 GiB file read back from disk took 50 ms that way against 85 ms with pread; one
//   just written, whose pages the cache holds in smaller pieces, 80 ms against 71 ms. Past two
//   threads the address space's lock is shared and pread wins (55 GB/s on 15 threads against
//   12 GB/s mapped). 2 MiB windows, aligned in the file, keep the cache's largest pieces whole
//   (1 MiB windows ran at half the speed) and what is mapped at once within 8 MiB.
// - Otherwise pread into a block of our own, on one thread per usable core for bodies of 8 MiB
//   per thread or more: 15 threads read 1 GiB in 19 ms against 24 ms for 8. A small body starts
//   no thread and maps nothing.
// - Threads take stripes in turn from the front of the body, so that the reads in flight lie
//   within a few stripes of each other, and a thread slowed down leaves its share to the rest.
// - A body not in memory is read by one thread from front to back, as dd reads it, so that a
//   disk never seeks between far-apart ranges: from a cold cache 15 threads took 280-470 ms for
//   1 GiB where one took 260-300 ms, and two or four threads gained nothing measurable.
#include "read_body.h"

#include "add_bytes.h"
#include "add_up_through.h"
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
constexpr std::int64_t window_size = std::int64_t{2} << 20;
constexpr std::int64_t min_bytes_per_thread = std::int64_t{8} << 20;
constexpr unsigned max_mapped_threads = 2;

// What the threads reading one range share: where the next stripe begins, the total so far,
// and whether a read has failed, which stops the others at their next stripe.
struct reading {
    int fd = -1;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> unmappable{false};
};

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

struct window_sum {
    std::size_t skip = 0;
    std::uint64_t total = 0;
};

void add_window(const unsigned char* bytes, std::size_t length, void* sum)
{
    auto& w = *static_cast<window_sum*>(sum);
    w.total += add_bytes(bytes + w.skip, length - w.skip);
}

// Windows start at multiples of window_size in the file (the first at the range's own start):
// `next` counts them.
void take_windows(void* shared)
{
    auto& r = *static_cast<reading*>(shared);
    std::uint64_t total = 0;
    while (!r.failed.load(std::memory_order_relaxed)) {
        const std::int64_t slot = r.next.fetch_add(1, std::memory_order_relaxed);
        const std::int64_t begin = std::max(r.begin, slot * window_size);
        const std::int64_t end = std::min(r.end, (slot + 1) * window_size);
        if (begin >= r.end) {
            break;
        }
        // A mapping starts on a page; the bytes of that page before the range are skipped.
        const std::int64_t page = static_cast<std::int64_t>(page_size);
        const std::int64_t mapped_from = begin / page * page;
        window_sum w;
        w.skip = static_cast<std::size_t>(begin - mapped_from);
        const in_place outcome =
            read_in_place(r.fd, mapped_from, static_cast<std::size_t>(end - mapped_from), add_window, &w);
        if (outcome != in_place::read) {
            r.unmappable.store(outcome == in_place::cannot_map, std::memory_order_relaxed);
            r.failed.store(true, std::memory_order_relaxed);
            break;
        }
        total += w.total;
    }
    r.total.fetch_add(total, std::memory_order_relaxed);
}

} // namespace

std::optional<std::uint64_t> add_up_range_mapped(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned threads)
{
    guard_reading_in_place();
    reading r;
    r.fd = fd;
    r.begin = begin;
    r.end = end;
    r.next.store(begin / window_size);
    run_on_threads(std::max(1U, threads), take_windows, &r);
    // A file system that cannot map the file has it read as any other.
    if (r.unmappable.load()) {
        return add_up_range_on(fd, begin, end, threads);
    }
    // A mapping reads the bytes past the end of a file cut short within its last page as zeros.
    file_info now;
    if (r.failed.load() || !query_file(fd, now) || now.size < end) {
        return std::nullopt;
    }
    return r.total.load();
}

std::optional<std::uint64_t> add_up_range_on(int fd, std::int64_t begin, std::int64_t end, unsigned threads)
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

std::optional<std::uint64_t> add_up_range(int fd, std::int64_t begin, std::int64_t end)
{
    const std::int64_t wanted = (end - begin) / min_bytes_per_thread;
    // A small body starts no thread, without even asking for the cores: its run is over sooner.
    if (wanted <= 1) {
        return add_up_range_on(fd, begin, end, 1);
    }
    // The front, the middle and the back tell a file in the page cache from one still on disk.
    if (!is_in_memory(fd, begin) || !is_in_memory(fd, begin + (end - begin) / 2) ||
        !is_in_memory(fd, end - 1)) {
        return add_up_range_on(fd, begin, end, 1);
    }
    const auto threads =
        static_cast<unsigned>(std::min<std::int64_t>(wanted, std::min(usable_cores(), max_threads)));
    if (threads <= max_mapped_threads) {
        return add_up_range_mapped(fd, begin, end, threads);
    }
    return add_up_range_on(fd, begin, end, threads);
}
