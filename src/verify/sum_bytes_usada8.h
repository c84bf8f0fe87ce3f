// The sum four bytes an instruction, for an Arm core with the DSP extension's byte instructions
// (Cortex-M4, M7, M33 and M55 with DSP; ARMv6 and ARMv7-A): USADA8 of a word against zero adds
// its four bytes to a running total. Included by sum_bytes.cpp alone, which picks the kernel
// for the processor.
#pragma once

#include "verify_util.h"

#include <stddef.h>
#include <stdint.h>

namespace tolvaren {
namespace detail {

// arm_acle.h's __usada8 is this builtin, in a function that clang does not know to throw nothing:
// called from the library's noexcept functions, it would take the C++ runtime's personality
// routine into a firmware built with exceptions on.
TOLVAREN_ALWAYS_INLINE uint32_t usada8(uint32_t word, uint32_t total) noexcept
{
    return __builtin_arm_usada8(word, 0, total);
}

TOLVAREN_ALWAYS_INLINE uint32_t add_word_bytes(const unsigned char* bytes, uint32_t total) noexcept
{
    return usada8(load_aligned_word(bytes), total);
}

// Two words from `bytes` on, and `bytes` past them: one LDRD in Thumb-2, which the compiler,
// left to itself, makes two loads for the Cortex-M4. (In Arm state LDRD asks for an even pair of
// registers, which no constraint names: there the compiler's own loads stay.)
TOLVAREN_ALWAYS_INLINE uint32_t add_two_words_bytes(const unsigned char*& bytes, uint32_t total) noexcept
{
    uint32_t first;
    uint32_t second;
#if defined(__thumb2__)
    __asm__("ldrd %[first], %[second], [%[bytes]], #8"
            : [first] "=&r"(first), [second] "=&r"(second), [bytes] "+r"(bytes)
            : "m"(*reinterpret_cast<const unsigned char(*)[8]>(bytes)));
#else
    first = load_aligned_word(bytes);
    second = load_aligned_word(bytes + 4);
    bytes += 8;
#endif
    total = usada8(first, total);
    return usada8(second, total);
}

inline uint16_t sum_bytes_usada8(const unsigned char* bytes, size_t length) noexcept
{
    // Each word adds at most 1020: wrapping at 2^32 keeps the low 16 bits, the sum's.
    uint32_t total = 0;
    // A load of several words (LDRD, LDM) faults off a word boundary, even where LDR does not.
    for (; length != 0 && !is_word_aligned(bytes); --length) {
        total += *bytes++;
    }
    const unsigned char* aligned = bytes;
    // Eight words a turn: the loop's own instructions are then a small part of each byte's.
    for (; length >= 32; length -= 32) {
        total = add_two_words_bytes(aligned, total);
        total = add_two_words_bytes(aligned, total);
        total = add_two_words_bytes(aligned, total);
        total = add_two_words_bytes(aligned, total);
    }
    for (; length >= 4; length -= 4, aligned += 4) {
        total = add_word_bytes(aligned, total);
    }
    for (; length != 0; --length) {
        total += *aligned++;
    }
    return static_cast<uint16_t>(total);
}

} // namespace detail
} // namespace tolvaren
