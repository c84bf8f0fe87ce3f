// A stamped file arriving over Serial, checked as it comes in, 64 bytes at a time, with no copy of
// the file: the verifier keeps a few bytes of state whatever the file's length. Send the file's
// length as a line of decimal digits, then the file; the sketch answers "stamped" or
// "not stamped", or "cut short" where the line went quiet before the whole file was in. From a
// Linux host, for example (opening the port resets an Uno: the sleep lets its boot loader pass):
//   exec 3<>/dev/ttyACM0; stty -F /dev/ttyACM0 115200 raw -echo; sleep 2
//   { stat -c %s file.bin; cat file.bin; } >&3; head -n 1 <&3
#include <tolvaren_verify.h>

#include <stdlib.h>

// The AVR core's receive buffer holds 64 bytes: a piece is checked while the next one arrives.
const size_t piece_length = 64;

void setup()
{
    Serial.begin(115200);
    Serial.setTimeout(2000);
}

void loop()
{
    char line[12];
    const size_t line_length = Serial.readBytesUntil('\n', line, sizeof line - 1);
    if (line_length == 0) {
        return; // nothing sent yet
    }
    line[line_length] = '\0';
    unsigned long left = strtoul(line, nullptr, 10);

    unsigned char piece[piece_length];
    tolvaren::verifier verifier;
    tolvaren::start(verifier);
    while (left > 0) {
        const size_t wanted = left < piece_length ? static_cast<size_t>(left) : piece_length;
        const size_t got = Serial.readBytes(piece, wanted);
        tolvaren::add(verifier, piece, got);
        left -= got;
        if (got < wanted) {
            Serial.println(F("cut short"));
            return;
        }
    }
    Serial.println(tolvaren::is_stamped(verifier) ? F("stamped") : F("not stamped"));
}
