// Replays one fuzz target's seeds and the inputs kept from its findings
// (fuzz/regressions/<target>/), so that the normal test run, and the
// sanitized one, holds every fixed fault fixed. A failing check aborts.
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

// A target whose findings kept nothing yet has no folder: the test skips
// and says so, rather than pass having replayed nothing.
TEST(QUOX_FUZZ_SUITE, KeptInputs) {
  const std::filesystem::path folder(QUOX_FUZZ_KEPT_INPUTS);
  if (!std::filesystem::is_directory(folder))
    GTEST_SKIP() << "no kept inputs for " << QUOX_FUZZ_TARGET << ": " << folder << " does not exist";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::fprintf(stderr, "replaying %s\n", entry.path().c_str());
    replay(test_support::readFile(entry.path().string()));
  }
}

}  // namespace
