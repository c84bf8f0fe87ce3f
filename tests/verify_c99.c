/* tolvaren/verify.h as a C99 boot loader includes it, built with the strict warnings as errors
 * and linked by the C compiler against the library built freestanding: every C call, the
 * verifier's struct on the stack, and the layout's macros. Exits 0 when a file made here reads
 * as stamped whole and byte by byte, and not with its trailer's first byte changed. */
#include <tolvaren/verify.h>

#include <string.h>

int main(void)
{
    unsigned char file[TOLVAREN_HEADER_LENGTH + 3 + TOLVAREN_TRAILER_LENGTH];
    uint16_t checksum;
    tolvaren_verifier v;
    size_t i;
    int whole;
    int in_pieces;
    int changed;

    memset(file, 0xA5, sizeof file);
    checksum = tolvaren_checksum(file, sizeof file - TOLVAREN_TRAILER_LENGTH);
    file[sizeof file - 2] = (unsigned char)(checksum & 0xFFu);
    file[sizeof file - 1] = (unsigned char)(checksum >> 8);
    whole = tolvaren_is_stamped(file, sizeof file);
    tolvaren_verifier_start(&v);
    for (i = 0; i < sizeof file; ++i) {
        tolvaren_verifier_add(&v, file + i, 1);
    }
    in_pieces = tolvaren_verifier_is_stamped(&v);
    file[sizeof file - 2] ^= 1u;
    changed = tolvaren_is_stamped(file, sizeof file);
    return whole == 1 && in_pieces == 1 && changed == 0 ? 0 : 1;
}
