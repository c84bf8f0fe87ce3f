// WASI's versions of the host calls that differ from POSIX's, through wasi-libc; the plain file
// calls are the POSIX host's own (src/posix/file_calls.cpp): wasi-libc's pread, write and
// ftruncate are preview 1's fd_pread, fd_write and fd_filestat_set_size. WASI has no file lock,
// no signal and no thread, so the lock and the interrupts have nothing to do; the reader's own
// calls it has none of, since the WASI reader (read_body.cpp here) reads one way only.
#include "host.h"

#include <fcntl.h>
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

void wait_for_lock(int /*fd*/)
{
    // WASI has no call that locks a file: runs started together are not ordered here, and the
    // checks for a changed file are the stamp's only guard.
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
