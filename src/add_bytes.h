// The in-memory part of the checksum: adding up a block of bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The sum of `length` bytes at `data`, each an unsigned value 0..255. 64 bits cannot overflow
// for any file the tool can meet, so the caller truncates to 16 bits once, at the very end.
// Each kind of processor has kernels of its own; the best one this processor runs is chosen on
// the first call.
std::uint64_t add_bytes(const unsigned char* data, std::size_t length);

// The name of the kernel add_bytes chose for this processor ("avx2", "sse2", "neon" or
// "word_by_word"), for tests and benchmarks to check and show.
const char* add_bytes_kernel();
