// Bytes per second of the block adder's paths against a plain byte loop, on one read block
// (128 KiB, what the tool hands it) already in the cache.
#include "add_bytes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

template <std::uint64_t (*add)(const unsigned char*, std::size_t)> void adds(benchmark::State& state)
{
    std::vector<unsigned char> block(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(add(block.data(), block.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(adds<add_bytes_plainly>)->Name("plain_byte_loop")->Arg(1 << 17);
BENCHMARK(adds<add_bytes>)->Name("add_bytes")->Arg(1 << 17);
#if defined(__x86_64__) || defined(_M_X64)
BENCHMARK(adds<add_bytes_sse2>)->Name("add_bytes_sse2")->Arg(1 << 17);
#endif

} // namespace

BENCHMARK_MAIN();
