#include "sum_bytes.h"

namespace tolvaren {
namespace detail {

uint16_t sum_bytes(const unsigned char *bytes, size_t length)
{
    // unsigned wraps at 2^16 or at a higher power of two; either way its low 16 bits are the
    // sum wrapped at 2^16, and on a processor whose int is 16 bits it is the natural register.
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum += bytes[i];
    }
    return static_cast<uint16_t>(sum);
}

} // namespace detail
} // namespace tolvaren
