// The DOS entry of a .COM program: DOS loads it at offset 100h of one segment, behind the
// program segment prefix (PSP), and jumps to its first byte with the stack at the segment's top.
// The start-up code readies what the compiled code assumes, the C++ entry turns the PSP's
// command tail into words, and the command's status becomes the exit code.
#include "entry.h"
#include "dos_call.h"
#include "program_name.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

extern "C" [[noreturn]] void dos_main();

// The line printed on a processor older than a 386, where nothing of the C++ code can run:
// the start-up code hands it to DOS as it stands, so it is DOS text already, CR LF and all.
namespace {
constexpr auto old_processor_message = joined(program_name, ": needs a 386 or later.\r\n");
} // namespace
extern "C" {
extern const char* const old_processor_text;
extern const std::uint16_t old_processor_length;
}
const char* const old_processor_text = old_processor_message.data();
const std::uint16_t old_processor_length = old_processor_message.size() - 1;

// The compiled code is 32-bit instructions, which an 8086, 8088, 80186 or 286 takes for other
// ones: the start-up code first tells the processor by the top four bits of FLAGS, in 8086
// instructions only (.code16 here, as opposed to the compiler's .code16gcc, which widens every
// push, pop and call to 32 bits). An 8086/8088 (and an 80186) has no such flags and always
// reads the four bits as set; a 286 in real mode always reads them as clear; a 386 lets
// IOPL and NT (bits 12-14) be set. Anything older than a 386 gets the line and exit status 1
// (the pointer's low half is the line's offset in the program's one segment).
//
// Code built with -m16 addresses the stack through ESP and EBP, whose high halves DOS leaves
// undefined: they are cleared before the first call. DOS does not clear the memory past the
// file's end either, where the zero-initialised data lies. The symbols come from com.ld.
__asm__(".section .text.start, \"ax\", @progbits\n"
        ".code16\n"
        ".globl _start\n"
        "_start:\n"
        "    pushfw\n"
        "    popw %bx\n"
        "    movw %bx, %ax\n"
        "    andw $0x0fff, %ax\n"
        "    pushw %ax\n"
        "    popfw\n"
        "    pushfw\n"
        "    popw %ax\n"
        "    andw $0xf000, %ax\n"
        "    cmpw $0xf000, %ax\n"
        "    je 1f\n"
        "    movw %bx, %ax\n"
        "    orw $0x7000, %ax\n"
        "    pushw %ax\n"
        "    popfw\n"
        "    pushfw\n"
        "    popw %ax\n"
        "    pushw %bx\n"
        "    popfw\n"
        "    testw $0x7000, %ax\n"
        "    jnz processor_checked\n"
        "1:  movw $0x4000, %ax\n"
        "    movw $1, %bx\n"
        "    movw old_processor_length, %cx\n"
        "    movw old_processor_text, %dx\n"
        "    int $0x21\n"
        "    movw $0x4c01, %ax\n"
        "    int $0x21\n"
        ".globl processor_checked\n"
        "processor_checked:\n"
        ".code16gcc\n"
        "    movzwl %sp, %esp\n"
        "    xorl %ebp, %ebp\n"
        "    cld\n"
        "    movl $__bss_start, %edi\n"
        "    movl $__bss_end, %ecx\n"
        "    subl %edi, %ecx\n"
        "    xorb %al, %al\n"
        "    rep stosb\n"
        "    calll dos_main\n"
        ".previous\n");

namespace {

// The PSP's fields that the entry reads: the environment's segment, and the command tail, the
// text typed after the program's name, of at most 127 bytes and ended by a CR.
constexpr std::uint16_t environment_at = 0x2C;
constexpr std::uint16_t tail_length_at = 0x80;
constexpr std::uint16_t tail_at = 0x81;

unsigned char far_byte(std::uint16_t segment, std::uint16_t offset)
{
    unsigned char byte = 0;
    // ES is borrowed for one load: the compiled code takes it to equal DS everywhere else.
    __asm__("pushw %%es\n"
            "movw %w1, %%es\n"
            "movb %%es:(%k2), %0\n"
            "popw %%es"
            : "=q"(byte)
            : "r"(segment), "r"(std::uint32_t{offset}));
    return byte;
}

// The segment of the PSP, where the program's own segment begins, as Get PSP (62h) tells it.
std::uint16_t psp_segment()
{
    dos_registers r;
    r.ax = 0x6200;
    dos_call(r);
    return r.bx;
}

// DOS 3 and later keep the program's full path behind its environment: the strings, an empty
// one, a 16-bit count of 1, then the path. That is the name it was invoked by, as argv[0] elsewhere.
void invoked_path(std::uint16_t psp, std::array<char, 128>& path)
{
    const auto segment =
        static_cast<std::uint16_t>(far_byte(psp, environment_at) | far_byte(psp, environment_at + 1) << 8U);
    std::uint16_t at = 0;
    while (far_byte(segment, at) != 0) {
        while (far_byte(segment, at) != 0) {
            ++at;
        }
        ++at;
    }
    at += 3; // the empty string that ends the list, and the count
    std::size_t k = 0;
    for (; k + 1 < path.size() && far_byte(segment, at + k) != 0; ++k) {
        path[k] = static_cast<char>(far_byte(segment, at + k));
    }
    path[k] = '\0';
}

// Splits the command tail into words at spaces and tabs, as DOS's C libraries do; DOS names
// hold neither, so there is no quoting to undo. The words are ended in place.
int split_tail(std::uint16_t psp, std::array<char, 128>& tail, std::array<char*, 66>& argv)
{
    const unsigned length = std::min<unsigned>(far_byte(psp, tail_length_at), 127);
    int argc = 1;
    bool in_word = false;
    // cppcheck-suppress knownConditionTrueFalse ; it cannot see the byte that the assembly loads
    for (unsigned k = 0; k < length; ++k) {
        const char c = static_cast<char>(far_byte(psp, tail_at + k));
        const bool between = c == ' ' || c == '\t' || c == '\r';
        tail[k] = between ? '\0' : c;
        if (!between && !in_word) {
            argv[argc++] = &tail[k];
        }
        in_word = !between;
    }
    tail[length] = '\0';
    argv[argc] = nullptr;
    return argc;
}

} // namespace

extern "C" void dos_main()
{
    std::array<char, 128> path{};
    std::array<char, 128> tail{};
    std::array<char*, 66> argv{};
    const std::uint16_t psp = psp_segment();
    invoked_path(psp, path);
    argv[0] = path.data();
    const int status = command_main(split_tail(psp, tail, argv), argv.data());
    // As a C library's exit does: what is still buffered goes out before the process ends.
    std::fflush(stdout);
    dos_exit(status);
}
