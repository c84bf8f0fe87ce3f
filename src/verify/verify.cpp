// The C calls of tolvaren/verify.h. Nothing here needs more of a C library than <stdint.h> and
// <stddef.h>: the library builds freestanding, for a boot loader as for a host program, and in
// C++11 as in C++14, whichever standard the program that compiles it takes.
#include "sum_bytes.h"

#include <tolvaren/verify.h>

namespace {

const unsigned char* as_bytes(const void* p) noexcept
{
    return static_cast<const unsigned char*>(p);
}

// The verifier's count stops here: the header and the trailer, the last length whose verdict
// differs from a longer file's.
const unsigned seen_enough = tolvaren::header_length + tolvaren::trailer_length;

} // namespace

extern "C" uint16_t tolvaren_checksum(const void* file, size_t length) noexcept
{
    if (length <= tolvaren::header_length) {
        return 0;
    }
    return tolvaren::detail::sum_bytes(as_bytes(file) + tolvaren::header_length,
                                       length - tolvaren::header_length);
}

extern "C" int tolvaren_is_stamped(const void* file, size_t length) noexcept
{
    if (length < tolvaren::trailer_length) {
        return 0;
    }
    const size_t body_end = length - tolvaren::trailer_length;
    const unsigned char* trailer = as_bytes(file) + body_end;
    return tolvaren::trailer_matches(trailer[0], trailer[1], tolvaren_checksum(file, body_end)) ? 1 : 0;
}

extern "C" void tolvaren_verifier_start(tolvaren_verifier* v) noexcept
{
    v->sum = 0;
    v->last[0] = 0;
    v->last[1] = 0;
    v->seen = 0;
}

extern "C" void tolvaren_verifier_add(tolvaren_verifier* v, const void* piece, size_t length) noexcept
{
    if (length == 0) {
        return;
    }
    const unsigned char* bytes = as_bytes(piece);
    // Once the count has stopped, as it has for every piece but the first few, a piece is summed
    // whole and the count left as it is.
    size_t header_left = 0;
    const unsigned seen = v->seen;
    if (seen < seen_enough) {
        // Only a piece that begins inside the header has any of it to pass over.
        if (seen < tolvaren::header_length) {
            header_left = tolvaren::header_length - seen;
            if (header_left > length) {
                header_left = length;
            }
        }
        // Compared before it is added, so that no length of a piece, up to SIZE_MAX, wraps it.
        v->seen = static_cast<unsigned char>(length >= seen_enough - seen ? seen_enough : seen + length);
    }
    // The sum read back after the call, not kept across it: a boot loader's flash is short.
    const uint16_t piece_sum = tolvaren::detail::sum_bytes(bytes + header_left, length - header_left);
    v->sum = static_cast<uint16_t>(v->sum + piece_sum);
    v->last[0] = length >= 2 ? bytes[length - 2] : v->last[1];
    v->last[1] = bytes[length - 1];
}

extern "C" int tolvaren_verifier_is_stamped(const tolvaren_verifier* v) noexcept
{
    const unsigned seen = v->seen;
    if (seen < tolvaren::trailer_length) {
        return 0;
    }
    // The sum ran over the trailer's bytes too, where they lie past the header: take them back.
    // unsigned wraps at 2^16 or above, so its low 16 bits are right either way.
    unsigned body_sum = v->sum;
    if (seen >= seen_enough) {
        body_sum -= v->last[0];
    }
    if (seen > tolvaren::header_length) {
        body_sum -= v->last[1];
    }
    return tolvaren::trailer_matches(v->last[0], v->last[1], static_cast<uint16_t>(body_sum)) ? 1 : 0;
}
