// The directory walk: what a search reports, the order of a depth-first
// walk, the first bytes of files, links and file systems it never crosses,
// and trees deeper than the descriptors it may hold. Each behaviour is
// checked with the files read in batches and one by one.
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "test_support/files.h"

namespace platform {
namespace {

using test_support::ScratchDirectory;
using test_support::writeFile;

// A failed ASSERT_ returns from this helper only: the test is marked as failed, but its body goes
// on with the next statement.
void makeDirectory(const std::string& path, mode_t mode = 0755) {
  ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;  // the umask must not change it
}

// The target is stored as text and looked up from the link's own directory, so "plain" names a
// neighbour of the link and "missing" need not exist.
void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

void makeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because copy writes no terminator: the zeroed address must keep at least one
  // zero byte after the path.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  // Binding is what creates the entry in the directory; it stays there after the descriptor is
  // closed.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
}

// One line per entry reported: its path below the root, "/" after a
// directory, and for a file its first bytes in brackets (or "unreadable").
using Listing = std::vector<std::string>;

std::string fileLine(const std::string& path, const DirectoryEntry& entry) {
  // An unreadable file gets its own form, so that it cannot pass for an empty one, which gives
  // "name []".
  if (!entry.readable) return path + " unreadable";
  return path + " [" + std::string(entry.firstBytes.begin(), entry.firstBytes.end()) + "]";
}

// Walks the whole tree with the walk under test, entering every directory
// but "." and "..".
Listing walkAll(const std::string& root, const WalkOptions& options) {
  DirectoryWalk walk(root, options);
  Listing listing;
  std::string prefix;
  // The length of prefix before each directory entered, one per level below the root. Entering x
  // below "a/" stores 2 and makes "a/x/"; leaving cuts back to 2 characters.
  std::vector<std::size_t> prefixLengths;
  for (;;) {
    if (listing.size() > 100000) {  // a walk that goes round in circles must not eat the machine
      ADD_FAILURE() << "the walk does not end";
      break;
    }
    DirectoryEntry entry;
    if (!walk.next(entry)) {
      // The end of the root's own entries ends the walk. Deeper down it ends one level only, and
      // the parent goes on after the entry that was entered. At depth 1 prefixLengths is empty, so
      // the test must come before back().
      if (walk.depth() == 1) break;
      walk.leave();
      prefix.resize(prefixLengths.back());
      prefixLengths.pop_back();
      continue;
    }
    const std::string name(entry.name);
    if (name == "." || name == "..") continue;
    if (entry.kind == EntryKind::Directory) {
      listing.push_back(prefix + name + "/");
      prefixLengths.push_back(prefix.size());
      prefix += name + "/";
      walk.enter(name);
    } else {
      listing.push_back(options.firstBytes > 0 ? fileLine(prefix + name, entry) : prefix + name);
    }
  }
  return listing;
}

// The same listing built independently: readdir gives the file system's
// order, stat the kinds.
void referenceWalk(const std::string& directory, const std::string& prefix, std::size_t firstBytes,
                   Listing& listing) {
  DIR* dir = ::opendir(directory.c_str());
  ASSERT_NE(dir, nullptr) << directory;
  while (const dirent* raw = ::readdir(dir)) {
    const std::string name = raw->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = directory + "/" + name;
    struct stat st {};
    // lstat keeps a link to a directory out of the recursion. The stat below then follows links,
    // so a link to a regular file is listed, while dangling links and links to anything else drop
    // out.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      listing.push_back(prefix + name + "/");
      // Recursing at once, before the next readdir, puts the contents right after the directory's
      // own line, the order in which walkAll produces them.
      referenceWalk(path, prefix + name + "/", firstBytes, listing);
    } else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (firstBytes == 0) {
        listing.push_back(prefix + name);
      } else {
        // Reads the whole file and cuts afterwards, so this does not depend on the walk's own
        // limited read. A file shorter than firstBytes is kept whole.
        const std::string bytes = test_support::readFile(path).substr(0, firstBytes);
        listing.push_back(prefix + name + " [" + bytes + "]");
      }
    }
  }
  ::closedir(dir);
}

Listing referenceListing(const std::string& root, std::size_t firstBytes) {
  Listing listing;
  referenceWalk(root, "", firstBytes, listing);
  return listing;
}

// A tree whose every directory holds files before and after its
// subdirectory (where the file system puts them), some of the levels more
// files than one batch.
void makeDeepTree(const std::string& root, int depth) {
  std::string path = root;
  for (int level = 0; level < depth; ++level) {
    // Levels 3, 13, 23 and so on get 70 files, which makes six such levels in a tree 60 deep.
    const int files = level % 10 == 3 ? 70 : 3;
    // The text names level and file, such as "L13F69". It is unique in the tree and shorter than
    // the 11 bytes the tests ask for, so bytes credited to the wrong file change the listing.
    for (int f = 0; f < files; ++f)
      writeFile(path + "/f" + std::to_string(f), "L" + std::to_string(level) + "F" + std::to_string(f));
    // path keeps growing, so the directories nest instead of lying side by side, and "bottom" ends
    // up below the last one.
    path += "/d" + std::to_string(level);
    makeDirectory(path);
  }
  writeFile(path + "/bottom", "the bottom");
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  // The iterator's own descriptor is counted too. It is there in each call, so only the difference
  // between two counts means anything.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class DirectoryWalkTest : public ::testing::TestWithParam<bool> {
 protected:
  // The default of 32 open directories is more than the small trees need; tests about the limit
  // pass their own.
  WalkOptions options(std::size_t firstBytes = 0, std::size_t maxOpen = 32) const {
    return {.firstBytes = firstBytes, .maxOpenDirectories = maxOpen, .batchedReads = GetParam()};
  }
  std::string at(const std::string& name) const { return dir_.file(name); }
  ScratchDirectory dir_;
};

TEST_P(DirectoryWalkTest, ReportsDirectoriesAndRegularFilesOnly) {
  writeFile(at("plain"), "p");
  writeFile(at(".hidden"), "h");
  writeFile(at("locked"), "l");
  ASSERT_EQ(::chmod(at("locked").c_str(), 0444), 0);
  makeDirectory(at("sub"));
  makeDirectory(at(".dotdir"));
  makeDirectory(at("lockeddir"), 0555);
  // Of the five links only link-to-file is expected in the result, since it alone leads to a
  // regular file. The others lead to a directory, to nothing or to a FIFO.
  makeLink("plain", at("link-to-file"));
  makeLink("sub", at("link-to-dir"));
  makeLink("missing", at("dangling"));
  makeLink(".", at("loop"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  makeLink("fifo", at("link-to-fifo"));
  makeSocket(at("socket"));

  DirectoryWalk walk(dir_.path(), options());
  // Keyed by name, because the order of entries is up to the file system; order is checked in the
  // depth-first test.
  std::map<std::string, EntryKind> reported;
  DirectoryEntry entry;
  while (walk.next(entry)) reported.emplace(std::string(entry.name), entry.kind);
  using enum EntryKind;
  // The walk itself reports "." and "..", which is why walkAll has to skip them. Missing write
  // permission keeps neither a file nor a directory out.
  const std::map<std::string, EntryKind> expected = {
      {".", Directory},       {"..", Directory},        {"plain", File},
      {".hidden", File},      {"locked", File},         {"sub", Directory},
      {".dotdir", Directory}, {"lockeddir", Directory}, {"link-to-file", File}};
  EXPECT_EQ(reported, expected);
  EXPECT_FALSE(walk.next(entry)) << "the end of a search stays the end";
}

TEST_P(DirectoryWalkTest, ReadsTheFirstBytesOfEachFile) {
  // Lengths around the limit of 11: none, below, exactly 11, and 20, which must be cut to the same
  // eleven characters.
  const std::map<std::string, std::string> contents = {
      {"empty", ""}, {"short", "abc"}, {"eleven", "0123456789A"}, {"long", "0123456789ABCDEFGHIJ"}};
  for (const auto& [name, bytes] : contents) writeFile(at(name), bytes);
  makeLink("long", at("link"));
  // No permission bits: root reads it all the same, any other user is refused.
  ASSERT_EQ(::chmod(at("short").c_str(), 0), 0);
  const bool lockedReadable = test_support::canOpenForReading(at("short"));

  DirectoryWalk walk(dir_.path(), options(11));
  std::map<std::string, std::string> read;
  DirectoryEntry entry;
  while (walk.next(entry)) {
    if (entry.kind != EntryKind::File) continue;
    const bool expectReadable = entry.name != "short" || lockedReadable;
    // A file that cannot be read is still reported, with readable false; its bytes are not looked
    // at.
    ASSERT_EQ(entry.readable, expectReadable) << entry.name;
    if (!entry.readable) continue;
    read.emplace(std::string(entry.name), std::string(entry.firstBytes.begin(), entry.firstBytes.end()));
  }
  std::map<std::string, std::string> expected = {
      {"empty", ""}, {"eleven", "0123456789A"}, {"long", "0123456789A"}, {"link", "0123456789A"}};
  if (lockedReadable) expected.emplace("short", "abc");
  EXPECT_EQ(read, expected);
}

TEST_P(DirectoryWalkTest, WalksDepthFirstInTheFileSystemsOrder) {
  // Parents come before their children, as makeDirectory creates one level at a time.
  for (const char* d : {"a", "a/x", "a/x/y", "b", "c", "c/z"}) makeDirectory(at(d));
  for (const char* f : {"1", "a/2", "a/x/3", "a/x/y/4", "a/x/y/5", "a/6", "c/z/7", "8", "9"})
    writeFile(at(f), std::string("file ") + f);
  for (int i = 0; i < 150; ++i) writeFile(at("b/many" + std::to_string(i)), std::to_string(i));

  // Listings are compared as sequences, so order counts. The tree must not change between the
  // reference and the walks, or readdir's order could differ.
  const Listing expected = referenceListing(dir_.path(), 11);
  EXPECT_EQ(walkAll(dir_.path(), options(11)), expected);
  EXPECT_EQ(walkAll(dir_.path() + "/", options(11)), expected) << "a root given with its slash";
}

TEST_P(DirectoryWalkTest, PathEndsWithASlash) {
  makeDirectory(at("sub"));
  DirectoryWalk walk(dir_.path() + "/", options());
  EXPECT_EQ(walk.path(), dir_.path() + "/");
  walk.enter("sub");
  EXPECT_EQ(walk.path(), dir_.path() + "/sub/");
  walk.leave();
  EXPECT_EQ(walk.path(), dir_.path() + "/");
  // A root that is only a slash must not gain a second one.
  EXPECT_EQ(DirectoryWalk("/", options()).path(), "/");
}

TEST_P(DirectoryWalkTest, WalksATreeDeeperThanItsDescriptorsWhole) {
  makeDeepTree(dir_.path(), 60);
  const Listing expected = referenceListing(dir_.path(), 11);
  // With a limit of 1 no parent can stay open while its child is read, so each must be taken up
  // again where it stopped. An entry lost or repeated on the way would make the listings differ.
  for (std::size_t maxOpen : std::initializer_list<std::size_t>{1, 2, 7}) {
    // Counted before the walk is built; walkAll destroys it on return, so both counts see the same
    // state.
    const std::size_t before = openDescriptors();
    EXPECT_EQ(walkAll(dir_.path(), options(11, maxOpen)), expected) << "at most " << maxOpen << " open";
    EXPECT_EQ(openDescriptors(), before) << "the walk leaves no descriptor behind";
  }
}

TEST_P(DirectoryWalkTest, HoldsNoMoreDirectoriesOpenThanAllowed) {
  makeDeepTree(dir_.path(), 30);
  const std::size_t before = openDescriptors();
  DirectoryWalk walk(dir_.path(), options(11, 5));
  // Goes straight down without reading entries: 31 levels with the root, against 5 directories
  // allowed open.
  for (int level = 0; level < 30; ++level) walk.enter("d" + std::to_string(level));
  DirectoryEntry entry;
  bool bottom = false;
  while (walk.next(entry)) bottom = bottom || entry.name == "bottom";
  EXPECT_TRUE(bottom);
  // Five directories, and the rings when the files are read in batches.
  EXPECT_LE(openDescriptors(), before + 5 + (walk.readsInBatches() ? 1 : 0));
}

TEST_P(DirectoryWalkTest, TakesDescriptorsBackWhenTheProcessRunsOut) {
  makeDeepTree(dir_.path(), 60);
  // Must be built before the limit is lowered, since referenceWalk keeps one directory open per
  // level, 61 at the bottom.
  const Listing expected = referenceListing(dir_.path(), 11);
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // Room for a handful of descriptors above those open now: far fewer than
  // the walk would like to hold.
  const int probe = ::dup(0);
  ::close(probe);
  rlimit low = original;
  // dup gave the lowest free number, and the limit is one above the highest number allowed. With
  // probe 5 the limit is 9, leaving at most 5 to 8. Only the soft limit changes, so it can be
  // raised again.
  low.rlim_cur = static_cast<rlim_t>(probe + 4);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const Listing listing = walkAll(dir_.path(), options(11, 32));
  // Restored before the comparison, because the limit holds for the whole process, including the
  // test framework and later tests.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  EXPECT_EQ(listing, expected);
}

TEST_P(DirectoryWalkTest, NeverEntersADirectoryThroughALink) {
  makeDirectory(at("real"));
  writeFile(at("real/inside"), "x");
  makeLink("real", at("link"));
  // Following this link would lead round in circles: real, up, real again.
  makeLink("..", at("real/up"));
  EXPECT_EQ(walkAll(dir_.path(), options()), (Listing{"real/", "real/inside"}));

  DirectoryWalk walk(dir_.path(), options());
  // enter returns nothing, so a refusal shows as a level without entries, not even "." and "..".
  walk.enter("link");  // even when asked to
  DirectoryEntry entry;
  EXPECT_FALSE(walk.next(entry));
}

TEST_P(DirectoryWalkTest, ADirectoryThatCannotBeOpenedIsEmpty) {
  makeDirectory(at("sub"));
  writeFile(at("file"), "x");
  DirectoryWalk walk(dir_.path(), options());
  // A failed enter still adds a level, so it needs its leave like any other.
  walk.enter("gone");
  DirectoryEntry entry;
  EXPECT_FALSE(walk.next(entry));
  walk.leave();
  std::set<std::string> rest;
  while (walk.next(entry)) rest.emplace(entry.name);
  EXPECT_EQ(rest, (std::set<std::string>{".", "..", "sub", "file"})) << "the parent goes on";

  // A missing root, one that is a regular file and an empty name all behave as a search that is
  // over at once.
  for (const std::string& root : {at("missing"), at("file"), std::string()}) {
    DirectoryWalk unusable(root, options());
    EXPECT_FALSE(unusable.next(entry)) << root;
  }
}

TEST_P(DirectoryWalkTest, StaysOnTheRootsFileSystem) {
  struct stat root {};
  struct stat proc {};
  // Different device numbers show that /proc is mounted separately; without that the test would
  // prove nothing.
  if (::stat("/", &root) != 0 || ::stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev)
    GTEST_SKIP() << "/proc is not a file system of its own here";
  DirectoryWalk walk("/", options());
  walk.enter("proc");
  DirectoryEntry entry;
  EXPECT_FALSE(walk.next(entry));
}

// Bool() supplies false and true, and the lambda turns them into the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Reads, DirectoryWalkTest, ::testing::Bool(),
                         [](const auto& paramInfo) { return paramInfo.param ? "InBatches" : "OneByOne"; });

}  // namespace
}  // namespace platform
