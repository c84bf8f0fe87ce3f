// The DOS reader. DOS runs one program on one processor and maps no file, so every body is
// read by one thread, front to back, through one block.
#include "read_body.h"

#include "read_and_add_up.h"
#include "read_block.h"

#include <array>

std::optional<std::uint64_t> add_up_range(int fd, std::int64_t begin, std::int64_t end)
{
    // Static rather than on the stack, which gets only what the segment has left over.
    static std::array<unsigned char, dos_block_size> block;
    std::uint64_t total = 0;
    if (!read_and_add_up(fd, begin, end, block, total)) {
        return std::nullopt;
    }
    return total;
}
