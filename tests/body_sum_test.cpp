#include "body_sum.h"
#include "host.h"
#include "random_bytes.h"
#include "read_body_ways.h"
#include "read_sizes.h"
#include "reader_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// GoogleTest shows a verdict by its name, not as the bytes of the enum. It finds this through
// the enum's own namespace, the global one.
void PrintTo(probe_verdict verdict, std::ostream* out);
void PrintTo(probe_verdict verdict, std::ostream* out)
{
    *out << (verdict == probe_verdict::mapped  ? "mapped"
             : verdict == probe_verdict::pread ? "pread"
                                               : "undecided");
}

namespace {

using bytes = std::vector<unsigned char>;

// The checksum as the file format defines it, one byte at a time.
std::uint16_t reference_sum(const bytes& file)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 55; i < file.size(); ++i) {
        sum = static_cast<std::uint16_t>(sum + file[i]);
    }
    return sum;
}

class temp_file : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "body_sum_XXXXXX";
        const int fd = mkstemp(pattern.data());
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = pattern;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    void write_file(const bytes& content) const
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!content.empty()) {
            ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
        }
        ASSERT_EQ(std::fclose(f), 0);
    }
    [[nodiscard]] bytes read_file() const
    {
        bytes content;
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
            content.push_back(static_cast<unsigned char>(c));
        }
        std::fclose(f);
        return content;
    }
    [[nodiscard]] std::optional<std::uint16_t> sum_of(std::int64_t size) const
    {
        const unique_fd fd(open(path_.c_str(), O_RDONLY));
        return sum_body(fd.get(), size);
    }

    std::string path_;
};

struct body_case {
    const char* name;
    std::size_t length;
    unsigned char (*byte_at)(std::size_t);
};

// GoogleTest shows a case by its name, in the test's own name and in CTest's listing, rather
// than as the bytes of the struct.
void PrintTo(const body_case& c, std::ostream* out)
{
    *out << c.name;
}

// The read blocks, the reader's own: the larger on up to four threads, as a body too small for
// two threads is read, and the smaller on more.
constexpr std::size_t block = block_size_few_threads;
constexpr std::size_t block_many_threads = block_size_many_threads;

// sum_body with the body read with pread by `threads` threads, where sum_body picks the count
// from the body's length and the machine.
std::optional<std::uint16_t> sum_body_split(int fd, std::int64_t size, unsigned threads)
{
    const auto total = add_up_range_with_pread(fd, header_length, std::max(header_length, size), threads);
    if (!total) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*total);
}

unsigned char all_ff(std::size_t /*unused*/)
{
    return 0xFF;
}
unsigned char high_half(std::size_t i)
{
    return static_cast<unsigned char>(0x80 + i % 128);
}
unsigned char every_value(std::size_t i)
{
    return static_cast<unsigned char>(i * 7 + 3);
}

const body_case body_cases[] = {
    {"empty", 0, every_value},
    {"header_minus_one", 54, every_value},
    {"header_only", 55, all_ff},
    {"one_body_byte", 56, every_value},
    {"two_body_bytes", 57, every_value},
    {"wraps_to_ffff", 55 + 257, all_ff},
    {"wraps_past_ffff", 55 + 258, all_ff},
    {"bytes_above_7f", 55 + 1000, high_half},
    {"block_minus_one", 55 + block - 1, every_value},
    {"one_block", 55 + block, every_value},
    {"block_plus_one", 55 + block + 1, every_value},
    {"many_blocks", 55 + 5 * block + 17, every_value},
};

class sums : public temp_file, public ::testing::WithParamInterface<body_case> {};

TEST_P(sums, match_the_byte_by_byte_definition)
{
    const body_case& c = GetParam();
    bytes file(c.length);
    for (std::size_t i = 0; i < file.size(); ++i) {
        file[i] = c.byte_at(i);
    }
    write_file(file);
    EXPECT_EQ(sum_of(static_cast<std::int64_t>(file.size())), reference_sum(file));
}

INSTANTIATE_TEST_SUITE_P(lengths_and_values, sums, ::testing::ValuesIn(body_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(temp_file, random_files_match_the_byte_by_byte_definition)
{
    std::mt19937_64 random(20261222);
    for (int round = 0; round < 100; ++round) {
        const bytes file = random_bytes(random() % (4 * block + 200), random);
        write_file(file);
        ASSERT_EQ(sum_of(static_cast<std::int64_t>(file.size())), reference_sum(file)) << file.size();
    }
}

TEST_F(temp_file, every_split_among_threads_gives_the_same_sum)
{
    // Bodies around a page (the small block), both read blocks and the stripes the threads take
    // in turn: fewer stripes than threads, a stripe cut short, one byte past a stripe; and one
    // past the windows that the probe of the two readers reads before the rest.
    // Each body is written once and read on every thread count: under an emulator making and
    // summing the bytes takes longer than reading them.
    constexpr auto stripe = static_cast<std::size_t>(stripe_size);
    std::mt19937_64 random(99);
    for (const std::size_t body :
         {std::size_t{0}, std::size_t{1}, page_size, page_size + 1, block - 1, block + 1,
          block_many_threads - 1, block_many_threads + 1, 2 * block + 12345, stripe, stripe + 1,
          3 * stripe - 1, 4 * stripe + 4321}) {
        const bytes file = random_bytes(55 + body, random);
        write_file(file);
        const std::uint16_t expected = reference_sum(file);
        const unique_fd fd(open(path_.c_str(), O_RDONLY));
        const auto size = static_cast<std::int64_t>(file.size());
        for (const unsigned threads : {1U, 2U, 3U, 7U, 8U, 16U}) {
            ASSERT_EQ(sum_body_split(fd.get(), size, threads), expected)
                << threads << " threads, body " << body;
            const auto mapped = add_up_range_mapped(fd.get(), 55, size, threads);
            ASSERT_TRUE(mapped.has_value());
            ASSERT_EQ(static_cast<std::uint16_t>(*mapped), expected)
                << threads << " threads in place, body " << body;
            EXPECT_FALSE(add_up_range_mapped(fd.get(), 55, size + 1, threads).has_value());
            // Past the file's last page, mapped pages raise SIGBUS in whichever thread touches
            // them, here every thread's last stripes: each must end its run, not the process.
            EXPECT_FALSE(add_up_range_mapped(fd.get(), 55, size + 3 * stripe_size + 1, threads).has_value());
            const auto probed = add_up_range_probed(fd.get(), 55, size, threads);
            ASSERT_TRUE(probed.has_value());
            ASSERT_EQ(static_cast<std::uint16_t>(*probed), expected)
                << threads << " threads after a probe, body " << body;
            EXPECT_FALSE(add_up_range_probed(fd.get(), 55, size + 1, threads).has_value());
            // Every range must reach its end: a file shorter than measured fails whichever
            // thread meets the end.
            EXPECT_FALSE(sum_body_split(fd.get(), size + 1, threads).has_value());
            EXPECT_FALSE(
                sum_body_split(fd.get(), size + 5 * static_cast<std::int64_t>(block), threads).has_value());
        }
    }
}

TEST_F(temp_file, a_probe_ending_anywhere_among_the_stripes_leaves_nothing_out)
{
    // The probe's windows lie in the middle of the body, and where they begin and end against
    // the stripes follows from the body's length: at a stripe's edge, inside one, at the end.
    // Bodies from half the shortest probed range, below which nothing is probed, to past sixteen
    // stripes, in steps that line up with no block, window or stripe (a prime), meet every one
    // of those cases at many offsets. One file holds them all: each body is a range of it from
    // the header on.
    constexpr auto window = static_cast<std::size_t>(window_size);
    constexpr std::size_t shortest = min_probed_windows * window / 2 + 777;
    constexpr std::size_t longest = 16 * static_cast<std::size_t>(stripe_size) + 3 * window + 4321;
    constexpr std::size_t step = 999'983;
    std::mt19937_64 random(2212);
    const bytes file = random_bytes(55 + longest, random);
    write_file(file);
    const unique_fd fd(open(path_.c_str(), O_RDONLY));
    std::uint16_t expected = 0;
    std::size_t summed_to = 55;
    for (std::size_t end = 55 + shortest; end <= file.size(); end += step) {
        for (; summed_to < end; ++summed_to) {
            expected = static_cast<std::uint16_t>(expected + file[summed_to]);
        }
        for (const unsigned threads : {1U, 2U}) {
            const auto probed = add_up_range_probed(fd.get(), 55, static_cast<std::int64_t>(end), threads);
            ASSERT_TRUE(probed.has_value()) << threads << " threads, body " << end - 55;
            ASSERT_EQ(static_cast<std::uint16_t>(*probed), expected)
                << threads << " threads, body " << end - 55;
        }
    }
}

TEST_F(temp_file, a_range_that_starts_past_the_first_page_is_read_from_its_own_start)
{
    // The tool's ranges start at the header's end, within the file's first page, where a
    // mapping of the range starts at the file's. One that starts further on is mapped from the
    // page it starts in: its bytes lie that far into the mapping, not as far as into the file.
    // Starts a byte past a page, inside a window and a stripe, and a byte before a stripe ends.
    constexpr auto page = static_cast<std::int64_t>(page_size);
    struct range {
        std::int64_t begin;
        std::int64_t end;
    };
    const range ranges[] = {
        {page + 1, page + 1 + 5 * window_size + 4321},
        {3 * window_size / 2 + 1, 2 * stripe_size + 3 * window_size + 777},
        {stripe_size - 1, 4 * stripe_size + 12345},
    };
    std::mt19937_64 random(1812);
    const bytes file = random_bytes(static_cast<std::size_t>(4 * stripe_size + 12345 + 99), random);
    write_file(file);
    const unique_fd fd(open(path_.c_str(), O_RDONLY));
    for (const range& r : ranges) {
        const std::uint64_t expected =
            std::accumulate(file.begin() + static_cast<std::ptrdiff_t>(r.begin),
                            file.begin() + static_cast<std::ptrdiff_t>(r.end), std::uint64_t{0});
        for (const unsigned threads : {1U, 2U}) {
            EXPECT_EQ(add_up_range_mapped(fd.get(), r.begin, r.end, threads), expected)
                << "in place from " << r.begin << " to " << r.end << ", " << threads << " threads";
            EXPECT_EQ(add_up_range_probed(fd.get(), r.begin, r.end, threads), expected)
                << "after a probe from " << r.begin << " to " << r.end << ", " << threads << " threads";
        }
    }
}

// Whether a page that mmap maps from past 4 GiB of `fd` holds `expected` at `offset` in the
// file, as the file does, or cannot be mapped. An emulator may map it from elsewhere: qemu-user
// before 8.1 cuts a 32-bit program's offset to 32 bits, through no fault of the reader.
bool maps_past_4_gib_right(int fd, std::int64_t offset, unsigned char expected)
{
    const auto page = static_cast<std::int64_t>(mapping_alignment());
    const std::int64_t from = offset / page * page;
    void* mapped = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_SHARED, fd, from);
    if (mapped == MAP_FAILED) {
        return true; // nothing mapped, nothing mapped wrong: the reader reads it with pread
    }
    const bool right = static_cast<const unsigned char*>(mapped)[offset - from] == expected;
    munmap(mapped, static_cast<std::size_t>(page));
    return right;
}

TEST_F(temp_file, a_range_longer_than_4_gib_is_summed_in_place)
{
    // A body longer than a 32-bit address space: one mapping of it all would have its length
    // cut to 32 bits there, so a 32-bit build maps it a window at a time. A sparse file, but
    // for a few bytes: the first of the body, on both sides of 4 GiB and of the windows around
    // it, and the last.
    constexpr std::int64_t four_gib = std::int64_t{1} << 32;
    constexpr std::int64_t size = 55 + four_gib + (std::int64_t{8} << 20) + 123;
    struct marker {
        std::int64_t offset;
        unsigned char value;
    };
    const marker markers[] = {
        {55, 0xA1},           {four_gib - window_size - 1, 0xB2}, {four_gib - 1, 0xC3}, {four_gib, 0xD4},
        {four_gib + 1, 0xE5}, {four_gib + window_size + 7, 0xF6}, {size - 1, 0x97},
    };
    {
        const unique_fd out(open(path_.c_str(), O_WRONLY));
        ASSERT_GE(out.get(), 0);
        if (ftruncate(out.get(), size) != 0) {
            GTEST_SKIP() << "this file system holds no sparse file of " << size << " bytes";
        }
        for (const marker& m : markers) {
            ASSERT_EQ(pwrite(out.get(), &m.value, 1, m.offset), 1);
        }
    }
    const unique_fd fd(open(path_.c_str(), O_RDONLY));
    if (!maps_past_4_gib_right(fd.get(), four_gib + 1, 0xE5)) {
        GTEST_SKIP()
            << "mmap here maps a page past 4 GiB from another offset: an emulator that cuts a 32-bit "
               "program's offset to 32 bits (qemu-user before 8.1)";
    }
    const std::uint64_t expected =
        std::accumulate(std::begin(markers), std::end(markers), std::uint64_t{0},
                        [](std::uint64_t sum, const marker& m) { return sum + m.value; });
    EXPECT_EQ(add_up_range_mapped(fd.get(), 55, size, 2), expected);
}

// How a range is read from the faults one mapped window of 2 MiB took: a file read back from
// disk took 1 or 2 a window, one just written in 64 KiB writes 32 (a fault for every 64 KiB
// the kernel maps around it); between them, where the pieces of 256 KiB end.
struct fault_case {
    std::int64_t faults_of_a_window;
    probe_verdict way;
};

TEST(probe, reads_the_way_the_faults_point)
{
    const fault_case cases[] = {
        {0, probe_verdict::mapped},  {1, probe_verdict::mapped}, {2, probe_verdict::mapped},
        {7, probe_verdict::mapped},  {8, probe_verdict::mapped}, {9, probe_verdict::pread},
        {16, probe_verdict::pread},  {31, probe_verdict::pread}, {32, probe_verdict::pread},
        {512, probe_verdict::pread},
    };
    for (const fault_case& c : cases) {
        EXPECT_EQ(judge_faults(c.faults_of_a_window), c.way) << c.faults_of_a_window << " faults a window";
    }
}

// Where the host counts no page faults, the timed probe's verdicts on the fastest 2 MiB window
// read each way, in nanoseconds: from a file just written (pread 0.20 ms, mapped 0.30 ms, or
// 0.10 against 0.39 where pread copies faster) and one read back (mapped 0.13 ms on one core;
// or a lead of a tenth, 0.090 against pread's 0.100), a tie, the margins mapping must win by,
// and a window held up by something else. After one pair and at the end, each on one thread and
// on two.
struct probe_case {
    const char* name;
    std::int64_t pread_ns;
    std::int64_t mapped_ns;
    std::array<probe_verdict, 2> after_one_pair;
    std::array<probe_verdict, 2> at_the_end;
};

// Undecided, pread, mapped.
constexpr auto U = probe_verdict::undecided;
constexpr auto P = probe_verdict::pread;
constexpr auto M = probe_verdict::mapped;

const probe_case probe_cases[] = {
    {"just_written", 200'000, 300'000, {P, P}, {P, P}},
    {"read_back_one_core", 200'000, 130'000, {M, U}, {M, M}},
    {"read_back_a_tenth_ahead", 100'000, 90'000, {U, U}, {P, P}},
    {"a_tie", 200'000, 200'000, {U, U}, {P, P}},
    {"mapping_barely_ahead", 200'001, 200'000, {U, U}, {P, P}},
    {"pread_barely_ahead", 199'999, 200'000, {U, U}, {P, P}},
    {"mapping_ahead_by_an_eighth", 225'000, 200'000, {U, U}, {P, P}},
    {"mapping_ahead_by_more_than_an_eighth", 225'001, 200'000, {U, U}, {M, P}},
    {"mapping_ahead_by_less_than_half", 299'999, 200'000, {U, U}, {M, P}},
    {"mapping_ahead_by_half", 300'000, 200'000, {M, U}, {M, M}},
    {"pread_ahead_by_less_than_a_fifth", 250'001, 300'000, {U, U}, {P, P}},
    {"pread_ahead_by_a_fifth", 250'000, 300'000, {P, P}, {P, P}},
    {"pread_far_ahead", 100'000, 390'000, {P, P}, {P, P}},
    {"pread_window_held_up", 2'000'000, 300'000, {U, U}, {M, M}},
    {"mapped_window_held_up", 200'000, 2'000'000, {U, U}, {P, P}},
    {"could_not_map", 200'000, INT64_MAX, {U, U}, {P, P}},
};

const unsigned probe_threads[] = {1, 2};

TEST(probe, timed_verdicts)
{
    for (const probe_case& c : probe_cases) {
        for (std::size_t i = 0; i < std::size(probe_threads); ++i) {
            const probe_timings timings{c.pread_ns, c.mapped_ns};
            EXPECT_EQ(judge_probe(timings, false, probe_threads[i]), c.after_one_pair.at(i))
                << c.name << ", after one pair, " << probe_threads[i] << " threads";
            EXPECT_EQ(judge_probe(timings, true, probe_threads[i]), c.at_the_end.at(i))
                << c.name << ", at the end, " << probe_threads[i] << " threads";
        }
    }
}

void add_all(const unsigned char* bytes, std::size_t length, void* total)
{
    std::uint64_t& sum = *static_cast<std::uint64_t*>(total);
    sum = std::accumulate(bytes, bytes + length, sum);
}

TEST_F(temp_file, a_mapped_window_counts_the_faults_it_takes)
{
    // The probe tells a file that the page cache holds in large pieces from one in small pieces
    // by the page faults its mapped windows take: Linux counts them, whatever the C library.
    std::mt19937_64 random(3);
    const bytes file = random_bytes(48 * page_size + 123, random);
    write_file(file);
    const unique_fd fd(open(path_.c_str(), O_RDONLY));
    guard_reading_in_place();
    const std::optional<std::int64_t> before = page_faults_of_this_thread();
#if defined(__linux__)
    ASSERT_TRUE(before.has_value()) << "Linux counts each thread's page faults (RUSAGE_THREAD)";
#endif
    if (!before) {
        GTEST_SKIP() << "this host counts no page faults: the probe keeps its older margin";
    }
    std::uint64_t total = 0;
    ASSERT_EQ(read_in_place(fd.get(), 0, file.size(), add_all, &total), in_place::used);
    const std::optional<std::int64_t> after = page_faults_of_this_thread();
    ASSERT_TRUE(after.has_value());
    EXPECT_GE(*after - *before, 1) << "the pages of a file just written, mapped, were read without a fault";
    EXPECT_EQ(total, std::accumulate(file.begin(), file.end(), std::uint64_t{0}));
}

TEST_F(temp_file, known_sums)
{
    bytes file(55, 0x00);
    file.resize(300, 0x41);
    write_file(file);
    EXPECT_EQ(sum_of(300), 0x3e35);

    file.assign(55, 0x00);
    file.resize(55 + 258, 0xFF);
    write_file(file);
    EXPECT_EQ(sum_of(55 + 257), 0xffff);
    EXPECT_EQ(sum_of(55 + 258), 0x00fe);
}

TEST_F(temp_file, header_is_never_summed)
{
    std::mt19937_64 random(7);
    bytes file = random_bytes(400, random);
    write_file(file);
    const auto before = sum_of(400);
    for (std::size_t i = 0; i < 55; ++i) {
        file[i] = static_cast<unsigned char>(~file[i]);
    }
    write_file(file);
    EXPECT_EQ(sum_of(400), before);
}

TEST_F(temp_file, file_ending_before_its_measured_size_is_an_error)
{
    write_file(bytes(100, 1));
    EXPECT_EQ(sum_of(100), 45);
    EXPECT_FALSE(sum_of(101).has_value());
    EXPECT_FALSE(sum_of(100 + 3 * block).has_value());
}

TEST_F(temp_file, read_failure_is_an_error)
{
    write_file(bytes(100, 1));
    const unique_fd write_only(open(path_.c_str(), O_WRONLY));
    EXPECT_FALSE(sum_body(write_only.get(), 100).has_value());
}

TEST_F(temp_file, trailer_is_low_byte_first)
{
    write_file(bytes(60, 9));
    {
        const unique_fd fd(open(path_.c_str(), O_WRONLY | O_APPEND));
        ASSERT_TRUE(append_trailer(fd.get(), 60, 0x1234));
    }
    bytes expected(60, 9);
    expected.push_back(0x34);
    expected.push_back(0x12);
    EXPECT_EQ(read_file(), expected);
}

TEST_F(temp_file, failed_trailer_write_leaves_the_file_as_it_was)
{
    write_file(bytes(60, 9));
    const unique_fd read_only(open(path_.c_str(), O_RDONLY));
    EXPECT_FALSE(append_trailer(read_only.get(), 60, 0x1234));
    EXPECT_EQ(read_file(), bytes(60, 9));
}

} // namespace
