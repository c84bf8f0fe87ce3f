/* Checking a tolvaren stamp where the file is loaded: a boot loader before it writes an image
 * to flash, a loader before it runs one, a program before it trusts its data.
 *
 * A stamped file is a 55-byte header that no stamp covers, a body, and a two-byte trailer:
 * the 16-bit sum of the body's bytes, each taken as 0..255 and the total wrapping at 2^16,
 * low byte first. These calls keep no state but what the caller hands them, allocate nothing
 * and read each byte once; no alignment is asked of any buffer. Plain C99 and C++11 include
 * this header as it is; C++ callers get the same calls in namespace tolvaren too. */
#ifndef TOLVAREN_VERIFY_H
#define TOLVAREN_VERIFY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The checksum the tool would append to these bytes: the 16-bit sum of the bytes from offset 55
 * on (0 for 55 bytes or fewer). */
uint16_t tolvaren_checksum(const void *file, size_t length);

/* 1 when the last two bytes, low byte first, are the checksum of the bytes before them; else 0,
 * and 0 for fewer than 2 bytes. */
int tolvaren_is_stamped(const void *file, size_t length);

/* The same verdict over a file handed over in pieces of any size, in order, with no copy of the
 * file: which two bytes are the trailer is known only once the last piece is in, so the sum
 * runs over every byte past the header and the last two are kept to be taken back out. The
 * fields are the verifier's own: start it, add pieces, ask. */
typedef struct tolvaren_verifier {
    uint64_t length;       /* bytes added so far */
    uint16_t sum;          /* of every byte added past the header, wrapping at 2^16 */
    unsigned char last[2]; /* the last two bytes added, the latest in last[1] */
} tolvaren_verifier;

void tolvaren_verifier_start(tolvaren_verifier *v);
void tolvaren_verifier_add(tolvaren_verifier *v, const void *piece, size_t length);
/* Over every byte added so far. */
int tolvaren_verifier_is_stamped(const tolvaren_verifier *v);

#ifdef __cplusplus
} /* extern "C" */

namespace tolvaren {

/* The layout of a stamped file: the one definition the tool, its check and a loader share. */
constexpr size_t header_length = 55;
constexpr size_t trailer_length = 2;

/* The trailer's bytes, low byte first, composed byte by byte so that no host's order shows. */
constexpr unsigned char trailer_low(uint16_t checksum) { return static_cast<unsigned char>(checksum & 0xFFU); }
constexpr unsigned char trailer_high(uint16_t checksum) { return static_cast<unsigned char>(checksum >> 8U); }
/* The checksum a trailer of these two bytes stores. */
constexpr uint16_t stored_checksum(unsigned char low, unsigned char high)
{
    return static_cast<uint16_t>(low | (high << 8U));
}
/* The verdict: a trailer speaks for its file when it stores the checksum of the bytes before it. */
constexpr bool trailer_matches(unsigned char low, unsigned char high, uint16_t checksum)
{
    return stored_checksum(low, high) == checksum;
}

inline uint16_t checksum(const void *file, size_t length) { return tolvaren_checksum(file, length); }
inline bool is_stamped(const void *file, size_t length) { return tolvaren_is_stamped(file, length) != 0; }

using verifier = tolvaren_verifier;
inline void start(verifier &v) { tolvaren_verifier_start(&v); }
inline void add(verifier &v, const void *piece, size_t length) { tolvaren_verifier_add(&v, piece, length); }
inline bool is_stamped(const verifier &v) { return tolvaren_verifier_is_stamped(&v) != 0; }

} // namespace tolvaren

#endif /* __cplusplus */

#endif /* TOLVAREN_VERIFY_H */
