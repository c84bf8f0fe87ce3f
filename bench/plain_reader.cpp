// A plain reader of a whole file, written apart from the tool's read path: the reference that
// bench/compare.py times the tool against. Each way of reading runs as a process of its own, in
// the same alternation as the tool and linked as the tool is, against the C library alone, so
// that process start and the first read of a process cost the reference what they cost the tool.
// It adds up the bytes after the file's 55-byte header with the tool's own block adder, so that
// the reference reads as its own and adds as fast as the tool (a plain loop streams a mapping
// from memory more slowly than the adder's kernel), and prints the 16-bit sum as four hex digits,
// which the script checks against the tool's checksum of the same file: a reader that skipped
// the bytes would otherwise look fast. See docs/benchmarks.md, "Method".
//
//     plain_reader [THREADS] pread BLOCK FILE              pread into one BLOCK-byte buffer at a time
//     plain_reader [THREADS] map [ADVICE] FILE             2 MiB mapped windows, faulted in as read
//     plain_reader [THREADS] map-populate [ADVICE] FILE    2 MiB mapped windows, MAP_POPULATE
//     plain_reader [THREADS] map-whole [ADVICE] [release] FILE
//                                                          the whole file mapped once, shared
//     plain_reader [THREADS] resident [ADVICE] FILE        the file copied into memory first
//
// Without THREADS one thread reads the file front to back. With `threads` or `pinned-threads`,
// one thread per core the process may run on, each taking the next 4 MiB stripe until none is
// left: placed by the system, or each kept on a core of its own. ADVICE is `huge`, `sequential`
// or both, given to each mapping with madvise (MADV_HUGEPAGE, MADV_SEQUENTIAL). `release` lets the
// whole mapping's pages go behind the reading, each 2 MiB window once added (MADV_DONTNEED), as
// the tool does to keep its resident memory within a few windows: the reference with the tool's
// memory bound, where the whole mapping kept holds the file's every page.
//
// `resident` is not a way of reading but the limit of every way: the sum of a buffer that is
// already in memory. It reads the file into anonymous memory with pread, then adds it up, and
// writes to standard error how long the adding alone took, in nanoseconds, for the script to
// take in place of the process's time.
#include "add_bytes.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <time.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's header, which the tool neither reads nor adds up.
constexpr std::int64_t header_length = 55;
constexpr std::int64_t window_length = std::int64_t{2} << 20;
// A whole number of windows, so that every window of a stripe starts on a window boundary.
constexpr std::int64_t stripe_length = 2 * window_length;
// Past this a block is a typing error, not a way of reading.
constexpr std::size_t largest_block = std::size_t{1} << 30;

enum class way { pread, map, map_populate, map_whole, resident };

struct request {
    way how = way::pread;
    std::size_t block = 0;
    bool huge = false;
    bool sequential = false;
    bool release = false;
    bool on_threads = false;
    bool pinned = false;
    const char* path = nullptr;
};

std::uint16_t add_up(const unsigned char* bytes, std::size_t count, std::uint16_t total)
{
    return static_cast<std::uint16_t>(total + add_bytes(bytes, count));
}

// Adds up the bytes of a piece read from file offset `at`, less any that lie in the header.
std::uint16_t add_up_piece(const unsigned char* piece, std::int64_t at, std::size_t count,
                           std::uint16_t total)
{
    if (at >= header_length) {
        return add_up(piece, count, total);
    }
    const auto skipped = static_cast<std::size_t>(header_length - at);
    return skipped >= count ? total : add_up(piece + skipped, count - skipped, total);
}

struct file_descriptor {
    int fd;
    explicit file_descriptor(int opened) : fd(opened) {}
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

struct mapping {
    void* start;
    std::size_t length;
    mapping(void* mapped, std::size_t mapped_length) : start(mapped), length(mapped_length) {}
    mapping(const mapping&) = delete;
    mapping& operator=(const mapping&) = delete;
    mapping(mapping&& from) noexcept : start(from.start), length(from.length) { from.start = MAP_FAILED; }
    mapping& operator=(mapping&&) = delete;
    ~mapping()
    {
        if (start != MAP_FAILED) {
            munmap(start, length);
        }
    }
    bool failed() const { return start == MAP_FAILED; }
    const unsigned char* bytes() const { return static_cast<const unsigned char*>(start); }
};

// Advice is only advice: a kernel that takes none of it reads the mapping as it would without.
void advise(const request& asked, const mapping& mapped)
{
    if (mapped.failed() || mapped.length == 0) {
        return;
    }
#ifdef MADV_HUGEPAGE
    if (asked.huge) {
        madvise(mapped.start, mapped.length, MADV_HUGEPAGE);
    }
#endif
    if (asked.sequential) {
        madvise(mapped.start, mapped.length, MADV_SEQUENTIAL);
    }
}

// One buffer for the whole range, as a plain reader keeps one: pages of its own, so page-aligned.
std::optional<std::uint16_t> read_with_pread(int fd, std::int64_t begin, std::int64_t end, mapping& buffer,
                                             std::uint16_t total)
{
    auto* into = static_cast<unsigned char*>(buffer.start);
    for (std::int64_t at = begin; at < end;) {
        const auto wanted = static_cast<std::size_t>(
            end - at < static_cast<std::int64_t>(buffer.length) ? end - at : buffer.length);
        const ssize_t got = pread(fd, into, wanted, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        total = add_up_piece(into, at, static_cast<std::size_t>(got), total);
        at += got;
    }
    return total;
}

std::optional<std::uint16_t> read_mapped(const request& asked, int fd, std::int64_t begin, std::int64_t end,
                                         std::uint16_t total)
{
    const int flags = MAP_SHARED | (asked.how == way::map_populate ? MAP_POPULATE : 0);
    for (std::int64_t at = begin; at < end; at += window_length) {
        const auto length = static_cast<std::size_t>(end - at < window_length ? end - at : window_length);
        const mapping window(mmap(nullptr, length, PROT_READ, flags, fd, at), length);
        if (window.failed()) {
            return std::nullopt;
        }
        advise(asked, window);
        total = add_up_piece(window.bytes(), at, length, total);
    }
    return total;
}

// `whole` holds the file's bytes from offset 0, mapped or copied, for the ways that have them
// all before they add; the others read each range as they come to it.
std::optional<std::uint16_t> read_range(const request& asked, int fd, const unsigned char* whole,
                                        std::int64_t begin, std::int64_t end, mapping& buffer,
                                        std::uint16_t total)
{
    if (whole != nullptr && asked.release) {
        for (std::int64_t at = begin; at < end; at += window_length) {
            const auto length = static_cast<std::size_t>(end - at < window_length ? end - at : window_length);
            total = add_up_piece(whole + at, at, length, total);
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): madvise takes the mapping as handed out
            madvise(const_cast<unsigned char*>(whole + at), length, MADV_DONTNEED);
        }
        return total;
    }
    if (whole != nullptr) {
        return add_up_piece(whole + begin, begin, static_cast<std::size_t>(end - begin), total);
    }
    if (asked.how == way::pread) {
        return read_with_pread(fd, begin, end, buffer, total);
    }
    return read_mapped(asked, fd, begin, end, total);
}

// No buffer for the mapped ways: the length 0 maps nothing, and nothing is unmapped.
mapping buffer_for(const request& asked)
{
    if (asked.how != way::pread) {
        return {MAP_FAILED, 0};
    }
    return {mmap(nullptr, asked.block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0),
            asked.block};
}

// The whole file, for the ways that hold it before they add: mapped once for every thread, or
// read into anonymous memory; for the other ways, nothing.
mapping whole_file(const request& asked, int fd, std::int64_t size)
{
    const auto length = static_cast<std::size_t>(size);
    if (asked.how == way::map_whole) {
        mapping whole(mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0), length);
        advise(asked, whole);
        return whole;
    }
    if (asked.how != way::resident) {
        return {MAP_FAILED, 0};
    }
    mapping copy(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0), length);
    advise(asked, copy);
    if (copy.failed()) {
        return copy;
    }
    auto* into = static_cast<unsigned char*>(copy.start);
    for (std::size_t at = 0; at < length;) {
        const ssize_t got = pread(fd, into + at, length - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return {MAP_FAILED, 0};
        }
        at += static_cast<std::size_t>(got);
    }
    return copy;
}

// What the threads share: the next stripe to take, and whether any of them failed.
struct striped_read {
    const request* asked;
    int fd;
    const unsigned char* whole;
    std::int64_t size;
    std::atomic<std::int64_t> next_stripe{0};
    std::atomic<bool> failed{false};
};

struct reading_thread {
    striped_read* shared = nullptr;
    std::uint16_t total = 0;
    pthread_t thread{};
};

void read_stripes(reading_thread& reader)
{
    striped_read& shared = *reader.shared;
    mapping buffer = buffer_for(*shared.asked);
    if (shared.asked->how == way::pread && buffer.failed()) {
        shared.failed = true;
        return;
    }
    for (;;) {
        const std::int64_t begin = shared.next_stripe.fetch_add(1) * stripe_length;
        if (begin >= shared.size || shared.failed) {
            return;
        }
        const std::int64_t end = shared.size - begin < stripe_length ? shared.size : begin + stripe_length;
        const auto total =
            read_range(*shared.asked, shared.fd, shared.whole, begin, end, buffer, reader.total);
        if (!total) {
            shared.failed = true;
            return;
        }
        reader.total = *total;
    }
}

void* read_stripes_on_thread(void* reader)
{
    read_stripes(*static_cast<reading_thread*>(reader));
    return nullptr;
}

// The cores this process may run on, the one this thread runs on first; their count.
unsigned allowed_cores(std::array<int, CPU_SETSIZE>& cores)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return 0;
    }
    const int here = sched_getcpu();
    unsigned count = 0;
    if (here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &allowed)) {
        cores[count++] = here;
    }
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (core != here && CPU_ISSET(core, &allowed)) {
            cores[count++] = core;
        }
    }
    return count;
}

bool pin(pthread_attr_t& attributes, int core)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return pthread_attr_setaffinity_np(&attributes, sizeof one, &one) == 0;
}

// Pinned, each thread is started on a core of its own and kept there: Linux starts a new thread
// on its parent's core and moves it only later, which on two cores can leave both reading on one
// for much of the file; but a pinned thread cannot leave a core that something else keeps busy.
// This thread reads too, pinned to the core it is on. The sums of the stripes add up to the sum
// of the file, in whatever order they were taken.
std::optional<std::uint16_t> read_on_threads(const request& asked, int fd, const unsigned char* whole,
                                             std::int64_t size)
{
    std::array<int, CPU_SETSIZE> cores{};
    const unsigned found = allowed_cores(cores);
    const unsigned count = found > 0 ? found : 1;
    std::array<reading_thread, CPU_SETSIZE> readers{};
    striped_read shared{&asked, fd, whole, size};
    for (unsigned k = 0; k < count; ++k) {
        readers[k].shared = &shared;
    }
    cpu_set_t here;
    CPU_ZERO(&here);
    if (asked.pinned && count > 1) {
        CPU_SET(cores[0], &here);
        sched_setaffinity(0, sizeof here, &here);
    }
    unsigned started = 1; // the first reader is this thread
    for (; started < count; ++started) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        const bool made = (!asked.pinned || pin(attributes, cores[started])) &&
                          pthread_create(&readers[started].thread, &attributes, read_stripes_on_thread,
                                         &readers[started]) == 0;
        pthread_attr_destroy(&attributes);
        if (!made) {
            shared.failed = true;
            break;
        }
    }
    read_stripes(readers[0]);
    std::uint16_t total = readers[0].total;
    for (unsigned k = 1; k < started; ++k) {
        pthread_join(readers[k].thread, nullptr);
        total = static_cast<std::uint16_t>(total + readers[k].total);
    }
    if (shared.failed) {
        return std::nullopt;
    }
    return total;
}

std::optional<std::uint16_t> add_up_file(const request& asked, int fd, const unsigned char* whole,
                                         std::int64_t size)
{
    if (asked.on_threads) {
        return read_on_threads(asked, fd, whole, size);
    }
    mapping buffer = buffer_for(asked);
    if (asked.how == way::pread && buffer.failed()) {
        return std::nullopt;
    }
    return read_range(asked, fd, whole, 0, size, buffer, 0);
}

std::int64_t nanoseconds_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// An empty file maps to nothing, and has nothing to add.
std::optional<std::uint16_t> read_file(const request& asked, int fd, std::int64_t size)
{
    const bool held_whole = asked.how == way::map_whole || asked.how == way::resident;
    if (!held_whole || size == 0) {
        return add_up_file(asked, fd, nullptr, size);
    }
    const mapping whole = whole_file(asked, fd, size);
    if (whole.failed()) {
        return std::nullopt;
    }
    const std::int64_t start = nanoseconds_now();
    const auto total = add_up_file(asked, fd, whole.bytes(), size);
    if (asked.how == way::resident) {
        std::fprintf(stderr, "%lld\n", static_cast<long long>(nanoseconds_now() - start));
    }
    return total;
}

// A block is taken as given, a whole number of bytes from 1 to largest_block, or refused.
std::optional<std::size_t> parse_block(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long block = std::strtoull(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || block == 0 || block > largest_block) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(block);
}

std::optional<request> parse_request(int argc, char* argv[])
{
    request asked;
    int next = 1;
    if (next < argc && std::strcmp(argv[next], "threads") == 0) {
        asked.on_threads = true;
        ++next;
    } else if (next < argc && std::strcmp(argv[next], "pinned-threads") == 0) {
        asked.on_threads = true;
        asked.pinned = true;
        ++next;
    }
    if (next >= argc) {
        return std::nullopt;
    }
    const char* named = argv[next++];
    if (std::strcmp(named, "pread") == 0) {
        if (next >= argc) {
            return std::nullopt;
        }
        const auto block = parse_block(argv[next++]);
        if (!block) {
            return std::nullopt;
        }
        asked.block = *block;
    } else if (std::strcmp(named, "map") == 0) {
        asked.how = way::map;
    } else if (std::strcmp(named, "map-populate") == 0) {
        asked.how = way::map_populate;
    } else if (std::strcmp(named, "map-whole") == 0) {
        asked.how = way::map_whole;
    } else if (std::strcmp(named, "resident") == 0) {
        asked.how = way::resident;
    } else {
        return std::nullopt;
    }
    for (; asked.how != way::pread && next + 1 < argc; ++next) {
        if (std::strcmp(argv[next], "huge") == 0 && !asked.huge) {
            asked.huge = true;
        } else if (std::strcmp(argv[next], "sequential") == 0 && !asked.sequential) {
            asked.sequential = true;
        } else if (std::strcmp(argv[next], "release") == 0 && asked.how == way::map_whole && !asked.release) {
            asked.release = true;
        } else {
            return std::nullopt;
        }
    }
    if (next + 1 != argc) {
        return std::nullopt;
    }
    asked.path = argv[next];
    return asked;
}

} // namespace

int main(int argc, char* argv[])
{
    const auto asked = parse_request(argc, argv);
    if (!asked) {
        std::fprintf(stderr,
                     "usage: plain_reader [THREADS] pread BLOCK FILE\n"
                     "       plain_reader [THREADS] map|map-populate|map-whole|resident [ADVICE] FILE\n"
                     "THREADS: threads or pinned-threads, one thread per usable core\n"
                     "ADVICE: huge, sequential or both; and release, for map-whole\n"
                     "BLOCK: bytes, 1 to %zu\n",
                     largest_block);
        return 2;
    }
    const file_descriptor file(open(asked->path, O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (file.fd < 0 || fstat(file.fd, &status) != 0) {
        std::perror(asked->path);
        return 1;
    }
    const auto total = read_file(*asked, file.fd, status.st_size);
    if (!total) {
        std::fprintf(stderr, "%s: read failed\n", asked->path);
        return 1;
    }
    std::printf("%04x\n", static_cast<unsigned>(*total));
    return 0;
}
