/*
 * Prints one line and exits with status 0.
 */
#include <stdio.h>

int main(void)
{
    /* puts adds the line break itself. */
    puts("hello from a stamped program");
    return 0;
}
