// How the body is read, chosen from measurements of 1 GiB in the page cache on a 15-core machine
// (docs/benchmarks.md, docs/readers.svg):
//
// - On one or two threads, pread or the pages summed in place through mapped windows, whichever
//   is faster for the file at hand, and neither always is. The page cache holds a file read back
//   from disk in large pieces, which a mapping takes whole: confined to two cores, 1 GiB took
//   35 ms that way against 45 ms with pread (on one core, 57 against 89). It holds a file just
//   written in 64 KiB writes, as a linker writes its output, in small pieces, which a mapping
//   takes one 4 KiB page at a time: there pread took 52 ms and the mapping 92 (on one core, 101
//   against 131). Nothing the kernel tells an unprivileged program shows the pieces' size, so
//   a probe times both: four 2 MiB windows in the middle of the body, read in turn each way
//   after one untimed window, and the way faster on its faster window reads the rest. The
//   middle, because a file read back has its first few MiB in small pieces too, as read-ahead
//   grows from a small start. The probe's windows count towards the sum, and it holds up the
//   second thread for about 1 ms; it picked right on 48 of 48 runs of both kinds on one and two
//   cores, and on 48 of 48 with both cores kept busy by other programs.
// - Past two threads the address space's lock is shared and pread wins either way (55 GB/s on 15
//   threads against 12 GB/s mapped). 2 MiB windows, aligned in the file, keep the cache's largest
//   pieces whole (1 MiB windows ran at half the speed) and what is mapped at once within 8 MiB.
// - pread reads into a block of our own, on one thread per usable core for bodies of 8 MiB per
//   thread or more: 15 threads read 1 GiB in 19 ms against 24 ms for 8. A small body starts no
//   thread and maps nothing.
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
#include <utility>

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

// Sums the window of `fd` at [begin, end) through a mapping into `total`.
in_place add_window_in_place(int fd, std::int64_t begin, std::int64_t end, std::uint64_t& total)
{
    // A mapping starts on a page; the bytes of that page before the window are skipped.
    const std::int64_t page = static_cast<std::int64_t>(page_size);
    const std::int64_t mapped_from = begin / page * page;
    window_sum w;
    w.skip = static_cast<std::size_t>(begin - mapped_from);
    const in_place outcome =
        read_in_place(fd, mapped_from, static_cast<std::size_t>(end - mapped_from), add_window, &w);
    if (outcome == in_place::read) {
        total += w.total;
    }
    return outcome;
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
        const in_place outcome = add_window_in_place(r.fd, begin, end, total);
        if (outcome != in_place::read) {
            r.unmappable.store(outcome == in_place::cannot_map, std::memory_order_relaxed);
            r.failed.store(true, std::memory_order_relaxed);
            break;
        }
    }
    r.total.fetch_add(total, std::memory_order_relaxed);
}

// How many windows the probe times each way: the faster of two leaves out one that was slowed
// by the thread being preempted meanwhile.
constexpr int probes_each_way = 2;

} // namespace

std::optional<std::uint64_t> add_up_range_probed(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned threads)
{
    guard_reading_in_place();
    // The probe's windows lie in the middle of the range: a file read back from disk has its
    // first few MiB in small pieces, as the kernel's read-ahead grows from a small start, and
    // there mapping loses even where it wins on the rest.
    const std::int64_t probe_length = (2 * probes_each_way + 1) * window_size;
    const std::int64_t first_window = (begin + window_size - 1) / window_size * window_size;
    const std::int64_t from =
        std::max(first_window, (begin + (end - begin - probe_length) / 2) / window_size * window_size);
    const std::int64_t until = std::min(end, from + probe_length) / window_size * window_size;
    if (until - from < 3 * window_size) {
        // Too short a range to time both ways: mapped windows, which lose less where they lose
        // than pread loses where they win.
        return add_up_range_mapped(fd, begin, end, threads);
    }
    alignas(page_size) std::array<unsigned char, block_size> block;
    std::uint64_t total = 0;
    std::array<std::int64_t, 2> fastest{INT64_MAX, INT64_MAX}; // pread, mapped
    // The first window is read untimed: it pays for what any first read pays for, such as the
    // block's fresh stack pages. A file that cannot be mapped ends the probe: pread it is.
    std::int64_t probed = from;
    for (std::int64_t k = -1; probed < until; probed += window_size, ++k) {
        const bool mapped = k >= 0 && k % 2 == 0;
        const std::int64_t start = monotonic_ns();
        if (mapped) {
            const in_place outcome = add_window_in_place(fd, probed, probed + window_size, total);
            if (outcome == in_place::cannot_map) {
                fastest = {0, INT64_MAX};
                break;
            }
            if (outcome == in_place::cut_short) {
                return std::nullopt;
            }
        } else if (!add_up_through(fd, probed, probed + window_size, block, total)) {
            return std::nullopt;
        }
        if (k >= 0) {
            fastest[mapped ? 1 : 0] = std::min(fastest[mapped ? 1 : 0], monotonic_ns() - start);
        }
    }
    const bool pread_wins = fastest[0] < fastest[1];
    for (const auto& [part_begin, part_end] : {std::pair{begin, from}, std::pair{probed, end}}) {
        if (part_begin >= part_end) {
            continue;
        }
        const auto part = pread_wins ? add_up_range_on(fd, part_begin, part_end, threads)
                                     : add_up_range_mapped(fd, part_begin, part_end, threads);
        if (!part) {
            return std::nullopt;
        }
        total += *part;
    }
    // The probe's mapped windows read the bytes past the end of a file cut short as zeros.
    file_info now;
    if (!query_file(fd, now) || now.size < end) {
        return std::nullopt;
    }
    return total;
}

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
        return add_up_range_probed(fd, begin, end, threads);
    }
    return add_up_range_on(fd, begin, end, threads);
}
