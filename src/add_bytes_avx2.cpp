// Adding 128 bytes a step with AVX2, on x86-64 processors that have it.
//
// As with SSE2, vpsadbw against zero adds eight bytes into a 64-bit lane, here four lanes a
// register, with four independent accumulators; then the last whole 32-byte vectors.
#include "add_bytes_kernels.h"

#include <immintrin.h>

__attribute__((target("avx2"))) std::uint64_t add_bytes_avx2(const unsigned char* data, std::size_t length)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc[4] = {zero, zero, zero, zero};
    std::size_t i = 0;
    for (; i + 128 <= length; i += 128) {
        for (std::size_t k = 0; k < 4; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32 * k));
            acc[k] = _mm256_add_epi64(acc[k], _mm256_sad_epu8(v, zero));
        }
    }
    // An accumulator of their own, so that the main loop's stay registers without a move.
    __m256i rest = zero;
    for (; i + 32 <= length; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        rest = _mm256_add_epi64(rest, _mm256_sad_epu8(v, zero));
    }
    const __m256i sum = _mm256_add_epi64(
        rest, _mm256_add_epi64(_mm256_add_epi64(acc[0], acc[1]), _mm256_add_epi64(acc[2], acc[3])));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    const auto lanes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
                       static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    // The upper halves of the YMM registers cleared before any SSE code runs (the byte loop's,
    // which the compiler may vectorise, or the caller's later): on processors that track them,
    // SSE instructions wait on them while they are set. See "Clearing the YMM upper halves" in
    // docs/benchmarks.md.
    _mm256_zeroupper();
    return lanes + add_bytes_byte_by_byte(data + i, length - i);
}
