// tolvaren/verify.h as a C++11 program includes it, built with the strict warnings as errors:
// the namespace's calls, and its layout at compile time, where a table or a buffer is sized.
#include <tolvaren/verify.h>

static_assert(tolvaren::header_length == 55 && tolvaren::trailer_length == 2, "the file's layout");
static_assert(tolvaren::trailer_byte(0xA1B2U, 0) == 0xB2U && tolvaren::trailer_byte(0xA1B2U, 1) == 0xA1U,
              "the trailer is low byte first");
static_assert(tolvaren::stored_checksum(0xB2U, 0xA1U) == 0xA1B2U, "a trailer is read low byte first");
static_assert(tolvaren::stored_checksum(0xFFU, 0xFFU) == 0xFFFFU, "the high byte's shift keeps to 16 bits");
static_assert(tolvaren::trailer_matches(0x34U, 0x12U, 0x1234U) &&
                  !tolvaren::trailer_matches(0x12U, 0x34U, 0x1234U),
              "the verdict");

int main()
{
    unsigned char file[tolvaren::header_length + 5 + tolvaren::trailer_length] = {};
    for (unsigned i = 0; i < sizeof file; ++i) {
        file[i] = static_cast<unsigned char>(i * 37U);
    }
    const uint16_t checksum = tolvaren::checksum(file, sizeof file - tolvaren::trailer_length);
    file[sizeof file - 2] = tolvaren::trailer_byte(checksum, 0);
    file[sizeof file - 1] = tolvaren::trailer_byte(checksum, 1);
    tolvaren::verifier v;
    tolvaren::start(v);
    tolvaren::add(v, file, 60);
    tolvaren::add(v, file + 60, sizeof file - 60);
    return tolvaren::is_stamped(file, sizeof file) && tolvaren::is_stamped(v) ? 0 : 1;
}
