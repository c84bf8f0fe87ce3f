// The words both commands print: the report lines' prefix and the messages they share.
#pragma once

#include "host.h"
#include "program_name.h"

#include <cstdio>

// What every report line begins with: fixed text of the output, which callers parse, and not
// the package's version, which may move on without it.
inline constexpr const char* report_prefix = "TOLVAREN 1.0";

// Each message's one %s is the file's or the command's name.
inline constexpr const char* usage_message = "\nUsage is: %s <filename>\n";
inline constexpr auto open_message = program_message("error opening file. open() (%s)\n");
inline constexpr auto read_message = program_message("error reading file. (%s)\n");

inline constexpr const char* check_usage_message = "\nUsage is: %s <filename>...\n";

// Why tolvaren-check has no verdict on a file's stamp: the message of a run on that one file,
// and the reason on the file's line when it checks several.
struct check_problem {
    const char* message;
    const char* reason;
};
inline constexpr auto too_short_message = program_message("file too short to carry a stamp. (%s)\n");
inline constexpr check_problem cannot_open{open_message.data(), "error opening file."};
inline constexpr check_problem cannot_read{read_message.data(), "error reading file."};
inline constexpr check_problem too_short{too_short_message.data(), "file too short to carry a stamp."};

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
