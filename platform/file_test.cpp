// The file services: DOS error numbers, the read-only rule (which must hold
// for root too), renames that never replace, and temporary files.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/descriptor.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "platform/working_files.h"
#include "test_support/files.h"

namespace platform {
namespace {

using test_support::readFile;
using test_support::ScratchDirectory;
using test_support::writeFile;

// The DOS error number that `operation` throws, or 0 when it throws nothing.
int errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const DosError& error) {
    return error.code();
  }
  return 0;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_.file("plain"), "plain bytes");
    writeFile(dir_.file("locked"), "locked bytes");
    ASSERT_EQ(::chmod(dir_.file("locked").c_str(), 0444), 0);
    ASSERT_EQ(::mkdir(dir_.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  }
  std::string at(const std::string& name) const { return dir_.file(name); }
  ScratchDirectory dir_;
};

TEST_F(FileTest, OpenReportsDosErrorNumbers) {
  struct Case {
    std::string path;
    Access access;
    int error;
  };
  const Case cases[] = {
      {at("plain"), Access::ReadOnly, 0},
      {at("plain"), Access::ReadWrite, 0},
      {at("missing"), Access::ReadOnly, dos::FileNotFound},
      {at("nodir/missing"), Access::ReadOnly, dos::PathNotFound},
      {at("plain/below"), Access::ReadOnly, dos::PathNotFound},
      {at("sub"), Access::ReadOnly, dos::AccessDenied},
      {at("sub"), Access::ReadWrite, dos::AccessDenied},
      {at("fifo"), Access::ReadOnly, dos::AccessDenied},  // must not block
      {at("fifo"), Access::ReadWrite, dos::AccessDenied},
      {"/dev/null", Access::ReadOnly, dos::AccessDenied},
      {"/dev/zero", Access::ReadWrite, dos::AccessDenied},
      {at("locked"), Access::ReadOnly, 0},
      {at("locked"), Access::ReadWrite, dos::AccessDenied},
  };
  for (const auto& c : cases) {
    File file;
    EXPECT_EQ(File::tryOpen(c.path, c.access, file), c.error) << c.path;
    EXPECT_EQ(file.isOpen(), c.error == 0) << c.path;
    EXPECT_EQ(errorOf([&] { File::open(c.path, c.access); }), c.error) << c.path;
  }
}

TEST_F(FileTest, ReadOnlyFileCannotBeChangedEvenByRoot) {
  EXPECT_EQ(errorOf([&] { File::create(at("locked")); }), dos::AccessDenied);
  EXPECT_EQ(readFile(at("locked")), "locked bytes");
  EXPECT_EQ(readFile(at("plain")), "plain bytes");
  EXPECT_TRUE(statusOf(at("locked")).readOnly);
  EXPECT_FALSE(statusOf(at("plain")).readOnly);
}

TEST_F(FileTest, CreateRefusesWhatIsNotARegularFile) {
  EXPECT_EQ(errorOf([&] { File::create(at("sub")); }), dos::AccessDenied);
  EXPECT_EQ(errorOf([&] { File::create(at("fifo")); }), dos::AccessDenied);
  EXPECT_EQ(errorOf([&] { File::create(at("nodir/new")); }), dos::PathNotFound);
}

TEST_F(FileTest, CreateEmptiesAnExistingFileAndUsesTheUmask) {
  const mode_t old = ::umask(022);
  {
    File file = File::create(at("plain"));
    file.write("new", 3);
    file.close();
  }
  File fresh = File::create(at("fresh"));
  ::umask(old);
  EXPECT_EQ(readFile(at("plain")), "new");
  EXPECT_EQ(modeOf(at("fresh")), 0644u);
}

// The rename under every working file: the name it goes to may be taken by
// anything, a read-only file, a directory, a link, and then nothing moves.
TEST_F(FileTest, RenameNeverReplaces) {
  auto rename = [&](const std::string& from, const std::string& to) {
    errno = 0;
    const bool done = renameAtIfFree(AT_FDCWD, at(from).c_str(), AT_FDCWD, at(to).c_str());
    return done ? 0 : errno;
  };
  ASSERT_EQ(::symlink("plain", at("link").c_str()), 0);
  for (const char* taken : {"locked", "sub", "link"}) EXPECT_EQ(rename("plain", taken), EEXIST) << taken;
  EXPECT_EQ(readFile(at("locked")), "locked bytes");
  EXPECT_EQ(readFile(at("plain")), "plain bytes");
  EXPECT_EQ(rename("missing", "new"), ENOENT);
  EXPECT_EQ(rename("plain", "nodir/new"), ENOENT);
  EXPECT_EQ(rename("plain", "other"), 0);
  EXPECT_EQ(readFile(at("other")), "plain bytes");
  EXPECT_FALSE(test_support::fileExists(at("plain")));

  // Each side named within a directory the caller holds open.
  const int sub = ::open(at("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(sub, 0);
  const int here = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(here, 0);
  EXPECT_TRUE(renameAtIfFree(here, "other", sub, "moved"));
  EXPECT_EQ(readFile(at("sub/moved")), "plain bytes");
  ::close(sub);
  ::close(here);
}

// Only a missing name or a writable regular file may be written over, links
// followed; the read-only rule holds for root too.
TEST_F(FileTest, WhatMayBeWrittenOver) {
  ASSERT_EQ(::symlink("locked", at("to-locked").c_str()), 0);
  ASSERT_EQ(::symlink("plain", at("to-plain").c_str()), 0);
  for (const auto& [name, may] : {std::pair{"plain", true},
                                  {"missing", true},
                                  {"to-plain", true},
                                  {"locked", false},
                                  {"to-locked", false},
                                  {"sub", false},
                                  {"fifo", false}}) {
    EXPECT_EQ(mayBeWrittenOver(at(name)), may) << name;
  }
}

// An unfinished target is refused at once beside a final name that may not
// be written over: nothing is made, and the working file stays where it was.
TEST_F(FileTest, UnfinishedTargetsAreRefusedForWhatMayNotBeWrittenOver) {
  static constexpr const char* Names[] = {"staged"};
  test_support::EnteredDirectory entered(dir_.path());
  WorkingFiles files(Names, "shown");
  files.claimCurrentDirectory([] {});
  WorkingFile staged = files.create("staged");
  staged.file().write("staged bytes", 12);
  for (const char* name : {"locked", "sub", "fifo"}) {
    SCOPED_TRACE(name);
    const std::optional<TargetPlace> place = TargetPlace::find(at(name));
    ASSERT_TRUE(place);
    EXPECT_EQ(errorOf([&] { files.createUnfinishedTarget(*place); }), dos::AccessDenied);
    EXPECT_EQ(errorOf([&] { files.makeUnfinishedTarget(staged, *place); }), dos::AccessDenied);
    EXPECT_EQ(readFile(at("staged")), "staged bytes");
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().filename().string().rfind(".quox-", 0), 0u) << entry.path();
}

// Where a name leads: the directory held and the last name, links followed
// to the end; nowhere for what no file could be put at.
TEST_F(FileTest, PlacesFollowLinksToTheirEnd) {
  ASSERT_EQ(::symlink("plain", at("to-plain").c_str()), 0);
  ASSERT_EQ(::symlink("sub/new", at("into-sub").c_str()), 0);
  ASSERT_EQ(::symlink(at("sub/abs").c_str(), at("absolute").c_str()), 0);
  ASSERT_EQ(::symlink("into-sub", at("chain").c_str()), 0);
  ASSERT_EQ(::symlink("loop", at("loop").c_str()), 0);
  ASSERT_EQ(::symlink("missing/x", at("dangling-dir").c_str()), 0);
  ASSERT_EQ(::symlink("sub/", at("to-dir-slash").c_str()), 0);
  struct Case {
    const char* path;
    const char* directory;  // nullptr: leads nowhere
    const char* name;
  };
  const Case cases[] = {
      {"plain", "", "plain"},        {"new", "", "new"},         {"to-plain", "", "plain"},
      {"into-sub", "sub", "new"},    {"absolute", "sub", "abs"}, {"chain", "sub", "new"},
      {"sub/x", "sub", "x"},         {"loop", nullptr, ""},      {"dangling-dir", nullptr, ""},
      {"to-dir-slash", nullptr, ""}, {"sub/", nullptr, ""},      {"missing/x", nullptr, ""},
      {"plain/x", nullptr, ""},      {"sub/..", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<TargetPlace> place = TargetPlace::find(at(c.path));
    ASSERT_EQ(place.has_value(), c.directory != nullptr);
    if (!place) continue;
    EXPECT_EQ(place->shownName(), at(c.path));
    EXPECT_EQ(place->name(), c.name);
    const std::string directory = c.directory[0] == '\0' ? dir_.path() : at(c.directory);
    EXPECT_TRUE(place->directoryStatus().sameFileAs(statusOf(directory)));
  }
  // Found once: a link planted under the name later leads nowhere else.
  const std::optional<TargetPlace> place = TargetPlace::find(at("later"));
  ASSERT_TRUE(place);
  ASSERT_EQ(::symlink("plain", at("later").c_str()), 0);
  EXPECT_TRUE(place->entryStatus().symbolicLink);
  EXPECT_EQ(place->name(), "later");
}

// The cleanup removes what the run made under the working names, and
// neither what another process put under one of them since nor a file the
// run found there.
TEST_F(FileTest, WorkingFilesRemoveOnlyWhatTheRunMade) {
  static constexpr const char* Names[] = {"one", "two", "three"};
  test_support::EnteredDirectory entered(dir_.path());
  {
    WorkingFiles files(Names, "the target");
    files.claimCurrentDirectory([] {});
    WorkingFile one = files.create("one");
    WorkingFile two = files.create("two");
    // "two" replaced by another process's file (the run's file moved aside,
    // so that the new one cannot take its inode); "three" appears.
    ASSERT_EQ(::rename("two", "aside"), 0);
    writeFile(at("two"), "another's");
    writeFile(at("three"), "another's");
    // Errors on working files name the target they stand for.
    try {
      files.create("three");
      ADD_FAILURE() << "created over an existing file";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code(), dos::AccessDenied);
      EXPECT_EQ(error.path(), "the target");
    }
    // Removed by the run itself: only where the name still leads to its file.
    files.remove(two);
    EXPECT_EQ(readFile(at("two")), "another's");
  }
  EXPECT_FALSE(test_support::fileExists(at("one")));
  EXPECT_TRUE(test_support::fileExists(at("aside")));
  EXPECT_EQ(readFile(at("two")), "another's");
  EXPECT_EQ(readFile(at("three")), "another's");
}

// A working file is reached through its descriptor: what is read is what the
// run wrote, whatever stands under its name, and a rename of a file whose
// name leads elsewhere now stops the run and renames nothing.
TEST_F(FileTest, WorkingFilesAreHeldNotNamed) {
  static constexpr const char* Names[] = {"first", "second"};
  test_support::EnteredDirectory entered(dir_.path());
  WorkingFiles files(Names, "the target");
  files.claimCurrentDirectory([] {});
  WorkingFile first = files.create("first");
  first.file().write("the run's", 9);
  ASSERT_EQ(::rename("first", "aside"), 0);
  writeFile(at("first"), "another's");
  first.file().seek(0);
  char read[16] = {};
  EXPECT_EQ(first.file().read(read, sizeof read), 9u);
  EXPECT_EQ(std::string(read, 9), "the run's");
  try {
    files.rename(first, "second");
    ADD_FAILURE() << "renamed a file that is not the run's";
  } catch (const WorkNotDone& stop) {
    EXPECT_NE(stop.message.find("first"), std::string::npos) << stop.message;
  }
  EXPECT_FALSE(test_support::fileExists(at("second")));
  EXPECT_EQ(readFile(at("first")), "another's");
  // Under its own name it moves, and stays the run's.
  ASSERT_EQ(::unlink("first"), 0);
  ASSERT_EQ(::rename("aside", "first"), 0);
  files.rename(first, "second");
  EXPECT_EQ(std::string(first.name()), "second");
  EXPECT_EQ(readFile(at("second")), "the run's");
  files.remove(first);
  EXPECT_FALSE(test_support::fileExists(at("second")));
}

TEST_F(FileTest, RenameAcrossFileSystemsIsNotSameDevice) {
  const std::string elsewhere = "/dev/shm";
  const FileStatus shm = statusOf(elsewhere);
  if (!shm.exists || shm.device == statusOf(dir_.path()).device)
    GTEST_SKIP() << "no second file system at " << elsewhere;
  const std::string target = elsewhere + "/quox-rename-test-" + std::to_string(::getpid());
  errno = 0;
  EXPECT_FALSE(renameAtIfFree(AT_FDCWD, at("plain").c_str(), AT_FDCWD, target.c_str()));
  EXPECT_EQ(dosErrorFromErrno(errno, target, site::Rename), dos::NotSameDevice);
  EXPECT_FALSE(test_support::fileExists(target));
  EXPECT_EQ(readFile(at("plain")), "plain bytes");
}

// A working file is always new: whatever stands under its name, a file
// (also a hard link to another one), a link or a FIFO, is neither written
// nor changed, and the create fails.
TEST_F(FileTest, WorkingFilesArePrivateAndNeverReuseAnEntry) {
  static constexpr const char* Names[] = {"vrusk.tmp", "stale",        "input.$$$",
                                          "quox_bak",  "quox_bak.001", "quox_bak.002"};
  test_support::EnteredDirectory entered(dir_.path());
  WorkingFiles files(Names, "the target");
  files.claimCurrentDirectory([] {});
  const mode_t old = ::umask(0777);
  {
    WorkingFile file = files.create("vrusk.tmp");
    file.file().write("x", 1);
  }
  ::umask(old);
  EXPECT_EQ(modeOf(at("vrusk.tmp")), 0600u);

  // Planted after the claim, which removed what stood there before.
  writeFile(at("stale"), "stale");
  ASSERT_EQ(::chmod(at("stale").c_str(), 0666), 0);
  ASSERT_EQ(::link(at("plain").c_str(), at("input.$$$").c_str()), 0);
  ASSERT_EQ(::symlink(at("plain").c_str(), at("quox_bak").c_str()), 0);
  ASSERT_EQ(::symlink(at("gone").c_str(), at("quox_bak.001").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("quox_bak.002").c_str(), 0666), 0);
  for (const char* name : {"stale", "input.$$$", "quox_bak", "quox_bak.001", "quox_bak.002"})
    EXPECT_EQ(errorOf([&] { files.create(name); }), dos::AccessDenied) << name;
  EXPECT_EQ(readFile(at("stale")), "stale");
  EXPECT_EQ(modeOf(at("stale")), 0666u);
  EXPECT_EQ(readFile(at("plain")), "plain bytes");
  EXPECT_FALSE(test_support::fileExists(at("gone")));
}

TEST_F(FileTest, ReadsStopAtTheEndAndExactReadsPastItFail) {
  File file = File::open(at("plain"), Access::ReadOnly);
  EXPECT_EQ(file.size(), 11u);
  char buffer[32];
  EXPECT_EQ(file.read(buffer, 5), 5u);
  EXPECT_EQ(file.position(), 5u);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 6u);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0u);
  file.seek(9);
  EXPECT_EQ(errorOf([&] { file.readExact(buffer, 3); }), dos::ReadPastEnd);
  file.seek(0);
  EXPECT_EQ(errorOf([&] { file.readExact(buffer, 11); }), 0);
  EXPECT_EQ(std::string(buffer, 11), "plain bytes");
}

// Asked of the file held: the name it was opened by may lead elsewhere by
// now, or nowhere, and the descriptor itself may be read-only.
TEST_F(FileTest, WouldOpenForWritingAsAnOpenOfTheFileHeldWould) {
  writeFile(at("owner-reads"), "bytes");
  ASSERT_EQ(::chmod(at("owner-reads").c_str(), 0464), 0);  // a write bit, but not the owner's
  File plain = File::open(at("plain"), Access::ReadOnly);
  File locked = File::open(at("locked"), Access::ReadOnly);
  File ownerReads = File::open(at("owner-reads"), Access::ReadOnly);
  EXPECT_TRUE(plain.wouldOpenForWriting());
  EXPECT_FALSE(locked.wouldOpenForWriting()) << "read-only, also for root";
  EXPECT_EQ(ownerReads.wouldOpenForWriting(), ::geteuid() == 0) << "only root may write it";

  ASSERT_EQ(::rename(at("plain").c_str(), at("moved").c_str()), 0);
  ASSERT_EQ(::rename(at("locked").c_str(), at("plain").c_str()), 0);
  EXPECT_TRUE(plain.wouldOpenForWriting()) << "a read-only file under the name since";
  ASSERT_EQ(::unlink(at("moved").c_str()), 0);
  EXPECT_TRUE(plain.wouldOpenForWriting()) << "a file that has no name left";
  EXPECT_EQ(readFile(at("plain")), "locked bytes");
  EXPECT_FALSE(File().wouldOpenForWriting());
}

TEST_F(FileTest, AShortWriteIsAWriteError) {
  RunGuard guard;  // SIGXFSZ ignored: the limit shows as a short write
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int error = errorOf([&] {
    File file = File::create(at("big"));
    const std::string bytes(1500, 'b');
    file.write(bytes.data(), bytes.size());
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(error, dos::DiskWriteError);
  EXPECT_EQ(statusOf(at("big")).size, 1000u);
}

// Pages dropped or sent to the disk while they are still unwritten, and
// ranges past the end: the file reads back as written, from where it stood.
TEST_F(FileTest, PageAdviceLeavesTheContentsAndThePosition) {
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  File file = File::create(at("paged"));
  file.write(bytes.data(), bytes.size());
  file.seek(12345);
  file.startWritingToDisk(0, 1 << 20);
  file.dropCachedPages(0, 2 << 20);
  file.dropCachedPages(5 << 20, 1 << 20);
  file.startWritingToDisk(5 << 20, 1 << 20);
  EXPECT_EQ(file.position(), 12345u);
  EXPECT_EQ(file.size(), bytes.size());
  file.close();
  EXPECT_TRUE(readFile(at("paged")) == bytes);
}

// A file read once with its pages dropped reads as it was written, also
// when the reading starts past its first block.
TEST_F(FileTest, PagesDroppedOnceReadLeaveTheContents) {
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 4096);
  writeFile(at("once"), bytes);
  for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{1} << 20}) {
    File file = File::open(at("once"), Access::ReadOnly);
    file.dropPagesOnceRead();
    file.seek(from);
    std::string read;
    char block[300000];
    while (const std::size_t n = file.read(block, sizeof block)) read.append(block, n);
    EXPECT_TRUE(read == bytes.substr(from)) << from;
  }
  EXPECT_TRUE(readFile(at("once")) == bytes);
}

// What the kernel's writeback settings hold, read here as the tests read
// them: the number in a file of /proc/sys/vm, or after a key in /proc/meminfo.
std::uint64_t kernelNumber(const std::string& path, const std::string& key = "") {
  std::ifstream in(path);
  std::uint64_t value = 0;
  if (key.empty()) {
    EXPECT_TRUE(in >> value) << path;
    return value;
  }
  for (std::string word; in >> word;)
    if (word == key && in >> value) return value;
  ADD_FAILURE() << key << " not in " << path;
  return 0;
}

const std::string BackgroundBytes = "/proc/sys/vm/dirty_background_bytes";
const std::string BackgroundRatio = "/proc/sys/vm/dirty_background_ratio";

// The threshold as the settings give it: the bytes when they are set, or
// else the ratio of the available memory, which moves from one moment to the
// next; so it is read before and after the threshold, as the lower and the
// upper bound, until the threshold falls between (or five times).
void expectTheThresholdTheSettingsGive() {
  const std::uint64_t bytes = kernelNumber(BackgroundBytes);
  if (bytes != 0) {
    EXPECT_EQ(backgroundWritebackThreshold(), bytes);
    return;
  }
  const std::uint64_t ratio = kernelNumber(BackgroundRatio);
  std::uint64_t low = 0, high = 0, threshold = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::uint64_t before = kernelNumber("/proc/meminfo", "MemAvailable:");
    threshold = backgroundWritebackThreshold();
    const std::uint64_t after = kernelNumber("/proc/meminfo", "MemAvailable:");
    low = ratio * std::min(before, after) / 100 * 1024;
    high = ratio * std::max(before, after) / 100 * 1024;
    if (low <= threshold && threshold <= high) break;
  }
  EXPECT_GE(threshold, low) << ratio << " % of the available memory";
  EXPECT_LE(threshold, high) << ratio << " % of the available memory";
}

// The threshold follows the host's settings as they are; as root, also
// settings of the test's own: bytes, then a ratio (either clears the other in
// the kernel), put back as they were afterwards. Runs of this test in other
// build trees take turns by a lock on the setting's own file, so that none
// reads what another set for a moment, nor puts back what another set.
TEST(FileSystemTest, TheKernelTellsItsBackgroundWritebackThreshold) {
  const Descriptor lock(::open(BackgroundBytes.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(lock.get(), 0);
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
  expectTheThresholdTheSettingsGive();
  EXPECT_GT(backgroundWritebackThreshold(), 0u);

  if (::geteuid() != 0) GTEST_SKIP() << "only root may set the writeback threshold";
  const std::uint64_t savedBytes = kernelNumber(BackgroundBytes);
  const std::uint64_t savedRatio = kernelNumber(BackgroundRatio);
  const auto set = [](const std::string& path, std::uint64_t value) {
    std::ofstream out(path);
    out << value << '\n';
    out.close();
    return !out.fail();
  };
  // Writing the one that was in force brings back both; done first, it
  // changes nothing and tells whether the settings may be written here.
  const auto restore = [&] {
    return savedBytes != 0 ? set(BackgroundBytes, savedBytes) : set(BackgroundRatio, savedRatio);
  };
  if (!restore()) GTEST_SKIP() << "the writeback settings cannot be written here";
  struct PutBack {
    std::function<void()> done;
    ~PutBack() { done(); }
  } putBack{[&] {
    EXPECT_TRUE(restore());
    EXPECT_EQ(kernelNumber(BackgroundBytes), savedBytes);
    EXPECT_EQ(kernelNumber(BackgroundRatio), savedRatio);
  }};
  // Near what is in force, so that the machine's writeback hardly changes;
  // an odd number of bytes, which no ratio of the memory in KiB can give.
  const std::uint64_t bytes = (backgroundWritebackThreshold() | 0xFFFFF) + 1 + 4097;
  ASSERT_TRUE(set(BackgroundBytes, bytes));
  ASSERT_EQ(kernelNumber(BackgroundBytes), bytes);
  EXPECT_EQ(backgroundWritebackThreshold(), bytes);
  const std::uint64_t ratio = savedRatio == 7 ? 8 : 7;
  ASSERT_TRUE(set(BackgroundRatio, ratio));
  ASSERT_EQ(kernelNumber(BackgroundBytes), 0u);
  expectTheThresholdTheSettingsGive();
}

TEST(DosErrorTest, ReportLineNamesNumberAndLocation) {
  EXPECT_EQ(fatalReportText(2, site::Open), "Runtime error 002 at 0021:3D00.");
  EXPECT_EQ(fatalReportText(101, site::Write), "Runtime error 101 at 0021:4000.");
  EXPECT_EQ(fatalReportText(203, site::Memory), "Runtime error 203 at 0021:4800.");
}

// The line after the report: the reason in plain German, then the file.
TEST(DosErrorTest, ReasonLineNamesTheReasonAndTheFile) {
  struct Case {
    int code;
    std::string path;
    std::string line;
  };
  const Case cases[] = {
      {2, "brief.txt", "Datei nicht gefunden: brief.txt"},
      {3, "build/x.qox", "Pfad nicht gefunden: build/x.qox"},
      {4, "a", "Zu viele offene Dateien: a"},
      {5, "/etc/x", "Zugriff verweigert: /etc/x"},
      {17, "/mnt/d/x", "Nicht dasselbe Dateisystem: /mnt/d/x"},
      {19, "/mnt/cd/x", "Das Dateisystem ist schreibgeschützt: /mnt/cd/x"},
      {29, "x", "Ein-/Ausgabefehler beim Schreiben: x"},
      {30, "x", "Ein-/Ausgabefehler beim Lesen: x"},
      {100, "stub", "Lesen hinter dem Dateiende: stub"},
      {101, "input.$$$", "Schreibfehler, die Platte ist voll oder die Datei zu groß: input.$$$"},
      {203, "", "Zu wenig Arbeitsspeicher"},
      {42, "x", "Fehler 42: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(reasonText(c.code, c.path), c.line) << c.code;
  // The host error says more than its number where it can: the full disk,
  // the quota and the size limit are each named, and an error of no DOS
  // kind by its name.
  const struct {
    int err;
    ErrorSite where;
    std::string line;
  } hostCases[] = {
      {ENOSPC, site::Write, "Schreibfehler, die Platte ist voll: t.qox"},
      {EDQUOT, site::Write, "Schreibfehler, das Speicherkontingent ist erschöpft: t.qox"},
      {EFBIG, site::Write, "Schreibfehler, die Datei ist zu groß: t.qox"},
      {EIO, site::Read, "Ein-/Ausgabefehler beim Lesen: t.qox"},
      {EIO, site::Write, "Ein-/Ausgabefehler beim Schreiben: t.qox"},
      {EROFS, site::Create, "Das Dateisystem ist schreibgeschützt: t.qox"},
      {EACCES, site::Open, "Zugriff verweigert: t.qox"},
      {EINVAL, site::Seek, "Fehler des Systems (EINVAL: Invalid argument): t.qox"},
  };
  for (const auto& c : hostCases) {
    const DosError hostError = errorFromErrno(c.err, c.where, "t.qox");
    EXPECT_EQ(hostError.hostError(), c.err);
    EXPECT_EQ(reasonText(hostError), c.line) << c.err;
  }
  const DosError error(dos::PathNotFound, site::Create, "build/x.qox");
  EXPECT_EQ(error.path(), "build/x.qox");
  EXPECT_EQ(reasonText(error.code(), error.path()), "Pfad nicht gefunden: build/x.qox");
}

TEST(DosErrorTest, HostErrorsMapToTheNearestDosNumber) {
  struct Case {
    int err;
    int dos;
  };
  const Case cases[] = {{ENOTDIR, 3},  {EMFILE, 4},   {ENFILE, 4},  {EACCES, 5},  {EPERM, 5},    {EISDIR, 5},
                        {ELOOP, 5},    {ETXTBSY, 5},  {EXDEV, 17},  {EROFS, 19},  {ENOSPC, 101}, {EFBIG, 101},
                        {EDQUOT, 101}, {ENOMEM, 203}, {EINVAL, 31}, {ESTALE, 31}, {ENXIO, 31}};
  for (const auto& c : cases) EXPECT_EQ(dosErrorFromErrno(c.err), c.dos) << c.err;
  // A device that fails: a read fault where the operation reads, a write
  // fault where it changes the disk.
  for (const ErrorSite where : {site::Open, site::Read, site::Seek})
    EXPECT_EQ(dosErrorFromErrno(EIO, "", where), dos::ReadFault);
  for (const ErrorSite where : {site::Write, site::Close, site::Create, site::Rename, site::Delete})
    EXPECT_EQ(dosErrorFromErrno(EIO, "", where), dos::WriteFault);
  EXPECT_EQ(dosErrorFromErrno(ENOENT, "name"), dos::FileNotFound);
  EXPECT_EQ(dosErrorFromErrno(ENOENT, "/no/such/dir/name"), dos::PathNotFound);
}

TEST(RunGuardTest, IgnoresTheFileSizeSignalWhileHeldAndPutsBackThePreviousHandler) {
  struct sigaction before {};
  sigaction(SIGXFSZ, nullptr, &before);
  struct sigaction interruptBefore {};
  sigaction(SIGINT, nullptr, &interruptBefore);
  {
    RunGuard guard;
    struct sigaction during {};
    sigaction(SIGXFSZ, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    ::raise(SIGXFSZ);  // must not end the test
    sigaction(SIGINT, nullptr, &during);
    EXPECT_EQ(during.sa_handler, interruptBefore.sa_handler);  // an interrupt ends a run
  }
  struct sigaction after {};
  sigaction(SIGXFSZ, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace platform
