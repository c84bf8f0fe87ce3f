// The few calls whose form differs from one host to another and that both commands make.
// Everything else in the tool is plain standard C++ on top of these; the calls that only the
// threaded reader makes (mappings, the page cache, the clock, threads) are in reader_host.h.
#pragma once

#include <cstddef>
#include <cstdint>

// What the tool needs to know about an open file, and to tell later whether it is still the
// same file with the same contents' length and age.
struct file_info {
    bool regular = false;
    std::int64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
};

// A path is the system's bytes on POSIX and UTF-8 on Windows, where it is opened through the
// system's wide calls and may be longer than the old 260-character limit.

// Opens `path` for reading without waiting on a FIFO or a device and without making it the
// controlling terminal. Returns -1 on failure.
int open_for_reading(const char* path);

// Opens `path` for writing at its end. Returns -1 on failure.
int open_for_appending(const char* path);

bool query_file(int fd, file_info& info);

// Waits until this process holds the lock that runs of this tool take on a file, for as long
// as `fd` stays open, so that runs started together stamp it one after another. The lock is
// advisory: it orders runs of this tool and stops no other program. An interrupt while
// waiting ends the process at once with status 1; nothing has been printed or written then.
// Where the file system cannot lock, it returns at once and the file is stamped unlocked, as
// it was before locks were taken: the checks for a changed file still guard the stamp.
void wait_for_lock(int fd);

// Reads up to `count` bytes at `offset` without moving a shared file position, so that
// several threads can read one descriptor. Returns the bytes read, 0 at end of file, -1 on error.
std::int64_t read_at(int fd, void* buffer, std::size_t count, std::int64_t offset);

// Writes up to `count` bytes at the end of the file. Returns the bytes written or -1.
std::int64_t write_some(int fd, const void* buffer, std::size_t count);

bool truncate_to(int fd, std::int64_t size);
bool close_file(int fd);

bool stdout_is_open();

// Prints `format` to standard output with `name`, a file or command name, for its one %s, so
// that the name shows as it is: on a Windows console through the console's wide calls, since
// its code page cannot show most names; elsewhere, and into a file or a pipe, as its bytes
// (UTF-8 on Windows).
void print_named(const char* format, const char* name);

// Makes a file-size limit fail the write, with an error the tool reports, instead of killing
// the process between the two trailer bytes.
void ignore_file_size_limit_signal();

// From here on an interrupt waits until the run is over, so that it cannot fall between
// writing the trailer and taking it back.
void defer_interrupts();

// Owns a descriptor and closes it on every way out of a scope. A close whose outcome matters
// (the one after writing) is made explicitly through release().
class unique_fd {
  public:
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd()
    {
        if (fd_ >= 0) {
            close_file(fd_);
        }
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    [[nodiscard]] int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};
