// The Windows console's versions of the host calls, through the C runtime's descriptors and,
// where it has no equivalent (positioned reads, file identity), the handle beneath them.
#include "host.h"
#include "reader_host.h"

#include "system_path.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

HANDLE handle_of(int fd)
{
    // The C runtime hands the handle out as an integer; a cast is the only way back.
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
}

// Runs of the tool lock one byte at the far end of the 63-bit offset range: Windows locks bar
// reads and writes of the bytes they cover, and no file has data there.
constexpr DWORD lock_offset_low = 0xFFFFFFFEU;
constexpr DWORD lock_offset_high = 0x7FFFFFFFU;

OVERLAPPED lock_range()
{
    OVERLAPPED at{};
    at.Offset = lock_offset_low;
    at.OffsetHigh = lock_offset_high;
    return at;
}

BOOL WINAPI end_while_waiting(DWORD /*event*/)
{
    ExitProcess(1);
}

} // namespace

int open_for_reading(const char* path)
{
    // Binary: the body's bytes are summed as they are, with no CR LF or ^Z translation.
    return _wopen(system_path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int open_for_appending(const char* path)
{
    return _wopen(system_path(path).c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
}

bool query_file(int fd, file_info& info)
{
    struct _stat64 st {};
    BY_HANDLE_FILE_INFORMATION about{};
    if (_fstat64(fd, &st) != 0 || GetFileInformationByHandle(handle_of(fd), &about) == 0) {
        return false;
    }
    info.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    info.size = st.st_size;
    // The volume and the file's index on it name a file as st_dev and st_ino do elsewhere.
    info.device = about.dwVolumeSerialNumber;
    info.inode = (std::uint64_t{about.nFileIndexHigh} << 32U) | about.nFileIndexLow;
    info.modified_ns =
        static_cast<std::int64_t>((std::uint64_t{about.ftLastWriteTime.dwHighDateTime} << 32U) |
                                  about.ftLastWriteTime.dwLowDateTime) *
        100;
    return true;
}

void wait_for_lock(int fd)
{
    // Ctrl+C or Ctrl+Break while waiting ends the run at once, before anything is written.
    SetConsoleCtrlHandler(end_while_waiting, TRUE);
    // A file system that cannot lock fails the call: the file is then stamped unlocked.
    OVERLAPPED at = lock_range();
    LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
    SetConsoleCtrlHandler(end_while_waiting, FALSE);
}

std::int64_t read_at(int fd, void* buffer, std::size_t count, std::int64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32U);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(count < 0x40000000U ? count : 0x40000000U);
    if (ReadFile(handle_of(fd), buffer, wanted, &got, &at) == 0) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

bool is_in_memory(int /*fd*/, std::int64_t /*offset*/)
{
    return true; // the console build reads as if cached: no reader is tuned for it
}

void guard_reading_in_place()
{
}

std::size_t mapping_alignment()
{
    // A view of a file starts at a multiple of the allocation granularity, not of the page size.
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return system.dwAllocationGranularity;
}

in_place read_in_place(int /*fd*/, std::int64_t /*offset*/, std::size_t /*length*/,
                       void (* /*use*/)(const unsigned char*, std::size_t, void*), void* /*context*/)
{
    return in_place::cannot_map; // the console build reads every file through ReadFile
}

const unsigned char* map_for_reading(int /*fd*/, std::int64_t /*offset*/, std::size_t /*length*/)
{
    return nullptr; // as read_in_place
}

void unmap_for_reading(const unsigned char* /*bytes*/, std::size_t /*length*/)
{
}

void release_in_place(const unsigned char* /*bytes*/, std::size_t /*length*/)
{
}

in_place use_in_place(const unsigned char* bytes, std::size_t length,
                      void (*use)(const unsigned char*, std::size_t, void*), void* context)
{
    use(bytes, length, context); // never called: map_for_reading maps nothing
    return in_place::used;
}

std::int64_t write_some(int fd, const void* buffer, std::size_t count)
{
    return _write(fd, buffer, static_cast<unsigned>(count));
}

bool truncate_to(int fd, std::int64_t size)
{
    return _chsize_s(fd, size) == 0;
}

bool close_file(int fd)
{
    // Windows frees the locks of a closed handle only some time later: letting go of the run's
    // lock first lets a waiting run start at once. On any other handle this fails harmlessly.
    OVERLAPPED at = lock_range();
    UnlockFileEx(handle_of(fd), 0, 1, 0, &at);
    return _close(fd) == 0;
}

bool stdout_is_open()
{
    return _get_osfhandle(1) != -1;
}

void print_named(const char* format, const char* name)
{
    HANDLE out = handle_of(1);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode) != 0) {
        const int length = std::snprintf(nullptr, 0, format, name);
        std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
        std::snprintf(text.data(), text.size(), format, name);
        text.pop_back();
        // The console shows a line break as the stream would write it, CR LF.
        std::wstring shown;
        for (const wchar_t c : wide_of(text.c_str())) {
            if (c == L'\n') {
                shown += L'\r';
            }
            shown += c;
        }
        std::fflush(stdout);
        DWORD put = 0;
        if (WriteConsoleW(out, shown.data(), static_cast<DWORD>(shown.size()), &put, nullptr) != 0) {
            return;
        }
        // A console that refuses the wide call gets the bytes through the stream, whose error,
        // if it fails too, the flush before stamping reports.
    }
    std::printf(format, name);
}

std::int64_t monotonic_ns()
{
    LARGE_INTEGER ticks{};
    LARGE_INTEGER per_second{};
    QueryPerformanceCounter(&ticks);
    QueryPerformanceFrequency(&per_second);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    const std::int64_t seconds = ticks.QuadPart / per_second.QuadPart;
    const std::int64_t rest = ticks.QuadPart % per_second.QuadPart;
    return seconds * 1000000000 + rest * 1000000000 / per_second.QuadPart;
}

// Windows maps nothing (read_in_place, map_for_reading): the probe's first mapping is refused
// before any fault could be counted.
std::optional<std::int64_t> page_faults_of_this_thread()
{
    return std::nullopt;
}

unsigned usable_cores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) {
        return 1;
    }
    unsigned cores = 0;
    for (; process != 0; process &= process - 1) {
        ++cores;
    }
    return cores;
}

namespace {

struct thread_work {
    void (*work)(void*);
    void* context;
};

DWORD WINAPI run_thread_work(void* given)
{
    const auto* task = static_cast<const thread_work*>(given);
    task->work(task->context);
    return 0;
}

} // namespace

void run_on_threads(unsigned count, void (*work)(void*), void* context)
{
    thread_work task{work, context};
    std::array<HANDLE, max_threads> threads{};
    DWORD started = 0;
    // windows.h defines a min macro: the parentheses keep it off std::min.
    for (unsigned k = 1; k < (std::min)(count, max_threads); ++k) {
        HANDLE thread = CreateThread(nullptr, 0, run_thread_work, &task, 0, nullptr);
        if (thread != nullptr) {
            threads[started++] = thread;
        }
    }
    work(context);
    if (started > 0) {
        WaitForMultipleObjects(started, threads.data(), TRUE, INFINITE);
    }
    for (DWORD k = 0; k < started; ++k) {
        CloseHandle(threads[k]);
    }
}

void ignore_file_size_limit_signal()
{
    // Windows has no file-size limit signal: a write past a limit just fails.
}

void defer_interrupts()
{
    // Ctrl+C and Ctrl+Break are ignored from here on, as a deferred signal would be elsewhere.
    SetConsoleCtrlHandler(nullptr, TRUE);
}
