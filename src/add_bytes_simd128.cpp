// Adding 64 bytes a step with WebAssembly's 128-bit SIMD, in a module built with -msimd128.
//
// A pairwise widening add turns 16 bytes into eight 16-bit lanes, added into an accumulator;
// four accumulators take 16 bytes each a step. A lane gains at most 2 x 255 a step, so 128 steps
// (8 KiB, 65280 at most) are added before the lanes are widened and folded into the total.
#include "add_bytes_kernels.h"

#include <algorithm>
#include <wasm_simd128.h>

namespace {

constexpr std::size_t steps_per_fold = 128;

// The sum of the four 32-bit lanes, which cannot overflow 64 bits.
std::uint64_t fold(v128_t lanes)
{
    return std::uint64_t{wasm_u32x4_extract_lane(lanes, 0)} + wasm_u32x4_extract_lane(lanes, 1) +
           wasm_u32x4_extract_lane(lanes, 2) + wasm_u32x4_extract_lane(lanes, 3);
}

} // namespace

std::uint64_t add_bytes_simd128(const unsigned char* data, std::size_t length)
{
    std::uint64_t total = 0;
    std::size_t i = 0;
    for (std::size_t left = length / 64; left > 0;) {
        const std::size_t steps = std::min(left, steps_per_fold);
        v128_t acc[4] = {wasm_i16x8_splat(0), wasm_i16x8_splat(0), wasm_i16x8_splat(0), wasm_i16x8_splat(0)};
        for (std::size_t s = 0; s < steps; ++s, i += 64) {
            for (std::size_t k = 0; k < 4; ++k) {
                acc[k] = wasm_i16x8_add(acc[k],
                                        wasm_u16x8_extadd_pairwise_u8x16(wasm_v128_load(data + i + 16 * k)));
            }
        }
        // Four lanes of 16 bits into one of 32: 4 x 65280 at most.
        v128_t wide = wasm_u32x4_extadd_pairwise_u16x8(acc[0]);
        for (std::size_t k = 1; k < 4; ++k) {
            wide = wasm_i32x4_add(wide, wasm_u32x4_extadd_pairwise_u16x8(acc[k]));
        }
        total += fold(wide);
        left -= steps;
    }
    // At most three more whole vectors.
    v128_t rest = wasm_i16x8_splat(0);
    for (; length - i >= 16; i += 16) {
        rest = wasm_i16x8_add(rest, wasm_u16x8_extadd_pairwise_u8x16(wasm_v128_load(data + i)));
    }
    total += fold(wasm_u32x4_extadd_pairwise_u16x8(rest));
    return total + add_bytes_byte_by_byte(data + i, length - i);
}
