// Where quox puts a target and what the target becomes, tried the way another
// user of the machine would try it: links planted in a shared directory (also
// while quox waits for the password), the owners and permissions of new and
// replaced files, their ACL and extended attributes, a file of more than one
// name, a second path to the current directory, unfinished targets of killed
// runs, the flush before a replacing rename, and the names in the messages.
//
// Run as a script runs quox: no terminal, the passwords on standard input.
// The tests that need other users make them (and remove them again); they
// skip, with the reason, when not run as root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "quox/pipeline_files.h"
#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"
#include "test_support/users.h"
#include "tests/fault_injection.h"

namespace {

using namespace std::chrono_literals;
using test_support::fileExists;
using test_support::readFile;
using test_support::RunningProgram;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::writeFile;

const std::string Password = "pw";

std::string text(std::size_t size) {
  return test_support::repeated("Was ein anderer Benutzer anlegt, bleibt seines. ", size);
}

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Owner&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Owner& o) {
  return out << "uid " << o.uid << " gid " << o.gid << " mode 0" << std::oct << o.mode << std::dec;
}

Owner ownerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// The unfinished targets (".quox-" and a unique part) in `directory`.
std::vector<std::string> unfinishedTargets(const std::string& directory) {
  std::vector<std::string> names = test_support::leftBehind(directory);
  std::erase_if(names, [](const std::string& name) { return name.rfind(".quox-", 0) != 0; });
  return names;
}

// The umask of the test process for as long as the object lives; quox, its
// child, inherits it.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

class Targets : public ::testing::Test {
 protected:
  RunResult quox(const std::vector<std::string>& args, const std::string& input,
                 const std::vector<std::string>& environment = {}) {
    return test_support::runProgram(QUOX_BINARY, args,
                                    {.directory = dir_.path(), .input = input, .environment = environment});
  }
  RunResult encode(const std::string& source, const std::string& target, const std::string& answers = "") {
    return quox({source, target, "cod", "20"}, Password + "\n" + Password + "\n" + answers);
  }
  RunResult decode(const std::string& source, const std::string& target) {
    return quox({source, target, "dec"}, Password + "\n");
  }
  std::string at(const std::string& name) const { return dir_.file(name); }
  ScratchDirectory dir_;
};

// --- Permissions and attributes, for any user -------------------------------

// A new target has the source's permission bits less the umask; one that
// replaces a file, the bits that both the source and that file have. Never
// set-user-ID, set-group-ID or sticky.
TEST_F(Targets, PermissionsOfNewAndReplacedTargetsUnderTwoUmasks) {
  struct Case {
    mode_t source;
    std::optional<mode_t> existing;  // the target before the run, if any
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {0777, std::nullopt, 022, 0755}, {0777, std::nullopt, 077, 0700}, {06755, std::nullopt, 022, 0755},
      {0640, std::nullopt, 027, 0640}, {0666, 0640, 022, 0640},         {0666, 0640, 077, 0640},
      {0600, 0664, 022, 0600},         {0751, 04755, 0, 0751},
  };
  writeFile(at("plain"), text(4000));
  ASSERT_EQ(encode("plain", "encoded").status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE("source 0" + std::to_string(c.source) + " existing " +
                 (c.existing ? std::to_string(*c.existing) : "none") + " umask " + std::to_string(c.umask));
    const Umask umask(c.umask);
    for (const bool decoding : {false, true}) {
      const std::string source = decoding ? "encoded" : "plain";
      const mode_t before = ownerOf(at(source)).mode;
      ASSERT_EQ(::chmod(at(source).c_str(), c.source), 0);
      ::unlink(at("target").c_str());
      if (c.existing) {
        writeFile(at("target"), "old target");
        ASSERT_EQ(::chmod(at("target").c_str(), *c.existing), 0);
      }
      const RunResult r = decoding ? decode(source, "target") : encode(source, "target", "j");
      ASSERT_EQ(r.status, 0) << r.errors;
      EXPECT_EQ(ownerOf(at("target")).mode, c.expected) << (decoding ? "decoded" : "encoded");
      ASSERT_EQ(::chmod(at(source).c_str(), before), 0);
    }
  }
}

bool setfaclAvailable() {
  return ::access("/usr/bin/setfacl", X_OK) == 0 && ::access("/usr/bin/getfacl", X_OK) == 0;
}

std::string aclOf(const std::string& path) {
  const RunResult r = test_support::runProgram("/usr/bin/getfacl", {"--omit-header", "--absolute-names", path});
  EXPECT_EQ(r.status, 0) << r.errors;
  return r.output;
}

std::string attributeOf(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

// An in-place round trip leaves a file with an ACL entry and an attribute
// of its user as it was: the ACL (its mask too, which the group bits show)
// and the attribute stay, and nobody gains a permission.
TEST_F(Targets, AclAndAttributesSurviveAnInPlaceRoundTrip) {
  if (!setfaclAvailable()) GTEST_SKIP() << "no setfacl and getfacl (the Debian package acl)";
  const std::string file = at("file");
  writeFile(file, text(20000));
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // A named user with read and write, and the mask limiting it to reading.
  const RunResult setfacl = test_support::runProgram("/usr/bin/setfacl", {"-m", "u:nobody:rw-,m::r--", file});
  if (setfacl.status != 0) GTEST_SKIP() << "the file system keeps no ACL: " << setfacl.errors;
  if (::setxattr(file.c_str(), "user.origin", "scanner", 7, 0) != 0)
    GTEST_SKIP() << "the file system keeps no user attributes: " << std::strerror(errno);
  const std::string acl = aclOf(file);
  const Owner owner = ownerOf(file);
  ASSERT_NE(acl.find("user:nobody:rw-"), std::string::npos) << acl;

  ASSERT_EQ(encode("file", "file", "j").status, 0);
  EXPECT_EQ(aclOf(file), acl) << "after the encode";
  EXPECT_EQ(attributeOf(file, "user.origin"), "scanner");
  ASSERT_EQ(decode("file", "file").status, 0);
  EXPECT_EQ(readFile(file), text(20000));
  EXPECT_EQ(aclOf(file), acl) << "after the decode";
  EXPECT_EQ(ownerOf(file), owner);
  EXPECT_EQ(attributeOf(file, "user.origin"), "scanner");

  // Decoded over another file, the target keeps that file's ACL, not the
  // source's, and loses one it never had.
  writeFile(at("plain"), text(300));
  ASSERT_EQ(encode("plain", "encoded").status, 0);
  ASSERT_EQ(decode("encoded", "file").status, 0);
  EXPECT_EQ(aclOf(file), acl);
  EXPECT_EQ(attributeOf(file, "user.origin"), "scanner");
  ASSERT_EQ(decode("encoded", "fresh").status, 0);
  EXPECT_EQ(aclOf(at("fresh")).find("user:nobody"), std::string::npos);
  EXPECT_EQ(attributeOf(at("fresh"), "user.origin"), "(none)");
}

// Replacing the file in place by a rename would leave the old contents
// under its other names: refused before the password, nothing changed.
TEST_F(Targets, AFileOfMoreThanOneNameIsNotReplacedInPlace) {
  writeFile(at("plain"), text(3000));
  ASSERT_EQ(encode("plain", "encoded").status, 0);
  for (const bool decoding : {false, true}) {
    SCOPED_TRACE(decoding ? "decode" : "encode");
    const std::string name = decoding ? "encoded" : "plain";
    const std::string before = readFile(at(name));
    ASSERT_EQ(::link(at(name).c_str(), at("second").c_str()), 0);
    for (const std::string& other : {name, std::string("second")}) {
      // Named by itself, or by its other name: the same file either way.
      const RunResult r = decoding ? quox({name, other, "dec"}, Password + "\n")
                                   : quox({name, other, "cod", "20"}, Password + "\n" + Password + "\nj");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.errors, "Datei " + other + " hat mehrere Namen (harte Links)\n");
      EXPECT_EQ(readFile(at(name)), before);
      EXPECT_EQ(readFile(at("second")), before);
    }
    ASSERT_EQ(::unlink(at("second").c_str()), 0);
    // With one name again, in place as always.
    const RunResult r = decoding ? decode(name, name) : encode(name, name, "j");
    EXPECT_EQ(r.status, 0) << r.errors;
    if (!decoding) {
      ASSERT_EQ(decode("plain", "plain").status, 0);
    }
  }
}

// --- Flushing and unfinished targets -----------------------------------------

struct TracedCall {
  std::string name;
  std::string arguments;
};

// The file-system calls of a run, in order, as strace saw them.
std::vector<TracedCall> tracedCalls(const std::string& log) {
  std::vector<TracedCall> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos) continue;
    const std::size_t start = line.find_first_not_of("0123456789 ");
    calls.push_back({line.substr(start, open - start), line.substr(open)});
  }
  return calls;
}

// Whenever the final rename replaces an existing file, the new file is on
// the disk before it, and the directory after it; a new target costs no
// flush.
TEST_F(Targets, TheDataAreFlushedBeforeARenameThatReplacesAFile) {
  const std::string strace = "/usr/bin/strace";
  if (::access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "no strace (the Debian package strace)";
  writeFile(at("plain"), text(50000));
  ASSERT_EQ(encode("plain", "encoded").status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    bool replaces;
  };
  const std::vector<Case> cases = {
      {"decode over another file", {"encoded", "existing", "dec"}, Password + "\n", true},
      {"encode over another file", {"plain", "existing", "cod", "9"}, Password + "\n" + Password + "\nj", true},
      {"decode to a new file", {"encoded", "new", "dec"}, Password + "\n", false},
      {"encode to a new file", {"plain", "new", "cod", "9"}, Password + "\n" + Password + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(at("existing"), "old contents");
    ::unlink(at("new").c_str());
    std::vector<std::string> args = {
        "-f", "-qq", "-o", at("trace"), "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", QUOX_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The leak check of a sanitized build cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::vector<std::string> environment = {"ASAN_OPTIONS=" + std::string(asan ? asan : "") +
                                                  ":detect_leaks=0"};
    const RunResult r = test_support::runProgram(
        strace, args, {.directory = dir_.path(), .input = c.input, .environment = environment});
    if (r.status != 0 && r.errors.find("PTRACE") != std::string::npos)
      GTEST_SKIP() << "no tracing here: " << r.errors;
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<TracedCall> calls = tracedCalls(at("trace"));
    // quox cannot be read by a process of its own user (no debugger may read
    // the password): strace, unless root, shows the names as addresses.
    if (::geteuid() != 0 && std::none_of(calls.begin(), calls.end(), [](const TracedCall& call) {
          return call.name.rfind("rename", 0) == 0 && call.arguments.find('"') != std::string::npos;
        }))
      GTEST_SKIP() << "needs root: strace cannot read the names a protected process passes";
    const std::string target = c.replaces ? "existing" : "new";
    // The last rename puts the unfinished target in place.
    int renameAt = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].name.rfind("rename", 0) == 0 &&
          calls[i].arguments.find("\"" + target + "\"") != std::string::npos)
        renameAt = static_cast<int>(i);
    }
    ASSERT_GE(renameAt, 0) << "no rename to the target";
    int flushesBefore = 0, flushesAfter = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].name != "fsync" && calls[i].name != "fdatasync") continue;
      (static_cast<int>(i) < renameAt ? flushesBefore : flushesAfter) += 1;
    }
    EXPECT_EQ(flushesBefore, c.replaces ? 1 : 0);
    EXPECT_EQ(flushesAfter, c.replaces ? 1 : 0);
  }
}

// Runs killed with SIGKILL each leave an unfinished target; the next run
// that puts a target in that directory removes them all, but never that of
// a run that still lives, wherever that run was started.
TEST_F(Targets, UnfinishedTargetsOfKilledRunsDoNotPileUp) {
  const std::string contents = test_support::withZipStart(test_support::randomBytes(1500000, 3));
  writeFile(at("source"), contents);
  // Each run stands still once its unfinished target is there: before it
  // sets the target's permissions, the first step of putting it in place.
  auto startSlowRun = [&](const std::string& directory, const std::string& target) {
    std::vector<std::string> environment = tests::faultEnvironment(at("fault.log"));
    environment.push_back(tests::stopBefore("chmod", 1, ".quox-*"));
    auto run = std::make_unique<RunningProgram>(
        QUOX_BINARY, std::vector<std::string>{at("source"), target, "cod", "20"},
        test_support::RunOptions{
            .directory = directory, .input = Password + "\n" + Password + "\n", .environment = environment});
    EXPECT_TRUE(tests::waitUntilStopped(run->pid()));
    return run;
  };
  // Waits until an unfinished target is there that is none of `known`, and
  // returns its name.
  auto waitForNewUnfinished = [&](const std::vector<std::string>& known) -> std::string {
    for (auto waited = 0ms; waited < 20s; waited += 5ms) {
      for (const std::string& name : unfinishedTargets(dir_.path())) {
        if (std::find(known.begin(), known.end(), name) == known.end()) return name;
      }
      std::this_thread::sleep_for(5ms);
    }
    return "";
  };
  // Each run removes the one its killed predecessor left: one at most.
  std::vector<std::string> killed;
  for (int i = 0; i < 3; ++i) {
    auto run = startSlowRun(dir_.path(), "target");
    const std::string made = waitForNewUnfinished(killed);
    ASSERT_NE(made, "");
    run->sendSignal(SIGKILL);
    EXPECT_EQ(run->wait(), 128 + SIGKILL);
    EXPECT_EQ(unfinishedTargets(dir_.path()), std::vector<std::string>{made});
    killed.push_back(made);
  }

  // A live run, started in another directory, with its target here.
  ScratchDirectory elsewhere;
  auto live = startSlowRun(elsewhere.path(), at("live"));
  const std::string ofTheLiveRun = waitForNewUnfinished(killed);
  ASSERT_NE(ofTheLiveRun, "");
  EXPECT_EQ(unfinishedTargets(dir_.path()), std::vector<std::string>{ofTheLiveRun});
  // Killed runs' targets again, beside the live one, as quox makes them.
  for (const char* name : {".quox-dead0001", ".quox-dead0002"}) {
    writeFile(at(name), "abandoned");
    ASSERT_EQ(::chmod(at(name).c_str(), 0600), 0);
  }

  writeFile(at("small"), text(1000));
  ASSERT_EQ(encode("small", "small.qox").status, 0);
  EXPECT_EQ(unfinishedTargets(dir_.path()), std::vector<std::string>{ofTheLiveRun})
      << "the killed runs' targets stay, or the live run's went";
  live->sendSignal(SIGCONT);
  EXPECT_EQ(live->wait(), 0);
  EXPECT_EQ(unfinishedTargets(dir_.path()), std::vector<std::string>{});
  ASSERT_EQ(decode("live", "live.decoded").status, 0);
  EXPECT_EQ(readFile(at("live.decoded")), contents);
}

// --- Names in the messages ---------------------------------------------------

// A full disk, wherever the run meets it, is reported with the target as
// the user gave it, never with a working name or that of the unfinished
// target.
TEST_F(Targets, AFullDiskIsReportedWithTheTargetsName) {
  writeFile(at("plain"), text(60000));
  ASSERT_EQ(encode("plain", "encoded.qox").status, 0);
  ASSERT_EQ(::mkdir(at("out").c_str(), 0755), 0);
  const std::string reason = "Schreibfehler, die Platte ist voll: ";
  struct Case {
    const char* name;
    bool decoding;
    const char* fullAt;   // the file whose write fills the disk
    unsigned long write;  // which of its writes
  };
  const Case cases[] = {
      {"encode, the staged payload", false, quox::StagedPayloadFile, 1},
      {"encode, the header", false, "vrusk.tmp", 1},
      {"encode, the target where the staged payload stands", false, quox::StagedPayloadFile, 2},
      {"decode, a part of the source", true, quox::FirstPartFile, 1},
      // The encoded text is shorter than the first part: the rest is empty
      // until the first part goes in front of it, where it stands.
      {"decode, the payload where the rest stands", true, quox::SecondPartFile, 1},
      {"decode, the unfinished target", true, ".quox-", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "out/../out/result";
    const std::vector<std::string> args = c.decoding ? std::vector<std::string>{"encoded.qox", target, "dec"}
                                                     : std::vector<std::string>{"plain", target, "cod", "20"};
    const std::string input = c.decoding ? Password + "\n" : Password + "\n" + Password + "\n";
    const RunResult r = quox(
        args, input, tests::faultEnvironment(at("fault.log"), tests::Fault{"short", c.write, ENOSPC, c.fullAt}));
    ASSERT_TRUE(tests::readFaultReport(at("fault.log")).injected);
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.errors.find(reason + target + "\n"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find(".quox-"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("$$$"), std::string::npos) << r.errors;
    EXPECT_FALSE(fileExists(at("out/result")));
  }
}

// --- Other users ---------------------------------------------------------------

// fs.protected_symlinks set to 1 for as long as the object lives. The
// setting is the machine's: tests that change it take turns, through a lock
// on the setting's own file that every process of them takes, and each puts
// back what it found.
class ProtectedLinks {
 public:
  bool set(std::string& reason) {
    lock_ = ::open(Path, O_RDONLY | O_CLOEXEC);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) {
      reason = "cannot take the lock of the setting";
      return false;
    }
    std::ifstream in(Path);
    if (!(in >> previous_)) {
      reason = "cannot read fs.protected_symlinks";
      return false;
    }
    std::ofstream out(Path);
    if (!(out << 1 << std::endl)) {
      reason = "cannot set fs.protected_symlinks";
      return false;
    }
    set_ = true;
    return true;
  }
  ~ProtectedLinks() {
    if (set_) std::ofstream(Path) << previous_ << std::endl;
    if (lock_ >= 0) ::close(lock_);
  }
  static void turnOff() { std::ofstream(Path) << 0 << std::endl; }

 private:
  static constexpr const char* Path = "/proc/sys/fs/protected_symlinks";
  int lock_ = -1;
  int previous_ = 0;
  bool set_ = false;
};

void chownOrFail(const std::string& path, const Owner& owner) {
  ASSERT_EQ(::lchown(path.c_str(), owner.uid, owner.gid), 0) << path;
}

class SharedDirectory : public Targets {
 protected:
  void SetUp() override {
    std::string reason;
    if (!users_.make(3, reason) || !links_.set(reason)) GTEST_SKIP() << reason;
    for (std::size_t i = 0; i < 3; ++i) owners_[i] = {users_[i].uid, users_[i].gid, 0};
    // Everyone may enter the scratch directory; /tmp's pattern inside it.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(at("tmp").c_str(), 0), 0);
    ASSERT_EQ(::chmod(at("tmp").c_str(), 01777), 0);
    // B's private directory with B's precious file, and B's encoded file.
    ASSERT_EQ(::mkdir(at("home-b").c_str(), 0700), 0);
    writeFile(at("home-b/precious"), "precious");
    for (const char* name : {"home-b", "home-b/precious"}) chownOrFail(at(name), b());
    // What A hands over: an encoded file that A may read and B too.
    writeFile(at("tmp/from-a"), text(500));
    ASSERT_EQ(encode("tmp/from-a", "tmp/a.qox").status, 0);
    for (const char* name : {"tmp/from-a", "tmp/a.qox"}) chownOrFail(at(name), a());
    writeFile(at("root-precious"), "precious");
    ASSERT_EQ(::chmod(at("root-precious").c_str(), 0600), 0);
  }
  const Owner& a() const { return owners_[0]; }
  const Owner& b() const { return owners_[1]; }
  const Owner& c() const { return owners_[2]; }

  // quox run by `user` (root when null), in the shared directory.
  RunResult quoxAs(const Owner* user, const std::vector<std::string>& args, const std::string& input) {
    const test_support::UserIds ids{user != nullptr ? user->uid : 0, user != nullptr ? user->gid : 0};
    return test_support::runProgramAs(user != nullptr ? &ids : nullptr, QUOX_BINARY, args,
                                      {.directory = at("tmp"), .input = input});
  }
  // A link that `owner` plants in the shared directory.
  void plant(const std::string& name, const std::string& to, const Owner& owner) {
    ::unlink(at("tmp/" + name).c_str());
    ASSERT_EQ(::symlink(to.c_str(), at("tmp/" + name).c_str()), 0);
    chownOrFail(at("tmp/" + name), owner);
  }

  test_support::OtherUsers users_;
  Owner owners_[3] = {};
  ProtectedLinks links_;
};

// A shell redirection to another user's link in a sticky directory is
// refused by the kernel; quox refuses it the same way, before the password,
// whatever the link points to and whoever runs quox.
TEST_F(SharedDirectory, AnotherUsersLinkIsNotFollowed) {
  const std::string precious = at("home-b/precious");
  const std::string rootPrecious = at("root-precious");
  struct Case {
    const char* name;
    bool root;       // run by root, else by B
    bool encoding;   // an encode answered j, else a decode of A's file
    std::string to;  // where A's link points
  };
  const Case cases[] = {
      {"B decodes onto B's file", false, false, precious},
      {"B encodes onto B's file", false, true, precious},
      {"B decodes onto a file B has not yet", false, false, at("home-b/new")},
      {"root decodes onto root's file", true, false, rootPrecious},
      {"root encodes onto root's file", true, true, rootPrecious},
      {"root decodes through a relative link", true, false, "../root-precious"},
      {"root decodes onto a file not there", true, false, at("root-new")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plant("b.txt", c.to, a());
    const RunResult r = c.encoding ? quoxAs(c.root ? nullptr : &b(), {"from-a", "b.txt", "cod", "5"},
                                            Password + "\n" + Password + "\nj")
                                   : quoxAs(c.root ? nullptr : &b(), {"a.qox", "b.txt", "dec"}, Password + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "Datei b.txt kann nicht geschrieben werden\n");
    EXPECT_EQ(readFile(precious), "precious");
    EXPECT_EQ(readFile(rootPrecious), "precious");
    EXPECT_FALSE(fileExists(at("home-b/new")));
    EXPECT_FALSE(fileExists(at("root-new")));
    EXPECT_EQ(unfinishedTargets(at("tmp")), std::vector<std::string>{});
  }
  // Through a directory link on the way: the kernel's rule as well.
  ASSERT_EQ(::mkdir(at("root-dir").c_str(), 0700), 0);
  plant("dir", at("root-dir"), a());
  const RunResult r = quoxAs(nullptr, {"a.qox", "dir/x", "dec"}, Password + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "Datei dir/x kann nicht geschrieben werden\n");
  EXPECT_FALSE(fileExists(at("root-dir/x")));
}

// The links the kernel follows, quox follows too: the user's own, and the
// directory owner's.
TEST_F(SharedDirectory, OwnLinksAndTheDirectoryOwnersAreFollowed) {
  plant("mine", "../home-b/out", b());
  EXPECT_EQ(quoxAs(&b(), {"a.qox", "mine", "dec"}, Password + "\n").status, 0);
  EXPECT_EQ(readFile(at("home-b/out")), text(500));
  plant("roots", at("root-out"), Owner{0, 0, 0});
  EXPECT_EQ(quoxAs(&b(), {"a.qox", "roots", "dec"}, Password + "\n").status, 1) << "B may not write there";
  EXPECT_EQ(quoxAs(nullptr, {"a.qox", "roots", "dec"}, Password + "\n").status, 0);
  EXPECT_EQ(readFile(at("root-out")), text(500));
  // With the rule off, as the kernel would.
  ProtectedLinks::turnOff();
  plant("b.txt", at("root-out"), a());
  EXPECT_EQ(quoxAs(nullptr, {"a.qox", "b.txt", "dec"}, Password + "\n").status, 0);
}

// A link planted while quox waits for the password changes nothing: the
// result goes where the check found, and a link now standing there is not
// followed.
TEST_F(SharedDirectory, ALinkPlantedDuringThePromptRedirectsNothing) {
  struct Case {
    const char* name;
    bool existing;  // the target was there before the run
  };
  for (const Case& c : {Case{"new target", false}, Case{"existing target", true}}) {
    SCOPED_TRACE(c.name);
    ::unlink(at("tmp/t.txt").c_str());
    if (c.existing) {  // A's, which A may replace by a link
      writeFile(at("tmp/t.txt"), "A's old target");
      chownOrFail(at("tmp/t.txt"), a());
    }
    // The shell waits for the prompt on quox's standard error, then A's
    // link takes the name and the password comes.
    const std::string script =
        "(while ! grep -q Passwort err 2>/dev/null; do sleep 0.01; done; "
        "rm -f t.txt; ln -s " +
        at("root-precious") + " t.txt; chown -h " + std::to_string(a().uid) + " t.txt; printf '" + Password +
        "\\n') | " + QUOX_BINARY + " a.qox t.txt dec 2>err; echo $? >status";
    const RunResult r = test_support::runProgram("/bin/sh", {"-c", script}, {.directory = at("tmp")});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(readFile(at("root-precious")), "precious");
    struct stat st {};
    ASSERT_EQ(::lstat(at("tmp/t.txt").c_str(), &st), 0);
    // Over a file, the planted link is refused at the rename (status 5);
    // over nothing, the rename does not replace what appeared.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(at("tmp/status")), "5\n") << readFile(at("tmp/err"));
    EXPECT_EQ(unfinishedTargets(at("tmp")), std::vector<std::string>{});
  }
}

// A new target belongs to whoever runs quox; a replaced file keeps its owner
// and group. Root decoding another user's 0777 file hands nothing to that
// user and gives no one write permission.
TEST_F(SharedDirectory, OwnersOfNewAndReplacedTargets) {
  const Umask umask(022);
  ASSERT_EQ(::chmod(at("tmp/a.qox").c_str(), 0777), 0);
  ASSERT_EQ(quoxAs(nullptr, {"a.qox", "new", "dec"}, Password + "\n").status, 0);
  EXPECT_EQ(ownerOf(at("tmp/new")), (Owner{0, 0, 0755}));

  // C's file, group-readable, replaced by root.
  writeFile(at("tmp/cs"), "C's old contents");
  chownOrFail(at("tmp/cs"), c());
  ASSERT_EQ(::chmod(at("tmp/cs").c_str(), 0640), 0);
  ASSERT_EQ(quoxAs(nullptr, {"a.qox", "cs", "dec"}, Password + "\n").status, 0);
  EXPECT_EQ(ownerOf(at("tmp/cs")), (Owner{c().uid, c().gid, 0640}));
  EXPECT_EQ(readFile(at("tmp/cs")), text(500));

  // In place as root: A's file stays A's.
  ASSERT_EQ(quoxAs(nullptr, {"a.qox", "a.qox", "dec"}, Password + "\n").status, 0);
  EXPECT_EQ(ownerOf(at("tmp/a.qox")), (Owner{a().uid, a().gid, 0777}));
}

// A bind mount of the current directory is one more path to it: a working
// file named through it is refused like one named directly.
TEST_F(Targets, AWorkingFileThroughAnotherPathToTheCurrentDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount a directory";
  ASSERT_EQ(::mkdir(at("alias").c_str(), 0755), 0);
  if (::mount(dir_.path().c_str(), at("alias").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "mount --bind is not permitted here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{at("alias")};
  writeFile(at("source"), text(1000));
  for (const char* name : quox::WorkingFileNames) {
    SCOPED_TRACE(name);
    const std::string target = std::string("alias/") + name;
    const RunResult r = encode("source", target);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "Datei " + target + " ist eine Arbeitsdatei von quox\n");
    EXPECT_FALSE(fileExists(at(name)));
  }
  // Any other name through it is an ordinary target.
  ASSERT_EQ(encode("source", "alias/encoded").status, 0);
  EXPECT_TRUE(fileExists(at("encoded")));
}

}  // namespace
