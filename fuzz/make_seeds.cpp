// make_seeds TARGET DIRECTORY: writes the seed corpus of one fuzz target,
// one file per seed, into DIRECTORY (which must exist).
#include <cstdio>
#include <exception>
#include <string>

#include "fuzz/seeds.h"
#include "test_support/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds TARGET DIRECTORY\n");
    return 2;
  }
  try {
    const auto seeds = fuzz_seeds::seedsFor(argv[1]);
    if (seeds.empty()) {
      std::fprintf(stderr, "make_seeds: no target %s\n", argv[1]);
      return 2;
    }
    for (const auto& seed : seeds) {
      test_support::writeFile(std::string(argv[2]) + "/" + seed.name, seed.bytes);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
