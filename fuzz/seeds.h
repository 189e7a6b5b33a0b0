// The seed corpora of the fuzz targets, made by the project's own code:
// encoded files written by the encode pipeline, streams written by the
// compressor, and files laid out like the formats the identifier knows.
// Each seed is laid out as its target reads its input (see the target's file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz_seeds {

struct Seed {
  std::string name;   // a file name for the corpus directory
  std::string bytes;  // the input as the target takes it
};

// The names of the fuzz targets: header, lzw_expand, lzw_round_trip, identify,
// decode. The header and decode targets share their seeds, encoded files.
const std::vector<std::string>& targetNames();

// The seeds of one target; empty for an unknown name. Works in a scratch
// directory of its own and leaves the current directory as it was.
std::vector<Seed> seedsFor(std::string_view target);

}  // namespace fuzz_seeds
