// The adder's vector kernels that this build has and this processor runs, asked of the
// processor here rather than through the adder's own question, so that a test can hold the
// adder's choice against it.
#pragma once

#include "add_bytes_kernels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(TOLVAREN_KERNEL_SSE2)
#include <cpuid.h>
#endif
#if defined(TOLVAREN_KERNEL_NEON) && !defined(__aarch64__)
#include <sys/auxv.h>
#endif

struct named_kernel {
    const char* name;
    std::uint64_t (*add)(const unsigned char*, std::size_t);
};

#if defined(TOLVAREN_KERNEL_SSE2)
// Asked with the compiler's cpuid helpers, as the manuals put it, rather than with
// __builtin_cpu_supports, whose table lives in libgcc and which zig's runtime does not have.
// AVX2 counts only where the system saves the YMM registers (XCR0's SSE and AVX state), as the
// adder must.
inline bool processor_runs_avx2()
{
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
        return false;
    }
    unsigned xcr0 = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    return (xcr0 & 6U) == 6U && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

inline bool processor_runs_sse2()
{
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
}
#endif

// Best first.
inline std::vector<named_kernel> vector_kernels_this_processor_runs()
{
    std::vector<named_kernel> kernels;
#ifdef TOLVAREN_KERNEL_AVX2
    if (processor_runs_avx2()) {
        kernels.push_back({"avx2", add_bytes_avx2});
    }
#endif
#ifdef TOLVAREN_KERNEL_SSE2
    if (processor_runs_sse2()) {
        kernels.push_back({"sse2", add_bytes_sse2});
    }
#endif
#if defined(TOLVAREN_KERNEL_NEON) && defined(__aarch64__)
    kernels.push_back({"neon", add_bytes_neon});
#elif defined(TOLVAREN_KERNEL_NEON)
    if ((getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0) {
        kernels.push_back({"neon", add_bytes_neon});
    }
#endif
#if defined(TOLVAREN_KERNEL_SIMD128)
    // A module built with SIMD128 runs only where the runtime has it.
    kernels.push_back({"simd128", add_bytes_simd128});
#endif
    return kernels;
}
