// The loader's check (tolvaren/verify.h) against the tool itself: files that the built tool
// stamped and the built tolvaren-check judged (tests/stamped_files.py, run before this test in
// the folder TOLVAREN_STAMPED_FILES), one-shot, in pieces and at every alignment; a changed bit;
// and a stream past 4 GiB.
#include "random_bytes.h"

#include <tolvaren/verify.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// One line of the folder's list: a length, the checksum the tool reported for LENGTH.bin, and
// tolvaren-check's verdicts on LENGTH.bin and on LENGTH.stamped, the tool's stamp of it.
struct stamped_file {
    std::size_t length = 0;
    unsigned checksum = 0;
    bool bin_ok = false;
    bool stamped_ok = false;
};

std::string in_folder(const std::string& name)
{
    return std::string(TOLVAREN_STAMPED_FILES) + "/" + name;
}

std::vector<stamped_file> the_tools_files()
{
    std::vector<stamped_file> files;
    std::ifstream list(in_folder("stamped_files.txt"));
    stamped_file f;
    int bin_ok = 0;
    int stamped_ok = 0;
    while (list >> f.length >> std::hex >> f.checksum >> std::dec >> bin_ok >> stamped_ok) {
        f.bin_ok = bin_ok != 0;
        f.stamped_ok = stamped_ok != 0;
        files.push_back(f);
    }
    return files;
}

bytes read_whole(const std::string& name)
{
    bytes content;
    std::FILE* file = std::fopen(in_folder(name).c_str(), "rb");
    if (file == nullptr) {
        return content;
    }
    unsigned char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        content.insert(content.end(), block, block + got);
    }
    std::fclose(file);
    return content;
}

// The verifier's verdict on `file` handed over in pieces of 1 to `longest` bytes, cut at random,
// with an empty piece now and then.
bool stamped_in_pieces(const unsigned char* file, std::size_t length, std::size_t longest,
                       std::mt19937_64& random)
{
    std::uniform_int_distribution<std::size_t> piece(1, longest);
    tolvaren::verifier v;
    tolvaren::start(v);
    for (std::size_t at = 0; at < length;) {
        const std::size_t n = std::min(piece(random), length - at);
        tolvaren::add(v, file + at, n);
        if (n % 7 == 0) {
            tolvaren::add(v, file + at, 0);
        }
        at += n;
    }
    return tolvaren::is_stamped(v);
}

// The longest piece `f` is handed over in: up to 64 bytes where a file has a few hundred, so
// that pieces end in the header, at it and in the trailer; up to 64 KiB in the large ones.
std::size_t longest_piece(const stamped_file& f)
{
    return f.length <= 300 ? 64 : 65'536;
}

class ToolsFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        files_ = the_tools_files();
        ASSERT_FALSE(files_.empty()) << "no " << in_folder("stamped_files.txt")
                                     << ": tests/stamped_files.py makes it (the verify_stamped_files test)";
    }
    std::vector<stamped_file> files_;
};

// Every file and the tool's stamp of it, judged one-shot, in pieces of random sizes and from
// every alignment of a machine word as tolvaren-check judged it; the checksum as the tool
// reported it.
TEST_F(ToolsFiles, each_is_judged_as_tolvaren_check_judges_it)
{
    std::mt19937_64 random(48);
    for (const stamped_file& f : files_) {
        const std::string name = std::to_string(f.length);
        const bytes bin = read_whole(name + ".bin");
        const bytes stamped = read_whole(name + ".stamped");
        ASSERT_EQ(bin.size(), f.length) << name << ".bin";
        ASSERT_EQ(stamped.size(), f.length + 2) << name << ".stamped";
        EXPECT_EQ(tolvaren::checksum(bin.data(), bin.size()), f.checksum) << name << ".bin";
        const std::size_t longest = longest_piece(f);
        for (const auto& [file, ok, suffix] :
             {std::make_tuple(&bin, f.bin_ok, ".bin"), std::make_tuple(&stamped, f.stamped_ok, ".stamped")}) {
            SCOPED_TRACE(name + suffix);
            EXPECT_EQ(tolvaren::is_stamped(file->data(), file->size()), ok);
            for (int cutting = 0; cutting < 3; ++cutting) {
                EXPECT_EQ(stamped_in_pieces(file->data(), file->size(), longest, random), ok)
                    << "cutting " << cutting;
            }
            for (std::size_t offset = 1; offset < 8; ++offset) {
                bytes shifted(offset + file->size());
                std::copy(file->begin(), file->end(), shifted.begin() + static_cast<std::ptrdiff_t>(offset));
                const unsigned char* at = shifted.data() + offset;
                EXPECT_EQ(tolvaren::checksum(at, file->size()),
                          tolvaren::checksum(file->data(), file->size()))
                    << "at offset " << offset;
                EXPECT_EQ(tolvaren::is_stamped(at, file->size()), ok) << "at offset " << offset;
                EXPECT_EQ(stamped_in_pieces(at, file->size(), longest, random), ok) << "at offset " << offset;
            }
        }
    }
}

// One changed bit in the body or the trailer makes a stamped file fail; one in the header, which
// no stamp covers, does not. Every bit of the files up to 300 bytes; in the large ones a bit of
// each byte around the header's end and the trailer, and of a few others anywhere.
TEST_F(ToolsFiles, one_changed_bit_is_found_in_the_body_and_trailer_and_not_in_the_header)
{
    std::mt19937_64 random(4848);
    for (const stamped_file& f : files_) {
        const std::string name = std::to_string(f.length) + ".stamped";
        bytes stamped = read_whole(name);
        ASSERT_EQ(stamped.size(), f.length + 2) << name;
        // (byte, bit) pairs to change, one at a time.
        std::vector<std::pair<std::size_t, unsigned>> changes;
        if (f.length <= 300) {
            for (std::size_t at = 0; at < stamped.size(); ++at) {
                for (unsigned bit = 0; bit < 8; ++bit) {
                    changes.emplace_back(at, bit);
                }
            }
        } else {
            const std::size_t end = stamped.size();
            std::uniform_int_distribution<std::size_t> anywhere(0, end - 1);
            const std::initializer_list<std::size_t> places{0,
                                                            53,
                                                            54,
                                                            55,
                                                            56,
                                                            end - 3,
                                                            end - 2,
                                                            end - 1,
                                                            anywhere(random),
                                                            anywhere(random),
                                                            anywhere(random)};
            std::transform(places.begin(), places.end(), std::back_inserter(changes),
                           [&random](std::size_t at) {
                               return std::make_pair(at, static_cast<unsigned>(random() % 8));
                           });
        }
        // The header is the first 55 bytes, or the whole file before its trailer where it is shorter.
        const std::size_t header_end = std::min<std::size_t>(55, stamped.size() - 2);
        for (const auto& [at, bit] : changes) {
            stamped[at] = static_cast<unsigned char>(stamped[at] ^ (1U << bit));
            const bool in_header = at < header_end;
            EXPECT_EQ(tolvaren::is_stamped(stamped.data(), stamped.size()), in_header)
                << name << ": bit " << bit << " of byte " << at;
            EXPECT_EQ(stamped_in_pieces(stamped.data(), stamped.size(), longest_piece(f), random), in_header)
                << name << " in pieces: bit " << bit << " of byte " << at;
            stamped[at] = static_cast<unsigned char>(stamped[at] ^ (1U << bit));
        }
    }
}

// Stamps that end just past 4 GiB, their own bytes from `front` on, a verifier fed `fed` bytes
// whose sum past the header is `fed_sum`: where a stamp's length cut to 32 bits lies inside the
// header or at its end, a verdict taken on the cut length would find no trailer (2^32 + 1), or
// would take the trailer's bytes for the header's and leave them in the sum. Their last bytes go
// in pieces of 7. 2^32 + 57 on is cut past the header, where the cut count agrees.
void expect_stamps_just_past_4_gib_judged_by_their_whole_length(const tolvaren::verifier& front,
                                                                std::uint64_t fed, std::uint64_t fed_sum)
{
    std::mt19937_64 random(52);
    constexpr std::uint64_t four_gib = std::uint64_t{1} << 32U;
    for (const std::uint64_t past : {1, 2, 10, 54, 55, 56, 57}) {
        const std::uint64_t length = four_gib + past;
        SCOPED_TRACE("a stamped file of 2^32 + " + std::to_string(past) + " bytes");
        const bytes body_end = random_bytes(static_cast<std::size_t>(length - 2 - fed), random);
        const auto checksum = static_cast<std::uint16_t>(
            fed_sum + std::accumulate(body_end.begin(), body_end.end(), std::uint64_t{0}));
        tolvaren::verifier v = front;
        for (std::size_t at = 0; at < body_end.size(); at += 7) {
            tolvaren::add(v, body_end.data() + at, std::min<std::size_t>(7, body_end.size() - at));
        }
        for (const auto& [stored, stamped] :
             {std::make_pair(checksum, true),
              std::make_pair(static_cast<std::uint16_t>(checksum ^ 0x0101U), false)}) {
            tolvaren::verifier ended = v;
            const unsigned char trailer[] = {tolvaren::trailer_byte(stored, 0),
                                             tolvaren::trailer_byte(stored, 1)};
            tolvaren::add(ended, trailer, sizeof trailer);
            EXPECT_EQ(tolvaren::is_stamped(ended), stamped) << "trailer $" << std::hex << stored;
        }
    }
}

// A stream past 4 GiB, one buffer of a few MiB handed over again and again: the verifier's verdict
// is that of a 64-bit sum of the same bytes, for the right trailer and for a wrong one. The copy
// that crosses 4 GiB goes in pieces of 7 bytes, so that a count of bytes that wrapped at 2^32
// would come back below 55 and take the next bytes for the header again. A 32-bit processor's
// verifier counts past 4 GiB too, where its size_t would not. The same stream, taken 100 bytes
// short of 4 GiB, is the front of the stamps that end just past it: one feed of 4 GiB for both,
// which under qemu-user takes half a minute (armel).
TEST(Verifier, agrees_with_a_64_bit_sum_past_4_gib)
{
    std::mt19937_64 random(4);
    const bytes buffer = random_bytes(3'333'389, random);
    const std::uint64_t once = std::accumulate(buffer.begin(), buffer.end(), std::uint64_t{0});
    const std::uint64_t header = std::accumulate(buffer.begin(), buffer.begin() + 55, std::uint64_t{0});
    constexpr std::uint64_t four_gib = std::uint64_t{1} << 32U;
    const std::uint64_t times = four_gib / buffer.size() + 3;
    const auto checksum = static_cast<std::uint16_t>(once * times - header);
    constexpr std::uint64_t front_end = four_gib - 100;
    tolvaren::verifier front{};
    std::uint64_t front_sum = 0;
    bool front_taken = false;

    tolvaren::verifier v;
    tolvaren::start(v);
    for (std::uint64_t k = 0; k < times; ++k) {
        const std::uint64_t before = k * buffer.size();
        if (before < four_gib && four_gib <= before + buffer.size()) {
            for (std::size_t at = 0; at < buffer.size();) {
                std::size_t n = std::min<std::size_t>(7, buffer.size() - at);
                if (before + at < front_end && front_end < before + at + n) {
                    n = static_cast<std::size_t>(front_end - before - at);
                }
                tolvaren::add(v, buffer.data() + at, n);
                at += n;
                if (before + at == front_end) {
                    front = v;
                    front_sum =
                        once * k +
                        std::accumulate(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at),
                                        std::uint64_t{0}) -
                        header;
                    front_taken = true;
                }
            }
        } else {
            tolvaren::add(v, buffer.data(), buffer.size());
        }
    }
    tolvaren::verifier wrong = v;
    const unsigned char trailer[] = {tolvaren::trailer_byte(checksum, 0),
                                     tolvaren::trailer_byte(checksum, 1)};
    tolvaren::add(v, trailer, sizeof trailer);
    EXPECT_TRUE(tolvaren::is_stamped(v)) << "checksum $" << std::hex << checksum;
    const auto off_by_one = static_cast<std::uint16_t>(checksum + 1);
    const unsigned char wrong_trailer[] = {tolvaren::trailer_byte(off_by_one, 0),
                                           tolvaren::trailer_byte(off_by_one, 1)};
    tolvaren::add(wrong, wrong_trailer, sizeof wrong_trailer);
    EXPECT_FALSE(tolvaren::is_stamped(wrong));

    ASSERT_TRUE(front_taken) << "the copy that crosses 4 GiB begins past " << front_end;
    expect_stamps_just_past_4_gib_judged_by_their_whole_length(front, front_end, front_sum);
}

} // namespace
