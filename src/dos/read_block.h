// The block the DOS reader reads a body through. The DOS tests take their edge cases from here
// (CMake reads the size out of this file), so it stays on one line of the form
// `NAME = std::size_t{A} << B;`.
#pragma once

#include <cstddef>

// 32 KiB per read: DOS moves at most 64 KiB less a byte per call, and the block shares the
// program's one 64 KiB segment with its code, data and stack.
inline constexpr std::size_t dos_block_size = std::size_t{32} << 10;
