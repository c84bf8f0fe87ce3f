// Standard output for the DOS build: printf with the directives the commands print, written to
// DOS handle 1 as a text stream, each line break as CR LF, the way a DOS C library writes one.
#include "dos_call.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// 256 bytes hold a whole report, so a run writes it with one call.
struct text_stream {
    std::array<char, 256> buffer;
    std::uint16_t used;
    bool error;
};

struct FILE : text_stream {};

namespace {

FILE standard_output{}; // NOLINT(cert-fio38-c): the stream itself, which stdout points at

bool write_out(text_stream& stream)
{
    dos_registers r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = stream.used;
    r.dx = near_offset(stream.buffer.data());
    // A full disk behind a redirection takes fewer bytes than asked and sets no carry.
    const bool whole = stream.used == 0 || (dos_call(r) && r.ax == stream.used);
    stream.used = 0;
    if (!whole) {
        stream.error = true;
    }
    return whole;
}

void put_raw(text_stream& stream, char c)
{
    if (stream.used == stream.buffer.size()) {
        write_out(stream);
    }
    stream.buffer[stream.used++] = c;
}

void put(text_stream& stream, char c)
{
    if (c == '\n') {
        put_raw(stream, '\r');
    }
    put_raw(stream, c);
}

// 64-bit division needs libgcc, which cannot be linked into 16-bit code: the number is divided
// 16 bits at a time instead, each step a division the processor does itself. `divisor` is at
// most 16, so every partial dividend fits in 32 bits. Returns the remainder.
unsigned divide(std::uint64_t& n, std::uint32_t divisor)
{
    const auto high = static_cast<std::uint32_t>(n >> 32U);
    const auto low = static_cast<std::uint32_t>(n);
    const std::uint32_t high_quotient = high / divisor;
    const std::uint32_t upper = ((high % divisor) << 16U) | (low >> 16U);
    const std::uint32_t lower = ((upper % divisor) << 16U) | (low & 0xFFFFU);
    n = (std::uint64_t{high_quotient} << 32U) | ((upper / divisor) << 16U) | (lower / divisor);
    return lower % divisor;
}

void put_number(text_stream& stream, std::uint64_t n, std::uint32_t base)
{
    std::array<char, 20> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[divide(n, base)];
    } while (n != 0);
    while (count > 0) {
        put(stream, digits[--count]);
    }
}

void put_signed(text_stream& stream, std::int64_t n)
{
    if (n < 0) {
        put(stream, '-');
    }
    put_number(stream, n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n), 10);
}

} // namespace

FILE* const stdout = &standard_output;

// NOLINTNEXTLINE(cert-dcl50-cpp): printf's own form
int std::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    text_stream& out = standard_output;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            put(out, *p);
            continue;
        }
        const bool wide = p[1] == 'l' && p[2] == 'l';
        p += wide ? 3 : 1;
        switch (*p) {
        case 's':
            for (const char* s = va_arg(args, const char*); *s != '\0'; ++s) {
                put(out, *s);
            }
            break;
        case 'd':
            put_signed(out, wide ? va_arg(args, long long) : va_arg(args, int));
            break;
        case 'u':
        case 'x':
            put_number(out, wide ? va_arg(args, unsigned long long) : va_arg(args, unsigned),
                       *p == 'x' ? 16 : 10);
            break;
        case '\0':
            --p;
            break;
        default:
            put(out, *p);
            break;
        }
    }
    va_end(args);
    return 0;
}

int std::fflush(FILE* stream)
{
    text_stream* out = stream;
    return write_out(*out) ? 0 : -1;
}

int std::ferror(FILE* stream)
{
    const text_stream* out = stream;
    return out->error ? 1 : 0;
}
