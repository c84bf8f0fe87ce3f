// Adding a machine word of bytes a step (8 on a 64-bit processor, 4 on a 32-bit one, DOS's
// among them), with nothing but the word's own adds, shifts and masks.
//
// The bytes of a word at even and at odd places are masked into the 16-bit lanes of two sums,
// and the lanes of up to 256 words are added before they are folded into the total: each word
// brings a lane one byte of at most 255, and 256 x 255 = 65280 still fits in 16 bits. Which
// byte goes to which lane depends on the processor's byte order; every byte goes to exactly
// one, so the sum does not.
#include "add_bytes_kernels.h"

#include <algorithm>

namespace {

using word = std::uintptr_t;

// 0x00FF00FF...: the low byte of every 16-bit lane, whatever the word's width.
constexpr word low_bytes = ~word{0} / 0xFFFFU * 0xFFU;
// 0x0000FFFF...: the low half of every 32-bit lane.
constexpr word low_halves = ~word{0} / 0xFFFFFFFFU * 0xFFFFU;
constexpr std::size_t words_per_fold = 256;

// The sum of a word's 16-bit lanes, through 32-bit lanes, which cannot overflow.
std::uint64_t fold(word lanes)
{
    const word pairs = (lanes & low_halves) + ((lanes >> 16U) & low_halves);
    // Two shifts of 16 rather than one of 32, which a 32-bit word could not take.
    return std::uint64_t{pairs & 0xFFFFFFFFU} + (pairs >> 16U >> 16U);
}

// The bytes of the word at `at`, which lies on a word boundary: an aligned load where a
// misaligned one would be split into bytes (ARMv5, RISC-V) or trap. __builtin_memcpy
// rather than std::memcpy, which the freestanding DOS build does not turn into a load.
word load(const unsigned char* at)
{
    word w = 0;
    __builtin_memcpy(&w, __builtin_assume_aligned(at, sizeof(word)), sizeof(word));
    return w;
}

} // namespace

std::uint64_t add_bytes_word_by_word(const unsigned char* data, std::size_t length)
{
    std::uint64_t total = 0;
    std::size_t i = 0;
    for (; i < length && reinterpret_cast<std::uintptr_t>(data + i) % sizeof(word) != 0; ++i) {
        total += data[i];
    }
    for (std::size_t left = (length - i) / sizeof(word); left > 0;) {
        const std::size_t words = std::min(left, words_per_fold);
        // Two words a step, so that the adds of one need not wait for those of the other.
        word even = 0;
        word odd = 0;
        std::size_t k = 0;
        for (; k + 2 <= words; k += 2) {
            const word a = load(data + i + k * sizeof(word));
            const word b = load(data + i + (k + 1) * sizeof(word));
            even += (a & low_bytes) + (b & low_bytes);
            odd += ((a >> 8U) & low_bytes) + ((b >> 8U) & low_bytes);
        }
        if (k < words) {
            const word a = load(data + i + k * sizeof(word));
            even += a & low_bytes;
            odd += (a >> 8U) & low_bytes;
        }
        total += fold(even) + fold(odd);
        i += words * sizeof(word);
        left -= words;
    }
    return total + add_bytes_byte_by_byte(data + i, length - i);
}
