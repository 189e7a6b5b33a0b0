// Runs of quox started at the same moment in one directory: they take turns
// with the working files, so every one succeeds and every result decodes to
// its source, also for runs in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <filesystem>
#include <memory>

#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"

namespace {

using test_support::readFile;
using test_support::RunningProgram;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::writeFile;

std::string contentsOf(int n) {
  const std::size_t size = 200000 + 37 * static_cast<std::size_t>(n);
  const auto seed = static_cast<unsigned>(n);
  // Every third an archive: stored unchanged.
  return n % 3 == 0 ? test_support::withZipStart(test_support::randomBytes(size, seed))
                    : test_support::randomBytes(size, seed, "quox in einem Verzeichnis ");
}

std::string password(int n) { return "pw" + std::to_string(n); }

struct Job {
  std::string source;
  std::string target;
  bool decode;
  int n;  // which contents and password
};

class RunsAtOnce : public ::testing::Test {
 protected:
  RunResult run(const Job& job) {
    return test_support::runProgram(QUOX_BINARY, arguments(job), {.directory = dir_.path(), .input = keys(job)});
  }
  static std::vector<std::string> arguments(const Job& job) {
    return job.decode ? std::vector<std::string>{job.source, job.target, "dec"}
                      : std::vector<std::string>{job.source, job.target, "cod", std::to_string(10 + job.n)};
  }
  static std::string keys(const Job& job) {
    const std::string pw = password(job.n);
    return job.decode ? pw + "\n" : pw + "\n" + pw + "\n" + (job.source == job.target ? "j" : "");
  }
  std::string at(const std::string& name) const { return dir_.file(name); }
  ScratchDirectory dir_;
};

TEST_F(RunsAtOnce, EveryRunSucceedsAndEveryResultDecodes) {
  for (const int count : {2, 5, 8}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::to_string(count) + " runs, round " + std::to_string(round));
      std::filesystem::remove_all(at("w"));
      // Half encodes, half decodes of files encoded beforehand; every third in place.
      std::vector<Job> jobs;
      for (int n = 0; n < count; ++n) {
        const std::string name = "file" + std::to_string(n);
        const bool decode = n % 2 == 1;
        const bool inPlace = n % 3 == 0;
        writeFile(at(name), contentsOf(n));
        if (decode) {
          ASSERT_EQ(run({name, name, false, n}).status, 0);
        }
        jobs.push_back({name, inPlace ? name : name + ".out", decode, n});
      }
      std::vector<std::unique_ptr<RunningProgram>> running;
      for (const Job& job : jobs)
        running.push_back(std::make_unique<RunningProgram>(
            QUOX_BINARY, arguments(job), test_support::RunOptions{.directory = dir_.path(), .input = keys(job)}));
      for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(running[i]->wait(), 0) << jobs[i].source;

      for (const Job& job : jobs) {
        if (job.decode) {
          EXPECT_EQ(readFile(at(job.target)), contentsOf(job.n)) << job.target;
        } else {
          ASSERT_EQ(run({job.target, job.target + ".check", true, job.n}).status, 0) << job.target;
          EXPECT_EQ(readFile(at(job.target + ".check")), contentsOf(job.n)) << job.target;
        }
      }
      for (const std::string& name : test_support::leftBehind(dir_.path())) {
        EXPECT_EQ(name.rfind("file", 0), 0u) << name << " left behind";
        std::filesystem::remove(at(name));
      }
    }
  }
}

// A run waits while another holds the directory, and goes on when it is free.
TEST_F(RunsAtOnce, ARunWaitsForTheDirectory) {
  writeFile(at("source"), contentsOf(1));
  test_support::DirectoryLock lock(dir_.path());
  RunningProgram waiting(QUOX_BINARY, arguments({"source", "encoded", false, 1}),
                         {.directory = dir_.path(), .input = keys({"source", "encoded", false, 1})});
  ::usleep(300000);
  // Nothing is written while the other run holds the directory.
  EXPECT_EQ(test_support::leftBehind(dir_.path(), {"source"}), std::vector<std::string>{});
  lock.release();
  EXPECT_EQ(waiting.wait(), 0);
  ASSERT_EQ(run({"encoded", "decoded", true, 1}).status, 0);
  EXPECT_EQ(readFile(at("decoded")), contentsOf(1));
}

}  // namespace
