// DOS's versions of the host calls, through int 21h. DOS runs one program at a time, so the
// lock has nothing to do; the reader's own calls (threads, mappings) it has none of, since the
// DOS reader (read_body.cpp here) reads one way only.
#include "host.h"

#include "dos_call.h"

#include <cstdio>

namespace {

enum : std::uint16_t { for_reading = 0x3D00, for_writing = 0x3D01 };

int open_path(const char* path, std::uint16_t mode)
{
    dos_registers r;
    r.ax = mode;
    r.dx = near_offset(path);
    return dos_call(r) ? r.ax : -1;
}

// Moves the file's position to `offset` from the start (`from` 0), the position (1) or the end
// (2), and gives the new position back, or -1. DOS takes and gives positions as two 16-bit halves.
std::int64_t seek(int fd, std::int64_t offset, std::uint16_t from)
{
    dos_registers r;
    r.ax = static_cast<std::uint16_t>(0x4200U | from);
    r.bx = static_cast<std::uint16_t>(fd);
    r.cx = static_cast<std::uint16_t>(static_cast<std::uint64_t>(offset) >> 16U);
    r.dx = static_cast<std::uint16_t>(offset);
    if (!dos_call(r)) {
        return -1;
    }
    return static_cast<std::int64_t>((std::uint32_t{r.dx} << 16U) | r.ax);
}

std::int64_t transfer(std::uint16_t function, int fd, const void* buffer, std::size_t count)
{
    // DOS moves at most 64 KiB less one byte per call.
    dos_registers r;
    r.ax = function;
    r.bx = static_cast<std::uint16_t>(fd);
    r.cx = static_cast<std::uint16_t>(count < 0xFFFFU ? count : 0xFFFFU);
    r.dx = near_offset(buffer);
    return dos_call(r) ? r.ax : -1;
}

// A program's interrupt handler is a far routine; this one returns at once, so that Ctrl+C and
// Ctrl+Break no longer end the program. Real mode pushes a 16-bit frame: iretw, said outright,
// since under the compiler's .code16gcc a bare iret leaves the assembler to pick the size.
extern "C" void ignore_break();
__asm__(".globl ignore_break\n"
        "ignore_break:\n"
        "    iretw\n");

} // namespace

int open_for_reading(const char* path)
{
    return open_path(path, for_reading);
}

int open_for_appending(const char* path)
{
    // DOS has no append mode: every write first moves to the end (write_some).
    return open_path(path, for_writing);
}

bool query_file(int fd, file_info& info)
{
    // IOCTL 4400h: bit 7 of the device word marks a device (CON, NUL, a printer) opened by name.
    dos_registers device;
    device.ax = 0x4400;
    device.bx = static_cast<std::uint16_t>(fd);
    dos_registers stamp;
    stamp.ax = 0x5700;
    stamp.bx = static_cast<std::uint16_t>(fd);
    if (!dos_call(device)) {
        return false;
    }
    info.regular = (device.dx & 0x80U) == 0;
    if (!info.regular) {
        return true;
    }
    const std::int64_t size = seek(fd, 0, 2);
    // Back to the start, and a read of no bytes: DOSBox's FAT driver (imgmount), after a seek to
    // the end of a file that fills its last cluster, reads from the start of the next sector it
    // is sent to instead of the offset asked for, until a read has loaded a sector afresh. On a
    // handle open for writing the read fails, harmlessly: nothing is read through it.
    if (size < 0 || seek(fd, 0, 0) != 0) {
        return false;
    }
    transfer(0x3F00, fd, nullptr, 0);
    if (!dos_call(stamp)) {
        return false;
    }
    info.size = size;
    // A DOS file has no number of its own, and no other program runs to replace it meanwhile.
    info.device = 0;
    info.inode = 0;
    // DOS keeps the time of the last write to two seconds, packed with its date: the packed
    // value, date above time, orders times as the nanoseconds elsewhere do, which is all the
    // check for a changed file compares.
    info.modified_ns = static_cast<std::int64_t>((std::uint32_t{stamp.dx} << 16U) | stamp.cx);
    return true;
}

void wait_for_lock(int /*fd*/)
{
    // DOS runs one program at a time: no other run can be stamping the file meanwhile.
}

std::int64_t read_at(int fd, void* buffer, std::size_t count, std::int64_t offset)
{
    if (seek(fd, offset, 0) != offset) {
        return -1;
    }
    return transfer(0x3F00, fd, buffer, count);
}

std::int64_t write_some(int fd, const void* buffer, std::size_t count)
{
    // A full disk takes fewer bytes than asked, or none, without an error.
    if (seek(fd, 0, 2) < 0) {
        return -1;
    }
    return transfer(0x4000, fd, buffer, count);
}

bool truncate_to(int fd, std::int64_t size)
{
    // A write of no bytes sets the file's length to its position. The length is read back:
    // DOSBox's FAT driver (imgmount) takes such a write and leaves the length as it was.
    return seek(fd, size, 0) == size && transfer(0x4000, fd, nullptr, 0) == 0 && seek(fd, 0, 2) == size;
}

bool close_file(int fd)
{
    // A seek where the handle stands first: DOSBox's FAT driver writes the sector a handle holds
    // back on close, changed or not, which would put a stale copy over a trailer that another
    // handle has written since; the seek reloads the sector from the disk.
    seek(fd, 0, 1);
    dos_registers r;
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(fd);
    return dos_call(r);
}

bool stdout_is_open()
{
    dos_registers r;
    r.ax = 0x4400;
    r.bx = 1;
    return dos_call(r);
}

void print_named(const char* format, const char* name)
{
    std::printf(format, name);
}

void ignore_file_size_limit_signal()
{
    // DOS has no file-size limit signal: a write past what the disk holds just comes up short.
}

void defer_interrupts()
{
    // Set Interrupt Vector 2523h: Ctrl+C's handler, int 23h, becomes one that ignores it. DOS
    // puts back the old one from the program's PSP when the program ends.
    dos_registers r;
    r.ax = 0x2523;
    r.dx = near_offset(reinterpret_cast<const void*>(&ignore_break));
    dos_call(r);
}
