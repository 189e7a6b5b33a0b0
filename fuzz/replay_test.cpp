// Replays one fuzz target's seeds, as its code makes them now, and its kept
// corpus (fuzz/regressions/<target>/: the seeds as they were made once,
// every input that ever found a fault, and inputs that reached new code),
// so that the normal test run, and the sanitized one, holds every fixed
// fault fixed. A failing check aborts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "fuzz/seeds.h"
#include "test_support/files.h"

#if !defined(QUOX_FUZZ_TARGET) || !defined(QUOX_FUZZ_SUITE) || !defined(QUOX_FUZZ_KEPT_INPUTS)
#error "The build names the target and the folder of its kept inputs."
#endif

namespace {

// The test names carry the target (QUOX_FUZZ_SUITE), one binary per target.
void replay(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(QUOX_FUZZ_SUITE, Seeds) {
  const auto seeds = fuzz_seeds::seedsFor(QUOX_FUZZ_TARGET);
  ASSERT_FALSE(seeds.empty());
  for (const auto& seed : seeds) {
    std::fprintf(stderr, "replaying seed %s\n", seed.name.c_str());
    replay(seed.bytes);
  }
}

// Every target keeps a corpus: a missing or empty folder fails, rather than
// pass having replayed nothing.
TEST(QUOX_FUZZ_SUITE, KeptInputs) {
  const std::filesystem::path folder(QUOX_FUZZ_KEPT_INPUTS);
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " does not exist";
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::fprintf(stderr, "replaying %s\n", entry.path().c_str());
    replay(test_support::readFile(entry.path().string()));
    ++replayed;
  }
  EXPECT_GT(replayed, 0u) << "no kept inputs in " << folder;
}

}  // namespace
