// tolvaren FILE: sums every byte after FILE's 55-byte header into a 16-bit checksum, appends
// it to FILE as two bytes, low byte first, and reports FILE's length and the checksum.
//
// Exit status: 0 when the file gained exactly its trailer; 1 when the run ended before any
// byte was written (usage, a file that cannot be opened, read or reported on, or one that
// changed during the run); 255 when writing the trailer failed, in which case the file has
// been cut back to its length before the run.

#include "body_sum.h"
#include "entry.h"
#include "host.h"
#include "report.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr auto changed_message = program_message("file changed while stamping. (%s)\n");
constexpr auto write_message = program_message("error writing file. (%s)\n");
constexpr const char* not_writable_message = "\n error opening file.\n";

bool same_file(const file_info& a, const file_info& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// True while the file behind `fd` is the one measured at the start, still of the same length
// and not rewritten since: a trailer is only ever put behind the bytes it sums.
bool unchanged(int fd, const file_info& measured)
{
    file_info now;
    return query_file(fd, now) && same_file(now, measured) && now.size == measured.size &&
           now.modified_ns == measured.modified_ns;
}

// Some file systems report a failed write only at close, when the descriptor is already gone:
// the trailer is then cut off through a fresh one, provided the path still names the file and
// the file is still exactly two bytes longer than measured.
void undo_after_close(const char* filename, const file_info& measured)
{
    const unique_fd again(open_for_appending(filename));
    file_info now;
    if (again.is_open() && query_file(again.get(), now) && same_file(now, measured) &&
        now.size == measured.size + 2) {
        truncate_to(again.get(), measured.size);
    }
}

} // namespace

int command_main(int argc, char* argv[])
{
    // With descriptor 1 closed, the file opened next would take its place and receive the report.
    if (!stdout_is_open()) {
        return 1;
    }
    ignore_file_size_limit_signal();
    if (argc != 2) {
        print_named(usage_message, invoked_as(argc, argv, "tolvaren"));
        return 1;
    }
    const char* filename = argv[1];

    // The first descriptor carries the lock for the whole run: it is taken before the file is
    // measured and let go only once the trailer has landed or been cut back, so that a run
    // waiting for it measures the file as this one leaves it.
    const unique_fd handle(open_for_reading(filename));
    file_info measured;
    if (!handle.is_open()) {
        return fail(1, open_message.data(), filename);
    }
    wait_for_lock(handle.get());
    if (!query_file(handle.get(), measured) || !measured.regular) {
        return fail(1, open_message.data(), filename);
    }
    const std::int64_t size = measured.size;

    std::uint16_t checksum = 0;
    {
        const unique_fd reading(open_for_reading(filename));
        if (!reading.is_open()) {
            return fail(1, "\nChecksum: error opening file. (%s)\n", filename);
        }
        std::printf("\n\n");
        if (!unchanged(reading.get(), measured)) {
            return fail(1, changed_message.data(), filename);
        }
        // A file that cannot be written (a read-only mode or mount) is refused before its body
        // is read, not after reading what may be gigabytes. The descriptor that appends is
        // opened afresh after the sum, so that a file renamed over this one meanwhile is seen.
        if (!unique_fd(open_for_appending(filename)).is_open()) {
            std::printf("%s", not_writable_message);
            return 1;
        }
        const auto sum = sum_body(reading.get(), size);
        if (!sum) {
            return fail(1, unchanged(reading.get(), measured) ? read_message.data() : changed_message.data(),
                        filename);
        }
        checksum = *sum;
    }

    unique_fd appending(open_for_appending(filename));
    if (!appending.is_open()) {
        std::printf("%s", not_writable_message);
        return 1;
    }
    std::printf("\n%s FILESIZE=%" PRId64, report_prefix, size);
    std::printf("\n%s CHECKSUM=$%x\n", report_prefix, static_cast<unsigned>(checksum));
    // Stamp only once the report has reached its reader, and only the file that was summed:
    // the check comes after the flush because standard output may itself be this file.
    if (!report_delivered()) {
        return 1;
    }
    if (!unchanged(appending.get(), measured)) {
        return fail(1, changed_message.data(), filename);
    }

    defer_interrupts();
    if (!append_trailer(appending.get(), size, checksum)) {
        return fail(255, write_message.data(), filename);
    }
    if (!close_file(appending.release())) {
        undo_after_close(filename, measured);
        return fail(255, write_message.data(), filename);
    }
    return 0;
}
