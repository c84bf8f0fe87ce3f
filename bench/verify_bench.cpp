// The verify library's speed on a small core, in instructions: tolvaren_checksum over a body that
// starts at offset 55 of a buffer, so at no word boundary, the same by hand as a byte loop
// (byte_loop.c), the reference it must not fall behind at any level, and the verifier fed the
// same file in the 64-byte pieces of a serial line, the last piece short. bench/verify_bench.py builds it for
// each core, runs it under qemu with -icount shift=0 and prints the figures; docs/benchmarks.md
// has them and says how they are counted.
//
// On a Cortex-M board the SysTick counts the processor clock, and under -icount shift=0 each
// instruction is one nanosecond of it; a RISC-V core counts the instructions it retires itself
// (minstret), which qemu keeps exact under the same -icount. So this program prints its own
// counts. The AVR has no clock that qemu's instruction count drives: there the script counts
// the instructions run between two calls of mark() in qemu's trace, and this program prints
// nothing of its own.
#include "board.h"
#include "byte_loop.h"

#include <tolvaren/verify.h>

#include <stddef.h>
#include <stdint.h>

namespace {

#if defined(__AVR__)
// 4 KiB of body, as much as the ATmega2560's 8 KiB of RAM holds with room to spare.
const size_t body_length = 4096;
#else
const size_t body_length = 65536;
#endif
const size_t header = 55;
// A serial line's frame; and a flash page's, to show what the verifier's cost a piece comes to.
const size_t frame_length = 64;
const size_t page_length = 1024;

// Word-aligned, so that the body at offset 55 is not.
uint32_t buffer_words[(header + body_length + 2 + 3) / 4];

#if defined(__arm__)
volatile uint32_t* const systick_control = reinterpret_cast<volatile uint32_t*>(0xE000E010);
volatile uint32_t* const systick_reload = reinterpret_cast<volatile uint32_t*>(0xE000E014);
volatile uint32_t* const systick_current = reinterpret_cast<volatile uint32_t*>(0xE000E018);
// One tick of the processor's clock in nanoseconds, so in instructions: 40 on mps2-an385 and
// -an386 (25 MHz), 50 on mps2-an505 (20 MHz), as tests/boards/CMakeLists.txt gives each board.
#ifndef BENCH_INSTRUCTIONS_A_TICK
#define BENCH_INSTRUCTIONS_A_TICK 40
#endif
const uint32_t instructions_a_tick = BENCH_INSTRUCTIONS_A_TICK;

void start_clock()
{
    *systick_reload = 0xFFFFFFU;
    *systick_current = 0;
    *systick_control = 5; // enabled, on the processor clock, no interrupt
}

uint32_t clock_now()
{
    return *systick_current;
}

// SysTick counts down, 24 bits wide.
uint32_t instructions_between(uint32_t earlier, uint32_t later)
{
    return ((earlier - later) & 0xFFFFFFU) * instructions_a_tick;
}
#elif defined(__riscv)
// minstret counts from reset, in machine mode, where the program runs.
void start_clock()
{
}

// The low word of minstret: a count here is far below 2^32, and wraps once at most.
uint32_t clock_now()
{
    uint32_t retired;
    __asm__ volatile("csrr %0, minstret" : "=r"(retired));
    return retired;
}

uint32_t instructions_between(uint32_t earlier, uint32_t later)
{
    return later - earlier;
}
#else
extern "C" __attribute__((noinline)) void mark()
{
    __asm__ volatile("");
}
#endif

volatile uint16_t sink;

__attribute__((noinline)) void nothing(const unsigned char* file)
{
    (void)file;
    sink = 0;
}

__attribute__((noinline)) void one_shot(const unsigned char* file)
{
    sink = tolvaren_checksum(file, header + body_length);
}

__attribute__((noinline)) void by_hand(const unsigned char* file)
{
    sink = byte_loop_checksum(file, header + body_length);
}

template <size_t piece_length> __attribute__((noinline)) void in_pieces(const unsigned char* file)
{
    tolvaren_verifier v;
    tolvaren_verifier_start(&v);
    const size_t length = header + body_length + 2;
    for (size_t at = 0; at < length; at += piece_length) {
        tolvaren_verifier_add(&v, file + at, length - at < piece_length ? length - at : piece_length);
    }
    sink = static_cast<uint16_t>(tolvaren_verifier_is_stamped(&v));
}

#if !defined(__AVR__)
uint32_t count(void (*run)(const unsigned char*), const unsigned char* file)
{
    const uint32_t before = clock_now();
    run(file);
    return instructions_between(before, clock_now());
}

void print_figure(const char* what, uint32_t instructions)
{
    board_write(what);
    board_write(" ");
    board_write_unsigned(instructions);
    board_write(" instructions, ");
    // hundredths of an instruction a byte, rounded
    const uint32_t hundredths =
        static_cast<uint32_t>((instructions * 100ULL + body_length / 2) / body_length);
    board_write_unsigned(hundredths / 100);
    board_write(hundredths % 100 < 10 ? ".0" : ".");
    board_write_unsigned(hundredths % 100);
    board_write(" a byte\n");
}
#endif

} // namespace

int main()
{
    board_start();
    unsigned char* file = reinterpret_cast<unsigned char*>(buffer_words);
    uint32_t random = 0x9E3779B9U;
    for (size_t i = 0; i < header + body_length; ++i) {
        random = random * 1664525U + 1013904223U;
        file[i] = static_cast<unsigned char>(random >> 24U);
    }
    const uint16_t checksum = tolvaren_checksum(file, header + body_length);
    file[header + body_length] = tolvaren::trailer_byte(checksum, 0);
    file[header + body_length + 1] = tolvaren::trailer_byte(checksum, 1);
#if !defined(__AVR__)
    start_clock();
    const uint32_t overhead = count(nothing, file);
    print_figure("checksum", count(one_shot, file) - overhead);
    print_figure("byte loop", count(by_hand, file) - overhead);
    print_figure("verifier", count(in_pieces<frame_length>, file) - overhead);
    print_figure("verifier, 1 KiB pieces", count(in_pieces<page_length>, file) - overhead);
#else
    // The script counts from each mark() to the next: nothing, one_shot, by_hand, in_pieces.
    mark();
    nothing(file);
    mark();
    one_shot(file);
    mark();
    by_hand(file);
    mark();
    in_pieces<frame_length>(file);
    mark();
    in_pieces<page_length>(file);
    mark();
#endif
    board_write(sink == 1 ? "stamped\n" : "not stamped\n");
    board_finish(0);
    return 0;
}
