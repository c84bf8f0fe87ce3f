// Which kernel adds a block: the questions for the processor, each asked once, and the choice.
#include "add_bytes.h"

#include "host.h"

#if defined(TOLVAREN_SSE2_KERNEL) || defined(TOLVAREN_AVX2_KERNEL)
#include "cpuid_words.h"

#include <atomic>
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

// What this processor's cpuid words allow, read on the first question only.
x86_vector_adds ask_the_processor()
{
    return widest_vector_adds(read_cpuid_words());
}

#ifdef __i386__
bool ask_for_sse2()
{
    return ask_the_processor() != x86_vector_adds::none;
}
#endif

#ifdef TOLVAREN_AVX2_KERNEL
bool ask_for_avx2()
{
    return ask_the_processor() == x86_vector_adds::avx2;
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
