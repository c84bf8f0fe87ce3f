// The Arduino library's test on the Mega 2560: files that the tolvaren tool stamped, in flash,
// each with the verdict and the checksum that the tool's own definition of a stamp gives it
// (stamped_files.h, which tests/arduino/stamped_files_test.py writes beside this sketch). Each
// file is checked four ways: the checksum of all its bytes and the verdict over a copy of it in
// RAM, and the verdict over it read from flash in 64-byte pieces through the C++ calls and in
// 7-byte pieces, which cross the header's end and the trailer's start off any boundary, through
// the C calls. The copy in RAM is why this runs on the Mega alone: the Uno's 2 KiB hold no file of
// a few KiB. The last line, on the USART, is "N passed, M failed".
#include <tolvaren_verify.h>

#include <avr/interrupt.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>
#include <string.h>

struct stamped_file {
    const char* name;
    const unsigned char* bytes; // in flash
    size_t length;
    uint16_t checksum; // of all its bytes
    bool stamped;
};

#include "stamped_files.h"

unsigned char in_ram[largest_file];
unsigned passed;
unsigned failed;

void check(const stamped_file& file, const __FlashStringHelper* what, bool good, unsigned got,
           unsigned expected)
{
    Serial.print(file.name);
    Serial.print(F(", "));
    Serial.print(what);
    if (good) {
        Serial.println(F(": ok"));
        ++passed;
        return;
    }
    Serial.print(F(": FAILED, got "));
    Serial.print(got);
    Serial.print(F(", expected "));
    Serial.println(expected);
    ++failed;
}

bool stamped_in_pieces_cxx(const stamped_file& file)
{
    unsigned char piece[64];
    tolvaren::verifier verifier;
    tolvaren::start(verifier);
    for (size_t at = 0; at < file.length; at += sizeof piece) {
        const size_t n = file.length - at < sizeof piece ? file.length - at : sizeof piece;
        memcpy_P(piece, file.bytes + at, n);
        tolvaren::add(verifier, piece, n);
    }
    return tolvaren::is_stamped(verifier);
}

bool stamped_in_pieces_c(const stamped_file& file)
{
    unsigned char piece[7];
    tolvaren_verifier verifier;
    tolvaren_verifier_start(&verifier);
    for (size_t at = 0; at < file.length; at += sizeof piece) {
        const size_t n = file.length - at < sizeof piece ? file.length - at : sizeof piece;
        memcpy_P(piece, file.bytes + at, n);
        tolvaren_verifier_add(&verifier, piece, n);
    }
    return tolvaren_verifier_is_stamped(&verifier) != 0;
}

void setup()
{
    Serial.begin(115200);
    for (const stamped_file& file : stamped_files) {
        memcpy_P(in_ram, file.bytes, file.length);
        const uint16_t checksum = tolvaren_checksum(in_ram, file.length);
        check(file, F("checksum"), checksum == file.checksum, checksum, file.checksum);
        const bool whole = tolvaren::is_stamped(in_ram, file.length);
        check(file, F("whole"), whole == file.stamped, whole, file.stamped);
        const bool in_64 = stamped_in_pieces_cxx(file);
        check(file, F("in 64-byte pieces"), in_64 == file.stamped, in_64, file.stamped);
        const bool in_7 = stamped_in_pieces_c(file);
        check(file, F("in 7-byte pieces"), in_7 == file.stamped, in_7, file.stamped);
    }
    Serial.print(passed);
    Serial.print(F(" passed, "));
    Serial.print(failed);
    Serial.println(F(" failed"));
    Serial.flush();
    // Nothing to return to: stopped with interrupts off, the runner ends qemu once the line is in.
    cli();
    for (;;) {
        sleep_mode();
    }
}

void loop()
{
}
