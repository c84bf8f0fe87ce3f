// The one place that picks the sum's kernel, by what the compiler says of the processor it
// compiles for: each kernel is a header of its own, included here alone, so that a firmware's
// build that takes every file of this folder compiles just the one its processor runs. Their
// instruction counts are in docs/benchmarks.md.
#include "sum_bytes.h"

#if defined(__AVR__)
#include "sum_bytes_avr.h"
#elif defined(__arm__) && defined(__ARM_FEATURE_SIMD32)
#include "sum_bytes_usada8.h"
#elif defined(__arm__) && defined(__thumb__) && !defined(__thumb2__)
#include "sum_bytes_armv6m.h"
#else
#include "sum_bytes_words.h"
#endif

namespace tolvaren {
namespace detail {

uint16_t sum_bytes(const unsigned char* bytes, size_t length) noexcept
{
#if defined(__AVR__)
    return sum_bytes_avr(bytes, length);
#elif defined(__arm__) && defined(__ARM_FEATURE_SIMD32)
    return sum_bytes_usada8(bytes, length);
#elif defined(__arm__) && defined(__thumb__) && !defined(__thumb2__)
    return sum_bytes_in_words<add_turns_thumb1>(bytes, length);
#else
    return sum_bytes_in_words(bytes, length);
#endif
}

} // namespace detail
} // namespace tolvaren
