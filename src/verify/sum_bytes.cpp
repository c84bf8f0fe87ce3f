// The one place that picks the sum's kernel, by what the compiler says of the processor and of
// the build: each kernel is a header of its own, included here alone and named once, so that a
// firmware's build that takes every file of this folder compiles just the one its processor
// runs. Their instruction counts and sizes are in docs/benchmarks.md.
#include "sum_bytes.h"

// TOLVAREN_VERIFY_PORTABLE: the plain C++ kernel, for a compiler that takes neither the inline
// assembly nor the intrinsics of the others, or to count it on a core.
#if defined(TOLVAREN_VERIFY_PORTABLE)
#include "sum_bytes_words.h"
#define TOLVAREN_SUM_KERNEL sum_bytes_in_words
// Built for size: the word kernels' unrolled turns would be most of a boot loader's check.
#elif defined(__OPTIMIZE_SIZE__)
#include "sum_bytes_loop.h"
#define TOLVAREN_SUM_KERNEL sum_bytes_loop
#elif defined(__AVR__)
#include "sum_bytes_avr.h"
#define TOLVAREN_SUM_KERNEL sum_bytes_avr
#elif defined(__arm__) && defined(__ARM_FEATURE_SIMD32)
#include "sum_bytes_usada8.h"
#define TOLVAREN_SUM_KERNEL sum_bytes_usada8
#elif defined(__arm__) && defined(__thumb__) && !defined(__thumb2__)
#include "sum_bytes_armv6m.h"
#define TOLVAREN_SUM_KERNEL sum_bytes_in_words<add_turns_thumb1>
#else
#include "sum_bytes_words.h"
#define TOLVAREN_SUM_KERNEL sum_bytes_in_words
#endif

namespace tolvaren {
namespace detail {

uint16_t sum_bytes(const unsigned char* bytes, size_t length) noexcept
{
    return TOLVAREN_SUM_KERNEL(bytes, length);
}

} // namespace detail
} // namespace tolvaren
