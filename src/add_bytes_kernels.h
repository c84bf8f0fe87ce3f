// The block adder's kernels, for its dispatch (src/add_bytes.cpp), its tests and its benchmark.
//
// Calls run one way: the dispatch calls the kernels, and a kernel calls only the byte loop
// below it, for the bytes after its last whole step. The build compiles a vector kernel only
// for a target processor of its kind (and defines TOLVAREN_KERNEL_SSE2, _AVX2, _NEON or _SIMD128);
// each may only be called on a processor that has the instructions.
#pragma once

#include <cstddef>
#include <cstdint>

// One byte at a time: the definition the kernels are tested against.
std::uint64_t add_bytes_byte_by_byte(const unsigned char* data, std::size_t length);

// A machine word of bytes a step in plain C++, on any processor in either byte order: the
// kernel wherever no other is.
std::uint64_t add_bytes_word_by_word(const unsigned char* data, std::size_t length);

// x86-64, and 32-bit x86 from the Pentium 4 on.
std::uint64_t add_bytes_sse2(const unsigned char* data, std::size_t length);

// x86-64 processors with AVX2, under a system that saves the YMM registers.
std::uint64_t add_bytes_avx2(const unsigned char* data, std::size_t length);

// Every 64-bit ARM processor, and 32-bit ARMv7 ones that have NEON, in a hard-float build.
std::uint64_t add_bytes_neon(const unsigned char* data, std::size_t length);

// WebAssembly's 128-bit SIMD, in a module built with it: a runtime without it refuses the whole
// module, so the build chooses, not the processor.
std::uint64_t add_bytes_simd128(const unsigned char* data, std::size_t length);
