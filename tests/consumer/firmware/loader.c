/* A boot loader: one call over an image in RAM. */
#include <tolvaren/verify.h>

static volatile unsigned char image[77];

int main(void)
{
    return tolvaren_is_stamped((const unsigned char*)image, sizeof image) ? 0 : 1;
}
