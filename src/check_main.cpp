// tolvaren-check FILE: tells whether FILE carries a valid stamp, that is whether its last two
// bytes, low byte first, equal the 16-bit sum of the bytes from offset 55 up to them.
//
// Exit status: 0 when they match, 1 when they do not (or the file is too short to carry a
// stamp), 2 for usage and for a file that cannot be opened or read. The file is only read.

#include "body_sum.h"
#include "entry.h"
#include "host.h"
#include "report.h"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr int match = 0;
constexpr int mismatch = 1;
constexpr int trouble = 2;

} // namespace

int command_main(int argc, char* argv[])
{
    // A report nobody can read is no answer; and the file must not be opened as descriptor 1.
    if (!stdout_is_open()) {
        return trouble;
    }
    if (argc != 2) {
        print_named(usage_message, invoked_as(argc, argv, "tolvaren-check"));
        return trouble;
    }
    const char* filename = argv[1];

    const unique_fd fd(open_for_reading(filename));
    file_info info;
    if (!fd.is_open() || !query_file(fd.get(), info) || !info.regular) {
        return fail(trouble, open_message, filename);
    }
    if (info.size < 2) {
        return fail(mismatch, "\nTOLVAREN: file too short to carry a stamp. (%s)\n", filename);
    }

    // A second stamp covers the first as part of its body, so the last trailer is the one
    // that speaks for the whole file.
    const std::int64_t body_end = info.size - 2;
    std::array<unsigned char, 2> trailer{};
    const auto computed = sum_body(fd.get(), body_end);
    if (read_at(fd.get(), trailer.data(), trailer.size(), body_end) != 2 || !computed) {
        return fail(trouble, read_message, filename);
    }
    const auto stored = static_cast<unsigned>(trailer[0] | (trailer[1] << 8U));
    const bool ok = stored == *computed;

    std::printf("\n\n\n%s %s FILESIZE=%" PRId64, program_name, program_version, info.size);
    std::printf("\n%s %s STORED=$%x", program_name, program_version, stored);
    std::printf("\n%s %s COMPUTED=$%x", program_name, program_version, static_cast<unsigned>(*computed));
    std::printf("\n%s %s %s\n", program_name, program_version, ok ? "OK" : "MISMATCH");
    if (!report_delivered()) {
        return trouble;
    }
    return ok ? match : mismatch;
}
