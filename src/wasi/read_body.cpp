// The WASI reader. A WASI module has one thread and maps no file, so every body is read by one
// thread, front to back, through one block.
#include "read_body.h"

#include "read_and_add_up.h"
#include "read_sizes.h"

#include <array>

std::optional<std::uint64_t> add_up_range(int fd, std::int64_t begin, std::int64_t end)
{
    // In the module's static data rather than on its stack, which is 64 KiB by default. The
    // block a few threads each read through, for the same reasons: see docs/benchmarks.md.
    alignas(page_size) static std::array<unsigned char, block_size_few_threads> block;
    std::uint64_t total = 0;
    if (!read_and_add_up(fd, begin, end, block, total)) {
        return std::nullopt;
    }
    return total;
}
