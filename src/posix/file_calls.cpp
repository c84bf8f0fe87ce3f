// The host calls that are plain POSIX and take the same form on every POSIX system, WASI's libc
// among them: the POSIX host and the WASI host share them. The file's time is read from the
// field the system has (TOLVAREN_HAS_ST_MTIM or _ST_MTIMESPEC, from cmake/posix_features.cmake).
// Each call interrupted by a signal is made again, and so is one that a WASI runtime hands back
// with the system's EINTR.
#include "host.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#if defined(TOLVAREN_HAS_ST_MTIM)
    info.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#elif defined(TOLVAREN_HAS_ST_MTIMESPEC)
    info.modified_ns =
        static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    // Whole seconds: the size and the identity still tell most changes apart.
    info.modified_ns = static_cast<std::int64_t>(st.st_mtime) * 1000000000;
#endif
    return true;
}

bool close_file(int fd)
{
    // After an EINTR from close, Linux has already released the descriptor: retrying could
    // close one that another thread just opened, so the first answer is final.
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
