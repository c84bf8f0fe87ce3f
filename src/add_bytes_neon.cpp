// Adding 64 bytes a step with NEON (Advanced SIMD), on 64-bit ARM and on 32-bit ARM processors
// that have it.
//
// vpadal adds each pair of neighbouring bytes into a 16-bit lane of an accumulator; four
// accumulators take 16 bytes each a step. A lane gains at most 2 x 255 a step, so 128 steps
// (8 KiB, 65280 at most) are added before the lanes are widened and folded into the total.
#include "add_bytes_kernels.h"

#include <algorithm>

// A 32-bit build's baseline has no NEON: only what is defined between the push and the pop is
// built for it (std::min, defined above, is not), and none of it runs before the system says the processor
// has NEON.
#ifdef __arm__
#pragma GCC push_options
#pragma GCC target("fpu=neon")
#endif
#include <arm_neon.h>

namespace {

constexpr std::size_t steps_per_fold = 128;

// The sum of the four 32-bit lanes, which cannot overflow 64 bits.
std::uint64_t fold(uint32x4_t lanes)
{
    const uint64x2_t pairs = vpaddlq_u32(lanes);
    return vgetq_lane_u64(pairs, 0) + vgetq_lane_u64(pairs, 1);
}

} // namespace

std::uint64_t add_bytes_neon(const unsigned char* data, std::size_t length)
{
    std::uint64_t total = 0;
    std::size_t i = 0;
    for (std::size_t left = length / 64; left > 0;) {
        const std::size_t steps = std::min(left, steps_per_fold);
        uint16x8_t acc[4] = {vdupq_n_u16(0), vdupq_n_u16(0), vdupq_n_u16(0), vdupq_n_u16(0)};
        for (std::size_t s = 0; s < steps; ++s, i += 64) {
            for (std::size_t k = 0; k < 4; ++k) {
                acc[k] = vpadalq_u8(acc[k], vld1q_u8(data + i + 16 * k));
            }
        }
        // Four lanes of 16 bits into one of 32: 4 x 65280 at most.
        uint32x4_t wide = vpaddlq_u16(acc[0]);
        for (std::size_t k = 1; k < 4; ++k) {
            wide = vpadalq_u16(wide, acc[k]);
        }
        total += fold(wide);
        left -= steps;
    }
    // At most three more whole vectors.
    uint16x8_t rest = vdupq_n_u16(0);
    for (; length - i >= 16; i += 16) {
        rest = vpadalq_u8(rest, vld1q_u8(data + i));
    }
    total += fold(vpaddlq_u16(rest));
    return total + add_bytes_byte_by_byte(data + i, length - i);
}

#ifdef __arm__
#pragma GCC pop_options
#endif
