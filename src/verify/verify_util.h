// What the kernels ask of the compiler beyond plain C++, in one place, each with a plain form for
// a compiler that is not GCC or clang (no __GNUC__): the library then builds with any C++11
// compiler, and counts the same.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A kernel's steps are small functions so that each is written once; a call for each word would
// cost more than the word's own instructions, which GCC makes at -O3 and -Os when it judges the
// step too big to inline (docs/benchmarks.md).
#if defined(__GNUC__)
#define TOLVAREN_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TOLVAREN_ALWAYS_INLINE inline
#endif

namespace tolvaren {
namespace detail {

TOLVAREN_ALWAYS_INLINE bool is_word_aligned(const unsigned char* bytes) noexcept
{
    return (reinterpret_cast<uintptr_t>(bytes) & 3U) == 0;
}

// The four bytes from `bytes`, which lies on a word boundary, as one word: one load. Which byte
// lands lowest is the processor's order with GCC and clang, the file's in the plain form; the
// kernels take a word's bytes as columns, whose total is the same in any order. The alignment is
// said here, where the load is, so that a strict-alignment core (RISC-V, the Cortex-M0) never
// gets four byte loads or a call of memcpy in its place.
TOLVAREN_ALWAYS_INLINE uint32_t load_aligned_word(const unsigned char* bytes) noexcept
{
#if defined(__GNUC__)
    uint32_t word;
    __builtin_memcpy(&word, __builtin_assume_aligned(bytes, 4), sizeof word);
    return word;
#else
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8U |
           static_cast<uint32_t>(bytes[2]) << 16U | static_cast<uint32_t>(bytes[3]) << 24U;
#endif
}

} // namespace detail
} // namespace tolvaren
