// The words both commands print: the report lines' prefix and the messages they share.
#pragma once

#include "host.h"

#include <cstdio>

inline constexpr const char* program_name = "TOLVAREN";
inline constexpr const char* program_version = "1.0";

inline constexpr const char* usage_message = "\nUsage is: %s <filename>\n";
inline constexpr const char* open_message = "\nTOLVAREN: error opening file. open() (%s)\n";
inline constexpr const char* read_message = "\nTOLVAREN: error reading file. (%s)\n";

inline constexpr const char* check_usage_message = "\nUsage is: %s <filename>...\n";

// Printed by the DOS start-up code, before any C++ runs: DOS text as it goes out, CR LF and all.
inline constexpr char old_processor_message[] = "TOLVAREN: needs a 386 or later.\r\n";

// Why tolvaren-check has no verdict on a file's stamp: the message of a run on that one file,
// and the reason on the file's line when it checks several.
struct check_problem {
    const char* message;
    const char* reason;
};
inline constexpr check_problem cannot_open{open_message, "error opening file."};
inline constexpr check_problem cannot_read{read_message, "error reading file."};
inline constexpr check_problem too_short{"\nTOLVAREN: file too short to carry a stamp. (%s)\n",
                                         "file too short to carry a stamp."};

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
