// The Cortex-M0, M0+ and M1 (ARMv6-M) and the M23 (ARMv8-M Baseline): the kernel of
// sum_bytes_words.h, its turns of eight words in Thumb-1 written out. The compiler makes of the
// same C a loop that keeps its sums on the stack, for want of the shifted operands and the
// three-operand forms that the turn's two sums need; here each word takes a load, a shift, a
// mask and two adds, in registers. Included by sum_bytes.cpp alone, which picks the kernel for
// the processor.
#pragma once

#include "sum_bytes_words.h"
#include "verify_util.h"

#include <stddef.h>
#include <stdint.h>

namespace tolvaren {
namespace detail {

TOLVAREN_ALWAYS_INLINE void add_turns_thumb1(const unsigned char* bytes, size_t turns, uint32_t& evens,
                                             uint32_t& shifted) noexcept
{
    if (turns == 0) {
        return;
    }
    const unsigned char* const end = bytes + turns * 32;
    const uint32_t mask = 0x00FF00FFU;
    uint32_t word;
    uint32_t high;
#define TOLVAREN_ADD_WORD(offset)                                                                            \
    "ldr %[word], [%[bytes], #" #offset "]\n\t"                                                              \
    "lsrs %[high], %[word], #8\n\t"                                                                          \
    "adds %[shifted], %[shifted], %[high]\n\t"                                                               \
    "ands %[word], %[word], %[mask]\n\t"                                                                     \
    "adds %[evens], %[evens], %[word]\n\t"
    // GCC takes Thumb-1 inline assembly in the old divided syntax unless told otherwise, and
    // expects it back; clang's assembler knows the unified syntax alone. The registers: six low
    // ones and any for the end, as many as clang leaves free beside its frame pointer (r7); the
    // memory read is said by the clobber, which takes no register for its address.
#if defined(__clang__)
#define TOLVAREN_SYNTAX_BACK ""
#else
#define TOLVAREN_SYNTAX_BACK ".syntax divided"
#endif
    // clang-format off
    __asm__(".syntax unified\n"
            "1:\n\t"
            TOLVAREN_ADD_WORD(0) TOLVAREN_ADD_WORD(4) TOLVAREN_ADD_WORD(8) TOLVAREN_ADD_WORD(12)
            TOLVAREN_ADD_WORD(16) TOLVAREN_ADD_WORD(20) TOLVAREN_ADD_WORD(24) TOLVAREN_ADD_WORD(28)
            "adds %[bytes], %[bytes], #32\n\t"
            "cmp %[bytes], %[end]\n\t"
            "bne 1b\n\t"
            TOLVAREN_SYNTAX_BACK
            : [bytes] "+l"(bytes), [evens] "+l"(evens), [shifted] "+l"(shifted), [word] "=&l"(word),
              [high] "=&l"(high)
            : [mask] "l"(mask), [end] "r"(end)
            : "cc", "memory");
    // clang-format on
#undef TOLVAREN_SYNTAX_BACK
#undef TOLVAREN_ADD_WORD
}

} // namespace detail
} // namespace tolvaren
