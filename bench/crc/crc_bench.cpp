// Throughput of the CRC-32C variants on a 1 MiB buffer, which stays in the
// processor's caches; of the dispatched one, as the pipelines call it, on a
// block of theirs (DataBlockSize, in the caches like a block just ciphered)
// and on 100 MB, a payload of the size the pipelines are measured with,
// which comes from memory. Each reports bytes per second.
//
//   crc_bench [BENCHMARK OPTIONS]   the measurements
//   crc_bench --quick               checks that every variant gives the
//                                   known values, then measures the small
//                                   buffers briefly; fails only on a wrong value
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container/coding_state.h"
#include "container/crc32c.h"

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

// Every variant on the standard check input, on the random buffer at odd
// lengths and alignments against the portable one, and extended piece by
// piece against the whole. Prints each difference; true when there is none.
bool variantsAgree() {
  bool agree = true;
  const auto check = [&](const char* what, std::uint32_t got, std::uint32_t want, std::size_t at,
                         std::size_t size) {
    if (got == want) return;
    std::printf("%s wrong at offset %zu, %zu bytes: %08x, not %08x\n", what, at, size, got, want);
    agree = false;
  };
  std::vector<std::pair<const char*, CrcFunction>> variants = {{"portable", container::crc32cPortable},
                                                               {"dispatched", container::extendCrc32c}};
  if (container::crc32cHardwareAvailable()) variants.emplace_back("hardware", container::crc32cHardware);

  constexpr char CheckInput[] = "123456789";
  for (const auto& [name, crc] : variants) check(name, crc(0, CheckInput, 9), 0xE3069283u, 0, 9);

  const std::uint8_t* data = buffer(MiB).data();
  for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{7}})
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{4097},
                                   static_cast<std::size_t>(container::DataBlockSize), std::size_t{MiB - 7}}) {
      const std::uint32_t want = container::crc32cPortable(0, data + at, size);
      for (const auto& [name, crc] : variants) {
        check(name, crc(0, data + at, size), want, at, size);
        check(name, crc(crc(0, data + at, size / 3), data + at + size / 3, size - size / 3), want, at, size);
      }
    }
  return agree;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  std::string minTime = "--benchmark_min_time=0.01";
  std::string filter = "--benchmark_filter=/(1048576|" + std::to_string(container::DataBlockSize) + ")$";
  if (quick) {
    if (!variantsAgree()) {
      std::printf("a CRC-32C variant gives wrong values\n");
      return 1;
    }
    std::printf("every CRC-32C variant gives the known values\n");
    args.erase(args.begin() + 1);
    args.push_back(minTime.data());
    args.push_back(filter.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
