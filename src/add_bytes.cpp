// Which kernel adds a block: the questions for the processor, each asked once, and the choice.
#include "add_bytes.h"

#include "host.h"

#if defined(TOLVAREN_SSE2_KERNEL) || defined(TOLVAREN_AVX2_KERNEL)
#include <atomic>
#include <cpuid.h>
#endif

std::uint64_t add_bytes_plainly(const unsigned char* data, std::size_t length)
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < length; ++i) {
        total += data[i];
    }
    return total;
}

#if defined(TOLVAREN_SSE2_KERNEL) || defined(TOLVAREN_AVX2_KERNEL)
namespace {

// A block of a page or less is added before a question of the processor could pay for itself.
constexpr std::size_t worth_asking = 4096;

// The answer to `question`, asked on the first call only. libgcc's __builtin_cpu_supports asks
// in a constructor of every run instead, with a dozen cpuid instructions, each a trap in a
// virtual machine: 18 us of each run here, a twentieth of stamping a small file.
// Constant-initialised, so it needs no guard: threads that ask at once all get one answer.
bool asked_once(std::atomic<int>& known, bool (*question)())
{
    int answer = known.load(std::memory_order_relaxed);
    if (answer < 0) {
        answer = question() ? 1 : 0;
        known.store(answer, std::memory_order_relaxed);
    }
    return answer == 1;
}

#ifdef __i386__
// A 32-bit x86 processor has SSE2 where cpuid says so (leaf 1, EDX bit 26). The systems this
// build runs on (Linux; DOS builds no SIMD kernel) save the SSE registers of every processor
// that has them.
bool ask_for_sse2()
{
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & (1U << 26U)) != 0;
}
#endif

#ifdef TOLVAREN_AVX2_KERNEL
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
#endif

} // namespace
#endif

#ifdef TOLVAREN_SSE2_KERNEL
bool has_sse2()
{
#ifdef __i386__
    static std::atomic<int> known{-1};
    return asked_once(known, ask_for_sse2);
#else
    return true;
#endif
}
#endif

#ifdef TOLVAREN_AVX2_KERNEL
bool has_avx2()
{
    static std::atomic<int> known{-1};
    return asked_once(known, ask_for_avx2);
}
#endif

#ifdef TOLVAREN_NEON_KERNEL
bool has_neon()
{
#ifdef __aarch64__
    return true;
#else
    // Only the system may read a 32-bit ARM processor's features; it answers from memory.
    return processor_has_neon();
#endif
}
#endif

std::uint64_t add_bytes(const unsigned char* data, std::size_t length)
{
    // One binary runs on every processor of its kind and still uses the wider adds where they
    // exist.
#ifdef TOLVAREN_AVX2_KERNEL
    if (length > worth_asking && has_avx2()) {
        return add_bytes_avx2(data, length);
    }
#endif
#if defined(TOLVAREN_SSE2_KERNEL) && defined(__i386__)
    if (length > worth_asking && has_sse2()) {
        return add_bytes_sse2(data, length);
    }
#elif defined(TOLVAREN_SSE2_KERNEL)
    return add_bytes_sse2(data, length);
#endif
#ifdef TOLVAREN_NEON_KERNEL
    if (has_neon()) {
        return add_bytes_neon(data, length);
    }
#endif
    return add_bytes_portable(data, length);
}
