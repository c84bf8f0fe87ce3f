// On POSIX a file name is a string of bytes: the command takes its arguments as they come.
#include "entry.h"

int main(int argc, char* argv[])
{
    return command_main(argc, argv);
}
