// system_path_check PATH...: prints the folder the program runs in, then for each PATH the path
// that the Windows host hands to the system's wide calls, each on a line of its own, as UTF-16
// (little-endian, LF line breaks), so that the test compares exactly what the system would get.
#include "entry.h"
#include "windows/system_path.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

void print_line(const std::wstring& line)
{
    const std::wstring ended = line + L'\n';
    std::fwrite(ended.data(), sizeof(wchar_t), ended.size(), stdout);
}

} // namespace

int command_main(int argc, char* argv[])
{
    // Binary: no LF turned into CR LF inside the UTF-16 text.
    _setmode(_fileno(stdout), _O_BINARY);
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    print_line(folder);
    for (int k = 1; k < argc; ++k) {
        print_line(system_path(argv[k]));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
