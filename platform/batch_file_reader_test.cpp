// Batched reads of file starts: results for every kind of name, batches
// larger than the ring's slots, and nothing that blocks.
#include "platform/batch_file_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <vector>

#include "test_support/files.h"

namespace platform {
namespace {

using test_support::ScratchDirectory;
using test_support::writeFile;

// Each test gets a fresh directory, a reader of its own and the directory's descriptor, against
// which the request names are resolved.
class BatchFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_ = BatchFileReader::create();
    if (!reader_) GTEST_SKIP() << "no submission rings on this kernel";
    directoryFd_ = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directoryFd_, 0);
  }
  void TearDown() override {
    // Runs after a skipped or failed SetUp too, when the descriptor may still be -1.
    if (directoryFd_ >= 0) ::close(directoryFd_);
  }
  std::string at(const std::string& name) const { return dir_.file(name); }

  ScratchDirectory dir_;
  std::unique_ptr<BatchFileReader> reader_;
  int directoryFd_ = -1;
};

TEST_F(BatchFileReaderTest, GivesTheBytesOrTheErrorOfEachName) {
  writeFile(at("long"), "0123456789ABCDEF");
  writeFile(at("short"), "abc");
  writeFile(at("empty"), "");
  ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);  // no writer: a blocking open would wait
  ASSERT_EQ(::symlink("long", at("link").c_str()), 0);

  struct Case {
    const char* name;
    int result;
    std::string bytes;
  };
  // The limit of 11 cuts the 16 bytes of "long" and leaves "short" at its 3. The directory can be
  // opened for reading, so its error comes from the read; the FIFO without a writer reads as
  // ended, hence 0.
  const std::vector<Case> cases = {
      {"long", 11, "0123456789A"}, {"short", 3, "abc"},  {"empty", 0, ""}, {"link", 11, "0123456789A"},
      {"missing", -ENOENT, ""},    {"dir", -EISDIR, ""}, {"fifo", 0, ""},
  };
  // Sized in full before any data() is taken: growing the vector later could move the strings and
  // leave the requests pointing at old storage.
  std::vector<std::string> buffers(cases.size(), std::string(11, '\0'));
  std::vector<FileStartRequest> requests;
  // 99 is no expected result, so a request that was never answered fails the comparison.
  for (std::size_t i = 0; i < cases.size(); ++i)
    requests.push_back({cases[i].name, reinterpret_cast<std::uint8_t*>(buffers[i].data()), 11, 99});
  ASSERT_TRUE(reader_->readStarts(directoryFd_, requests));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(requests[i].result, cases[i].result) << cases[i].name;
    if (requests[i].result > 0) {
      EXPECT_EQ(buffers[i].substr(0, static_cast<std::size_t>(requests[i].result)), cases[i].bytes)
          << cases[i].name;
    }
  }
}

TEST_F(BatchFileReaderTest, ServesMoreFilesThanItHasSlots) {
  // Two and a half batches, a missing name now and then: every result must
  // land with its own request, and slots must be free again for the next batch.
  const std::size_t count = BatchFileReader::BatchSize * 5 / 2;
  // The count is 64 * 5 / 2 = 160, read as 64, 64 and 32.
  std::vector<std::string> names, buffers(count, std::string(8, '\0'));
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back("f" + std::to_string(i));
    // Leaves out 3, 10, 17 and so on. The number stands within the first 8 bytes ("n5......",
    // "n159...."), so bytes delivered to the wrong request show up.
    if (i % 7 != 3) writeFile(at(names.back()), "n" + std::to_string(i) + "........");
  }
  // The second round goes through the same reader, which must have all its slots back after the
  // short last batch.
  for (int round = 0; round < 2; ++round) {
    std::vector<FileStartRequest> requests;
    // The name pointers are taken only now that `names` has stopped growing.
    for (std::size_t i = 0; i < count; ++i)
      requests.push_back({names[i].c_str(), reinterpret_cast<std::uint8_t*>(buffers[i].data()), 8, 0});
    ASSERT_TRUE(reader_->readStarts(directoryFd_, requests));
    for (std::size_t i = 0; i < count; ++i) {
      if (i % 7 == 3) {
        EXPECT_EQ(requests[i].result, -ENOENT) << i;
      } else {
        ASSERT_EQ(requests[i].result, 8) << i;
        EXPECT_EQ(buffers[i], ("n" + std::to_string(i) + "........").substr(0, 8));
      }
    }
  }
}

}  // namespace
}  // namespace platform
