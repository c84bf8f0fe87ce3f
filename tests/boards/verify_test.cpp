// The verify library where it runs, on an emulated board: every call against this file's own
// reference of a stamp (its own header length and byte order, not the library's), over files
// of every length up to a few hundred bytes at every alignment, in pieces of random sizes, with
// each bit of a stamped file changed in turn, and over runs of 0xFF long enough that the sum
// wraps many times. Each failed check prints a line; the last line counts them all, and a run
// that does not end on "N passed, 0 failed" is a failure (tests/boards/run_board.py).
#include "board.h"

#include <tolvaren/verify.h>

#include <stddef.h>
#include <stdint.h>

// The largest file the board's memory holds beside the program, which tests/boards/CMakeLists.txt
// gives each board; the default fits the smallest.
#ifndef BOARD_LARGE_FILE
#define BOARD_LARGE_FILE 4099
#endif

namespace {

const size_t header = 55;
const size_t longest_small_file = 300;
// Room for any start offset from a word boundary and for the two bytes of a stamp.
const size_t slack = 8 + 2;

unsigned char small_files[longest_small_file + slack];
unsigned char large_file[BOARD_LARGE_FILE + slack];

struct tally {
    unsigned long passed;
    unsigned long failed;
};

void check(tally& t, bool ok, const char* what, unsigned long length, unsigned long detail)
{
    if (ok) {
        ++t.passed;
        return;
    }
    ++t.failed;
    board_write("FAIL ");
    board_write(what);
    board_write(" length ");
    board_write_unsigned(length);
    board_write(" at ");
    board_write_unsigned(detail);
    board_write("\n");
}

uint32_t next_random(uint32_t& state)
{
    state ^= state << 13U;
    state ^= state >> 17U;
    state ^= state << 5U;
    return state;
}

void fill_random(unsigned char* bytes, size_t length, uint32_t& random)
{
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<unsigned char>(next_random(random) >> 24U);
    }
}

uint16_t reference_checksum(const unsigned char* file, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = header; i < length; ++i) {
        sum = (sum + file[i]) & 0xFFFFU;
    }
    return static_cast<uint16_t>(sum);
}

bool reference_is_stamped(const unsigned char* file, size_t length)
{
    if (length < 2) {
        return false;
    }
    const uint16_t sum = reference_checksum(file, length - 2);
    return file[length - 2] == (sum & 0xFFU) && file[length - 1] == (sum >> 8U);
}

// Appends the stamp the tool would: two bytes past `length`, low byte first.
void stamp(unsigned char* file, size_t length)
{
    const uint16_t sum = reference_checksum(file, length);
    file[length] = static_cast<unsigned char>(sum & 0xFFU);
    file[length + 1] = static_cast<unsigned char>(sum >> 8U);
}

// The verifier fed `file` in pieces of 0 to `largest` bytes, asked after every piece for the
// verdict over what it has so far, which must be the reference's over that much of the file.
bool verdict_in_pieces(tally& t, const unsigned char* file, size_t length, size_t largest, uint32_t& random)
{
    tolvaren_verifier v;
    tolvaren_verifier_start(&v);
    size_t added = 0;
    bool agreed = true;
    while (added < length) {
        size_t piece = static_cast<size_t>(next_random(random) % (largest + 1));
        if (piece > length - added) {
            piece = length - added;
        }
        tolvaren_verifier_add(&v, file + added, piece);
        added += piece;
        agreed = agreed && (tolvaren_verifier_is_stamped(&v) != 0) == reference_is_stamped(file, added);
    }
    check(t, agreed, "verdict after each piece", length, largest);
    return tolvaren_verifier_is_stamped(&v) != 0;
}

// Every length from none to a few hundred bytes, around the header among them, at each start
// from a word boundary: the checksum, the verdict on the file stamped, on it with its trailer's
// two bytes swapped, and on the bare file, one-shot and in pieces.
void every_length(tally& t, uint32_t& random)
{
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length <= longest_small_file; ++length) {
            unsigned char* file = small_files + offset;
            fill_random(file, length, random);
            const unsigned long where = static_cast<unsigned long>(offset);
            check(t, tolvaren_checksum(file, length) == reference_checksum(file, length), "checksum", length,
                  where);
            check(t, (tolvaren_is_stamped(file, length) != 0) == reference_is_stamped(file, length),
                  "verdict on an unstamped file", length, where);
            stamp(file, length);
            const size_t largest_piece = 1 + next_random(random) % 70U;
            check(t, tolvaren_is_stamped(file, length + 2) == 1, "verdict on a stamped file", length, where);
            check(t, verdict_in_pieces(t, file, length + 2, largest_piece, random), "verdict in pieces",
                  length, where);
            if (file[length] != file[length + 1]) {
                const unsigned char low = file[length];
                file[length] = file[length + 1];
                file[length + 1] = low;
                check(t, tolvaren_is_stamped(file, length + 2) == 0, "verdict on a swapped trailer", length,
                      where);
                check(t, !verdict_in_pieces(t, file, length + 2, largest_piece, random),
                      "verdict in pieces on a swapped trailer", length, where);
            }
        }
    }
}

// One bit changed in each byte of a stamped file in turn: anywhere in the body or the trailer
// the file is bad, one-shot and in pieces; in the header, which no stamp covers, it is good.
void one_changed_bit(tally& t, uint32_t& random)
{
    const size_t lengths[] = {header + 1, header + 2, 257, longest_small_file};
    for (size_t length : lengths) {
        unsigned char* file = small_files + length % 4;
        fill_random(file, length, random);
        stamp(file, length);
        for (size_t at = 0; at < length + 2; ++at) {
            const unsigned char bit = static_cast<unsigned char>(1U << (at % 8));
            file[at] = static_cast<unsigned char>(file[at] ^ bit);
            const bool good = at < header;
            check(t, (tolvaren_is_stamped(file, length + 2) != 0) == good, "verdict with a bit changed",
                  length, at);
            check(t, verdict_in_pieces(t, file, length + 2, 64, random) == good,
                  "verdict in pieces with a bit changed", length, at);
            file[at] = static_cast<unsigned char>(file[at] ^ bit);
        }
    }
}

// The largest files the board holds, at each start from a word boundary.
void large_files(tally& t, uint32_t& random)
{
    const size_t lengths[] = {1021, 4099 - 2, BOARD_LARGE_FILE};
    for (size_t length : lengths) {
        if (length > BOARD_LARGE_FILE) {
            continue;
        }
        for (size_t offset = 0; offset < 4; ++offset) {
            unsigned char* file = large_file + offset;
            fill_random(file, length, random);
            check(t, tolvaren_checksum(file, length) == reference_checksum(file, length),
                  "checksum of a large file", length, offset);
            stamp(file, length);
            check(t, tolvaren_is_stamped(file, length + 2) == 1, "verdict on a large file", length, offset);
            check(t, verdict_in_pieces(t, file, length + 2, 1 + next_random(random) % 600U, random),
                  "verdict in pieces on a large file", length, offset);
        }
    }
}

// Bodies of 0xFF only, the largest sum a body of its length can have: from the first wrap of the
// 16 bits on to as long as the board holds, so that whatever a processor's adder keeps on the
// way, in lanes or in registers narrower than the sum, is carried many times over.
void runs_of_ff(tally& t, uint32_t& random)
{
    const size_t bodies[] = {257, 258, 1029, 4099 - header - 2, BOARD_LARGE_FILE - header};
    for (size_t body : bodies) {
        const size_t length = header + body;
        if (length > BOARD_LARGE_FILE) {
            continue;
        }
        for (size_t offset = 0; offset < 4; ++offset) {
            unsigned char* file = large_file + offset;
            for (size_t i = 0; i < length; ++i) {
                file[i] = i < header ? 0 : 0xFF;
            }
            // (255 * body) mod 2^16, with no product wider than the board's unsigned long.
            const uint16_t expected = static_cast<uint16_t>((255UL * (body % 65536U)) % 65536U);
            check(t, tolvaren_checksum(file, length) == expected, "checksum of 0xFF", length, offset);
            stamp(file, length);
            check(t, tolvaren_is_stamped(file, length + 2) == 1, "verdict on 0xFF", length, offset);
            check(t, verdict_in_pieces(t, file, length + 2, 1 + next_random(random) % 600U, random),
                  "verdict in pieces on 0xFF", length, offset);
        }
    }
}

} // namespace

int main()
{
    board_start();
    tally t = {0, 0};
    uint32_t random = 0x2545F491U;
    every_length(t, random);
    one_changed_bit(t, random);
    large_files(t, random);
    runs_of_ff(t, random);
    board_write_unsigned(t.passed);
    board_write(" passed, ");
    board_write_unsigned(t.failed);
    board_write(" failed\n");
    board_finish(t.failed == 0 ? 0 : 1);
    return 0;
}
