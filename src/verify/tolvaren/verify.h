/* Checking a tolvaren stamp where the file is loaded: a boot loader before it writes an image
 * to flash, a loader before it runs one, a program before it trusts its data.
 *
 * A stamped file is a 55-byte header that no stamp covers, a body, and a two-byte trailer:
 * the 16-bit sum of the body's bytes, each taken as 0..255 and the total wrapping at 2^16,
 * low byte first. These calls keep no state but what the caller hands them, allocate nothing,
 * throw nothing and read each byte once; no alignment is asked of any buffer. Plain C99 and
 * C++11 include this header as it is; C++ callers get the same calls in namespace tolvaren too.
 *
 * What the sum finds: any one byte changed, and, but for a chance of 1 in 65 536, a file cut
 * short or run long (the trailer is then read from the wrong place). What it does not: bytes
 * swapped in place, which leave the sum as it was, nor a deliberate change, since anyone can
 * stamp a file again. Where those matter, check a signature as well.
 *
 * The library's sources (this folder) pick, as they compile, each processor's fastest loop, or
 * the smallest at -Os; TOLVAREN_VERIFY_PORTABLE takes plain C++ on any compiler. Instructions a
 * byte and bytes of flash for each core and level: docs/benchmarks.md.
 *
 * This header is also the tool's own definition of a stamp: the tool and tolvaren-check take
 * the header's length, the trailer's layout and the verdict from it. */
#ifndef TOLVAREN_VERIFY_H
#define TOLVAREN_VERIFY_H

#include <stddef.h>
#include <stdint.h>

/* This release: major * 10000 + minor * 100 + patch, so that a build can ask for one with #if. */
#define TOLVAREN_VERIFY_VERSION 10000

/* The layout of a stamped file: the header's length, which no stamp covers, and the trailer's. */
#define TOLVAREN_HEADER_LENGTH 55
#define TOLVAREN_TRAILER_LENGTH 2

/* Said to C++ callers, so that a firmware compiled with exceptions on takes no unwinder's tables
 * or personality routine for these calls, nor the library for its own. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define TOLVAREN_VERIFY_NOEXCEPT noexcept
#elif defined(__cplusplus)
#define TOLVAREN_VERIFY_NOEXCEPT throw()
#else
#define TOLVAREN_VERIFY_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The checksum the tool would append to these bytes: the 16-bit sum of the bytes from offset 55
 * on (0 for 55 bytes or fewer). */
uint16_t tolvaren_checksum(const void* file, size_t length) TOLVAREN_VERIFY_NOEXCEPT;

/* 1 when the last two bytes, low byte first, are the checksum of the bytes before them; else 0,
 * and 0 for fewer than 2 bytes. */
int tolvaren_is_stamped(const void* file, size_t length) TOLVAREN_VERIFY_NOEXCEPT;

/* The same verdict over a file handed over in pieces of any size, in order, with no copy of the
 * file: which two bytes are the trailer is known only once the last piece is in, so the sum
 * runs over every byte past the header and the last two are kept to be taken back out. A few
 * bytes, on the caller's stack or anywhere. The fields are the verifier's own: start it, add
 * pieces, ask. */
typedef struct tolvaren_verifier {
    uint16_t sum;          /* of every byte added past the header, wrapping at 2^16 */
    unsigned char last[2]; /* the last two bytes added, the latest in last[1] */
    /* Bytes added so far, counted up to the header's and the trailer's 57 and no further: all the
     * verdict asks of the length is whether the trailer lies past the header, so a file of any
     * length, past 4 GiB on any processor, takes no wider count. */
    unsigned char seen;
} tolvaren_verifier;

void tolvaren_verifier_start(tolvaren_verifier* v) TOLVAREN_VERIFY_NOEXCEPT;
void tolvaren_verifier_add(tolvaren_verifier* v, const void* piece, size_t length) TOLVAREN_VERIFY_NOEXCEPT;
/* Over every byte added so far. */
int tolvaren_verifier_is_stamped(const tolvaren_verifier* v) TOLVAREN_VERIFY_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The same for C++, C++11 and later (before it, the C calls above). The layout is constexpr, so that a table
 * or a buffer can be sized by it at compile time. The checksum is not: before C++20 a constexpr function
 * cannot tell a call at compile time from one at run time, so it would have to be the plain byte loop in
 * both, and every call at run time would take that loop in place of the kernel chosen for the processor
 * (sum_bytes.cpp). A stamp is checked over bytes that arrive at run time. */
#if defined(__cplusplus) && __cplusplus >= 201103L
namespace tolvaren {

constexpr size_t header_length = TOLVAREN_HEADER_LENGTH;
constexpr size_t trailer_length = TOLVAREN_TRAILER_LENGTH;

/* The trailer's byte at `index` (0 or 1) for `checksum`: low byte first, composed byte by byte so
 * that no host's byte order shows. */
constexpr unsigned char trailer_byte(uint16_t checksum, size_t index) noexcept
{
    return static_cast<unsigned char>((checksum >> (8U * index)) & 0xFFU);
}

/* The checksum stored in a trailer whose bytes are `first` and `second`, in the file's order.
 * Where int is 16 bits (AVR), 0xFF << 8 in int would overflow it: the shift is unsigned. */
constexpr uint16_t stored_checksum(unsigned char first, unsigned char second) noexcept
{
    return static_cast<uint16_t>(first | (static_cast<unsigned>(second) << 8U));
}

/* The verdict: a trailer speaks for its file when it stores the checksum of the bytes before it. */
constexpr bool trailer_matches(unsigned char first, unsigned char second, uint16_t checksum) noexcept
{
    return stored_checksum(first, second) == checksum;
}

inline uint16_t checksum(const void* file, size_t length) noexcept
{
    return tolvaren_checksum(file, length);
}
inline bool is_stamped(const void* file, size_t length) noexcept
{
    return tolvaren_is_stamped(file, length) != 0;
}

using verifier = tolvaren_verifier;
inline void start(verifier& v) noexcept
{
    tolvaren_verifier_start(&v);
}
inline void add(verifier& v, const void* piece, size_t length) noexcept
{
    tolvaren_verifier_add(&v, piece, length);
}
inline bool is_stamped(const verifier& v) noexcept
{
    return tolvaren_verifier_is_stamped(&v) != 0;
}

} // namespace tolvaren

#endif /* C++11 */

#endif /* TOLVAREN_VERIFY_H */
