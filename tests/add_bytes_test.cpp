#include "add_bytes.h"
#include "add_bytes_kernels.h"
#include "kernels_this_processor_runs.h"
#include "random_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct path {
    const char* name;
    std::uint64_t (*add)(const unsigned char*, std::size_t);
};

// GoogleTest shows a case by its name, in the test's own name and in CTest's listing, rather
// than as the bytes of the struct.
void PrintTo(const path& c, std::ostream* out)
{
    *out << c.name;
}

// Every kernel this processor can run, whether add_bytes chooses it here or not, so that one
// machine (or emulator) tests all it has.
std::vector<path> paths_on_this_machine()
{
    std::vector<path> paths{{"byte_by_byte", add_bytes_byte_by_byte},
                            {"chosen", add_bytes},
                            {"word_by_word", add_bytes_word_by_word}};
    const std::vector<named_kernel> vector_kernels = vector_kernels_this_processor_runs();
    std::transform(vector_kernels.begin(), vector_kernels.end(), std::back_inserter(paths),
                   [](const named_kernel& kernel) {
                       return path{kernel.name, kernel.add};
                   });
    return paths;
}

std::uint64_t reference(const unsigned char* data, std::size_t length)
{
    return std::accumulate(data, data + length, std::uint64_t{0});
}

class add_bytes_paths : public ::testing::TestWithParam<path> {};

TEST_P(add_bytes_paths, match_a_plain_loop_at_random_offsets_and_lengths)
{
    std::mt19937_64 random(42);
    const std::vector<unsigned char> data = random_bytes(8192 + 256, random);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t offset = random() % 64;
        const std::size_t length = round < 300 ? static_cast<std::size_t>(round) : random() % 8192;
        ASSERT_EQ(GetParam().add(data.data() + offset, length), reference(data.data() + offset, length))
            << "offset " << offset << " length " << length;
    }
}

TEST_P(add_bytes_paths, cut_anywhere_the_parts_add_up_to_the_whole)
{
    std::mt19937_64 random(7);
    const std::vector<unsigned char> data = random_bytes(100000, random);
    const std::uint64_t whole = reference(data.data(), data.size());
    for (int round = 0; round < 50; ++round) {
        std::uint64_t parts = 0;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t piece = std::min<std::size_t>(data.size() - at, 1 + random() % 3000);
            parts += GetParam().add(data.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(parts, whole);
    }
}

TEST_P(add_bytes_paths, every_byte_counts_as_unsigned)
{
    // The worst case for each lane: every byte 0xFF, long enough to pass 32 bits of total.
    const std::vector<unsigned char> ones(std::size_t{17} << 20, 0xFF);
    EXPECT_EQ(GetParam().add(ones.data(), ones.size()), std::uint64_t{0xFF} * ones.size());
    const std::vector<unsigned char> high{0x80, 0x81, 0xFE, 0xFF};
    EXPECT_EQ(GetParam().add(high.data(), high.size()), 0x80U + 0x81U + 0xFEU + 0xFFU);
}

TEST_P(add_bytes_paths, long_runs_of_0xff_fill_every_lane_at_every_alignment)
{
    // All 0xFF is the most each lane of a kernel can take in before it is folded: lengths just
    // short of and past each kernel's fold (2 KiB of words, 8 KiB of NEON steps) and its step,
    // at every offset from a 16-byte boundary, with ragged ends.
    const std::vector<unsigned char> ones((std::size_t{1} << 20) + 64, 0xFF);
    const std::size_t lengths[] = {7, 61, 1021, 2047, 2053, 4099, 8191, 8197, 16411, 65537, (1U << 20U) + 13};
    for (const std::size_t length : lengths) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            ASSERT_EQ(GetParam().add(ones.data() + offset, length), std::uint64_t{0xFF} * length)
                << "offset " << offset << " length " << length;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(on_this_machine, add_bytes_paths, ::testing::ValuesIn(paths_on_this_machine()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(add_bytes, chooses_the_best_kernel_this_processor_runs)
{
    // A choice that falls back to machine words, or takes a kernel the processor lacks, fails
    // here on this machine, under the emulated processors without the vector adds, or both.
    const std::vector<named_kernel> runs = vector_kernels_this_processor_runs();
    EXPECT_STREQ(add_bytes_kernel(), runs.empty() ? "word_by_word" : runs.front().name);
}

} // namespace
