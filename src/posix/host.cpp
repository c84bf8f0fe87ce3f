#include "host.h"
#include "reader_host.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(TOLVAREN_HAS_PAGE_CACHE_SYSCALL)
#include <sys/syscall.h>
#endif
#if defined(TOLVAREN_HAS_LINUX_RWF_NOWAIT)
#include <linux/fs.h>
#endif

// A 32-bit build without 64-bit offsets and times could not open a file past 2 GiB or dated past
// 2038, and would cut the offsets handed to pread, mmap and ftruncate.
static_assert(sizeof(off_t) >= sizeof(std::int64_t), "build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) >= sizeof(std::int64_t), "build with _TIME_BITS=64");

int open_for_reading(const char* path)
{
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for ever. It does not
    // change how a regular file reads, and only regular files are ever read. openat, the one
    // call that opens on every Linux processor, whatever the C library: glibc's open is an
    // openat already, musl's is the older call where the processor has it.
    return openat(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int open_for_appending(const char* path)
{
    return openat(AT_FDCWD, path, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

namespace {

constexpr std::array<int, 4> interrupts{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void end_while_waiting(int /*signal*/)
{
    _exit(1);
}

} // namespace

void wait_for_lock(int fd)
{
    // flock belongs to the open file description, not to the process, and works on a
    // descriptor open only for reading. ENOLCK, EOPNOTSUPP or EINVAL (a file system without
    // locks, or NFS refusing an exclusive lock on a read-only descriptor): the file is stamped
    // unlocked. Most runs find the file free, and take it without touching a signal.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        return;
    }
    // While waiting, an interrupt ends the run at once; one that is ignored (a background
    // job's SIGINT) stays ignored.
    std::array<struct sigaction, interrupts.size()> before{};
    struct sigaction ending {};
    ending.sa_handler = end_while_waiting;
    sigemptyset(&ending.sa_mask);
    for (std::size_t k = 0; k < interrupts.size(); ++k) {
        sigaction(interrupts[k], nullptr, &before[k]);
        if (before[k].sa_handler != SIG_IGN) {
            sigaction(interrupts[k], &ending, nullptr);
        }
    }
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    for (std::size_t k = 0; k < interrupts.size(); ++k) {
        sigaction(interrupts[k], &before[k], nullptr);
    }
}

#if defined(TOLVAREN_HAS_MINCORE)
namespace {

// Whether the first page mapped at `page` has its contents in memory. The form of mincore's
// vector differs (unsigned char on Linux, char on macOS); bit 0 of an entry says the page is
// resident in both. False only where the system says so.
template <typename Address, typename Entry>
bool first_page_resident(int (*ask)(Address, std::size_t, Entry*), void* page, std::size_t length)
{
    Entry entry{};
    return ask(page, length, &entry) != 0 || (entry & 1) != 0;
}

} // namespace
#endif

bool is_in_memory(int fd, std::int64_t offset)
{
    // A read that may not wait fails with EAGAIN where the page is not in the page cache. A
    // kernel older than the call (ENOSYS) or a file system that cannot answer (EOPNOTSUPP)
    // leaves the file taken for in memory.
#if defined(TOLVAREN_HAS_PAGE_CACHE_QUERY)
    unsigned char byte = 0;
    iovec one{&byte, 1};
    return preadv2(fd, &one, 1, offset, RWF_NOWAIT) >= 0 || errno != EAGAIN;
#elif defined(TOLVAREN_HAS_PAGE_CACHE_SYSCALL)
    // The kernel's own call takes the offset as two longs, the low one first: a 64-bit kernel
    // takes the whole offset from the first and ignores the second.
    unsigned char byte = 0;
    iovec one{&byte, 1};
    return syscall(SYS_preadv2, fd, &one, 1, static_cast<long>(offset),
                   static_cast<long>(static_cast<std::uint64_t>(offset) >> 32U), RWF_NOWAIT) >= 0 ||
           errno != EAGAIN;
#elif defined(TOLVAREN_HAS_MINCORE)
    // Through a page mapped for the question and never touched, so that asking reads nothing in.
    const std::size_t page = mapping_alignment();
    const auto page_start = offset / static_cast<std::int64_t>(page) * static_cast<std::int64_t>(page);
    void* mapped = mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, page_start);
    if (mapped == MAP_FAILED) {
        return true;
    }
    const bool resident = first_page_resident(mincore, mapped, page);
    munmap(mapped, page);
    return resident;
#else
    (void)fd;
    (void)offset;
    return true;
#endif
}

namespace {

// Where a thread reading a window in place goes back to if the window's pages vanish.
struct in_place_guard {
    sigjmp_buf back{};
};

// The one piece of state kept outside a function: a signal handler can be handed none, and a
// page cut off under a mapping can only be told to the thread that touched it.
thread_local in_place_guard* current_guard = nullptr;

extern "C" void on_bus_error(int signal)
{
    // A thread whose guard is set reads nothing mapped but its own window, so the fault is the
    // window's, wherever the system says it was: qemu-user on s390x hands the address over with
    // its two halves swapped.
    in_place_guard* guard = current_guard;
    if (guard != nullptr) {
        // Only add_bytes runs between the jump's two ends: no object is left half-destroyed.
        siglongjmp(guard->back, 1); // NOLINT(cert-err52-cpp)
    }
    // Not a page of ours: the default action, when the faulting access runs again.
    std::signal(signal, SIG_DFL);
}

} // namespace

void guard_reading_in_place()
{
    struct sigaction bus {};
    bus.sa_handler = on_bus_error;
    sigemptyset(&bus.sa_mask);
    sigaction(SIGBUS, &bus, nullptr);
}

std::size_t mapping_alignment()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

const unsigned char* map_for_reading(int fd, std::int64_t offset, std::size_t length)
{
    void* pages = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, offset);
    return pages == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(pages);
}

void unmap_for_reading(const unsigned char* bytes, std::size_t length)
{
    // munmap takes the address as it was handed out, not as read-only bytes.
    munmap(const_cast<unsigned char*>(bytes), length); // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

void release_in_place(const unsigned char* bytes, std::size_t length)
{
    // madvise, not posix_madvise: glibc's POSIX_MADV_DONTNEED does nothing.
    madvise(const_cast<unsigned char*>(bytes), length,
            MADV_DONTNEED); // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

in_place use_in_place(const unsigned char* bytes, std::size_t length,
                      void (*use)(const unsigned char* bytes, std::size_t length, void* context),
                      void* context)
{
    in_place_guard guard;
    if (sigsetjmp(guard.back, 1) != 0) { // NOLINT(cert-err52-cpp): back from on_bus_error
        current_guard = nullptr;
        return in_place::cut_short;
    }
    current_guard = &guard;
    use(bytes, length, context);
    current_guard = nullptr;
    return in_place::used;
}

in_place read_in_place(int fd, std::int64_t offset, std::size_t length,
                       void (*use)(const unsigned char* bytes, std::size_t length, void* context),
                       void* context)
{
#if defined(TOLVAREN_HAS_MAP_POPULATE)
    // MAP_POPULATE builds the window's page tables in one call rather than a fault per page.
    constexpr int mapping_flags = MAP_SHARED | MAP_POPULATE;
#else
    constexpr int mapping_flags = MAP_SHARED;
#endif
    void* pages = mmap(nullptr, length, PROT_READ, mapping_flags, fd, offset);
    if (pages == MAP_FAILED) {
        return in_place::cannot_map;
    }
    const in_place outcome = use_in_place(static_cast<const unsigned char*>(pages), length, use, context);
    munmap(pages, length);
    return outcome;
}

std::int64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<std::int64_t> page_faults_of_this_thread()
{
#if defined(TOLVAREN_HAS_RUSAGE_THREAD)
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0) {
        return usage.ru_minflt;
    }
#endif
    return std::nullopt;
}

unsigned usable_cores()
{
#if defined(TOLVAREN_HAS_AFFINITY_MASK)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
#endif
    return static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

namespace {

struct thread_work {
    void (*work)(void*);
    void* context;
    // Held for writing while threads are being started; each new thread waits for it first.
    pthread_rwlock_t* all_started = nullptr;
#if defined(TOLVAREN_HAS_THREAD_PLACEMENT)
    // The cores a thread started on one core of its own may use once it runs; null if it was
    // started where the system put it.
    const cpu_set_t* allowed = nullptr;
#if !defined(TOLVAREN_HAS_PTHREAD_ATTR_SETAFFINITY_NP)
    // Without the thread attribute, the core the thread moves itself to before anything else.
    const cpu_set_t* start_on = nullptr;
#endif
#endif
};

extern "C" void* run_thread_work(void* given)
{
    const auto* task = static_cast<const thread_work*>(given);
#if defined(TOLVAREN_HAS_THREAD_PLACEMENT) && !defined(TOLVAREN_HAS_PTHREAD_ATTR_SETAFFINITY_NP)
    // Confined to one core, a running thread is moved there at once.
    if (task->start_on != nullptr) {
        pthread_setaffinity_np(pthread_self(), sizeof *task->start_on, task->start_on);
    }
#endif
    pthread_rwlock_rdlock(task->all_started);
    pthread_rwlock_unlock(task->all_started);
#if defined(TOLVAREN_HAS_THREAD_PLACEMENT)
    if (task->allowed != nullptr) {
        pthread_setaffinity_np(pthread_self(), sizeof *task->allowed, task->allowed);
    }
#endif
    task->work(task->context);
    return nullptr;
}

} // namespace

void run_on_threads(unsigned count, void (*work)(void*), void* context)
{
    thread_work task{};
    task.work = work;
    task.context = context;
    pthread_attr_t place{};
    pthread_attr_init(&place);
    const pthread_attr_t* attributes = nullptr;
#if defined(TOLVAREN_HAS_THREAD_PLACEMENT)
    // With two threads, the new one starts on the core that this thread does not run on: left
    // to itself Linux starts a new thread on its parent's core and moves it only later. With
    // more threads the balancer spreads them sooner than placing each one does, which waits
    // for its move. See Thread placement in docs/benchmarks.md. Without the thread attribute
    // the new thread moves itself there first.
    cpu_set_t allowed;
    cpu_set_t one;
    if (count == 2 && sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int here = sched_getcpu();
        for (int core = 0; core < CPU_SETSIZE; ++core) {
            if (core != here && CPU_ISSET(core, &allowed)) {
                CPU_ZERO(&one);
                CPU_SET(core, &one);
#if defined(TOLVAREN_HAS_PTHREAD_ATTR_SETAFFINITY_NP)
                pthread_attr_setaffinity_np(&place, sizeof one, &one);
                attributes = &place;
#else
                task.start_on = &one;
#endif
                task.allowed = &allowed;
                break;
            }
        }
    }
#endif
    // No thread starts its work before the last one is started. Linux may start a new thread on
    // its parent's core, and one that works at once there holds up the starting of the next (see
    // Thread placement in docs/benchmarks.md). They wait for a read lock, so that the one unlock
    // wakes them all at once.
    pthread_rwlock_t all_started = PTHREAD_RWLOCK_INITIALIZER;
    pthread_rwlock_wrlock(&all_started);
    task.all_started = &all_started;
    std::array<pthread_t, max_threads> threads{};
    unsigned started = 0;
    for (unsigned k = 1; k < std::min(count, max_threads); ++k) {
        if (pthread_create(&threads[started], attributes, run_thread_work, &task) == 0) {
            ++started;
        }
    }
    pthread_attr_destroy(&place);
    pthread_rwlock_unlock(&all_started);
    work(context);
    for (unsigned k = 0; k < started; ++k) {
        pthread_join(threads[k], nullptr);
    }
    pthread_rwlock_destroy(&all_started);
}

void ignore_file_size_limit_signal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void defer_interrupts()
{
    sigset_t deferred;
    sigemptyset(&deferred);
    for (const int signal : interrupts) {
        sigaddset(&deferred, signal);
    }
    sigprocmask(SIG_BLOCK, &deferred, nullptr);
}
