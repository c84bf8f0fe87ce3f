// The Windows console's entry. A narrow main's arguments come through the ANSI code page, which
// cannot hold most of the world's file names: the entry takes the command line as the system
// keeps it, in UTF-16, splits it by the system's own rules (CommandLineToArgvW) and turns each
// argument into UTF-8 once, the form every name has inside the tool. The host calls turn a name
// back into UTF-16 where it meets the system. The entry is a plain main, not a wide wmain: that
// needs the C runtime's wide start-up (-municode), which the x64 MinGW runtime has and the ARM64
// one does not.
#include "entry.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

namespace {

// An unpaired surrogate, which a Windows name may hold, has no UTF-8 form: it becomes U+FFFD.
std::string utf8_of(const wchar_t* wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(length) - 1);
    return utf8;
}

// CommandLineToArgvW's list is one block of the system's heap, given back with LocalFree. The
// deleter takes the block as untyped memory, so that it cannot reach into the list and hand back
// one of the strings the block holds in place of the block itself.
struct local_free {
    void operator()(HLOCAL block) const { LocalFree(block); }
};

} // namespace

int main()
{
    int argc = 0;
    const std::unique_ptr<wchar_t*, local_free> wide_argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (!wide_argv) {
        // No memory to split the line into: the command sees no arguments and says how it is used.
        argc = 0;
    }
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(argc));
    for (int k = 0; k < argc; ++k) {
        words.push_back(utf8_of(wide_argv.get()[k]));
    }
    // The list ends in a null pointer, as the one the system gives a narrow main does.
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(), [](std::string& word) { return word.data(); });
    return command_main(argc, argv.data());
}
