// The in-memory part of the checksum: adding up a block of bytes.
//
// Each kind of processor has a kernel of its own, in a file of its own; add_bytes chooses
// among those the processor has, and the one in plain C++ is there for every processor.
#pragma once

#include <cstddef>
#include <cstdint>

// The sum of `length` bytes at `data`, each an unsigned value 0..255. 64 bits cannot overflow
// for any file the tool can meet, so the caller truncates to 16 bits once, at the very end.
std::uint64_t add_bytes(const unsigned char* data, std::size_t length);

// The same sum one byte at a time: the definition the kernels are tested against.
std::uint64_t add_bytes_plainly(const unsigned char* data, std::size_t length);

// A machine word of bytes a step in plain C++, on any processor in either byte order: the
// kernel wherever no other is.
std::uint64_t add_bytes_portable(const unsigned char* data, std::size_t length);

// The kernels for one kind of processor, named so that each can be tested on any machine
// that has it; each may only be called where its question says so. A build for DOS
// (TOLVAREN_NO_SIMD) has none: DOS saves no vector register for a program.
#if !defined(TOLVAREN_NO_SIMD) && (defined(__x86_64__) || defined(_M_X64) || defined(__i386__))
#define TOLVAREN_SSE2_KERNEL 1
// Every x86-64 processor has SSE2, a 32-bit x86 one since the Pentium 4.
std::uint64_t add_bytes_sse2(const unsigned char* data, std::size_t length);
bool has_sse2();
#endif
#if !defined(TOLVAREN_NO_SIMD) && (defined(__x86_64__) || defined(_M_X64))
#define TOLVAREN_AVX2_KERNEL 1
std::uint64_t add_bytes_avx2(const unsigned char* data, std::size_t length);
bool has_avx2();
#endif
#if !defined(TOLVAREN_NO_SIMD) &&                                                                            \
    (defined(__aarch64__) || (defined(__arm__) && __ARM_ARCH >= 7 && defined(__ARM_PCS_VFP)))
#define TOLVAREN_NEON_KERNEL 1
// Every 64-bit ARM processor has NEON. A 32-bit one may have it from ARMv7 on, and only a
// hard-float build (armhf) may use its registers; armel's ARMv5 has none.
std::uint64_t add_bytes_neon(const unsigned char* data, std::size_t length);
bool has_neon();
#endif
