/* What a program on an emulated board needs of it: a line of text out, and an end. The Cortex-M
 * boards write through semihosting to qemu's standard output and end qemu with the status; the
 * AVR writes to its USART, which qemu's -serial shows, and stops, since nothing there can end
 * qemu: its runner ends qemu once the last line is in. C, for the example in examples/ too. */
#ifndef TOLVAREN_BOARD_H
#define TOLVAREN_BOARD_H

#ifdef __cplusplus
extern "C" {
#endif

void board_start(void);
void board_write(const char *text);
void board_write_unsigned(unsigned long value);
void board_finish(int status);

#ifdef __cplusplus
}
#endif

#endif /* TOLVAREN_BOARD_H */
