// The Windows console's entry. A narrow main would get each argument through the ANSI code
// page, which cannot hold most of the world's file names; the wide one gets them as the
// system keeps them, in UTF-16, and turns each into UTF-8 once, the form every name has inside
// the tool. The host calls turn a name back into UTF-16 where it meets the system.
#include "entry.h"

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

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

} // namespace

int wmain(int argc, wchar_t* wide_argv[])
{
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(argc));
    for (int k = 0; k < argc; ++k) {
        words.push_back(utf8_of(wide_argv[k]));
    }
    // The list ends in a null pointer, as the one the system gives a narrow main does.
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(), [](std::string& word) { return word.data(); });
    return command_main(argc, argv.data());
}
