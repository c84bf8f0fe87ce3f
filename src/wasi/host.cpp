// WASI's versions of the host calls, through wasi-libc: its open, pread, write and ftruncate are
// preview 1's path_open, fd_pread, fd_write and fd_filestat_set_size. WASI has no file lock, no
// signal and no thread, so the lock and the interrupts have nothing to do; the reader's own calls
// it has none of, since the WASI reader (read_body.cpp here) reads one way only.
#include "host.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_for_reading(const char* path)
{
    // O_NONBLOCK: a runtime that opens a FIFO with no writer would otherwise wait for ever.
    return open(path, O_RDONLY | O_NONBLOCK);
}

int open_for_appending(const char* path)
{
    return open(path, O_WRONLY | O_APPEND | O_NONBLOCK);
}

bool query_file(int fd, file_info& info)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    info.regular = S_ISREG(st.st_mode);
    info.size = st.st_size;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

void wait_for_lock(int /*fd*/)
{
    // WASI has no call that locks a file: runs started together are not ordered here, and the
    // checks for a changed file are the stamp's only guard.
}

// A runtime passes on the system's EINTR from a call it made for the module: the call is made
// again, as on POSIX.
std::int64_t read_at(int fd, void* buffer, std::size_t count, std::int64_t offset)
{
    for (;;) {
        const ssize_t got = pread(fd, buffer, count, offset);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

std::int64_t write_some(int fd, const void* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t put = write(fd, buffer, count);
        if (put >= 0 || errno != EINTR) {
            return put;
        }
    }
}

bool truncate_to(int fd, std::int64_t size)
{
    for (;;) {
        if (ftruncate(fd, size) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool close_file(int fd)
{
    return close(fd) == 0;
}

bool stdout_is_open()
{
    return fcntl(STDOUT_FILENO, F_GETFD) != -1;
}

void print_named(const char* format, const char* name)
{
    std::printf(format, name);
}

void ignore_file_size_limit_signal()
{
    // No signals: a write past a size limit comes back as an error, which the tool reports.
}

void defer_interrupts()
{
    // No signals reach the module: the runtime takes them. The trailer's two bytes go out in
    // one write, so an interrupt cannot fall between them; the npm package's launcher holds one
    // back from that write to the run's end (npm/lib/launch.js).
}
