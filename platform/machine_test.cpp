// What the machine tells: the processors as the process's affinity narrows
// them, the descriptor limit as it is set, and a disk's queue from sysfs.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fstream>
#include <thread>

namespace platform {
namespace {

TEST(Machine, ProcessorsAreThoseTheProcessMayRunOn) {
  EXPECT_GE(usableProcessors(), 1u);
  // Affinity is a thread's: one bound to a single processor sees one.
  unsigned seen = 0;
  std::thread([&seen] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(::sched_getcpu()), &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) seen = usableProcessors();
  }).join();
  EXPECT_EQ(seen, 1u);
}

TEST(Machine, TheDescriptorLimitIsTheSoftOne) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lower = original;
  lower.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
  const std::optional<std::uint64_t> limit = descriptorLimit();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  EXPECT_EQ(limit, 100u);
}

TEST(Machine, ADiskTellsItsQueueAndAFileSystemWithoutOneNothing) {
  struct stat shm {};
  if (::stat("/dev/shm", &shm) == 0) {
    EXPECT_FALSE(diskQueueDepth(static_cast<std::uint64_t>(shm.st_dev))) << "a tmpfs";
  }
  struct stat root {};
  ASSERT_EQ(::stat("/", &root), 0);
  const std::string block =
      "/sys/dev/block/" + std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev));
  unsigned expected = 0;
  for (const char* queue : {"/queue/nr_requests", "/../queue/nr_requests"}) {
    std::ifstream file(block + queue);
    if (file >> expected) break;
  }
  if (expected == 0) GTEST_SKIP() << "the root file system lies on no disk that sysfs describes";
  EXPECT_EQ(diskQueueDepth(static_cast<std::uint64_t>(root.st_dev)), expected);
}

}  // namespace
}  // namespace platform
