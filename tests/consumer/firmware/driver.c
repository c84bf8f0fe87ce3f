/* A driver's library that checks what it is handed. */
#include <tolvaren/verify.h>

int driver_accepts(const void* image, size_t length)
{
    return tolvaren_is_stamped(image, length);
}
