/* The five calls by hand, a byte at a time (byte_loop.h): what the library is measured against.
 * Written plainly, with no tuning for any core, as a first firmware would have them. */
#include "byte_loop.h"

enum { header_length = 55 };

uint16_t byte_loop_checksum(const void *file, size_t length)
{
    const unsigned char *bytes = (const unsigned char *)file;
    unsigned sum = 0; /* wraps at 2^16 or above: its low 16 bits are the sum's */
    size_t i;
    for (i = header_length; i < length; ++i) {
        sum += bytes[i];
    }
    return (uint16_t)sum;
}

static int matches(unsigned char first, unsigned char second, uint16_t sum)
{
    return (uint16_t)(first | (unsigned)second << 8) == sum;
}

int byte_loop_is_stamped(const void *file, size_t length)
{
    const unsigned char *bytes = (const unsigned char *)file;
    if (length < 2) {
        return 0;
    }
    return matches(bytes[length - 2], bytes[length - 1], byte_loop_checksum(file, length - 2));
}

void byte_loop_verifier_start(byte_loop_verifier *v)
{
    v->length = 0;
    v->sum = 0;
    v->last[0] = 0;
    v->last[1] = 0;
}

void byte_loop_verifier_add(byte_loop_verifier *v, const void *piece, size_t length)
{
    const unsigned char *bytes = (const unsigned char *)piece;
    size_t i;
    for (i = 0; i < length; ++i) {
        if (v->length >= header_length) {
            v->sum = (uint16_t)(v->sum + bytes[i]);
        }
        v->last[0] = v->last[1];
        v->last[1] = bytes[i];
        ++v->length;
    }
}

int byte_loop_verifier_is_stamped(const byte_loop_verifier *v)
{
    uint16_t sum = v->sum;
    if (v->length < 2) {
        return 0;
    }
    /* The sum took in the trailer's bytes too, where they lie past the header. */
    if (v->length - 2 >= header_length) {
        sum = (uint16_t)(sum - v->last[0]);
    }
    if (v->length - 1 >= header_length) {
        sum = (uint16_t)(sum - v->last[1]);
    }
    return matches(v->last[0], v->last[1], sum);
}
