// The WASI entry. A WASI module has no current folder of its own: wasi-libc resolves a relative
// name against one it keeps, "/" at the start. A launcher that preopens the host's root as "/"
// hands the folder it was started in as PWD, so that a name is found where the user typed it.
#include "entry.h"

#include <cstdlib>

#include <unistd.h>

int main(int argc, char* argv[])
{
    const char* folder = std::getenv("PWD");
    if (folder != nullptr && folder[0] == '/') {
        // A folder that cannot be entered leaves "/": a relative name then fails to open, and
        // the tool says so as it does of any name it cannot open.
        chdir(folder);
    }
    return command_main(argc, argv);
}
