// Bytes per second of each kernel of the block adder this processor has, on one read block
// (128 KiB, what the tool hands it) already in the cache, and in the column vs_byte_loop its
// speed over that of the plain byte loop measured first in the same run.
//
// The kernels run in the order below, AVX2 (add_bytes chooses it where the processor has it)
// before SSE2, so that SSE2's figure shows whatever state an AVX2 call leaves behind; with
// --benchmark_filter='plain|sse2' it runs without one before it. The report's header names the
// kernel add_bytes chose.
#include "add_bytes.h"
#include "add_bytes_kernels.h"
#include "kernels_this_processor_runs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using adder = std::uint64_t (*)(const unsigned char*, std::size_t);

constexpr std::int64_t block_size = std::int64_t{1} << 17;
constexpr std::size_t page_size = 4096;
const char* const reference_name = "add_bytes_byte_by_byte";

void adds(benchmark::State& state, adder add)
{
    // On a page boundary, as the tool's read blocks are: where the heap happens to put a block
    // moves every kernel's speed (see "The block adder" in docs/benchmarks.md).
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> storage(length + page_size);
    unsigned char* const block =
        storage.data() + (page_size - reinterpret_cast<std::uintptr_t>(storage.data()) % page_size);
    for (std::size_t i = 0; i < length; ++i) {
        block[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(add(block, length));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The console's report with each run's speed against the byte loop's, once that has run: the
// reference is this run's, on this machine as it is loaded now. With repetitions, a mean or a
// median against the byte loop's mean or median; a spread has no ratio.
class against_byte_loop : public benchmark::ConsoleReporter {
  public:
    against_byte_loop() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown = runs;
        for (Run& run : shown) {
            const std::string& kind = run.aggregate_name;
            if (!kind.empty() && kind != "mean" && kind != "median") {
                continue;
            }
            if (run.run_name.function_name == reference_name) {
                reference_ns_[kind] = run.GetAdjustedRealTime();
            }
            if (const auto reference = reference_ns_.find(kind); reference != reference_ns_.end()) {
                run.counters["vs_byte_loop"] = reference->second / run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(shown);
    }

  private:
    std::map<std::string, double> reference_ns_;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<std::string, adder>> kernels{{reference_name, add_bytes_byte_by_byte},
                                                       {"add_bytes", add_bytes},
                                                       {"add_bytes_word_by_word", add_bytes_word_by_word}};
    const std::vector<named_kernel> vector_kernels = vector_kernels_this_processor_runs();
    std::transform(vector_kernels.begin(), vector_kernels.end(), std::back_inserter(kernels),
                   [](const named_kernel& kernel) {
                       return std::pair{std::string("add_bytes_") + kernel.name, kernel.add};
                   });
    for (const auto& [name, add] : kernels) {
        benchmark::RegisterBenchmark(name.c_str(), adds, add)->Arg(block_size);
    }
    benchmark::AddCustomContext("add_bytes_kernel", add_bytes_kernel());
    benchmark::Initialize(&argc, argv);
    against_byte_loop reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
