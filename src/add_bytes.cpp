#include "add_bytes.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <atomic>
#include <cpuid.h>
#include <immintrin.h>
#define TOLVAREN_X86_64 1
#endif

std::uint64_t add_bytes_plainly(const unsigned char* data, std::size_t length)
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < length; ++i) {
        total += data[i];
    }
    return total;
}

#ifdef TOLVAREN_X86_64
// psadbw against zero adds eight bytes into a 64-bit lane in one instruction. Four independent
// accumulators keep the adds from waiting on each other, so the loop runs at load speed.

std::uint64_t add_bytes_sse2(const unsigned char* data, std::size_t length)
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
    const auto lanes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum)) +
                       static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
    return lanes + add_bytes_plainly(data + i, length - i);
}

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
    const __m256i sum = _mm256_add_epi64(_mm256_add_epi64(acc[0], acc[1]), _mm256_add_epi64(acc[2], acc[3]));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    const auto lanes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
                       static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    return lanes + add_bytes_sse2(data + i, length - i);
}

namespace {

// AVX2 runs where the processor has it and the system saves the YMM registers (XCR0 bits 1, 2).
bool ask_for_avx2()
{
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    constexpr unsigned osxsave_and_avx = (1U << 27U) | (1U << 28U);
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & osxsave_and_avx) != osxsave_and_avx) {
        return false;
    }
    unsigned xcr0 = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    return (xcr0 & 0x6U) == 0x6U && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1U << 5U)) != 0;
}

} // namespace

bool has_avx2()
{
    // Asked once, when first needed. libgcc's __builtin_cpu_supports asks in a constructor of
    // every run instead, with a dozen cpuid instructions, each a trap in a virtual machine:
    // 18 us of each run here, a twentieth of stamping a small file.
    // Constant-initialised, so it needs no guard: threads that ask at once all get one answer.
    static std::atomic<int> known{-1};
    int answer = known.load(std::memory_order_relaxed);
    if (answer < 0) {
        answer = ask_for_avx2() ? 1 : 0;
        known.store(answer, std::memory_order_relaxed);
    }
    return answer == 1;
}

std::uint64_t add_bytes(const unsigned char* data, std::size_t length)
{
    // SSE2 is part of every x86-64 processor; AVX2 is asked for at run time, so that one
    // binary runs everywhere and still uses the wider adds where they exist. A block of a page
    // or less is added before the first question could pay for itself.
    if (length > 4096 && has_avx2()) {
        return add_bytes_avx2(data, length);
    }
    return add_bytes_sse2(data, length);
}
#else
std::uint64_t add_bytes(const unsigned char* data, std::size_t length)
{
    return add_bytes_plainly(data, length);
}
#endif
