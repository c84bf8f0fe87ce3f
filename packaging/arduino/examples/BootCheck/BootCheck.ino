// The boot loader's check of tolvaren's examples/boot_check, as a sketch: an image is trusted,
// and flash erased for it, only once its stamp is found good. Two ways, as a loader has the
// image: whole in RAM (tolvaren::is_stamped), or as it arrives, a frame of 64 bytes at a time
// through one small receive buffer, so that the whole image is never held (tolvaren::verifier).
// Both give the same verdict. The image here is a sample that the tolvaren tool stamped, checked
// as it is and with one byte of its body changed; a boot loader's comes off its serial line or
// out of a spare bank.
#include <tolvaren_verify.h>

#include <string.h>

// 55 bytes of header, which no stamp covers, the body, and the stamp the tool appended: the
// body's 16-bit sum, 0x13FB, low byte first.
const char sample_image[] = "BootCheck's sample image: 55 bytes of header, unsummed\n"
                            "and a body: every byte from here to the stamp is summed.\n"
                            "\xFB\x13";
const size_t image_length = sizeof sample_image - 1; // the string's closing 0 is no part of it
const size_t frame_length = 64;

bool good_whole(const unsigned char* image, size_t length)
{
    return tolvaren::is_stamped(image, length);
}

bool good_as_received(const unsigned char* image, size_t length)
{
    unsigned char frame[frame_length];
    tolvaren::verifier verifier;
    tolvaren::start(verifier);
    size_t received = 0;
    while (received < length) {
        const size_t left = length - received;
        const size_t n = left < frame_length ? left : frame_length;
        memcpy(frame, image + received, n); // as the serial line's receive routine would
        tolvaren::add(verifier, frame, n);
        received += n;
    }
    return tolvaren::is_stamped(verifier);
}

void report(const __FlashStringHelper* how, bool good)
{
    Serial.print(how);
    Serial.println(good ? F(": good") : F(": bad"));
}

void setup()
{
    Serial.begin(115200);
    while (!Serial) {
        // a board with its own USB port (the Leonardo) has no line until the host opens it
    }
    const unsigned char* image = reinterpret_cast<const unsigned char*>(sample_image);
    Serial.print(F("image of "));
    Serial.print(image_length);
    Serial.println(F(" bytes"));
    report(F("whole"), good_whole(image, image_length));
    report(F("as received"), good_as_received(image, image_length));

    unsigned char damaged[image_length];
    memcpy(damaged, image, image_length);
    damaged[tolvaren::header_length + 20] ^= 0x04;
    report(F("one byte changed, whole"), good_whole(damaged, image_length));
    report(F("one byte changed, as received"), good_as_received(damaged, image_length));
    Serial.println(F("boot check done"));
}

void loop()
{
}
