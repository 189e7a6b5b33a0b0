// Files made by real archivers and image converters are recognised as their
// formats. A tool that is not installed (or cannot make the file) skips its
// case with a message; scripts/run-tests installs the Debian packages.
#include "identify/identify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "tests/program_runner.h"

namespace identify {
namespace {

using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::ScratchDirectory;
using testing_support::writeFile;

struct ToolCase {
  const char* label;
  std::vector<std::string> command;  // run in a directory that holds "data.txt"
  std::string made;                  // the file it makes there; empty: its standard output
  ArchiveKind expected;
  std::vector<std::string> feed{};   // a command whose output is the standard input
};

void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.label; }

const ToolCase ToolCases[] = {
    {"Zip", {"zip", "-q", "out.zip", "data.txt"}, "out.zip", 2},
    {"GzipWithName", {"gzip", "-c", "data.txt"}, "", 38},
    {"GzipWithoutName", {"gzip", "-c", "-n", "data.txt"}, "", 57},
    {"Compress16Bit", {"compress", "-b16", "-c", "data.txt"}, "", 38},
    {"Arj", {"arj", "a", "-y", "out.arj", "data.txt"}, "out.arj", 8},
    {"Arc", {"arc", "a", "out.arc", "data.txt"}, "out.arc", 1},
    {"Lha", {"lha", "a", "out.lzh", "data.txt"}, "out.lzh", 4},
    {"Gif", {"ppmtogif"}, "", 31, {"ppmmake", "red", "16", "16"}},
    {"Jpeg", {"pnmtojpeg"}, "", 32, {"ppmmake", "red", "16", "16"}},
    // Formats the rules do not know: no probe may take them for another.
    {"Bzip2", {"bzip2", "-c", "data.txt"}, "", 0},
    {"Xz", {"xz", "-c", "data.txt"}, "", 0},
};

// The tool's full path from PATH, or empty.
std::string findTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::string sampleText() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the sample text\n";
  return text;
}

class MadeByTool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(MadeByTool, IsRecognisedAsItsFormat) {
  const ToolCase& c = GetParam();
  ScratchDirectory dir;
  writeFile(dir.file("data.txt"), sampleText());

  RunOptions options;
  options.directory = dir.path();
  options.inputFromDevNull = true;
  if (!c.feed.empty()) {
    const std::string feeder = findTool(c.feed[0]);
    if (feeder.empty()) GTEST_SKIP() << c.feed[0] << " is not installed";
    const auto fed = runProgram(feeder, {c.feed.begin() + 1, c.feed.end()}, options);
    if (fed.status != 0) GTEST_SKIP() << c.feed[0] << " failed: " << fed.errors;
    options.input = fed.output;
    options.inputFromDevNull = false;
  }
  const std::string tool = findTool(c.command[0]);
  if (tool.empty()) GTEST_SKIP() << c.command[0] << " is not installed";
  const auto run = runProgram(tool, {c.command.begin() + 1, c.command.end()}, options);
  const std::string made = dir.file(c.made.empty() ? "out.bin" : c.made);
  if (c.made.empty()) writeFile(made, run.output);
  if (run.status != 0 || !std::filesystem::exists(made) || std::filesystem::file_size(made) == 0) {
    GTEST_SKIP() << c.command[0] << " could not make the file (status " << run.status
                 << "): " << run.errors;
  }
  EXPECT_EQ(int{identifyFile(made)}, int{c.expected});
}

INSTANTIATE_TEST_SUITE_P(Tools, MadeByTool, ::testing::ValuesIn(ToolCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace identify
