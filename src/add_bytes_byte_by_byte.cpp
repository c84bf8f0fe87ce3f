// Adding one byte at a time: the definition of the sum, and the end of every kernel's block.
#include "add_bytes_kernels.h"

std::uint64_t add_bytes_byte_by_byte(const unsigned char* data, std::size_t length)
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < length; ++i) {
        total += data[i];
    }
    return total;
}
