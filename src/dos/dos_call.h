// DOS's own services, reached through int 21h. A .COM program has code, data and stack in one
// segment, so a near pointer's offset is all DS:DX needs.
#pragma once

#include <cstdint>

struct dos_registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
};

// Calls int 21h with `r` loaded and gives back what DOS left in the registers. False when DOS
// sets the carry flag, its sign of a failed call (AX then holds the error code).
inline bool dos_call(dos_registers& r)
{
    bool failed = false;
    __asm__ volatile("int $0x21"
                     : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(failed)
                     :
                     : "memory");
    return !failed;
}

// The offset of an object in the program's one segment, as DS:DX and friends take it.
inline std::uint16_t near_offset(const void* p)
{
    return static_cast<std::uint16_t>(
        reinterpret_cast<std::uintptr_t>(p)); // NOLINT(performance-no-int-to-ptr)
}

// Ends the process with `status` in AL, which a batch file reads as ERRORLEVEL.
[[noreturn]] inline void dos_exit(int status)
{
    dos_registers r;
    r.ax = static_cast<std::uint16_t>(0x4C00U | (static_cast<unsigned>(status) & 0xFFU));
    dos_call(r);
    __builtin_unreachable();
}
