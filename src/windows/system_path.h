// How a path given in UTF-8 reaches the system's wide calls on Windows: in UTF-16, and past the
// old 260-character limit in the form that lifts it.
#pragma once

#include <string>

// UTF-8 text as UTF-16; empty where the system cannot convert it.
std::wstring wide_of(const char* utf8);

// The path that the host hands to the wide calls for `path`, a file name in UTF-8.
std::wstring system_path(const char* path);
