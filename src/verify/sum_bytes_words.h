// The sum four bytes a step, in the halves of 32-bit words, for any processor without an
// instruction that adds a word's bytes: the Cortex-M3, RISC-V, every host, and any processor
// under TOLVAREN_VERIFY_PORTABLE, since it is plain C++ (verify_util.h). The Cortex-M0's kernel
// fills its turns in Thumb-1 (sum_bytes_armv6m.h). Included by sum_bytes.cpp alone, which picks
// the kernel for the processor.
#pragma once

#include "verify_util.h"

#include <stddef.h>
#include <stdint.h>

namespace tolvaren {
namespace detail {

// A word's four bytes, b0 lowest, add up through two sums of plain words, evens += w & 0x00FF00FF
// (b0 + b2·2^16) and shifted += w >> 8 (b1 + b2·2^8 + b3·2^16): two instructions where the
// core has shifted operands (M3), three or four where it has not (M0), and no mask of the odd
// bytes. Over at most 257 words each byte's column sums to at most 65 535, so no column of
// evens carries into the next, nor b1's column of shifted; shifted may wrap at 2^32, which drops
// only what b3's column holds past 16 bits, and the 16-bit sum drops that anyway. So the four
// columns come back out of the two sums. A block here is 256 words, a whole number of turns.
// The processor's byte order only names the columns; their total is the same.
const size_t words_a_block = 256;

TOLVAREN_ALWAYS_INLINE void add_word(const unsigned char* bytes, uint32_t& evens, uint32_t& shifted) noexcept
{
    const uint32_t word = load_aligned_word(bytes);
    evens += word & 0x00FF00FFU;
    shifted += word >> 8U;
}

// Adds `turns` turns of eight words from `bytes`, which lies on a word boundary, to the two sums.
TOLVAREN_ALWAYS_INLINE void add_turns_in_c(const unsigned char* bytes, size_t turns, uint32_t& evens,
                                           uint32_t& shifted) noexcept
{
    for (; turns != 0; --turns, bytes += 32) {
        add_word(bytes, evens, shifted);
        add_word(bytes + 4, evens, shifted);
        add_word(bytes + 8, evens, shifted);
        add_word(bytes + 12, evens, shifted);
        add_word(bytes + 16, evens, shifted);
        add_word(bytes + 20, evens, shifted);
        add_word(bytes + 24, evens, shifted);
        add_word(bytes + 28, evens, shifted);
    }
}

// The sum of the four columns of `words` (at most words_a_block) words from `bytes`, which lies
// on a word boundary, eight words a turn of AddTurns: the loop's own instructions are then a
// small part of each byte's.
template <void AddTurns(const unsigned char*, size_t, uint32_t&, uint32_t&)>
TOLVAREN_ALWAYS_INLINE uint32_t sum_block(const unsigned char* bytes, size_t words) noexcept
{
    uint32_t evens = 0;
    uint32_t shifted = 0;
    AddTurns(bytes, words / 8, evens, shifted);
    bytes += words / 8 * 32;
    for (words %= 8; words != 0; --words, bytes += 4) {
        add_word(bytes, evens, shifted);
    }
    const uint32_t column0 = evens & 0xFFFFU;
    const uint32_t column2 = evens >> 16U;
    const uint32_t odd_columns = shifted - (column2 << 8U); // b1 + b3·2^16
    return column0 + column2 + (odd_columns & 0xFFFFU) + (odd_columns >> 16U);
}

// The kernel itself, the turns of eight words made by AddTurns: add_turns_in_c, or a core's own
// (sum_bytes_armv6m.h).
template <void AddTurns(const unsigned char*, size_t, uint32_t&, uint32_t&) = add_turns_in_c>
uint16_t sum_bytes_in_words(const unsigned char* bytes, size_t length) noexcept
{
    // Wrapping at 2^32 keeps the low 16 bits, the sum's.
    uint32_t total = 0;
    // The Cortex-M0 faults on a word load off a word boundary, and the M3 takes longer over one.
    for (; length != 0 && !is_word_aligned(bytes); --length) {
        total += *bytes++;
    }
    const unsigned char* aligned = bytes;
    while (length >= 4) {
        const size_t words = length / 4 < words_a_block ? length / 4 : words_a_block;
        total += sum_block<AddTurns>(aligned, words);
        aligned += words * 4;
        length -= words * 4;
    }
    for (; length != 0; --length) {
        total += *aligned++;
    }
    return static_cast<uint16_t>(total);
}

} // namespace detail
} // namespace tolvaren
