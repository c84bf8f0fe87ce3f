// Reading this x86 processor's cpuid words: built for x86 targets only.
#include "cpuid_words.h"

#include <cpuid.h>

cpuid_words read_cpuid_words()
{
    cpuid_words words;
    // 0 also where the processor has no cpuid instruction (a 486 of the 32-bit build).
    words.max_basic_leaf = __get_cpuid_max(0, nullptr);
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (words.max_basic_leaf >= 1) {
        __cpuid(1, a, b, c, d);
        words.leaf1_ecx = c;
        words.leaf1_edx = d;
    }
    // A leaf past the last answers with another leaf's words: leaf 7 only where it exists.
    if (words.max_basic_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        words.leaf7_ebx = b;
    }
    // xgetbv is an invalid instruction unless the system has enabled it.
    if ((words.leaf1_ecx & cpuid_bit::leaf1_ecx_osxsave) != 0) {
        unsigned low = 0;
        unsigned high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        words.xcr0 = (std::uint64_t{high} << 32U) | low;
    }
    return words;
}
