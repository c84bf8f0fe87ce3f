/* A boot loader's check of a stamped image before it commits to it: erasing flash, writing the
 * image, jumping to it. Two ways, as a loader has the file: whole in a buffer (tolvaren_is_stamped),
 * or as it arrives over a serial line, a frame of 64 bytes at a time through one small receive
 * buffer, so that the whole file is never held (the verifier). Both must give the same verdict.
 * Once written, the image is checked again as the loader reads it back a flash page of 256 bytes
 * at a time, before it marks the image bootable: the same check a second time in one run, as on a
 * retry or the next update, which must start from nothing each time.
 *
 * Plain C99 against <tolvaren/verify.h>. Where the image lies and how a line of text goes out
 * are the board's: here the emulated boards of tests/boards, where qemu's loader puts the image
 * and its length in RAM before the program starts. */
#include "board.h"

#include <tolvaren/verify.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Filled before the program starts: the image's length, then the image, at the addresses the
 * board's link gives them (tests/boards/CMakeLists.txt). */
extern volatile uint32_t boot_image_length;
extern unsigned char boot_image[];

enum { frame_length = 64, page_length = 256 };

static int good_whole(const unsigned char *image, size_t length)
{
    return tolvaren_is_stamped(image, length);
}

/* The image handed over `piece_length` bytes at a time (up to page_length) through one small
 * buffer, as the serial line's frames arrive or the flash's pages are read back. */
static int good_in_pieces(const unsigned char *image, size_t length, size_t piece_length)
{
    unsigned char buffer[page_length];
    tolvaren_verifier verifier;
    size_t received = 0;
    tolvaren_verifier_start(&verifier);
    while (received < length) {
        const size_t left = length - received;
        const size_t n = left < piece_length ? left : piece_length;
        memcpy(buffer, image + received, n); /* as the line's receive routine or the flash's read would */
        tolvaren_verifier_add(&verifier, buffer, n);
        received += n;
    }
    return tolvaren_verifier_is_stamped(&verifier);
}

static void report(const char *how, int good)
{
    board_write(how);
    board_write(good ? ": good\n" : ": bad\n");
}

int main(void)
{
    const size_t length = (size_t)boot_image_length;
    board_start();
    board_write("image of ");
    board_write_unsigned((unsigned long)length);
    board_write(" bytes\n");
    report("whole", good_whole(boot_image, length));
    report("as received", good_in_pieces(boot_image, length, frame_length));
    /* The board keeps the image where it arrived: what is read back is what was received. */
    report("read back", good_in_pieces(boot_image, length, page_length));
    board_write("boot check done\n");
    board_finish(0);
    return 0;
}
