#include "cpuid_words.h"

namespace {

bool all_set(std::uint64_t word, std::uint64_t bits)
{
    return (word & bits) == bits;
}

} // namespace

x86_vector_adds widest_vector_adds(const cpuid_words& words)
{
    if (words.max_basic_leaf < 1) {
        return x86_vector_adds::none;
    }
    // AVX2 needs the processor to have AVX and AVX2, and the system to save the YMM registers
    // on a switch (OSXSAVE, then XCR0); without the last, their upper halves would be lost.
    if (words.max_basic_leaf >= 7 && all_set(words.leaf7_ebx, cpuid_bit::leaf7_ebx_avx2) &&
        all_set(words.leaf1_ecx, cpuid_bit::leaf1_ecx_osxsave | cpuid_bit::leaf1_ecx_avx) &&
        all_set(words.xcr0, cpuid_bit::xcr0_sse_state | cpuid_bit::xcr0_ymm_state)) {
        return x86_vector_adds::avx2;
    }
    // The systems the SIMD builds run on (Linux, Windows) save the XMM registers of every
    // processor that has them.
    if (all_set(words.leaf1_edx, cpuid_bit::leaf1_edx_sse2)) {
        return x86_vector_adds::sse2;
    }
    return x86_vector_adds::none;
}
