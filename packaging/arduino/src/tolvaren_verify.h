// The header a sketch includes: every call of <tolvaren/verify.h>, the C calls and the same in
// namespace tolvaren. The builder finds a library only by a header at the top of its src/ folder;
// that folder holds the library's files as the source's src/verify has them, tolvaren/verify.h
// among them, and the builder puts it on the include path, so the library's own
// #include <tolvaren/verify.h> resolves inside the library.
#ifndef TOLVAREN_VERIFY_ARDUINO_H
#define TOLVAREN_VERIFY_ARDUINO_H

#include <tolvaren/verify.h>

#endif // TOLVAREN_VERIFY_ARDUINO_H
