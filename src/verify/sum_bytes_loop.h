// The sum for a firmware built for size (-Os): a plain loop of bytes, the fewest bytes of code
// that still takes no more instructions a byte than a loop written by hand (4 on Cortex-M and
// RISC-V). Two bytes a turn on a 32-bit core, where the turn's compare and branch would otherwise
// cost as much as the byte; one on the 8-bit AVR, whose 16-bit counter makes a turn cost more
// code than it saves. GCC at -Os keeps the loop's test at its top, a branch back to it each turn:
// a turn of one byte would be six instructions on the Cortex-M0 (five on the M3 and RISC-V), one
// of two bytes is eight.
// Included by sum_bytes.cpp alone, which picks the kernel.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tolvaren {
namespace detail {

inline uint16_t sum_bytes_loop(const unsigned char* bytes, size_t length) noexcept
{
    // At least 16 bits everywhere, and unsigned: it wraps where the 16-bit sum does.
    unsigned total = 0;
    const unsigned char* const end = bytes + length;
#if defined(__AVR__)
    while (bytes != end) {
        total += *bytes++;
    }
#else
    if ((length & 1U) != 0) {
        total = *bytes++;
    }
    while (bytes != end) {
        total += bytes[0];
        total += bytes[1];
        bytes += 2;
    }
#endif
    return static_cast<uint16_t>(total);
}

} // namespace detail
} // namespace tolvaren
