// Which kernel adds a block: chosen once, on the first block past a page, from what the processor
// and its system allow, and called through one pointer from then on.
#include "add_bytes.h"

#include "add_bytes_kernels.h"

#include <atomic>

#if defined(TOLVAREN_KERNEL_SSE2)
#include "cpuid_words.h"
#elif defined(TOLVAREN_KERNEL_NEON) && !defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace {

struct kernel {
    const char* name;
    std::uint64_t (*add)(const unsigned char*, std::size_t);
};

// For each target, the kernel that every processor of the build's kind runs (`unasked`), and
// the best one this processor runs, which may take a question of the processor or the system.
#if defined(TOLVAREN_KERNEL_AVX2)
// x86-64: SSE2 is part of the architecture; AVX2 where the cpuid words allow it.
constexpr kernel sse2{"sse2", add_bytes_sse2};
constexpr kernel avx2{"avx2", add_bytes_avx2};
constexpr const kernel& unasked = sse2;
const kernel& best_kernel()
{
    return widest_vector_adds(read_cpuid_words()) == x86_vector_adds::avx2 ? avx2 : sse2;
}
#elif defined(TOLVAREN_KERNEL_SSE2)
// 32-bit x86: SSE2 where the cpuid words allow it, from the Pentium 4 on.
constexpr kernel word_by_word{"word_by_word", add_bytes_word_by_word};
constexpr kernel sse2{"sse2", add_bytes_sse2};
constexpr const kernel& unasked = word_by_word;
const kernel& best_kernel()
{
    return widest_vector_adds(read_cpuid_words()) != x86_vector_adds::none ? sse2 : word_by_word;
}
#elif defined(TOLVAREN_KERNEL_NEON) && defined(__aarch64__)
// 64-bit ARM: NEON is part of the architecture.
constexpr kernel neon{"neon", add_bytes_neon};
constexpr const kernel& unasked = neon;
const kernel& best_kernel()
{
    return neon;
}
#elif defined(TOLVAREN_KERNEL_NEON)
// 32-bit ARM: only the system may read the processor's features, and hands them to every
// program in its auxiliary vector; HWCAP_ARM_NEON also says it saves the NEON registers.
constexpr kernel word_by_word{"word_by_word", add_bytes_word_by_word};
constexpr kernel neon{"neon", add_bytes_neon};
constexpr const kernel& unasked = word_by_word;
const kernel& best_kernel()
{
    return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0 ? neon : word_by_word;
}
#elif defined(TOLVAREN_KERNEL_SIMD128)
// WebAssembly built with SIMD128: the runtime has it, or would not have loaded the module.
constexpr kernel simd128{"simd128", add_bytes_simd128};
constexpr const kernel& unasked = simd128;
const kernel& best_kernel()
{
    return simd128;
}
#else
// Every other processor; DOS, which saves no vector register for a program; and WebAssembly built
// without SIMD128.
constexpr kernel word_by_word{"word_by_word", add_bytes_word_by_word};
constexpr const kernel& unasked = word_by_word;
const kernel& best_kernel()
{
    return word_by_word;
}
#endif

const kernel& chosen_kernel()
{
    // Constant-initialised, so it needs no guard: threads that choose at once all choose the same.
    static std::atomic<const kernel*> chosen{nullptr};
    const kernel* known = chosen.load(std::memory_order_relaxed);
    if (known == nullptr) {
        known = &best_kernel();
        chosen.store(known, std::memory_order_relaxed);
    }
    return *known;
}

// Kept apart from the question: a block of a page or less, all a small file has, is added before
// the question (a trap in a virtual machine) could pay for itself. See "Asking the processor" in
// docs/benchmarks.md.
constexpr std::size_t worth_choosing = 4096;

} // namespace

std::uint64_t add_bytes(const unsigned char* data, std::size_t length)
{
    if (length <= worth_choosing) {
        return unasked.add(data, length);
    }
    return chosen_kernel().add(data, length);
}

const char* add_bytes_kernel()
{
    return chosen_kernel().name;
}
