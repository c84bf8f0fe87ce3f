// Throughput of the tool's readers on a file in the page cache: pread into the reader's two
// page-aligned blocks (read_sizes.h), the smaller first, and the pages summed in place through
// mapped windows, each on the stripes the tool reads, for FIRST to MOST threads (all from 1 to
// the usable cores unless given). Prints one line per thread count: threads, then GB/s of each
// reader in that order, the median of RUNS runs. bench/compare.py takes the best of the three as
// the tool's reference; bench/plot_readers.py turns the lines into docs/readers.svg.
//
//     readers_bench FILE [MOST [RUNS [FIRST]]]
#include "read_body_ways.h"
#include "read_sizes.h"
#include "reader_host.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The reader's two blocks, as it has them: any other size it refuses.
constexpr std::size_t small_block = block_size_many_threads;
constexpr std::size_t large_block = block_size_few_threads;

// GB/s of each reader on `threads` threads, medians of `runs` runs taken in turn, so that the
// machine's drift touches all three alike.
std::array<double, 3> median_rates(int fd, std::int64_t size, unsigned threads, int runs)
{
    std::array<std::vector<double>, 3> rates;
    for (int k = 0; k < runs; ++k) {
        for (std::size_t reader = 0; reader < rates.size(); ++reader) {
            const auto start = std::chrono::steady_clock::now();
            if (reader == 2) {
                add_up_range_mapped(fd, 0, size, threads);
            } else {
                add_up_range_with_pread_blocks(fd, 0, size, threads, reader == 0 ? small_block : large_block);
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            rates[reader].push_back(static_cast<double>(size) / took.count() / 1e9);
        }
    }
    std::array<double, 3> medians{};
    for (std::size_t reader = 0; reader < rates.size(); ++reader) {
        std::sort(rates[reader].begin(), rates[reader].end());
        medians[reader] = rates[reader][rates[reader].size() / 2];
    }
    return medians;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [MOST [RUNS [FIRST]]]\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    const std::int64_t size = fd < 0 ? -1 : lseek(fd, 0, SEEK_END);
    if (size <= 0) {
        std::perror(argv[1]);
        return 1;
    }
    const unsigned most = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : usable_cores();
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    const unsigned first = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1;
    const auto expected = add_up_range_with_pread_blocks(fd, 0, size, 1, small_block);
    if (!expected || add_up_range_with_pread_blocks(fd, 0, size, 1, large_block) != *expected ||
        add_up_range_mapped(fd, 0, size, 1) != *expected) {
        std::fprintf(stderr, "the readers disagree\n");
        return 1;
    }
    std::printf("# threads  pread_%zuK_GBps  pread_%zuK_GBps  mapped_GBps  (%u usable cores, %lld bytes)\n",
                small_block >> 10U, large_block >> 10U, usable_cores(), static_cast<long long>(size));
    for (unsigned threads = std::max(1U, first); threads <= most; ++threads) {
        const auto rates = median_rates(fd, size, threads, std::max(1, runs));
        std::printf("%u %.2f %.2f %.2f\n", threads, rates[0], rates[1], rates[2]);
        std::fflush(stdout);
    }
    close(fd);
    return 0;
}
