/* Frames as a serial line hands them over, checked as they arrive. */
#include <tolvaren/verify.h>

int frames_accept(const unsigned char* image, size_t length)
{
    tolvaren_verifier v;
    size_t at;

    tolvaren_verifier_start(&v);
    for (at = 0; at < length; at += 61) {
        tolvaren_verifier_add(&v, image + at, length - at < 61 ? length - at : 61);
    }
    return tolvaren_verifier_is_stamped(&v);
}
