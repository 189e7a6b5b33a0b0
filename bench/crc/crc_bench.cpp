// Throughput of the work the pipelines do on each block of a payload: the
// CRC-32C by each way on a 1 MiB buffer and on a block (DataBlockSize), both
// in the processor's caches like a block just read or ciphered, the
// dispatched one also on 100 MB, a payload of the size the pipelines are
// measured with, which comes from memory; and the cipher by each loop on a
// block, at the key depth the pipeline benchmark uses (100) and at the
// largest (3750). Each reports bytes per second.
//
//   crc_bench [BENCHMARK OPTIONS]   the measurements
//   crc_bench --quick               checks that every CRC-32C way gives the
//                                   known values and every cipher loop the
//                                   same bytes, then measures the buffers in
//                                   the caches briefly; fails only on a
//                                   wrong value
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/cipher.h"
#include "container/coding_state.h"
#include "container/crc32c.h"

namespace {

using container::Crc32cWay;

const std::vector<std::uint8_t>& buffer(std::size_t size) {
  static std::vector<std::uint8_t> bytes;
  if (bytes.size() < size) {
    std::mt19937_64 generator(1);
    bytes.resize(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

// A rate in powers of 1000: "G/s" is 10^9 bytes a second.
void countBytes(benchmark::State& state, std::size_t size) {
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(size),
                                               benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

template <typename Crc>
void measure(benchmark::State& state, Crc crc) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::uint8_t* data = buffer(size).data();
  std::uint32_t value = 0;
  for (auto _ : state) {
    value = crc(value, data, size);
    benchmark::DoNotOptimize(value);
  }
  countBytes(state, size);
}

void byWay(benchmark::State& state, Crc32cWay way) {
  if (!container::crc32cAvailable(way)) {
    state.SkipWithError("not on this processor");
    return;
  }
  measure(state, [way](std::uint32_t crc, const void* data, std::size_t size) {
    return container::crc32cWith(way, crc, data, size);
  });
}

void Portable(benchmark::State& state) { byWay(state, Crc32cWay::Portable); }
void Instruction(benchmark::State& state) { byWay(state, Crc32cWay::Instruction); }
void Folding(benchmark::State& state) { byWay(state, Crc32cWay::Folding); }
void WideFolding(benchmark::State& state) { byWay(state, Crc32cWay::WideFolding); }
void Dispatched(benchmark::State& state) { measure(state, container::extendCrc32c); }

constexpr std::int64_t MiB = 1 << 20;
constexpr std::int64_t Block = static_cast<std::int64_t>(container::DataBlockSize);
constexpr std::int64_t PipelinePayload = 100'000'000;

BENCHMARK(Portable)->Arg(MiB);
BENCHMARK(Instruction)->Arg(MiB)->Arg(Block);
BENCHMARK(Folding)->Arg(MiB)->Arg(Block);
BENCHMARK(WideFolding)->Arg(MiB)->Arg(Block);
BENCHMARK(Dispatched)->Arg(MiB)->Arg(Block);
BENCHMARK(Dispatched)->Arg(PipelinePayload)->Unit(benchmark::kMillisecond);

using container::CipherLoop;

std::unique_ptr<container::CodingState> keyedState(std::int32_t depth) {
  auto coding = std::make_unique<container::CodingState>();
  coding->keyDepth = depth;
  for (std::size_t i = 0; i < coding->keyTable1.size(); ++i)
    coding->keyTable1[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return coding;
}

// A block of the given depth (the first argument) in place, over and over;
// its size is the second, so that the quick run's filter finds it.
void cipherBlock(benchmark::State& state, CipherLoop loop, bool encipher) {
  if (!container::cipherLoopAvailable(loop)) {
    state.SkipWithError("not on this processor");
    return;
  }
  auto coding = keyedState(static_cast<std::int32_t>(state.range(0)));
  const std::span<std::uint8_t> block(coding->dataBlock.data(), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    if (encipher) {
      container::encipherWith(loop, *coding, block);
    } else {
      container::decipherWith(loop, *coding, block);
    }
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  countBytes(state, block.size());
}

void EncipherBytes(benchmark::State& state) { cipherBlock(state, CipherLoop::Bytes, true); }
void EncipherSse2(benchmark::State& state) { cipherBlock(state, CipherLoop::Sse2, true); }
void EncipherAvx2(benchmark::State& state) { cipherBlock(state, CipherLoop::Avx2, true); }
void DecipherSse2(benchmark::State& state) { cipherBlock(state, CipherLoop::Sse2, false); }
void DecipherAvx2(benchmark::State& state) { cipherBlock(state, CipherLoop::Avx2, false); }

BENCHMARK(EncipherBytes)->Args({100, Block});
BENCHMARK(EncipherSse2)->Args({100, Block})->Args({3750, Block});
BENCHMARK(EncipherAvx2)->Args({100, Block})->Args({3750, Block});
BENCHMARK(DecipherSse2)->Args({100, Block})->Args({3750, Block});
BENCHMARK(DecipherAvx2)->Args({100, Block})->Args({3750, Block});

// Every cipher loop gives the bytes and the index the byte loop gives, over
// a block and a bit from an index inside the key. Prints each difference;
// true when there is none.
bool cipherLoopsAgree() {
  bool agree = true;
  const std::vector<std::uint8_t>& plain = buffer(container::DataBlockSize + 77);
  for (const std::int32_t depth : {1, 100, 3750}) {
    auto coding = keyedState(depth);
    std::vector<std::uint8_t> want(plain.begin(), plain.begin() + container::DataBlockSize + 77);
    coding->keyIndex = static_cast<std::uint32_t>(depth / 2);
    container::encipherWith(CipherLoop::Bytes, *coding, want);
    const std::uint32_t wantIndex = coding->keyIndex;
    for (const auto& [name, loop] : {std::pair{"SSE2", CipherLoop::Sse2}, std::pair{"AVX2", CipherLoop::Avx2}}) {
      if (!container::cipherLoopAvailable(loop)) continue;
      std::vector<std::uint8_t> got(plain.begin(), plain.begin() + container::DataBlockSize + 77);
      coding->keyIndex = static_cast<std::uint32_t>(depth / 2);
      container::encipherWith(loop, *coding, got);
      if (got != want || coding->keyIndex != wantIndex) {
        std::printf("the %s cipher loop differs at depth %d\n", name, depth);
        agree = false;
      }
      coding->keyIndex = static_cast<std::uint32_t>(depth / 2);
      container::decipherWith(loop, *coding, got);
      if (!std::equal(got.begin(), got.end(), plain.begin())) {
        std::printf("the %s cipher loop does not decipher what it enciphered at depth %d\n", name, depth);
        agree = false;
      }
    }
  }
  return agree;
}

// Every way on the standard check input, on the random buffer at odd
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
  using CrcFunction = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);
  std::vector<std::pair<const char*, CrcFunction>> variants = {{"dispatched", container::extendCrc32c}};
  const auto add = [&]<Crc32cWay Way>(const char* name) {
    if (!container::crc32cAvailable(Way)) return;
    variants.emplace_back(name, [](std::uint32_t crc, const void* data, std::size_t size) {
      return container::crc32cWith(Way, crc, data, size);
    });
  };
  add.operator()<Crc32cWay::Portable>("portable");
  add.operator()<Crc32cWay::Instruction>("instruction");
  add.operator()<Crc32cWay::Folding>("folding");
  add.operator()<Crc32cWay::WideFolding>("wide folding");

  constexpr char CheckInput[] = "123456789";
  for (const auto& [name, crc] : variants) check(name, crc(0, CheckInput, 9), 0xE3069283u, 0, 9);

  const std::uint8_t* data = buffer(MiB).data();
  for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{7}})
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{4097},
                                   static_cast<std::size_t>(container::DataBlockSize), std::size_t{MiB - 7}}) {
      const std::uint32_t want = container::crc32cWith(Crc32cWay::Portable, 0, data + at, size);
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
      std::printf("a CRC-32C way gives wrong values\n");
      return 1;
    }
    if (!cipherLoopsAgree()) return 1;
    std::printf("every CRC-32C way gives the known values, every cipher loop the same bytes\n");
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
