/* The ATmega2560: text out on USART0, which qemu's -serial carries. qemu sends each byte as it
 * is written, whatever the baud rate, so none is set. There is nothing to return to: the
 * program stops with interrupts off once the last line is out. */
#include "board.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

static void put_char(char c)
{
    while (!(UCSR0A & (1U << UDRE0))) {
    }
    UDR0 = (unsigned char)c;
}

void board_start(void)
{
    UCSR0B = (unsigned char)(1U << TXEN0);
}

void board_write(const char *text)
{
    while (*text != '\0') {
        put_char(*text++);
    }
}

void board_write_unsigned(unsigned long value)
{
    char digits[11];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10U);
        value /= 10U;
    } while (value != 0);
    while (n > 0) {
        put_char(digits[--n]);
    }
}

void board_finish(int status)
{
    (void)status; /* the last line says it */
    cli();
    for (;;) {
        sleep_mode();
    }
}
