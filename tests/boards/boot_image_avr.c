/* The AVR's receive area for examples/boot_check: in .noinit, which the start-up code neither
 * clears nor copies into, so what qemu's loader put there before the start is still there. Its
 * addresses come from the program's symbols (tests/boards/boot_check_test.py). */
#include <stdint.h>

volatile uint32_t boot_image_length __attribute__((section(".noinit")));
unsigned char boot_image[4096] __attribute__((section(".noinit")));
