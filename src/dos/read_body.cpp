// The DOS reader. DOS runs one program on one processor and maps no file, so every body is
// read by one thread, front to back, through one block; the thread counts asked for are moot.
#include "read_body.h"

#include "add_up_through.h"

#include <array>

namespace {

// 32 KiB per read: DOS moves at most 64 KiB less a byte per call, and the block shares the
// program's one 64 KiB segment with its code, data and stack.
constexpr std::size_t block_size = std::size_t{1} << 15;

} // namespace

std::optional<std::uint64_t> add_up_range(int fd, std::int64_t begin, std::int64_t end)
{
    // Static rather than on the stack, which gets only what the segment has left over.
    static std::array<unsigned char, block_size> block;
    std::uint64_t total = 0;
    if (!add_up_through(fd, begin, end, block, total)) {
        return std::nullopt;
    }
    return total;
}

std::optional<std::uint64_t> add_up_range_on(int fd, std::int64_t begin, std::int64_t end,
                                             unsigned /*threads*/)
{
    return add_up_range(fd, begin, end);
}

std::optional<std::uint64_t> add_up_range_mapped(int fd, std::int64_t begin, std::int64_t end,
                                                 unsigned /*threads*/)
{
    return add_up_range(fd, begin, end);
}
