// A run works on what it holds, tried as a careless neighbour or an attacker
// would: whatever stands at the target's place is asked about, readable or
// not; a target that a shell redirection of the same user could not write,
// or a current directory where the working files cannot be made, is refused
// before any prompt; a working file swapped for another during the work is
// never taken for the run's own, and the other file stays; an unfinished
// target is reclaimed by a later run only when it is plainly the user's own;
// and no copy of the password stays while the work goes on.
//
// Run as a script runs quox: no terminal, the passwords on standard input.
// The cases that need other users make them and skip, with the reason, when
// not run as root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "quox/pipeline_files.h"
#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"
#include "test_support/process_memory.h"
#include "test_support/users.h"
#include "tests/fault_injection.h"

namespace {

using namespace std::chrono_literals;
using test_support::fileExists;
using test_support::readFile;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::UserIds;
using test_support::writeFile;

const std::string Password = "pw";
const std::string EncodeKeys = Password + "\n" + Password + "\n";
const std::string DecodeKeys = Password + "\n";

std::string text(std::size_t size) {
  return test_support::repeated("Was einer haelt, liest er; was unter dem Namen steht, ist nicht seins. ", size);
}

uid_t ownerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

void chownOrFail(const std::string& path, const UserIds& user) {
  ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
}

class Held : public ::testing::Test {
 protected:
  // quox with `args` in `directory` (the scratch directory when empty), as
  // `user` (the test's own when null), its keys from `input`.
  RunResult quox(const std::vector<std::string>& args, const std::string& input, const UserIds* user = nullptr,
                 const std::string& directory = "") {
    return test_support::runProgramAs(user, QUOX_BINARY, args,
                                      {.directory = directory.empty() ? dir_.path() : directory, .input = input});
  }
  std::string at(const std::string& name) const { return dir_.file(name); }
  ScratchDirectory dir_;
};

// --- The question --------------------------------------------------------------

// A target the user may write but not read is there all the same: the
// question comes, and the answer n (or the end of the input) leaves it.
TEST_F(Held, AnUnreadableTargetIsAskedAboutAndKeptOnNo) {
  writeFile(at("s"), text(2000));
  writeFile(at("t"), "old");
  ASSERT_EQ(::chmod(at("t").c_str(), 0200), 0);
  for (const std::string& answer : {std::string("n\n"), std::string()}) {
    const RunResult r = quox({"s", "t", "cod", "5"}, EncodeKeys + answer);
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_NE(r.errors.find("Datei t überschreiben [j/n]"), std::string::npos) << r.errors;
    ASSERT_EQ(::chmod(at("t").c_str(), 0600), 0);
    EXPECT_EQ(readFile(at("t")), "old");
    ASSERT_EQ(::chmod(at("t").c_str(), 0200), 0);
  }
  const RunResult r = quox({"s", "t", "cod", "5"}, EncodeKeys + "j");
  EXPECT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(::chmod(at("t").c_str(), 0600), 0);
  EXPECT_NE(readFile(at("t")), "old");
}

// --- Refusals before any prompt ------------------------------------------------

// Each refusal comes before the first prompt (no key is given, so a prompt
// would end the run with another message) and changes nothing.
void expectRefusedBeforeAnyPrompt(const RunResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, message + "\n");
}

TEST_F(Held, AReadOnlyTargetOfOnesOwnIsRefusedBeforeAnyPrompt) {
  writeFile(at("s"), text(2000));
  ASSERT_EQ(quox({"s", "s.qox", "cod", "5"}, EncodeKeys).status, 0);
  writeFile(at("t"), "old");
  ASSERT_EQ(::chmod(at("t").c_str(), 0444), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"s", "t", "cod", "5"}, std::vector<std::string>{"s.qox", "t", "dec"}}) {
    SCOPED_TRACE(args[2]);
    expectRefusedBeforeAnyPrompt(quox(args, ""), "Datei t kann nicht geschrieben werden");
    EXPECT_EQ(readFile(at("t")), "old");
  }
}

// A current directory where the working files cannot be made is said before
// the password, by its absolute path: not as a failure of the target after
// the work. Root may write anywhere, so another user runs quox then.
TEST_F(Held, ACurrentDirectoryWithoutRoomForTheWorkingFilesIsRefusedBeforeAnyPrompt) {
  test_support::OtherUsers users;
  std::string reason;
  const bool asOther = ::geteuid() == 0;
  if (asOther && !users.make(1, reason)) GTEST_SKIP() << reason;
  const UserIds* user = asOther ? &users[0] : nullptr;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(at("out").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(at("out").c_str(), 0777), 0);
  writeFile(at("s"), text(2000));
  ASSERT_EQ(::chmod(at("s").c_str(), 0644), 0);
  struct Case {
    const char* name;
    mode_t mode;
  };
  for (const Case& c : {Case{"no write permission", 0555}, Case{"no search permission", 0666}}) {
    SCOPED_TRACE(c.name);
    // A user cannot even enter a directory without search permission; root
    // can, and hands the process to the other user there.
    if ((c.mode & 0111) == 0 && !asOther) continue;
    const std::string here = at(std::string("here-") + std::to_string(c.mode));
    ASSERT_EQ(::mkdir(here.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(here.c_str(), c.mode), 0);
    const RunResult r = quox({at("s"), at("out/t"), "cod", "5"}, "", user, here);
    expectRefusedBeforeAnyPrompt(r, "Im Verzeichnis " + here + " kann quox seine Arbeitsdateien nicht anlegen");
    EXPECT_FALSE(fileExists(at("out/t")));
    ASSERT_EQ(::chmod(here.c_str(), 0755), 0);
  }
}

// Another user's files, as B would meet them: one B may not write, in a
// directory anyone may write, and one B may write but, in a sticky
// directory, not replace. Root keeps root's rights over both.
TEST_F(Held, AnotherUsersFilesAreRefusedBeforeAnyPrompt) {
  test_support::OtherUsers users;
  std::string reason;
  if (!users.make(2, reason)) GTEST_SKIP() << reason;
  const UserIds& a = users[0];
  const UserIds& b = users[1];
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  struct Case {
    const char* name;
    mode_t directoryMode;
    mode_t fileMode;
  };
  for (const Case& c : {Case{"A's private file in an open directory", 0777, 0600},
                        Case{"A's open file in a sticky directory", 01777, 0666}}) {
    SCOPED_TRACE(c.name);
    const std::string shared = at(std::string("shared-") + std::to_string(c.directoryMode));
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.directoryMode), 0);
    writeFile(shared + "/s", text(2000));
    ASSERT_EQ(::chmod((shared + "/s").c_str(), 0644), 0);
    ASSERT_EQ(quox({"s", "s.qox", "cod", "5"}, EncodeKeys, nullptr, shared).status, 0);
    ASSERT_EQ(::chmod((shared + "/s.qox").c_str(), 0644), 0);
    writeFile(shared + "/t", "A's");
    ASSERT_EQ(::chmod((shared + "/t").c_str(), c.fileMode), 0);
    chownOrFail(shared + "/t", a);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"s", "t", "cod", "5"}, std::vector<std::string>{"s.qox", "t", "dec"}}) {
      SCOPED_TRACE(args[2]);
      expectRefusedBeforeAnyPrompt(quox(args, "", &b, shared), "Datei t kann nicht geschrieben werden");
      EXPECT_EQ(readFile(shared + "/t"), "A's");
      EXPECT_EQ(ownerOf(shared + "/t"), a.uid);
    }
    const RunResult r = quox({"s.qox", "t", "dec"}, DecodeKeys, nullptr, shared);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(readFile(shared + "/t"), text(2000));
    EXPECT_EQ(ownerOf(shared + "/t"), a.uid) << "a replaced file keeps its owner";
  }
}

// --- Working files swapped during the work -------------------------------------

// A working file taken away during the work and another file put under its
// name: the run never reads, writes, renames or removes that other file. It
// ends with status 0 and a good result, or it stops with a message and
// leaves the source as it was; the other file stays, whatever the outcome.
struct SwapCase {
  const char* name;
  bool decode;
  bool stored;        // the source is an archive: PackFlag '1'
  bool inPlace;       // the target is the source itself
  const char* swap;   // the working file swapped
  const char* after;  // swapped only once this working file has been seen
  int status;         // what the run must then end with
  // Swapped while the run stands still before this call (the fault shim's
  // QUOX_STOP): a moment no poll could catch.
  const char* stop = nullptr;
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class SwappedWorkingFiles : public Held, public ::testing::WithParamInterface<SwapCase> {
 protected:
  static std::string original(bool stored) {
    return stored ? test_support::withZipStart(test_support::randomBytes(1200000, 5)) : text(1200000);
  }
};

TEST_P(SwappedWorkingFiles, AreNeverTakenForTheRunsOwn) {
  const SwapCase& c = GetParam();
  const std::string contents = original(c.stored);
  writeFile(at("source"), contents);
  if (c.decode) {
    ASSERT_EQ(quox({"source", "encoded", "cod", "20"}, EncodeKeys).status, 0);
    ASSERT_EQ(::rename(at("encoded").c_str(), at("source").c_str()), 0);
  }
  const std::string sourceBytes = readFile(at("source"));
  const std::string target = c.inPlace ? "source" : "target";
  const std::vector<std::string> args = c.decode ? std::vector<std::string>{"source", target, "dec"}
                                                 : std::vector<std::string>{"source", target, "cod", "20"};
  // Every read of a file waits, so that each working file lives long enough
  // to be swapped; the shell keeps what quox says.
  std::vector<std::string> environment = tests::faultEnvironment(at("fault.log"));
  environment.push_back("QUOX_SLOW=30000");
  if (c.stop != nullptr) environment.push_back(std::string("QUOX_STOP=") + c.stop);  // OP:N:NAME
  std::string command = "exec '" + std::string(QUOX_BINARY) + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>errors";
  test_support::RunningProgram run("/bin/sh", {"-c", command},
                                   {.directory = dir_.path(),
                                    .input = c.decode ? DecodeKeys : EncodeKeys + (c.inPlace ? "j" : ""),
                                    .environment = environment});

  bool seenAfter = c.after == nullptr;
  bool swapped = false;
  if (c.stop != nullptr) {
    ASSERT_TRUE(tests::waitUntilStopped(run.pid())) << "the run never came to " << c.stop;
    ASSERT_EQ(::rename(at(c.swap).c_str(), at("aside").c_str()), 0);
    writeFile(at(c.swap), "another's");
    swapped = true;
    run.sendSignal(SIGCONT);
  }
  for (auto waited = 0ms; !swapped && waited < 30s; waited += 1ms) {
    if (!seenAfter) seenAfter = fileExists(at(c.after));
    if (seenAfter && ::rename(at(c.swap).c_str(), at("aside").c_str()) == 0) {
      writeFile(at(c.swap), "another's");
      swapped = true;
    }
    if (!swapped) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(swapped) << c.swap << " was never there to swap";
  const int status = run.wait();
  const std::string errors = readFile(at("errors"));
  SCOPED_TRACE("status " + std::to_string(status) + ", errors: " + errors);

  ASSERT_TRUE(fileExists(at(c.swap))) << "the other file went; left: "
                                      << ::testing::PrintToString(test_support::leftBehind(dir_.path()));
  EXPECT_EQ(readFile(at(c.swap)), "another's") << "the other file changed";
  EXPECT_EQ(status, c.status);
  if (status == 0) {
    if (c.decode) {
      EXPECT_TRUE(readFile(at(target)) == contents) << "the decoded file is not the source";
    } else {
      ScratchDirectory elsewhere;
      const RunResult r = test_support::runProgram(QUOX_BINARY, {at(target), elsewhere.file("decoded"), "dec"},
                                                   {.directory = elsewhere.path(), .input = DecodeKeys});
      EXPECT_EQ(r.status, 0) << r.errors;
      EXPECT_TRUE(fileExists(elsewhere.file("decoded")) && readFile(elsewhere.file("decoded")) == contents)
          << "the encoded file does not decode to the source";
    }
  } else {
    EXPECT_NE(errors.find("Die Arbeitsdatei " + std::string(c.swap) + " wurde während des Laufs ersetzt"),
              std::string::npos);
    EXPECT_TRUE(readFile(at("source")) == sourceBytes) << "the source changed";
    EXPECT_FALSE(!c.inPlace && fileExists(at("target"))) << "a target was made";
  }
  // Beside what the test put there: nothing. The run's own file, moved
  // aside, is out of its reach.
  EXPECT_EQ(test_support::leftBehind(dir_.path(), {"source", "target", "errors", "fault.log", "aside", c.swap}),
            std::vector<std::string>{});
}

// A working file that is only read and removed is never taken for the
// run's own: the run goes on with its own and leaves the other. One that is
// renamed on (the first part before the header is stripped from it, the rest
// once the first part is in front of it, the joined payload once deciphered,
// the staged payload when it becomes the target) stops the run when its name
// no longer leads to it.
const SwapCase SwapCases[] = {
    {"EncodeHeaderFile", false, false, false, "vrusk.tmp", nullptr, 0},
    {"EncodeHeaderFileInPlace", false, true, true, "vrusk.tmp", nullptr, 0},
    {"EncodeStagedPayload", false, false, false, "input.$$$", nullptr, 1},
    {"EncodeStoredPayloadInPlace", false, true, true, "input.$$$", nullptr, 1},
    {"DecodeFirstPart", true, false, false, "quox_bak.001", nullptr, 1},
    {"DecodeFirstPartInPlace", true, true, true, "quox_bak.001", nullptr, 1},
    {"DecodeRenamedFirstPart", true, true, false, "quox_bak.000", nullptr, 0},
    {"DecodeStrippedFirstPart", true, false, true, "quox_bak.001", "quox_bak.000", 0},
    {"DecodeRest", true, false, false, "quox_bak.002", nullptr, 1},
    {"DecodeJoinedPayload", true, true, false, "quox_bak", nullptr, 1},
    {"DecodeJoinedPayloadInPlace", true, false, true, "quox_bak", nullptr, 1},
    {"DecodeCompressedPlainPayload", true, false, false, "input.$$$", nullptr, 0},
    // Between the check of its name and the rename: the file renamed is the
    // other, which goes back where it stood.
    {"DecodeStoredPlainPayload", true, true, false, "input.$$$", nullptr, 1, "rename:1:input.$$$"},
    {"DecodeStoredPlainPayloadInPlace", true, true, true, "input.$$$", nullptr, 1, "rename:1:input.$$$"},
    {"DecodeRestAtItsRename", true, false, false, "quox_bak.002", nullptr, 1, "rename:1:quox_bak.002"},
};

INSTANTIATE_TEST_SUITE_P(Runs, SwappedWorkingFiles, ::testing::ValuesIn(SwapCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// --- Unfinished targets of other runs ------------------------------------------

// A later run removes an unfinished target only when it is plainly the
// user's own and abandoned: a regular file of that user, with the mode quox
// gives one (0600), whose lock is free. Root is no exception.
TEST_F(Held, OnlyPlainlyOwnUnfinishedTargetsAreReclaimed) {
  writeFile(at("s"), text(2000));
  auto leave = [&](const std::string& name, mode_t mode) {
    writeFile(at(name), "left");
    ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
  };
  leave(".quox-genuine1", 0600);
  leave(".quox-readonly", 0400);
  leave(".quox-readable", 0644);
  leave(".quox-lockedup", 0600);
  ASSERT_EQ(::mkdir(at(".quox-adirecto").c_str(), 0700), 0);
  const int lock = ::open(at(".quox-lockedup").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // a run that still lives
  const RunResult r = quox({"s", "t", "cod", "5"}, EncodeKeys);
  ::close(lock);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_FALSE(fileExists(at(".quox-genuine1")));
  for (const char* kept : {".quox-readonly", ".quox-readable", ".quox-lockedup", ".quox-adirecto"})
    EXPECT_TRUE(fileExists(at(kept))) << kept;
}

TEST_F(Held, AnotherUsersUnfinishedTargetsStayEvenForRoot) {
  test_support::OtherUsers users;
  std::string reason;
  if (!users.make(1, reason)) GTEST_SKIP() << reason;
  const UserIds& b = users[0];
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  writeFile(at("s"), text(2000));
  ASSERT_EQ(::chmod(at("s").c_str(), 0644), 0);
  auto leave = [&](const std::string& name, const UserIds* owner) {
    writeFile(at(name), "left");
    ASSERT_EQ(::chmod(at(name).c_str(), 0600), 0);
    if (owner != nullptr) chownOrFail(at(name), *owner);
  };
  leave(".quox-ofuserbb", &b);
  leave(".quox-ofroot01", nullptr);
  ASSERT_EQ(quox({"s", "t", "cod", "5"}, EncodeKeys).status, 0);
  EXPECT_TRUE(fileExists(at(".quox-ofuserbb"))) << "root took another user's file";
  EXPECT_FALSE(fileExists(at(".quox-ofroot01")));
  leave(".quox-ofroot02", nullptr);
  const RunResult r = quox({"s", "u", "cod", "5"}, EncodeKeys, &b);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_FALSE(fileExists(at(".quox-ofuserbb")));
  EXPECT_TRUE(fileExists(at(".quox-ofroot02"))) << "a user took root's file";
}

// --- The password during the work ----------------------------------------------

// Once the header is written (encode) or checked (decode), no copy of the
// password stays in the process while the payload is made: the key table
// holds its first key-depth letters, as the format makes it, and no more.
TEST_F(Held, NoCopyOfThePasswordStaysDuringTheWork) {
  const std::string password = "Kennwort-laenger-als-die-Tiefe";
  writeFile(at("source"), text(1500000));
  const std::string keys = password + "\n" + password + "\n";
  ASSERT_EQ(quox({"source", "encoded", "cod", "5"}, keys).status, 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    const char* during;  // a working file that exists only during the work
  };
  for (const Case& c :
       {Case{"encode, compressing", {"source", "again", "cod", "5"}, keys, "input.$$$"},
        Case{"decode, deciphering", {"encoded", "decoded", "dec"}, password + "\n", "input.$$$"}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> environment = tests::faultEnvironment(at("fault.log"));
    environment.push_back("QUOX_SLOW=20000");
    test_support::RunningProgram run(QUOX_BINARY, c.args,
                                     {.directory = dir_.path(), .input = c.keys, .environment = environment});
    bool working = false;
    for (auto waited = 0ms; !working && waited < 20s; waited += 2ms) {
      working = fileExists(at(c.during));
      if (!working) std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(working);
    run.sendSignal(SIGSTOP);
    const int copies = test_support::copiesInMemory(run.pid(), password);
    // The search finds what is there: the program's own prompt, for one.
    const int prompts = test_support::copiesInMemory(run.pid(), "Geben Sie ein Passwort ein");
    run.sendSignal(SIGCONT);
    if (::geteuid() == 0) {
      EXPECT_EQ(copies, 0);
      EXPECT_GT(prompts, 0) << "the search reads nothing";
    } else {
      EXPECT_EQ(copies, -1) << "the memory of a run is readable by its user";
    }
    EXPECT_EQ(run.wait(), 0);
  }
}

}  // namespace
