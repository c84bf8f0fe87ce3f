// How the body is read. Each rule here was chosen by timing the readers on files in the page
// cache and on disk; the figures, the machines and the history are in docs/benchmarks.md, under
// the section each rule names.
//
// - A body of less than two threads' worth starts no thread and maps nothing: one thread reads
//   it with pread.
// - A body not in memory is read by one thread from front to back, as dd reads it, so that a
//   disk never seeks between far-apart ranges: see Cold cache.
// - A body in memory is read by one thread per usable core (at most max_reading_threads),
//   with pread past two threads, where the threads share the address space's lock and mapping
//   loses: see Threads.
// - On one or two threads, with pread or through mapped windows summed in place, whichever is
//   faster for the file at hand, and neither always is: the page cache holds a file read back
//   from disk in large pieces, which a mapping takes whole, and a file just written (as a linker
//   writes its output) in small pieces, which a mapping takes one page at a time. Nothing the
//   kernel tells an unprivileged program shows the pieces' size, so a probe times both ways on
//   windows in the middle of the body and the rest is read the faster way: see Probe.
// - Threads take stripes in turn from the front of the body, so that the reads in flight lie
//   within a few stripes of each other, and a thread slowed down leaves its share to the rest.
#include "read_body.h"
#include "read_body_ways.h"

#include "add_bytes.h"
#include "host.h"
#include "read_and_add_up.h"
#include "read_sizes.h"
#include "reader_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>

namespace {

constexpr unsigned max_mapped_threads = 2;
// A mapped window of the probe that took no more page faults than this was of a file that the
// page cache holds in pieces of 512 KiB or more: see judge_probe.
constexpr std::int64_t few_faults_a_window = 4;
// Each thread adds its block to a run's memory, and reading stops gaining well before 32
// threads: see Threads in docs/benchmarks.md.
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
struct read_shared_by_threads {
    int fd = -1;
    unsigned threads = 1;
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
    if (outcome == in_place::used) {
        total += w.total;
    }
    return outcome;
}

// Adds [begin, end) into `total` the way the stripes are read now. Mapped, one window at a time
// (windows start at multiples of window_size in the file); a file system that cannot map the
// file has it read with pread from there on, by every thread.
template <std::size_t BlockSize>
bool add_up_piece(read_shared_by_threads& r, std::int64_t begin, std::int64_t end,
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
    return begin >= end || read_and_add_up(r.fd, begin, end, block, total);
}

// Reads the probe's windows: two untimed, the first with pread and the second mapped, then
// pairs of one mapped and one with pread, timed until the pairs so far point clearly one way,
// and the rest of the windows that way; on one thread it counts the mapped windows' page faults
// too. Each way's first window pays for what its first use pays for: the block's fresh stack
// pages for pread; for the first mapping, a quarter more than the mappings after it on a file
// read back, enough to turn a pair to pread (see Probe in docs/benchmarks.md). The stripes are
// read from then on the way chosen. A file that cannot be mapped ends the timing: the rest of
// the probe is read with pread, and the stripes too.
static_assert(untimed_windows == 2, "one untimed window each way");
template <std::size_t BlockSize>
bool probe(read_shared_by_threads& r, std::array<unsigned char, BlockSize>& block, std::uint64_t& total)
{
    probe_timings timings;
    probe_verdict verdict = probe_verdict::undecided;
    std::int64_t window = 0;
    for (std::int64_t at = r.probe_from; at < r.probe_until; at += window_size, ++window) {
        const std::int64_t timed_before = window - untimed_windows; // windows timed before this one
        const bool timed = timed_before >= 0 && verdict == probe_verdict::undecided;
        // Mapped: the second untimed window, the first of each timed pair, and every window
        // after a verdict for mapping.
        const bool try_mapped = verdict != probe_verdict::pread &&
                                (timed_before < 0 ? window == 1 : !timed || timed_before % 2 == 0);
        // The verdict weighs the mapped windows' faults on one thread only.
        const bool count_faults = try_mapped && verdict == probe_verdict::undecided && r.threads <= 1;
        const std::optional<std::int64_t> faults_before =
            count_faults ? page_faults_of_this_thread() : std::nullopt;
        const std::int64_t start = monotonic_ns();
        const in_place outcome =
            try_mapped ? add_window_in_place(r.fd, at, at + window_size, total) : in_place::cannot_map;
        const std::int64_t mapped_ns = monotonic_ns() - start;
        if (outcome == in_place::cut_short) {
            return false;
        }
        if (outcome == in_place::used && count_faults) {
            const std::optional<std::int64_t> faults_after = page_faults_of_this_thread();
            timings.most_faults_a_mapped_window =
                faults_before && faults_after && timings.most_faults_a_mapped_window
                    ? std::optional{std::max(*timings.most_faults_a_mapped_window,
                                             *faults_after - *faults_before)}
                    : std::nullopt;
        }
        if (outcome == in_place::cannot_map) {
            if (try_mapped) {
                verdict = probe_verdict::pread;
            }
            if (!read_and_add_up(r.fd, at, at + window_size, block, total)) {
                return false;
            }
        }
        if (timed && verdict == probe_verdict::undecided) {
            if (outcome == in_place::used) {
                timings.fastest_mapped_ns = std::min(timings.fastest_mapped_ns, mapped_ns);
            } else {
                timings.fastest_pread_ns = std::min(timings.fastest_pread_ns, monotonic_ns() - start);
            }
            if (timed_before % 2 == 1) {
                verdict = judge_probe(timings, (timed_before + 1) / 2 >= probes_each_way, r.threads);
            }
        }
    }
    if (verdict == probe_verdict::undecided) {
        verdict = judge_probe(timings, true, r.threads);
    }
    r.mapped.store(verdict == probe_verdict::mapped, std::memory_order_relaxed);
    return true;
}

// Stripes start at multiples of stripe_size in the file (the first at the range's own start):
// `next_stripe` counts them. The first thread in reads the probe's windows, if any, first; the
// others read stripes with pread meanwhile.
template <std::size_t BlockSize> void take_stripes(void* shared)
{
    auto& r = *static_cast<read_shared_by_threads*>(shared);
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

std::size_t block_size_for(unsigned threads)
{
    return threads <= max_few_threads ? block_size_few_threads : block_size_many_threads;
}

// Reads [begin, end) on `threads` threads, through mapped windows if `mapped`, else with pread
// into blocks of `block_size`, block_size_few_threads or block_size_many_threads. A probe range that
// is not empty is read first by one thread, which then chooses the way for the rest. Mapped
// windows read the bytes past the end of a file cut short within its last page as zeros: where
// any may be read, the file's size is asked for again at the end.
std::optional<std::uint64_t> read_stripes(int fd, std::int64_t begin, std::int64_t end, unsigned threads,
                                          std::size_t block_size, bool mapped, std::int64_t probe_from = 0,
                                          std::int64_t probe_until = 0)
{
    if ((end - 1) / stripe_size - begin / stripe_size >= most_stripes) {
        return std::nullopt;
    }
    const bool may_map = mapped || probe_from < probe_until;
    if (may_map) {
        guard_reading_in_place();
    }
    read_shared_by_threads r;
    r.fd = fd;
    r.threads = std::max(1U, threads);
    r.begin = begin;
    r.end = end;
    r.first_stripe = begin / stripe_size;
    r.probe_from = probe_from;
    r.probe_until = probe_until;
    r.mapped.store(mapped);
    run_on_threads(r.threads,
                   block_size == block_size_few_threads ? take_stripes<block_size_few_threads>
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
    const std::int64_t first_window = (begin + window_size - 1) / window_size * window_size;
    const std::int64_t from =
        std::max(first_window, (begin + (end - begin - probe_length) / 2) / window_size * window_size);
    const std::int64_t until = std::min(end, from + probe_length) / window_size * window_size;
    if (until - from < min_probed_windows * window_size) {
        // Too short a range to time both ways: mapped windows, which lose less where they lose
        // than pread loses where they win (see Probe in docs/benchmarks.md).
        return add_up_range_mapped(fd, begin, end, threads);
    }
    return read_stripes(fd, begin, end, threads, block_size_for(threads), false, from, until);
}

std::optional<std::uint64_t> add_up_range_mapped(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned threads)
{
    return read_stripes(fd, begin, end, threads, block_size_for(threads), true);
}

std::optional<std::uint64_t> add_up_range_with_pread(int fd, std::int64_t begin, std::int64_t end,
                                                     unsigned threads)
{
    // A body of a page or less is read into a block of one page: every fresh page of stack a
    // run touches costs it a page fault, which for a small file takes longer than its read.
    if (end - begin <= static_cast<std::int64_t>(page_size)) {
        alignas(page_size) std::array<unsigned char, page_size> block;
        std::uint64_t total = 0;
        if (!read_and_add_up(fd, begin, end, block, total)) {
            return std::nullopt;
        }
        return total;
    }
    return read_stripes(fd, begin, end, threads, block_size_for(threads), false);
}

std::optional<std::uint64_t> add_up_range_with_pread_blocks(int fd, std::int64_t begin, std::int64_t end,
                                                            unsigned threads, std::size_t block_size)
{
    if (block_size != block_size_few_threads && block_size != block_size_many_threads) {
        return std::nullopt;
    }
    return read_stripes(fd, begin, end, threads, block_size, false);
}

probe_verdict judge_probe(const probe_timings& timings, bool last, unsigned threads)
{
    const std::int64_t pread_ns = timings.fastest_pread_ns;
    const std::int64_t mapped_ns = timings.fastest_mapped_ns;
    if (pread_ns == INT64_MAX || mapped_ns == INT64_MAX) {
        return last ? probe_verdict::pread : probe_verdict::undecided;
    }
    const std::optional<std::int64_t> faults = timings.most_faults_a_mapped_window;
    const bool large_pieces = threads <= 1 && faults && *faults <= few_faults_a_window;
    if (last) {
        // The faster way, but for how far mapping must lead (see Probe in docs/benchmarks.md).
        // On one thread, a file that the page cache holds in large pieces, as it holds one read
        // back from disk, maps a window in a fault or two; there the windows show mapping's
        // lead smaller than a whole run has it, and any lead will do. One just written, in
        // small pieces, takes a fault for every 64 KiB that the kernel maps around it, 32 a
        // window; there the windows can show mapping ahead where a whole run loses by a
        // quarter, and it must lead by half. So on two threads too, where the windows are
        // mapped while the other thread reads with pread, and a whole run with both mapping
        // lost where the windows showed mapping a fifth ahead. A host that counts no faults
        // keeps the margin of an eighth from before the count.
        bool mapped_ahead = 2 * pread_ns >= 3 * mapped_ns;
        if (large_pieces) {
            mapped_ahead = pread_ns > mapped_ns;
        } else if (threads <= 1 && !faults) {
            mapped_ahead = 8 * pread_ns > 9 * mapped_ns;
        }
        return mapped_ahead ? probe_verdict::mapped : probe_verdict::pread;
    }
    // One pair decides where it points clearly one way, but no further than two ways of reading
    // one file differ: a window four times slower than the other was held up by something else,
    // such as the thread being preempted, which costs a time slice, several windows' time. On
    // two threads only the last decides for mapping: its margin on the fastest of two pairs
    // leaves out a window of pread held up, which one pair cannot. On one, with the large
    // pieces, only the last decides for pread: there a mapped window slower than pread's is one
    // held up.
    if (pread_ns <= 4 * mapped_ns && mapped_ns <= 4 * pread_ns) {
        if (threads <= 1 && 2 * pread_ns >= 3 * mapped_ns) {
            return probe_verdict::mapped;
        }
        if (!large_pieces && 6 * pread_ns <= 5 * mapped_ns) {
            return probe_verdict::pread;
        }
    }
    return probe_verdict::undecided;
}

std::optional<std::uint64_t> add_up_range(int fd, std::int64_t begin, std::int64_t end)
{
    const std::int64_t wanted = (end - begin) / min_bytes_per_thread;
    // A small body starts no thread, without even asking for the cores: its run is over sooner.
    if (wanted <= 1) {
        return add_up_range_with_pread(fd, begin, end, 1);
    }
    // The front, the middle and the back tell a file in the page cache from one still on disk.
    if (!is_in_memory(fd, begin) || !is_in_memory(fd, begin + (end - begin) / 2) ||
        !is_in_memory(fd, end - 1)) {
        return add_up_range_with_pread(fd, begin, end, 1);
    }
    const auto threads =
        static_cast<unsigned>(std::min<std::int64_t>(wanted, std::min(usable_cores(), max_reading_threads)));
    if (threads <= max_mapped_threads) {
        return add_up_range_probed(fd, begin, end, threads);
    }
    return add_up_range_with_pread(fd, begin, end, threads);
}
