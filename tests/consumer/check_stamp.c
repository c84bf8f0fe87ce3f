/* check_stamp FILE: reads FILE in pieces of 64 bytes, as a loader takes a file from a serial
 * line, and says whether its stamp holds; exits 0 when it does, 1 when not, 2 when FILE cannot
 * be read. */
#include <tolvaren/verify.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    unsigned char piece[64];
    size_t got;
    tolvaren_verifier v;
    FILE* file;
    int stamped;

    if (argc != 2 || (file = fopen(argv[1], "rb")) == NULL) {
        return 2;
    }
    tolvaren_verifier_start(&v);
    while ((got = fread(piece, 1, sizeof piece, file)) > 0) {
        tolvaren_verifier_add(&v, piece, got);
    }
    fclose(file);
    stamped = tolvaren_verifier_is_stamped(&v);
    puts(stamped ? "stamped" : "not stamped");
    return stamped ? 0 : 1;
}
