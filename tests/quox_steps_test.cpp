// The working files of an encoding and of a decoding at the end of each step:
// the run is stopped there (the fault shim's QUOX_STOP, before the first
// call of the step that follows), every working file is read and compared
// with what the step must leave, and the run goes on to its complete
// result. Runs onto the file itself are killed at each of those moments and
// in the middle of the steps that transform a working file where it stands:
// the file is then the one it was, and the next run does the whole work.
#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <map>

#include "container/container_format.h"
#include "container/header.h"
#include "container/scrambler.h"
#include "lzw/codec_files.h"
#include "quox/pipeline_files.h"
#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"
#include "tests/fault_injection.h"

namespace {

using test_support::readFile;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::writeFile;
using H = container::ContainerHeader;

const std::string Password = "pw";
constexpr int Depth = 20;
constexpr std::size_t HeaderLength = H::headerLength(2, Depth);

const std::string EncodeKeys = Password + "\n" + Password + "\n";
const std::string DecodeKeys = Password + "\n";

// A call that a step begins with: the run stops before it.
struct StopPoint {
  const char* op;
  unsigned long at;
  const char* name;
};

// What the working files hold at a step's end, from what the run is given
// and what it makes: the bytes of each working file there, no other.
using WorkingFiles = std::map<std::string, std::string>;

struct Inputs {
  std::string original;  // what is encoded
  std::string encoded;   // its encoded file, whose header and payload the run must make
  std::string staged;    // the payload before ciphering: the original, or its LZW stream
};

struct Step {
  const char* name;
  StopPoint stop;
  // The working files then, from the inputs and the result of the run;
  // null for a moment in the middle of a step, where the run is only killed.
  WorkingFiles (*expected)(const Inputs& in, const std::string& result);
};

struct Case {
  const char* name;
  bool decode;
  bool stored;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The header file of an encoding: the header as the encoded file has it, but
// for the check, which goes in after the payload (a space in its filler).
// The key bytes are drawn afresh by every run: the encoded file is the run's.
std::string headerFileOf(const std::string& encoded) {
  std::string header = encoded.substr(0, HeaderLength);
  for (const container::HeaderPatchByte& patch : container::payloadCheckPatch(2, Depth, 0))
    header[patch.offset] = static_cast<char>(container::scrambleHeaderByte(
        static_cast<std::uint8_t>(H::FillerByte), static_cast<std::uint16_t>(patch.offset + 1)));
  return header;
}

const std::vector<Step> EncodeSteps = {
    {"HeaderWritten",
     {"create", 1, quox::StagedPayloadFile},
     [](const Inputs&, const std::string& result) {
       return WorkingFiles{{container::HeaderFileName, headerFileOf(result)}};
     }},
    {"PayloadStaged",
     {"read", 1, quox::StagedPayloadFile},
     [](const Inputs& in, const std::string& result) {
       return WorkingFiles{{container::HeaderFileName, headerFileOf(result)},
                           {quox::StagedPayloadFile, in.staged}};
     }},
    {"PayloadHalfEnciphered", {"read", 2, quox::StagedPayloadFile}, nullptr},
};

std::vector<Step> decodeSteps(bool stored) {
  return {
      {"SourceSplit",
       {"rename", 1, quox::FirstPartFile},
       [](const Inputs& in, const std::string&) {
         return WorkingFiles{{quox::FirstPartFile, in.encoded.substr(0, quox::FirstPartLength)},
                             {quox::SecondPartFile, in.encoded.substr(quox::FirstPartLength)}};
       }},
      {"FirstPartRenamed",
       {"create", 2, quox::FirstPartFile},
       [](const Inputs& in, const std::string&) {
         return WorkingFiles{{quox::FirstBlockFile, in.encoded.substr(0, quox::FirstPartLength)},
                             {quox::SecondPartFile, in.encoded.substr(quox::FirstPartLength)}};
       }},
      {"HeaderStripped",
       {"read", 1, quox::SecondPartFile},
       [](const Inputs& in, const std::string&) {
         return WorkingFiles{
             {quox::FirstPartFile, in.encoded.substr(HeaderLength, quox::FirstPartLength - HeaderLength)},
             {quox::SecondPartFile, in.encoded.substr(quox::FirstPartLength)}};
       }},
      {"PartsHalfJoined", {"read", 2, quox::SecondPartFile}, nullptr},
      {"PartsJoined",
       {"read", 1, quox::CipheredPayloadFile},
       [](const Inputs& in, const std::string&) {
         return WorkingFiles{{quox::CipheredPayloadFile, in.encoded.substr(HeaderLength)}};
       }},
      {"PayloadHalfDeciphered", {"read", 2, quox::CipheredPayloadFile}, nullptr},
      // The deciphered payload, before it becomes the target (stored) or is
      // expanded into it.
      {"PayloadDeciphered",
       {stored ? "rename" : "read", 1, quox::StagedPayloadFile},
       [](const Inputs& in, const std::string&) {
         return WorkingFiles{{quox::StagedPayloadFile, in.staged}};
       }},
  };
}

class Steps : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    inputs_ = new std::map<bool, Inputs>;
    for (const bool stored : {false, true}) {
      Inputs& in = (*inputs_)[stored];
      in.original = stored ? test_support::withZipStart(test_support::randomBytes(1400000, 8))
                           : test_support::randomBytes(3000000, 8, test_support::SmallAlphabet);
      ScratchDirectory dir;
      writeFile(dir.file("source"), in.original);
      const RunResult r =
          test_support::runProgram(QUOX_BINARY, {"source", "encoded", "cod", std::to_string(Depth)},
                                   {.directory = dir.path(), .input = EncodeKeys});
      ASSERT_EQ(r.status, 0) << r.errors;
      in.encoded = readFile(dir.file("encoded"));
      if (stored) {
        in.staged = in.original;
      } else {
        ASSERT_EQ(lzw::compressFile(dir.file("source"), dir.file("stream")).status, lzw::Status::Completed);
        in.staged = readFile(dir.file("stream"));
      }
      // Large enough that each transformed file takes more than one block.
      ASSERT_GT(in.staged.size(), 2 * container::DataBlockSize);
    }
  }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
  }

  const Inputs& inputs() const { return (*inputs_)[GetParam().stored]; }
  // What the run reads: the source of an encoding, the encoded file of a decoding.
  const std::string& before() const { return GetParam().decode ? inputs().encoded : inputs().original; }
  std::vector<std::string> args(const std::string& source, const std::string& target) const {
    return GetParam().decode ? std::vector<std::string>{source, target, "dec"}
                             : std::vector<std::string>{source, target, "cod", std::to_string(Depth)};
  }
  std::string keys(bool inPlace) const {
    return GetParam().decode ? DecodeKeys : EncodeKeys + (inPlace ? "j" : "");
  }
  // The result is complete: the original after a decode, an encoded file
  // that decodes to it after an encode.
  bool isCompleteResult(const std::string& bytes) const {
    if (GetParam().decode) return bytes == inputs().original;
    ScratchDirectory elsewhere;
    writeFile(elsewhere.file("e"), bytes);
    const RunResult r = test_support::runProgram(QUOX_BINARY, {"e", "d", "dec"},
                                                 {.directory = elsewhere.path(), .input = DecodeKeys});
    return r.status == 0 && readFile(elsewhere.file("d")) == inputs().original;
  }
  // quox started with `args`, stopped before `stop`; the test goes on with it.
  std::unique_ptr<test_support::RunningProgram> startStopped(const ScratchDirectory& dir,
                                                             const std::vector<std::string>& arguments,
                                                             const std::string& input, const StopPoint& stop) {
    std::vector<std::string> environment = tests::faultEnvironment(dir.file("fault.log"));
    environment.push_back(tests::stopBefore(stop.op, stop.at, stop.name));
    auto run = std::make_unique<test_support::RunningProgram>(
        QUOX_BINARY, arguments,
        test_support::RunOptions{.directory = dir.path(), .input = input, .environment = environment});
    EXPECT_TRUE(tests::waitUntilStopped(run->pid())) << "the run never came to " << stop.op << " " << stop.name;
    return run;
  }

  static inline std::map<bool, Inputs>* inputs_ = nullptr;
};

TEST_P(Steps, EachStepLeavesWhatItMustAndAKillThereLosesNothing) {
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.name);
    if (step.expected != nullptr) {
      ScratchDirectory dir;
      writeFile(dir.file("source"), before());
      auto run = startStopped(dir, args("source", "target"), keys(false), step.stop);
      // The working files; the target being made, under a name of its own,
      // is no working file, and is judged once it is complete.
      WorkingFiles found;
      for (const std::string& name : test_support::leftBehind(dir.path(), {"source", "fault.log"}))
        if (name.rfind(".quox-", 0) != 0) found[name] = readFile(dir.file(name));
      run->sendSignal(SIGCONT);
      EXPECT_EQ(run->wait(), 0);
      const std::string result = readFile(dir.file("target"));
      const WorkingFiles expected = step.expected(inputs(), result);
      for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(found.count(name)) << name << " is not there";
        EXPECT_TRUE(found.at(name) == bytes)
            << name << ": " << found.at(name).size() << " bytes, expected " << bytes.size();
      }
      for (const auto& [name, bytes] : found) EXPECT_TRUE(expected.count(name)) << name << " is there too";
      EXPECT_TRUE(isCompleteResult(result));
    }
    // Onto itself, killed there: the file is the one it was; the next run
    // does the whole work.
    ScratchDirectory dir;
    writeFile(dir.file("f"), before());
    auto run = startStopped(dir, args("f", "f"), keys(true), step.stop);
    run->sendSignal(SIGKILL);
    EXPECT_EQ(run->wait(), 128 + SIGKILL);
    EXPECT_TRUE(readFile(dir.file("f")) == before()) << "the file changed";
    const RunResult again =
        test_support::runProgram(QUOX_BINARY, args("f", "f"), {.directory = dir.path(), .input = keys(true)});
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_TRUE(isCompleteResult(readFile(dir.file("f"))));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Steps,
                         ::testing::Values(Case{"EncodeCompressed", false, false, EncodeSteps},
                                           Case{"EncodeStored", false, true, EncodeSteps},
                                           Case{"DecodeCompressed", true, false, decodeSteps(false)},
                                           Case{"DecodeStored", true, true, decodeSteps(true)}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
