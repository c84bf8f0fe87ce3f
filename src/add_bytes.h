// The in-memory part of the checksum: adding up a block of bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The sum of `length` bytes at `data`, each an unsigned value 0..255. 64 bits cannot overflow
// for any file the tool can meet, so the caller truncates to 16 bits once, at the very end.
std::uint64_t add_bytes(const unsigned char* data, std::size_t length);

// The same sum one byte at a time: the definition the fast paths are tested against, and the
// path on hosts without them.
std::uint64_t add_bytes_plainly(const unsigned char* data, std::size_t length);

#if defined(__x86_64__) || defined(_M_X64)
// The two paths add_bytes chooses between, named so that each can be tested on any machine
// that has it. add_bytes_avx2 may only be called where has_avx2() says so.
std::uint64_t add_bytes_sse2(const unsigned char* data, std::size_t length);
std::uint64_t add_bytes_avx2(const unsigned char* data, std::size_t length);
bool has_avx2();
#endif
