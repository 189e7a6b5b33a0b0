// Every file operation of an encoding and of a decoding made to fail in turn,
// through the preloaded fault shim (tests/fault_shim.cpp). A run with the
// shim counting only gives the number of calls of each operation; then call
// 1, 2, ... of it fails, one run each, and after every run:
// - the exit status and the last line are the fatal error report of the DOS
//   number that the failure maps to, at the site of that operation; or the
//   codec's own outcome (its disk-error message and 101, its "Datei nicht
//   gefunden" and 1); or status 1 with the source check's message, or 0 where
//   a failure only answers a question (the identifier's probes);
// - the fatal report is followed by a line that names the reason and the
//   file; standard output stays empty;
// - after a failure the source and an existing target are exactly as they
//   were, also when the target is the source itself; after success the
//   target is complete (it decodes to the source, or is the decoded source);
// - no working file and no unfinished target is left, whatever the outcome.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lzw/codec_files.h"
#include "platform/dos_error.h"
#include "quox/run_state.h"
#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"
#include "tests/fault_injection.h"

namespace {

using test_support::fileExists;
using test_support::readFile;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::writeFile;
using tests::Fault;
using tests::FaultReport;
namespace dos = platform::dos;
namespace site = platform::site;

const std::string Password = "geheim";
const std::string OldTarget = "the target as it was before the run";

// Letters from a small alphabet: compressible, but to a payload of several
// pieces of the codec.
std::string looseText(std::size_t size) {
  return test_support::randomBytes(size, 11, test_support::SmallAlphabet);
}

// Stored unchanged, three blocks.
std::string archive(std::size_t size) { return test_support::withZipStart(test_support::randomBytes(size, 12)); }

struct Scenario {
  const char* name;
  bool decode;
  bool stored;              // the source is an archive: PackFlag '1'
  bool targetExists;        // the target holds OldTarget before the run
  bool ontoItself = false;  // the target is the source: no other copy of the data
};

const Scenario Scenarios[] = {
    {"EncodeCompressed", false, false, false},
    {"EncodeStoredOverExistingTarget", false, true, true},
    {"DecodeCompressedOverExistingTarget", true, false, true},
    {"DecodeStored", true, true, false},
    {"EncodeCompressedOntoItself", false, false, true, true},
    {"EncodeStoredOntoItself", false, true, true, true},
    {"DecodeCompressedOntoItself", true, false, true, true},
    {"DecodeStoredOntoItself", true, true, true, true},
};

// A failure, and what it must become.
struct FaultKind {
  const char* op;
  int error;
  int dosError;               // the number of the fatal error report
  platform::ErrorSite where;  // its location
};

// The reason line names the host error as it is: a refusal, a full disk, a
// quota, a device that failed reading or writing, a read-only file system,
// and what has no DOS kind of its own.
const FaultKind FaultKinds[] = {
    {"open", EMFILE, dos::TooManyOpenFiles, site::Open},
    {"create", EACCES, dos::AccessDenied, site::Create},
    {"create", EROFS, dos::WriteProtected, site::Create},
    {"create", EDQUOT, dos::DiskWriteError, site::Create},
    {"read", EIO, dos::ReadFault, site::Read},
    {"write", ENOSPC, dos::DiskWriteError, site::Write},
    {"write", EDQUOT, dos::DiskWriteError, site::Write},
    {"write", EIO, dos::WriteFault, site::Write},
    {"write", EROFS, dos::WriteProtected, site::Write},
    {"short", ENOSPC, dos::DiskWriteError, site::Write},
    {"close", EIO, dos::WriteFault, site::Close},
    {"rename", EACCES, dos::AccessDenied, site::Rename},
    {"rename", EXDEV, dos::NotSameDevice, site::Rename},
    {"delete", EACCES, dos::AccessDenied, site::Delete},
    {"seek", EINVAL, dos::GeneralFailure, site::Seek},
    {"chmod", EPERM, dos::AccessDenied, site::Attributes},
};

struct Case {
  Scenario scenario;
  FaultKind fault;
};

std::string nameOf(const Case& c) {
  return std::string(c.scenario.name) + "_" + c.fault.op + "_" + ::strerrorname_np(c.fault.error);
}

void PrintTo(const Case& c, std::ostream* out) { *out << nameOf(c); }

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return nameOf(info.param); }

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Scenario& s : Scenarios)
    for (const FaultKind& f : FaultKinds) cases.push_back({s, f});
  return cases;
}

unsigned long faultPointsCovered = 0;

class FaultPoints : public ::testing::TestWithParam<Case> {
 protected:
  // The two sources, their encoded files and their staged payloads (the
  // source itself, or its compressed stream), indexed by `stored`.
  struct Files {
    std::string original[2];
    std::string encoded[2];
    std::string staged[2];
  };
  static inline Files* files_ = nullptr;

  static void SetUpTestSuite() {
    files_ = new Files{{looseText(100000), archive(2 * container::DataBlockSize + 10000)}, {}, {}};
    for (const int stored : {0, 1}) {
      ScratchDirectory dir;
      writeFile(dir.file("source"), files_->original[stored]);
      const RunResult r =
          test_support::runProgram(QUOX_BINARY, {"source", "encoded", "cod", "777"},
                                   {.directory = dir.path(), .input = Password + "\n" + Password + "\n"});
      ASSERT_EQ(r.status, 0) << r.errors;
      files_->encoded[stored] = readFile(dir.file("encoded"));
      if (stored) {
        files_->staged[stored] = files_->original[stored];
      } else {
        ASSERT_EQ(lzw::compressFile(dir.file("source"), dir.file("stream")).status, lzw::Status::Completed);
        files_->staged[stored] = readFile(dir.file("stream"));
      }
    }
  }
  static void TearDownTestSuite() {
    std::printf("[ fault points covered: %lu ]\n", faultPointsCovered);
    delete files_;
    files_ = nullptr;
  }

  const Scenario& scenario() const { return GetParam().scenario; }
  const FaultKind& kind() const { return GetParam().fault; }
  const std::string& original() const { return files_->original[scenario().stored]; }
  const std::string& sourceBytes() const {
    return scenario().decode ? files_->encoded[scenario().stored] : original();
  }

  // A fresh directory with the source, and the old target when the scenario has one.
  void prepare(const ScratchDirectory& dir) const {
    writeFile(dir.file("source"), sourceBytes());
    if (scenario().targetExists && !scenario().ontoItself) writeFile(dir.file("target"), OldTarget);
  }

  RunResult run(const ScratchDirectory& dir, const std::string& log, const std::optional<Fault>& fault) const {
    const std::string keys = scenario().decode
                                 ? Password + "\n"
                                 : Password + "\n" + Password + "\n" + (scenario().targetExists ? "j" : "");
    const std::string target = targetName();
    const std::vector<std::string> args = scenario().decode
                                              ? std::vector<std::string>{"source", target, "dec"}
                                              : std::vector<std::string>{"source", target, "cod", "777"};
    return test_support::runProgram(
        QUOX_BINARY, args,
        {.directory = dir.path(), .input = keys, .environment = tests::faultEnvironment(log, fault)});
  }

  std::string targetName() const { return scenario().ontoItself ? "source" : "target"; }

  bool targetUntouched(const ScratchDirectory& dir) const {
    const std::string target = dir.file(targetName());
    if (!scenario().targetExists) return !fileExists(target);
    return fileExists(target) && readFile(target) == (scenario().ontoItself ? sourceBytes() : OldTarget);
  }

  // The target is what a successful run leaves: the decoded source, or an
  // encoded file that decodes to the source (decoded elsewhere, since the
  // run may have left working files behind).
  bool targetComplete(const ScratchDirectory& dir) const {
    const std::string target = dir.file(targetName());
    if (!fileExists(target)) return false;
    if (scenario().decode) return readFile(target) == original();
    ScratchDirectory elsewhere;
    const RunResult r = test_support::runProgram(QUOX_BINARY, {target, elsewhere.file("decoded"), "dec"},
                                                 {.directory = elsewhere.path(), .input = Password + "\n"});
    return r.status == 0 && fileExists(elsewhere.file("decoded")) &&
           readFile(elsewhere.file("decoded")) == original();
  }

  // The last `count` lines of `output`, each without its line feed (a line
  // off a terminal ends in a line feed alone, so a carriage return stays in
  // the line and fails the comparison); empty unless `output` ends with one.
  static std::vector<std::string> lastLines(const std::string& output, std::size_t count) {
    if (output.empty() || output.back() != '\n') return {};
    std::vector<std::string> lines;
    std::size_t end = output.size() - 1;
    while (lines.size() < count) {
      const std::size_t start = end == 0 ? std::string::npos : output.rfind('\n', end - 1);
      const std::size_t from = start == std::string::npos ? 0 : start + 1;
      lines.insert(lines.begin(), output.substr(from, end - from));
      if (start == std::string::npos) break;
      end = start;
    }
    return lines;
  }

  // Checks one run in which call `at` of the operation failed.
  void check(const ScratchDirectory& dir, unsigned long at, const RunResult& r, const FaultReport& report) const {
    SCOPED_TRACE("call " + std::to_string(at) + " of " + kind().op + " (" + report.what + "), status " +
                 std::to_string(r.status) + ", errors: " + r.errors);
    ASSERT_TRUE(report.written) << "the program did not reach its exit";
    ASSERT_TRUE(report.injected) << "the run made fewer calls than the counting run";
    // Beside the source, the target and the shim's log: nothing.
    EXPECT_EQ(test_support::leftBehind(dir.path(), {"source", "target", "fault.log"}), std::vector<std::string>{})
        << "left behind";
    EXPECT_EQ(r.output, "") << "standard output is for results";
    // Onto itself, the source is the target and the checks below hold it.
    if (!scenario().ontoItself) {
      EXPECT_EQ(readFile(dir.file("source")), sourceBytes()) << "the source changed";
    }

    const bool untouched = targetUntouched(dir);
    if (r.status == 0) {
      EXPECT_TRUE(!untouched && targetComplete(dir)) << "status 0 without the target";
      return;
    }
    EXPECT_TRUE(untouched) << "a failed run changed the target";
    // A failure that only answers a question: the source check says so.
    if (r.status == 1 && r.errors.find("Datei source nicht vorhanden\n") != std::string::npos) return;

    // The fatal error report: its line, then the reason and the file.
    const std::string expected = platform::fatalReportText(kind().dosError, kind().where);
    const std::string reason =
        platform::reasonText(platform::DosError(kind().dosError, kind().where, "", kind().error)) + ": ";
    const std::vector<std::string> last = lastLines(r.errors, 2);
    const bool fatalReport = r.status == kind().dosError && last.size() == 2 && last[0] == expected &&
                             last[1].rfind(reason, 0) == 0 && last[1].size() > reason.size();
    // The codec turns its own reads, writes and positionings that fail into
    // its disk-error exit, followed by the line of the reason, and an input
    // it cannot open into its message.
    const std::string op = kind().op;
    const std::string diskError = "SEVERE DISK I/O ERROR IN MODULE: TRAQ1213.OBJ COMPRESS/DECOMPRESS";
    const bool codecDiskError = (op == "read" || op == "write" || op == "short" || op == "seek") &&
                                r.status == kind().dosError && r.errors.find(diskError) != std::string::npos &&
                                last.size() == 2 && last[1].find(reason) != std::string::npos;
    const bool codecInputMissing =
        op == "open" && r.status == 1 && r.errors.find(" Datei nicht gefunden\n") != std::string::npos;
    EXPECT_TRUE(fatalReport || codecDiskError || codecInputMissing)
        << "expected \"" << expected << "\" and \"" << reason << "...\" with status " << kind().dosError
        << ", or an outcome of the codec";
  }
};

TEST_P(FaultPoints, EveryCallFailsInTurn) {
  unsigned long calls = 0;
  {
    ScratchDirectory dir;
    prepare(dir);
    const std::string log = dir.file("fault.log");
    const RunResult r = run(dir, log, std::nullopt);
    // The shim, counting only, changes nothing.
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(targetComplete(dir));
    const FaultReport report = tests::readFaultReport(log);
    ASSERT_TRUE(report.written);
    calls = report.counts.at(kind().op == std::string("short") ? "write" : kind().op);
  }
  for (unsigned long at = 1; at <= calls; ++at) {
    ScratchDirectory dir;
    prepare(dir);
    const std::string log = dir.file("fault.log");
    const RunResult r = run(dir, log, Fault{kind().op, at, kind().error});
    check(dir, at, r, tests::readFaultReport(log));
    ++faultPointsCovered;
  }
  std::printf("[ %s %s: %lu fault points ]\n", scenario().name, kind().op, calls);
}

INSTANTIATE_TEST_SUITE_P(Pipelines, FaultPoints, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
