// The one loop the checks spend their time in: the sum of a run of bytes, kept to 16 bits.
// Each processor's fastest form, or the smallest at -Os, is chosen when the library is compiled,
// for the processor it is compiled for (sum_bytes.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tolvaren {
namespace detail {

// The 16-bit sum of `length` bytes from `bytes`, each taken as 0..255, wrapping at 2^16.
// `bytes` may have any alignment; `length` any size the address space holds. noexcept, so that
// the C calls over it are known not to throw: compiled with exceptions on, as a firmware's
// Makefile may compile the folder, they then take no unwinder (__aeabi_unwind_cpp_pr0 on Arm).
uint16_t sum_bytes(const unsigned char* bytes, size_t length) noexcept;

} // namespace detail
} // namespace tolvaren
