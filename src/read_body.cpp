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
// - On one or two threads, with pread or summed in place through a mapping, whichever is faster
//   for the file at hand, and neither always is: the page cache holds a file read back from disk
//   in large pieces, which a mapping takes whole, and a file just written (as a linker writes
//   its output) in small pieces, which a mapping takes 64 KiB at a time. The page faults that
//   mapping a few windows in the middle of the body takes tell the two apart, and the rest is
//   read the way they point: see Probe by page faults. A host that counts no faults times both
//   ways instead: see Probe.
// - Mapped, the body is one mapping that the threads share where the address space has room
//   for it, and mapped 2 MiB windows in turn where it has not: see Probe by page faults.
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
// The longest body mapped whole: a quarter of the smallest address space a 64-bit Linux process
// may have (39 bits, arm64 with three levels of page tables). A 32-bit address space has no
// room to spare, and there the windows stay.
constexpr std::int64_t longest_whole_mapping = sizeof(void*) >= 8 ? std::int64_t{1} << 37 : 0;
// Each thread adds its block to a run's memory, and reading stops gaining well before 32
// threads: see Threads in docs/benchmarks.md.
constexpr unsigned max_reading_threads = 32;
static_assert(max_reading_threads <= max_threads);

// [from, from + length) of a file mapped for reading in place, unmapped when it goes; `bytes`
// null where nothing is mapped.
struct whole_mapping {
    const unsigned char* bytes = nullptr;
    std::int64_t from = 0;
    std::size_t length = 0;

    whole_mapping() = default;
    whole_mapping(const whole_mapping&) = delete;
    whole_mapping& operator=(const whole_mapping&) = delete;
    whole_mapping(whole_mapping&&) = delete;
    whole_mapping& operator=(whole_mapping&&) = delete;
    ~whole_mapping()
    {
        if (bytes != nullptr) {
            unmap_for_reading(bytes, length);
        }
    }
};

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
    // Whether stripes are read mapped: set, with release, only once `whole` is made, which is
    // read after it.
    std::atomic<bool> mapped{false};
    // The range mapped at once, from its start down to a multiple of mapping_alignment(); where
    // nothing is mapped, windows are.
    whole_mapping whole;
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

void add_in_place(const unsigned char* bytes, std::size_t length, void* total)
{
    *static_cast<std::uint64_t*>(total) += add_bytes(bytes, length);
}

// Sums [begin, end), within one window, in place into `total`: through the whole mapping where
// there is one, else through a window mapped for it.
in_place add_mapped(const read_shared_by_threads& r, std::int64_t begin, std::int64_t end,
                    std::uint64_t& total)
{
    if (r.whole.bytes == nullptr) {
        return add_window_in_place(r.fd, begin, end, total);
    }
    std::uint64_t sum = 0;
    const in_place outcome = use_in_place(r.whole.bytes + (begin - r.whole.from),
                                          static_cast<std::size_t>(end - begin), add_in_place, &sum);
    total += sum;
    // The pages read go, as a window's go when it is unmapped, so that the run's resident memory
    // stays a few windows' worth. On two threads each release interrupts the other core to flush
    // its TLB, which a mapping kept whole does not pay; but a larger step passes the memory bound
    // (see Letting the pages go in docs/benchmarks.md). No thread reads another's pages: stripes
    // and windows start on a page.
    const auto page = static_cast<std::int64_t>(mapping_alignment());
    const std::int64_t from = (begin - r.whole.from) / page * page;
    release_in_place(r.whole.bytes + from, static_cast<std::size_t>(end - r.whole.from - from));
    return outcome;
}

// The range mapped at once into r.whole, which reads a file read back from disk faster than
// windows mapped in turn (see Probe by page faults in docs/benchmarks.md); nothing where the
// range is too long for the address space or the mapping is refused, and windows are mapped
// instead.
void map_whole(read_shared_by_threads& r)
{
    const auto page = static_cast<std::int64_t>(mapping_alignment());
    const std::int64_t from = r.begin / page * page;
    if (r.end - from <= longest_whole_mapping) {
        r.whole.from = from;
        r.whole.length = static_cast<std::size_t>(r.end - from);
        r.whole.bytes = map_for_reading(r.fd, from, r.whole.length);
    }
}

// From here on the stripes are read mapped, by every thread, or with pread.
void read_stripes_mapped(read_shared_by_threads& r, bool mapped)
{
    if (mapped) {
        map_whole(r);
    }
    r.mapped.store(mapped, std::memory_order_release);
}

// Adds [begin, end) into `total` the way the stripes are read now. Mapped, a window at a time
// (windows start at multiples of window_size in the file), of the whole mapping or each mapped
// for itself; a file system that cannot map a window has the file read with pread from there
// on, by every thread.
template <std::size_t BlockSize>
bool add_up_piece(read_shared_by_threads& r, std::int64_t begin, std::int64_t end,
                  std::array<unsigned char, BlockSize>& block, std::uint64_t& total)
{
    while (begin < end && r.mapped.load(std::memory_order_acquire)) {
        const std::int64_t until = std::min(end, (begin / window_size + 1) * window_size);
        const in_place outcome = add_mapped(r, begin, until, total);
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

// Reads the probe's windows mapped, counting the page faults each takes, until most of
// counted_windows point one way (judge_faults): a file read back from disk has a window in small
// pieces here and there among the large ones. The rest of the windows, and the stripes, are
// read that way. A file that cannot be mapped is read with pread from there on. No window is
// timed.
template <std::size_t BlockSize>
bool probe_by_faults(read_shared_by_threads& r, std::array<unsigned char, BlockSize>& block,
                     std::uint64_t& total)
{
    int few_faults = 0;
    int many_faults = 0;
    bool mapped = true;
    for (std::int64_t at = r.probe_from; at < r.probe_until; at += window_size) {
        if (mapped) {
            const bool counted = 2 * few_faults <= counted_windows && 2 * many_faults <= counted_windows;
            const std::optional<std::int64_t> faults_before =
                counted ? page_faults_of_this_thread() : std::nullopt;
            const in_place outcome = add_window_in_place(r.fd, at, at + window_size, total);
            if (outcome == in_place::cut_short) {
                return false;
            }
            if (outcome == in_place::used) {
                if (counted) {
                    // A count that failed counts as many: pread is never far behind.
                    const std::optional<std::int64_t> faults_after = page_faults_of_this_thread();
                    const bool few = faults_before && faults_after &&
                                     judge_faults(*faults_after - *faults_before) == probe_verdict::mapped;
                    ++(few ? few_faults : many_faults);
                    mapped = 2 * many_faults <= counted_windows;
                }
                continue;
            }
            mapped = false;
        }
        if (!read_and_add_up(r.fd, at, at + window_size, block, total)) {
            return false;
        }
    }
    read_stripes_mapped(r, mapped && few_faults > many_faults);
    return true;
}

// Where the host counts no page faults: reads the probe's windows, two untimed, the first with
// pread and the second mapped, then pairs of one mapped and one with pread, timed until the
// pairs so far point clearly one way, and the rest of the windows that way. Each way's first
// window pays for what its first use pays for: the block's fresh stack pages for pread; for the
// first mapping, a quarter more than the mappings after it on a file read back, enough to turn
// a pair to pread (see Probe in docs/benchmarks.md). The stripes are read from then on the way
// chosen. A file that cannot be mapped ends the timing: the rest of the probe is read with
// pread, and the stripes too.
static_assert(untimed_windows == 2, "one untimed window each way");
template <std::size_t BlockSize>
bool probe_by_time(read_shared_by_threads& r, std::array<unsigned char, BlockSize>& block,
                   std::uint64_t& total)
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
        const std::int64_t start = monotonic_ns();
        const in_place outcome =
            try_mapped ? add_window_in_place(r.fd, at, at + window_size, total) : in_place::cannot_map;
        const std::int64_t mapped_ns = monotonic_ns() - start;
        if (outcome == in_place::cut_short) {
            return false;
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
    read_stripes_mapped(r, verdict == probe_verdict::mapped);
    return true;
}

template <std::size_t BlockSize>
bool probe(read_shared_by_threads& r, std::array<unsigned char, BlockSize>& block, std::uint64_t& total)
{
    return page_faults_of_this_thread() ? probe_by_faults(r, block, total) : probe_by_time(r, block, total);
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
    read_stripes_mapped(r, mapped);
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
        // Too short a range to probe: mapped, which loses less where it loses than pread loses
        // where mapping wins (see Probe in docs/benchmarks.md).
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

probe_verdict judge_faults(std::int64_t faults_of_a_window)
{
    // The kernel maps a fault's neighbours with it, 64 KiB of a file in small pieces: 32 faults
    // a 2 MiB window. A piece of the page cache larger than that is mapped whole, and a file
    // read back from disk takes a fault or two a window. A window of at most a quarter of the 32
    // was of pieces of 256 KiB or more on the whole, where mapping is ahead on one thread and on
    // two: see Probe by page faults in docs/benchmarks.md.
    constexpr std::int64_t fault_around = std::int64_t{64} << 10;
    constexpr std::int64_t few_faults_a_window = window_size / fault_around / 4;
    return faults_of_a_window <= few_faults_a_window ? probe_verdict::mapped : probe_verdict::pread;
}

probe_verdict judge_probe(const probe_timings& timings, bool last, unsigned threads)
{
    const std::int64_t pread_ns = timings.fastest_pread_ns;
    const std::int64_t mapped_ns = timings.fastest_mapped_ns;
    if (pread_ns == INT64_MAX || mapped_ns == INT64_MAX) {
        return last ? probe_verdict::pread : probe_verdict::undecided;
    }
    if (last) {
        // The faster way, but for how far mapping must lead (see Probe in docs/benchmarks.md):
        // the windows showed mapping's lead larger than a whole run has it. On one thread an
        // eighth; on two, where the windows are mapped while the other thread reads with pread,
        // and a whole run with both mapping lost where the windows showed mapping a fifth ahead,
        // half.
        const bool mapped_ahead = threads <= 1 ? 8 * pread_ns > 9 * mapped_ns : 2 * pread_ns >= 3 * mapped_ns;
        return mapped_ahead ? probe_verdict::mapped : probe_verdict::pread;
    }
    // One pair decides where it points clearly one way, but no further than two ways of reading
    // one file differ: a window four times slower than the other was held up by something else,
    // such as the thread being preempted, which costs a time slice, several windows' time. On
    // two threads only the last decides for mapping: its margin on the fastest of two pairs
    // leaves out a window of pread held up, which one pair cannot.
    if (pread_ns <= 4 * mapped_ns && mapped_ns <= 4 * pread_ns) {
        if (threads <= 1 && 2 * pread_ns >= 3 * mapped_ns) {
            return probe_verdict::mapped;
        }
        if (6 * pread_ns <= 5 * mapped_ns) {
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
