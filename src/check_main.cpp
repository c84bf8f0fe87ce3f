// tolvaren-check FILE...: tells whether each FILE carries a valid stamp, that is whether its
// last two bytes, low byte first, equal the 16-bit sum of the bytes from offset 55 up to them.
//
// One file gets the full report; several get a line each, in order, and every one is checked
// even after a failure. Exit status: 0 when every stamp matches, 2 for usage and when any file
// could not be opened or read, else 1 (a mismatch, or a file too short to carry a stamp). The
// files are only read.

#include "body_sum.h"
#include "entry.h"
#include "host.h"
#include "report.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr int match = 0;
constexpr int mismatch = 1;
// Usage, or a file that could not be opened or read: no verdict on a stamp.
constexpr int no_verdict = 2;

// What checking one file found: a verdict on its stamp, or the reason there is none.
struct finding {
    int status = no_verdict;
    const check_problem* problem = nullptr;
    std::int64_t size = 0;
    unsigned stored = 0;
    unsigned computed = 0;
};

finding check_file(const char* filename)
{
    finding found;
    const unique_fd fd(open_for_reading(filename));
    file_info info;
    if (!fd.is_open() || !query_file(fd.get(), info) || !info.regular) {
        found.problem = &cannot_open;
        return found;
    }
    constexpr auto trailer_length = static_cast<std::int64_t>(tolvaren::trailer_length);
    if (info.size < trailer_length) {
        found.status = mismatch;
        found.problem = &too_short;
        return found;
    }
    // A second stamp covers the first as part of its body, so the last trailer is the one
    // that speaks for the whole file.
    const std::int64_t body_end = info.size - trailer_length;
    std::array<unsigned char, tolvaren::trailer_length> trailer{};
    const auto computed = sum_body(fd.get(), body_end);
    if (read_at(fd.get(), trailer.data(), trailer.size(), body_end) != trailer_length || !computed) {
        found.problem = &cannot_read;
        return found;
    }
    found.size = info.size;
    found.stored = tolvaren::stored_checksum(trailer[0], trailer[1]);
    found.computed = *computed;
    found.status = tolvaren::trailer_matches(trailer[0], trailer[1], *computed) ? match : mismatch;
    return found;
}

void report_fully(const char* filename, const finding& found)
{
    if (found.problem != nullptr) {
        print_named(found.problem->message, filename);
        return;
    }
    std::printf("\n\n\n%s FILESIZE=%" PRId64, report_prefix, found.size);
    std::printf("\n%s STORED=$%x", report_prefix, found.stored);
    std::printf("\n%s COMPUTED=$%x", report_prefix, found.computed);
    std::printf("\n%s %s\n", report_prefix, found.status == match ? "OK" : "MISMATCH");
}

void report_line(const char* filename, const finding& found)
{
    print_named("%s: ", filename);
    if (found.problem != nullptr) {
        std::printf("%s\n", found.problem->reason);
    } else if (found.status == match) {
        std::printf("OK\n");
    } else {
        std::printf("MISMATCH (stored $%x, computed $%x)\n", found.stored, found.computed);
    }
}

} // namespace

int command_main(int argc, char* argv[])
{
    // A report nobody can read is no answer; and a file must not be opened as descriptor 1.
    if (!stdout_is_open()) {
        return no_verdict;
    }
    if (argc < 2) {
        print_named(check_usage_message, invoked_as(argc, argv, "tolvaren-check"));
        return no_verdict;
    }

    int status = match;
    for (int k = 1; k < argc; ++k) {
        const finding found = check_file(argv[k]);
        if (argc == 2) {
            report_fully(argv[k], found);
        } else {
            report_line(argv[k], found);
        }
        status = std::max(status, found.status);
    }
    if (!report_delivered()) {
        return no_verdict;
    }
    return status;
}
