/* What the verify library adds to a firmware's flash (bench/verify_bench.py): a firmware that
 * calls all five of its calls, built three ways, -DFLASH_LIBRARY against the library,
 * -DFLASH_BYTE_LOOP against the same calls by hand (byte_loop.c), and with neither, calling
 * nothing, whose size is taken from the other two. Its inputs are volatile, so that no call is
 * folded away; it is linked, never run. */
#include <stddef.h>
#include <stdint.h>

#if defined(FLASH_LIBRARY)
#include <tolvaren/verify.h>
#define CHECKSUM tolvaren_checksum
#define IS_STAMPED tolvaren_is_stamped
#define VERIFIER tolvaren_verifier
#define VERIFIER_START tolvaren_verifier_start
#define VERIFIER_ADD tolvaren_verifier_add
#define VERIFIER_IS_STAMPED tolvaren_verifier_is_stamped
#elif defined(FLASH_BYTE_LOOP)
#include "byte_loop.h"
#define CHECKSUM byte_loop_checksum
#define IS_STAMPED byte_loop_is_stamped
#define VERIFIER byte_loop_verifier
#define VERIFIER_START byte_loop_verifier_start
#define VERIFIER_ADD byte_loop_verifier_add
#define VERIFIER_IS_STAMPED byte_loop_verifier_is_stamped
#endif

const unsigned char *volatile image;
volatile size_t image_length;
volatile int verdict;

int main(void)
{
#if defined(CHECKSUM)
    VERIFIER v;
    verdict = CHECKSUM(image, image_length);
    verdict = IS_STAMPED(image, image_length);
    VERIFIER_START(&v);
    VERIFIER_ADD(&v, image, image_length);
    verdict = VERIFIER_IS_STAMPED(&v);
#else
    verdict = image[image_length];
#endif
    return 0;
}
