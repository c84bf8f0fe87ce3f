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
//   grows from a small start. The probe's windows count towards the sum, and on two threads the
//   other one reads stripes from the front with pread meanwhile: the probe costs 1 GiB just
//   written 0.6 ms on two cores, where holding up the second thread cost it 2 ms. It picked
//   right on 48 of 48 runs of both kinds on one and two cores, and on 48 of 48 with both cores
//   kept busy by other programs.
// - Past two threads the address space's lock is shared and pread wins either way (55 GB/s on 15
//   threads against 12 GB/s mapped). 2 MiB windows, aligned in the file, keep the cache's largest
//   pieces whole (1 MiB windows ran at half the speed) and what is mapped at once within 8 MiB.
// - pread reads into a block of our own, on one thread per usable core (at most 32) for bodies
//   of 8 MiB per thread or more: 15 threads read 1 GiB in 19 ms against 24 ms for 8. A small
//   body starts no thread and maps nothing.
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
#include <cstdint>
#include <limits>
#include <numeric>

namespace {

// Each read fills a block small enough to stay in the core's cache while it is added. On one or
// two threads 256 KiB, half the reads of 128 KiB: 1 GiB just written took 101 against 105 ms on
// one core, 54 against 58 on two. On more, 128 KiB: with 256 KiB fifteen threads took 24 against
// 20 ms. Page-aligned, because the kernel's copy into a misaligned block ran at 2.2 GB/s against
// 9.9 GB/s aligned on one thread. (A mapping aligns to the system's own page size instead,
// which may be larger: mapping_alignment().)
constexpr std::size_t block_size_many_threads = std::size_t{1} << 17;
constexpr std::size_t block_size_few_threads = std::size_t{1} << 18;
constexpr std::size_t page_size = 4096;
constexpr std::int64_t stripe_size = std::int64_t{4} << 20;
constexpr std::int64_t window_size = std::int64_t{2} << 20;
constexpr std::int64_t min_bytes_per_thread = std::int64_t{8} << 20;
constexpr unsigned max_mapped_threads = 2;
// Each thread adds its 128 KiB block to a run's memory: 15 threads peaked at 3.2 MiB, so 64 would
// pass 9 MiB where 32 stay near 5.5. Here reading stopped gaining past 8 threads.
constexpr unsigned max_reading_threads = 32;
static_assert(max_reading_threads <= max_threads);

// What the threads reading one range share: which stripe is next, counted from the range's
// first, which way stripes are read, each thread's total, and whether a read has failed, which
// stops the others at their next stripe. The probe's windows, [probe_from, probe_until), are
// left out of the stripes; an empty range leaves out nothing.
//
// Every atomic is 4 bytes or a plain load or store: some processors Debian builds for have no
// 8-byte atomics (armel) or no 1-byte read-modify-write (riscv64), which would need libatomic
// beside libc. So each thread keeps its total in a slot of its own, taken in order of arrival,
// and the slots are added up once every thread is done.
struct reading {
    int fd = -1;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t first_stripe = 0;
    std::int64_t probe_from = 0;
    std::int64_t probe_until = 0;
    std::atomic<bool> mapped{false};
    std::atomic<std::uint32_t> next_stripe{0};
    std::atomic<std::uint32_t> arrived{0};
    std::array<std::uint64_t, max_threads> totals{};
    std::atomic<bool> failed{false};
};

// 32 bits number the stripes of a range up to 16 PiB, beyond the largest file of ext4 (16 TiB);
// each thread also counts one stripe past the last. A longer range is refused as unreadable,
// which leaves the file as it was, rather than summed wrong.
constexpr std::int64_t most_stripes = std::int64_t{std::numeric_limits<std::uint32_t>::max()} - max_threads;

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
    const auto page = static_cast<std::int64_t>(mapping_alignment());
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

// Adds [begin, end) into `total` the way the stripes are read now. Mapped, one window at a time
// (windows start at multiples of window_size in the file); a file system that cannot map the
// file has it read with pread from there on, by every thread.
template <std::size_t BlockSize>
bool add_up_piece(reading& r, std::int64_t begin, std::int64_t end,
                  std::array<unsigned char, BlockSize>& block, std::uint64_t& total)
{
    while (begin < end && r.mapped.load(std::memory_order_relaxed)) {
        const std::int64_t until = std::min(end, (begin / window_size + 1) * window_size);
        const in_place outcome = add_window_in_place(r.fd, begin, until, total);
        if (outcome == in_place::cut_short) {
            return false;
        }
        if (outcome == in_place::cannot_map) {
            r.mapped.store(false, std::memory_order_relaxed);
            break;
        }
        begin = until;
    }
    return begin >= end || add_up_through(r.fd, begin, end, block, total);
}

// How many windows the probe times each way: the faster of two leaves out one that was slowed
// by the thread being preempted meanwhile.
constexpr int probes_each_way = 2;

// Reads the probe's windows, in turn with pread and mapped after one untimed window, and has
// the stripes read from then on the way that was faster on its faster window. The first window
// pays for what any first read pays for, such as the block's fresh stack pages. A file that
// cannot be mapped has the rest of the probe read with pread, and the stripes too.
template <std::size_t BlockSize>
bool probe(reading& r, std::array<unsigned char, BlockSize>& block, std::uint64_t& total)
{
    std::array<std::int64_t, 2> fastest{INT64_MAX, INT64_MAX}; // pread, mapped
    bool can_map = true;
    std::int64_t k = -1;
    for (std::int64_t at = r.probe_from; at < r.probe_until; at += window_size, ++k) {
        const std::int64_t start = monotonic_ns();
        const bool try_mapped = can_map && k >= 0 && k % 2 == 0;
        const in_place outcome =
            try_mapped ? add_window_in_place(r.fd, at, at + window_size, total) : in_place::cannot_map;
        if (outcome == in_place::cut_short) {
            return false;
        }
        if (outcome == in_place::cannot_map) {
            can_map = can_map && !try_mapped;
            if (!add_up_through(r.fd, at, at + window_size, block, total)) {
                return false;
            }
        }
        if (k >= 0) {
            const std::size_t way = outcome == in_place::read ? 1 : 0;
            fastest[way] = std::min(fastest[way], monotonic_ns() - start);
        }
    }
    r.mapped.store(can_map && fastest[1] < fastest[0], std::memory_order_relaxed);
    return true;
}

// Stripes start at multiples of stripe_size in the file (the first at the range's own start):
// `next_stripe` counts them. The first thread in reads the probe's windows, if any, first; the
// others read stripes with pread meanwhile.
template <std::size_t BlockSize> void take_stripes(void* shared)
{
    auto& r = *static_cast<reading*>(shared);
    const std::uint32_t slot = r.arrived.fetch_add(1, std::memory_order_relaxed);
    alignas(page_size) std::array<unsigned char, BlockSize> block;
    std::uint64_t total = 0;
    bool ok = slot != 0 || r.probe_from >= r.probe_until || probe(r, block, total);
    while (ok && !r.failed.load(std::memory_order_relaxed)) {
        const std::int64_t stripe = r.first_stripe + r.next_stripe.fetch_add(1, std::memory_order_relaxed);
        const std::int64_t begin = std::max(r.begin, stripe * stripe_size);
        const std::int64_t end = std::min(r.end, (stripe + 1) * stripe_size);
        if (begin >= r.end) {
            break;
        }
        const std::int64_t before_probe = std::min(end, r.probe_from);
        const std::int64_t after_probe = std::max(begin, r.probe_until);
        ok = (begin >= before_probe || add_up_piece(r, begin, before_probe, block, total)) &&
             (after_probe >= end || add_up_piece(r, after_probe, end, block, total));
    }
    if (!ok) {
        r.failed.store(true, std::memory_order_relaxed);
    }
    r.totals[slot] = total; // run_on_threads runs at most max_threads
}

// Reads [begin, end) on `threads` threads, through mapped windows if `mapped`, else with pread.
// A probe range that is not empty is read first by one thread, which then chooses the way for
// the rest. Mapped windows read the bytes past the end of a file cut short within its last page
// as zeros: where any may be read, the file's size is asked for again at the end.
std::optional<std::uint64_t> read_stripes(int fd, std::int64_t begin, std::int64_t end, unsigned threads,
                                          bool mapped, std::int64_t probe_from = 0,
                                          std::int64_t probe_until = 0)
{
    if ((end - 1) / stripe_size - begin / stripe_size >= most_stripes) {
        return std::nullopt;
    }
    const bool may_map = mapped || probe_from < probe_until;
    if (may_map) {
        guard_reading_in_place();
    }
    reading r;
    r.fd = fd;
    r.begin = begin;
    r.end = end;
    r.first_stripe = begin / stripe_size;
    r.probe_from = probe_from;
    r.probe_until = probe_until;
    r.mapped.store(mapped);
    run_on_threads(std::max(1U, threads),
                   threads <= max_mapped_threads ? take_stripes<block_size_few_threads>
                                                 : take_stripes<block_size_many_threads>,
                   &r);
    file_info now;
    if (r.failed.load() || (may_map && (!query_file(fd, now) || now.size < end))) {
        return std::nullopt;
    }
    return std::accumulate(r.totals.begin(), r.totals.end(), std::uint64_t{0});
}

} // namespace

std::optional<std::uint64_t> add_up_range_probed(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned threads)
{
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
    return read_stripes(fd, begin, end, threads, false, from, until);
}

std::optional<std::uint64_t> add_up_range_mapped(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned threads)
{
    return read_stripes(fd, begin, end, threads, true);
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
    return read_stripes(fd, begin, end, threads, false);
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
        static_cast<unsigned>(std::min<std::int64_t>(wanted, std::min(usable_cores(), max_reading_threads)));
    if (threads <= max_mapped_threads) {
        return add_up_range_probed(fd, begin, end, threads);
    }
    return add_up_range_on(fd, begin, end, threads);
}
