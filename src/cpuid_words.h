// What an x86 processor and its system let a program run, as the words cpuid and xgetbv give.
//
// The words are read once, by read_cpuid_words; what they allow is a function of them alone, so
// that a table of real processors' words can test it on any machine.
#pragma once

#include <cstdint>

// The cpuid and xgetbv words that the adder's choice rests on.
struct cpuid_words {
    std::uint32_t max_basic_leaf = 0; // leaf 0, EAX: no leaf above it may be read
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0; // leaf 7, subleaf 0; 0 where max_basic_leaf is below 7
    std::uint64_t xcr0 = 0;      // the register states the system saves; 0 unless OSXSAVE is set
};

// The bits of those words, by the names the processor manuals give them.
namespace cpuid_bit {
constexpr std::uint32_t leaf1_edx_sse2 = 1U << 26U;
constexpr std::uint32_t leaf1_ecx_osxsave = 1U << 27U; // the system has enabled xgetbv
constexpr std::uint32_t leaf1_ecx_avx = 1U << 28U;
constexpr std::uint32_t leaf7_ebx_avx2 = 1U << 5U;
constexpr std::uint64_t xcr0_sse_state = 1U << 1U; // the XMM registers
constexpr std::uint64_t xcr0_ymm_state = 1U << 2U; // the upper halves of the YMM registers
} // namespace cpuid_bit

// The widest vector adds a program may use.
enum class x86_vector_adds { none, sse2, avx2 };

x86_vector_adds widest_vector_adds(const cpuid_words& words);

// This processor's words. Each cpuid instruction traps in a virtual machine: ask once.
cpuid_words read_cpuid_words();
