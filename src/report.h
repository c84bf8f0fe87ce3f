// The words both commands print: the report lines' prefix and the messages they share.
#pragma once

#include "host.h"

#include <cstdio>

inline constexpr const char* program_name = "TOLVAREN";
inline constexpr const char* program_version = "1.0";

inline constexpr const char* usage_message = "\nUsage is: %s <filename>\n";
inline constexpr const char* open_message = "\nTOLVAREN: error opening file. open() (%s)\n";
inline constexpr const char* read_message = "\nTOLVAREN: error reading file. (%s)\n";

// Prints `message`, whose one argument is the file's name, and gives back the exit status.
inline int fail(int status, const char* message, const char* filename)
{
    print_named(message, filename);
    return status;
}

// True when everything printed so far has reached standard output. On a terminal each line
// is written as it is printed, so a failed write there shows only in the error flag; the flush
// catches what is still buffered.
inline bool report_delivered()
{
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// What to call the command in the usage line when the system gave it no name at all.
inline const char* invoked_as(int argc, char* argv[], const char* fallback)
{
    return argc > 0 && argv[0] != nullptr ? argv[0] : fallback;
}
