// The sum for the 8-bit AVR, whose int is 16 bits: the total is kept in an unsigned int, which
// wraps at 2^16 there (a uint16_t would be promoted to the signed int and overflow), and each
// byte costs a load and a 16-bit add, eight bytes a turn of the loop. Included by sum_bytes.cpp
// alone, which picks the kernel for the processor.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tolvaren {
namespace detail {

inline uint16_t sum_bytes_avr(const unsigned char* bytes, size_t length) noexcept
{
    unsigned total = 0;
    for (size_t turns = length / 8; turns != 0; --turns, bytes += 8) {
        total += bytes[0];
        total += bytes[1];
        total += bytes[2];
        total += bytes[3];
        total += bytes[4];
        total += bytes[5];
        total += bytes[6];
        total += bytes[7];
    }
    for (length %= 8; length != 0; --length) {
        total += *bytes++;
    }
    return static_cast<uint16_t>(total);
}

} // namespace detail
} // namespace tolvaren
