/* The application: an image in RAM, checked by each of the calls. */
#include <tolvaren/verify.h>

int driver_accepts(const void* image, size_t length);
int frames_accept(const unsigned char* image, size_t length);

/* Volatile, so that the compiler cannot fold the checks into constants. */
static volatile unsigned char image[301];

int main(void)
{
    const unsigned char* bytes = (const unsigned char*)image;
    uint16_t sum = tolvaren_checksum(bytes, sizeof image - 2);
    image[sizeof image - 2] = (unsigned char)(sum & 0xFFU);
    image[sizeof image - 1] = (unsigned char)(sum >> 8);
    return tolvaren_is_stamped(bytes, sizeof image) + driver_accepts(bytes, sizeof image) +
           frames_accept(bytes, sizeof image) == 3 ? 0 : 1;
}
