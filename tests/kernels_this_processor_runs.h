// The adder's vector kernels that this build has and this processor runs, asked of the
// processor here rather than through the adder's own question, so that a test can hold the
// adder's choice against it.
#pragma once

#include "add_bytes_kernels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(TOLVAREN_KERNEL_NEON) && !defined(__aarch64__)
#include <sys/auxv.h>
#endif

struct named_kernel {
    const char* name;
    std::uint64_t (*add)(const unsigned char*, std::size_t);
};

// Best first. libgcc's __builtin_cpu_supports counts AVX2 only where the system saves the YMM
// registers, as the adder must.
inline std::vector<named_kernel> vector_kernels_this_processor_runs()
{
    std::vector<named_kernel> kernels;
#ifdef TOLVAREN_KERNEL_AVX2
    if (__builtin_cpu_supports("avx2")) {
        kernels.push_back({"avx2", add_bytes_avx2});
    }
#endif
#ifdef TOLVAREN_KERNEL_SSE2
    if (__builtin_cpu_supports("sse2")) {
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
    return kernels;
}
