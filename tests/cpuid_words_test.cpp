// What real processors' cpuid words allow. The words are those of the processors themselves, as
// dumped from them: leaf 0 EAX, leaf 1 ECX and EDX, leaf 7 EBX, and XCR0 as the system set it.
#include "cpuid_words.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct processor {
    const char* name;
    cpuid_words words;
    x86_vector_adds widest;
};

void PrintTo(const processor& p, std::ostream* out)
{
    *out << p.name;
}

// Haswell's words under a system that has not enabled xgetbv: cpuid clears OSXSAVE, and the
// reader leaves XCR0 unread.
constexpr std::uint32_t haswell_leaf1_ecx = 0x7FFAFBFFU;
constexpr std::uint32_t haswell_leaf1_ecx_without_osxsave = haswell_leaf1_ecx & ~cpuid_bit::leaf1_ecx_osxsave;

const processor processors[] = {
    // MMX and FXSR (EDX bits 23 and 24), no SSE: a Pentium II, family 6 model 5, leaf 2 its last.
    {"pentium_ii_deschutes", {0x2, 0x00000000, 0x0183FBFF, 0, 0}, x86_vector_adds::none},
    // SSE (EDX bit 25) but no SSE2: the kernel of machine words.
    {"pentium_iii_katmai", {0x3, 0x00000000, 0x0387F9FF, 0, 0}, x86_vector_adds::none},
    {"athlon_xp", {0x1, 0x00000000, 0x0383FBFF, 0, 0}, x86_vector_adds::none},
    // A Nehalem: SSE2 to SSE4.2, no AVX; leaf 7 exists and is empty.
    {"core_i5_750_lynnfield", {0xB, 0x0098E3FD, 0xBFEBFBFF, 0x00000000, 0}, x86_vector_adds::sse2},
    // AVX2 in the processor, but the system saves no YMM state: first without xgetbv at all,
    // then with it, XCR0 holding the x87 and SSE states only.
    {"core_i7_4770_haswell_without_osxsave",
     {0xD, haswell_leaf1_ecx_without_osxsave, 0xBFEBFBFF, 0x000027AB, 0},
     x86_vector_adds::sse2},
    {"core_i7_4770_haswell_without_ymm_state",
     {0xD, haswell_leaf1_ecx, 0xBFEBFBFF, 0x000027AB, 0x3},
     x86_vector_adds::sse2},
    // Everything.
    {"core_i7_4770_haswell", {0xD, haswell_leaf1_ecx, 0xBFEBFBFF, 0x000027AB, 0x7}, x86_vector_adds::avx2},
    {"ryzen_7_1700_zen", {0xD, 0x7ED8320B, 0x178BFBFF, 0x209C01A9, 0x7}, x86_vector_adds::avx2},
};

class cpuid_words_of : public ::testing::TestWithParam<processor> {};

TEST_P(cpuid_words_of, allow_the_widest_adds_the_processor_and_its_system_run)
{
    EXPECT_EQ(widest_vector_adds(GetParam().words), GetParam().widest);
}

INSTANTIATE_TEST_SUITE_P(real_processors, cpuid_words_of, ::testing::ValuesIn(processors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(cpuid_words, leaf_7_is_not_taken_from_a_processor_without_it)
{
    // A processor answers a leaf past its last with another leaf's words; whatever stands in
    // leaf7_ebx counts only where leaf 7 exists.
    const cpuid_words haswell_as_if_leaf_6_were_last{0x6, haswell_leaf1_ecx, 0xBFEBFBFF, 0x000027AB, 0x7};
    EXPECT_EQ(widest_vector_adds(haswell_as_if_leaf_6_were_last), x86_vector_adds::sse2);
}

} // namespace
