// Adding 64 bytes a step with SSE2, on x86-64 and on 32-bit x86 processors that have it.
//
// psadbw against zero adds eight bytes into a 64-bit lane in one instruction. Four independent
// accumulators keep the adds from waiting on each other, so the loop runs at load speed.
#include "add_bytes_kernels.h"

#include <array>
#include <immintrin.h>

// The target attribute lets a 32-bit build, whose baseline has no SSE2, use it here alone.
__attribute__((target("sse2"))) std::uint64_t add_bytes_sse2(const unsigned char* data, std::size_t length)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i acc[4] = {zero, zero, zero, zero};
    std::size_t i = 0;
    for (; i + 64 <= length; i += 64) {
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16 * k));
            acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(v, zero));
        }
    }
    for (; i + 16 <= length; i += 16) {
        acc[0] = _mm_add_epi64(
            acc[0], _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), zero));
    }
    const __m128i sum = _mm_add_epi64(_mm_add_epi64(acc[0], acc[1]), _mm_add_epi64(acc[2], acc[3]));
    // Through memory: a 32-bit processor cannot move a 64-bit lane into a register.
    alignas(16) std::array<std::uint64_t, 2> lanes{};
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), sum);
    return lanes[0] + lanes[1] + add_bytes_byte_by_byte(data + i, length - i);
}
