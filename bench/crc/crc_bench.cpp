// Throughput of the CRC-32C variants on a 1 MiB buffer, which stays in the
// processor's caches; of the dispatched one, as the pipelines call it, on a
// block of theirs (40000 bytes, in the caches like a block just ciphered)
// and on 100 MB, a payload of the size the pipelines are measured with,
// which comes from memory. Each reports bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "container/crc32c.h"
#include "container/coding_state.h"

namespace {

using CrcFunction = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);

const std::vector<std::uint8_t>& buffer(std::size_t size) {
  static std::vector<std::uint8_t> bytes;
  if (bytes.size() < size) {
    std::mt19937_64 generator(1);
    bytes.resize(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

void measure(benchmark::State& state, CrcFunction crc) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::uint8_t* data = buffer(size).data();
  std::uint32_t value = 0;
  for (auto _ : state) {
    value = crc(value, data, size);
    benchmark::DoNotOptimize(value);
  }
  // A rate in powers of 1000: "G/s" is 10^9 bytes a second.
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(size),
                                               benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

void Portable(benchmark::State& state) { measure(state, container::crc32cPortable); }

void Hardware(benchmark::State& state) {
  if (!container::crc32cHardwareAvailable()) {
    state.SkipWithError("no CRC32 instruction on this processor");
    return;
  }
  measure(state, container::crc32cHardware);
}

void Dispatched(benchmark::State& state) { measure(state, container::extendCrc32c); }

constexpr std::int64_t MiB = 1 << 20;
constexpr std::int64_t PipelinePayload = 100'000'000;

BENCHMARK(Portable)->Arg(MiB);
BENCHMARK(Hardware)->Arg(MiB);
BENCHMARK(Dispatched)->Arg(MiB);
BENCHMARK(Dispatched)->Arg(static_cast<std::int64_t>(container::DataBlockSize));
BENCHMARK(Dispatched)->Arg(PipelinePayload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
