// Throughput of the tool's two readers, pread into page-aligned blocks and the pages summed in
// place through mapped windows, for 1 to N threads, on a file in the page cache. Prints one line
// per thread count: threads, then GB/s of each reader, the median of several runs.
// bench/plot_readers.py turns the lines into docs/readers.svg.
//
//     readers_bench FILE [MAX_THREADS] [RUNS]
#include "host.h"
#include "read_body.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

template <typename Read> double median_gbps(std::int64_t size, int runs, Read read)
{
    std::vector<double> rates;
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        read();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(size) / took.count() / 1e9);
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [MAX_THREADS] [RUNS]\n", argv[0]);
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
    const auto expected = add_up_range_on(fd, 0, size, 1);
    if (!expected || add_up_range_mapped(fd, 0, size, 1) != *expected) {
        std::fprintf(stderr, "the readers disagree\n");
        return 1;
    }
    std::printf("# threads  pread_GBps  mapped_GBps  (%u usable cores, %lld bytes)\n", usable_cores(),
                static_cast<long long>(size));
    for (unsigned threads = 1; threads <= most; ++threads) {
        const double pread_rate = median_gbps(size, runs, [&] { add_up_range_on(fd, 0, size, threads); });
        const double mapped_rate =
            median_gbps(size, runs, [&] { add_up_range_mapped(fd, 0, size, threads); });
        std::printf("%u %.2f %.2f\n", threads, pread_rate, mapped_rate);
        std::fflush(stdout);
    }
    close(fd);
    return 0;
}
