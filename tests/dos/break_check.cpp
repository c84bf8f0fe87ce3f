// BRKCHECK.COM: raises Ctrl+C the way DOS does when the key is pressed, through int 23h, once
// the run has deferred interrupts as the tool does before its trailer lands. Deferred, the
// program goes on, says so and ends with status 42; otherwise DOS's own handler ends it there.
#include "entry.h"
#include "host.h"

#include <cstdio>

int command_main(int /*argc*/, char* /*argv*/[])
{
    defer_interrupts();
    __asm__ volatile("int $0x23" ::: "memory");
    std::printf("went on after Ctrl+C\n");
    return 42;
}
