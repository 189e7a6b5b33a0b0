// quox stopped part way through encoding or decoding a file onto itself, by
// SIGKILL (nothing can run then) and by SIGTERM (the run cleans up), at
// moments spread over the whole run. Whenever it stops, the file under the
// source's name is the original or the complete result, never a fragment;
// after SIGTERM nothing of the run is left; after SIGKILL the next run in the
// directory still succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"

namespace {

using test_support::readFile;
using test_support::RunningProgram;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::writeFile;

const std::string Password = "geheim";
constexpr int Moments = 24;

std::string text(std::size_t size) {
  return test_support::randomWords(size, 5, {"Daten ", "bleiben ", "erhalten, ", "was ", "auch ", "geschieht. "});
}

// Stored unchanged.
std::string archive(std::size_t size) { return test_support::withZipStart(test_support::randomBytes(size, 6)); }

struct Case {
  const char* name;
  bool decode;
  bool stored;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class StoppedRun : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    original_ = GetParam().stored ? archive(4'000'000) : text(4'000'000);
    ScratchDirectory dir;
    writeFile(dir.file("f"), original_);
    ASSERT_EQ(runQuox(dir, false).status, 0);
    encoded_ = readFile(dir.file("f"));
  }

  std::vector<std::string> args() const {
    return GetParam().decode ? std::vector<std::string>{"f", "f", "dec"}
                             : std::vector<std::string>{"f", "f", "cod", "100"};
  }
  std::string keys(bool decode) const { return decode ? Password + "\n" : Password + "\n" + Password + "\nj"; }
  RunResult runQuox(const ScratchDirectory& dir, bool decode) const {
    const std::vector<std::string> a =
        decode ? std::vector<std::string>{"f", "f", "dec"} : std::vector<std::string>{"f", "f", "cod", "100"};
    return test_support::runProgram(QUOX_BINARY, a, {.directory = dir.path(), .input = keys(decode)});
  }
  const std::string& before() const { return GetParam().decode ? encoded_ : original_; }

  // The file is the complete result: the original after a decode, an
  // encoded file that decodes to it (decoded in another directory) after
  // an encode.
  bool isCompleteResult(const std::string& bytes) const {
    if (GetParam().decode) return bytes == original_;
    ScratchDirectory elsewhere;
    writeFile(elsewhere.file("f"), bytes);
    return runQuox(elsewhere, true).status == 0 && readFile(elsewhere.file("f")) == original_;
  }

  std::string original_;
  std::string encoded_;
};

TEST_P(StoppedRun, TheFileIsTheOriginalOrTheCompleteResult) {
  // How long an uninterrupted run takes here, the fastest of three.
  std::chrono::nanoseconds whole = std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    ScratchDirectory dir;
    writeFile(dir.file("f"), before());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runQuox(dir, GetParam().decode).status, 0);
    whole = std::min<std::chrono::nanoseconds>(whole, std::chrono::steady_clock::now() - start);
  }

  int stoppedBefore = 0, stoppedAfter = 0;
  // SIGKILL and SIGTERM at every moment, the interrupt (Ctrl-C, kill -INT)
  // at every third; the other signals that end a run (a closed terminal
  // window, Ctrl-\, a closed pipe) at every sixth.
  for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
    const int step = signal == SIGKILL || signal == SIGTERM ? 1 : signal == SIGINT ? 3 : 6;
    for (int moment = 0; moment < Moments; moment += step) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " at " + std::to_string(moment + 1) + "/" +
                   std::to_string(Moments + 1) + " of " + std::to_string(whole.count() / 1000) + " us");
      ScratchDirectory dir;
      writeFile(dir.file("f"), before());
      {
        RunningProgram run(QUOX_BINARY, args(), {.directory = dir.path(), .input = keys(GetParam().decode)});
        std::this_thread::sleep_for(whole * (moment + 1) / (Moments + 1));
        run.sendSignal(signal);
        const int status = run.wait();
        if (status == 128 + signal) ++stoppedBefore;
        else ++stoppedAfter;
      }
      const std::string now = readFile(dir.file("f"));
      EXPECT_TRUE(now == before() || isCompleteResult(now)) << "a fragment of " << now.size() << " bytes";
      if (signal != SIGKILL) {
        EXPECT_EQ(test_support::leftBehind(dir.path(), {"f"}), std::vector<std::string>{})
            << "left behind after the signal";
      } else {
        // What a killed run leaves holds no only copy, and the next run in
        // the directory replaces it.
        // The same work again while the file is unchanged, the way back once it is done.
        const bool done = now != before();
        const RunResult again = runQuox(dir, done ? !GetParam().decode : GetParam().decode);
        EXPECT_EQ(again.status, 0) << again.output << again.errors;
        for (const std::string& name : test_support::leftBehind(dir.path(), {"f"}))
          EXPECT_EQ(name.rfind(".quox-", 0), 0u) << name << " left behind by the second run";
      }
    }
  }
  // The moments must have caught runs at work, not only finished ones.
  EXPECT_GE(stoppedBefore, Moments) << stoppedAfter << " runs had ended before the signal";
}

INSTANTIATE_TEST_SUITE_P(InPlace, StoppedRun,
                         ::testing::Values(Case{"EncodeCompressed", false, false},
                                           Case{"EncodeStored", false, true},
                                           Case{"DecodeCompressed", true, false},
                                           Case{"DecodeStored", true, true}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
