/* The reference the verify library is held to in bench/verify_bench.py: the five calls of
 * tolvaren/verify.h as a firmware's engineer would write them by hand, a plain loop over the
 * bytes, one at a time. The library is to be no slower than this at any level of optimisation,
 * and at -Os no more than 1.5 times its size (docs/benchmarks.md). */
#ifndef TOLVAREN_BENCH_BYTE_LOOP_H
#define TOLVAREN_BENCH_BYTE_LOOP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct byte_loop_verifier {
    size_t length;
    uint16_t sum;
    unsigned char last[2];
} byte_loop_verifier;

uint16_t byte_loop_checksum(const void *file, size_t length);
int byte_loop_is_stamped(const void *file, size_t length);
void byte_loop_verifier_start(byte_loop_verifier *v);
void byte_loop_verifier_add(byte_loop_verifier *v, const void *piece, size_t length);
int byte_loop_verifier_is_stamped(const byte_loop_verifier *v);

#ifdef __cplusplus
}
#endif

#endif /* TOLVAREN_BENCH_BYTE_LOOP_H */
