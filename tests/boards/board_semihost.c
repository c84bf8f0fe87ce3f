/* The Cortex-M boards: picolibc's standard output goes out by semihosting
 * (--oslib=semihost), and exit() ends qemu with the status (--crt0=semihost). */
#include "board.h"

#include <stdio.h>
#include <stdlib.h>

void board_start(void) {}

void board_write(const char *text)
{
    fputs(text, stdout);
}

void board_write_unsigned(unsigned long value)
{
    printf("%lu", value);
}

void board_finish(int status)
{
    fflush(stdout);
    exit(status);
}
