#include "squox/tree_walk.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "test_support/files.h"

namespace squox {
namespace {

using test_support::ScratchDirectory;
using test_support::writeFile;

void makeDirectory(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// The start of an encoded file as the walk's fast test knows it.
constexpr const char* EncodedStart = "0000000000K";

// A walk written down: "dir/" for each directory met, each hit's path below
// the root, and "+N" for N files passed that are no hits.
using Listing = std::vector<std::string>;

// The walk of `root` with `threads` helpers, written down; `atTheEnd` runs
// after its last step, before the helpers end.
Listing walkAll(const std::string& root, unsigned threads, const std::function<void()>& atTheEnd = {}) {
  TreeWalk walk(root, threads);
  Listing listing;
  WalkStep step;
  while (walk.next(step)) {
    const std::string below = walk.path().substr(root.size() + 1);
    switch (step.kind) {
      case WalkStep::Kind::Directory: listing.push_back(below); break;  // path() is the directory met
      case WalkStep::Kind::Hit: listing.push_back(below + std::string(step.name)); break;
      case WalkStep::Kind::Files:
        if (step.files != 0) listing.push_back(below + "+" + std::to_string(step.files));
        break;
    }
  }
  if (atTheEnd) atTheEnd();
  return listing;
}

// A tree whose every directory holds a hit and other files before and after
// its subdirectory (where the file system puts them), some levels more files
// than one batch of reads.
void makeDeepTree(const std::string& root, int depth) {
  std::string path = root;
  for (int level = 0; level < depth; ++level) {
    const int files = level % 10 == 3 ? 70 : 3;
    for (int f = 0; f < files; ++f) writeFile(path + "/f" + std::to_string(f), "plain " + std::to_string(f));
    writeFile(path + "/hit", EncodedStart);
    path += "/d" + std::to_string(level);
    makeDirectory(path);
  }
  writeFile(path + "/bottom", EncodedStart);
}

class TreeWalkTest : public ::testing::TestWithParam<unsigned> {
 protected:
  std::string at(const std::string& name) const { return dir_.file(name); }
  ScratchDirectory dir_;
};

// The helpers read ahead; the walk they serve is the walk of one thread.
TEST_P(TreeWalkTest, WalksDepthFirstAsOneThreadWould) {
  makeDeepTree(dir_.path(), 40);
  const Listing alone = walkAll(dir_.path(), 0);
  EXPECT_TRUE(std::ranges::any_of(alone, [](const std::string& entry) { return entry.ends_with("/bottom"); }));
  EXPECT_EQ(walkAll(dir_.path(), GetParam()), alone);
}

TEST_P(TreeWalkTest, TakesDescriptorsBackWhenTheProcessRunsOut) {
  makeDeepTree(dir_.path(), 60);
  const Listing expected = walkAll(dir_.path(), 0);
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // Room for a handful of descriptors above those open now: far fewer than
  // the helpers would like to hold.
  const int probe = ::dup(0);
  ::close(probe);
  rlimit low = original;
  low.rlim_cur = static_cast<rlim_t>(probe + 6);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The limit comes back before the helpers end: a sanitizer's check as a
  // thread ends needs descriptors of its own (a pipe, to probe memory).
  const Listing listing =
      walkAll(dir_.path(), GetParam(), [&original] { ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0); });
  EXPECT_EQ(listing, expected);
}

TEST_P(TreeWalkTest, NeverEntersADirectoryThroughALink) {
  makeDirectory(at("real"));
  writeFile(at("real/inside"), EncodedStart);
  makeLink("real", at("link"));
  makeLink("..", at("real/up"));
  EXPECT_EQ(walkAll(dir_.path(), GetParam()), (Listing{"real/", "real/inside"}));
}

TEST_P(TreeWalkTest, ARootThatCannotBeReadHasNoSteps) {
  writeFile(at("file"), EncodedStart);
  for (const std::string& root : {at("missing"), at("file")}) {
    TreeWalk walk(root, GetParam());
    EXPECT_FALSE(walk.rootReadable()) << root;
    WalkStep step;
    EXPECT_FALSE(walk.next(step)) << root;
  }
}

// The helpers for a machine: none on one core; one per core up to eight; as
// many more as keep the disk's queue full, sixteen requests each; no more
// than twice the cores, 64 in all, and what the open-file limit leaves room for.
TEST(WalkThreads, AreSizedToTheProcessorsAndTheDisk) {
  const struct {
    unsigned cores;
    std::optional<unsigned> queueDepth;
    std::optional<std::uint64_t> descriptors;
    unsigned threads;
  } cases[] = {
      {1, 256, {}, 0},    {2, {}, {}, 2},       {4, {}, {}, 4},     {15, {}, {}, 8},  {64, {}, {}, 8},
      {15, 256, {}, 16},  {15, 64, {}, 8},      {4, 256, {}, 8},    {2, 256, {}, 4},  {15, 1023, {}, 30},
      {64, 2048, {}, 64}, {15, 256, 20000, 16}, {15, 256, 100, 12}, {15, 256, 64, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walkThreads(c.cores, c.queueDepth, c.descriptors), c.threads)
        << c.cores << " cores, depth " << c.queueDepth.value_or(0) << ", descriptors "
        << c.descriptors.value_or(0);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, TreeWalkTest, ::testing::Values(0u, 1u, 4u),
                         [](const auto& paramInfo) { return std::to_string(paramInfo.param) + "Helpers"; });

}  // namespace
}  // namespace squox
