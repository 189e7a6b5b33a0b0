// squox on a pseudo-terminal of the test's own, scanning trees that the
// tests build, with the drive pointed at them by SQUOX_DRIVE_T: which files
// are listed, in which order, the pauses and the keys at them, and the
// things the walk must neither block on, loop in, nor give up on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <ostream>
#include <set>

#include "test_support/child_process.h"
#include "test_support/files.h"
#include "tests/quox_prompts.h"
#include "tests/terminal_session.h"

namespace {

using namespace test_support;
using namespace tests;

const std::string Encoded = "0000000000X and the rest of an encoded file";

std::string countLine(int count) { return "Es wurden " + std::to_string(count) + " Stück(e) gefunden"; }

// The lines the program wrote, the terminal's control sequences taken out.
std::vector<std::string> printedLines(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      text += output[i];
      continue;
    }
    if (i + 1 < output.size() && output[i + 1] == '[') {
      i += 2;
      while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7e)) ++i;
    } else {
      ++i;  // a two-byte sequence such as the keypad modes
    }
  }
  // A line ends with CR LF, and the terminal may add a CR of its own.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

void makeDirectory(const std::string& path, mode_t mode = 0755) {
  ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Every regular file below `directory` in a depth-first walk in the order
// readdir gives, links neither followed nor listed.
void filesInWalkOrder(const std::string& directory, std::vector<std::string>& files) {
  DIR* dir = ::opendir(directory.c_str());
  ASSERT_NE(dir, nullptr) << directory;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string path = directory + "/" + name;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) filesInWalkOrder(path, files);
    else if (S_ISREG(st.st_mode)) files.push_back(path);
  }
  ::closedir(dir);
}

class SquoxScan : public ::testing::Test {
 protected:
  std::string at(const std::string& relative) const { return tree_.file(relative); }
  std::string hitLine(const std::string& relative) const { return "Ist in " + at(relative); }
  void write(const std::string& relative, const std::string& bytes) const { writeFile(at(relative), bytes); }

  TerminalOptions options() const { return {.environment = {"SQUOX_DRIVE_T=" + tree_.path()}}; }

  // Runs squox on the tree to its end, answering each pause with Enter.
  std::vector<std::string> scan(const std::string& program = SQUOX_BINARY,
                                const std::vector<std::string>& args = {"T"}) {
    TerminalSession s(program, args, options());
    for (long answered = 0;;) {
      const auto pauses = [&s] {
        const auto lines = printedLines(s.output());
        return std::count(lines.begin(), lines.end(), Pause);
      };
      if (!s.waitFor([&](const Screen&) { return pauses() > answered; })) break;
      s.type("\r");
      ++answered;
    }
    EXPECT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 0);
    return printedLines(s.output());
  }

  // The listing of all hits in `hits` (relative paths), in walk order, with
  // the pauses.
  std::vector<std::string> expectedListing(const std::set<std::string>& hits) const {
    std::vector<std::string> files, lines;
    filesInWalkOrder(tree_.path(), files);
    int count = 0;
    for (const auto& path : files) {
      if (!hits.count(path.substr(tree_.path().size() + 1))) continue;
      lines.push_back("Ist in " + path);
      if (++count % 23 == 0) lines.push_back(Pause);
    }
    lines.push_back(countLine(count));
    return lines;
  }

  ScratchDirectory tree_;
};

TEST_F(SquoxScan, ListsTheFilesThatStartAsEncodedFilesDo) {
  const std::set<std::string> hits = {"hit", "nul-after-the-zeros", "just-eleven"};
  write("hit", Encoded);
  write("nul-after-the-zeros", std::string("0000000000\0\0\0", 13));
  write("just-eleven", "0000000000A");
  write("eleven-zeros", "00000000000 and more");
  write("nine-zeros", "000000000XX");
  write("leading-x", "x0000000000A");
  write("empty", "");
  write("short", "0000");
  // Ten '0' and nothing more: never a hit, also right after a hit, whose
  // eleventh byte must not carry over. With many of them, some follow one.
  for (int i = 0; i < 12; ++i) write("ten-zeros-" + std::to_string(i), "0000000000");
  for (int i = 0; i < 12; ++i) write("unlisted-" + std::to_string(i), "0000000000");
  EXPECT_EQ(scan(), expectedListing(hits));
}

TEST_F(SquoxScan, HiddenReadOnlyAndDotNamedAreScannedLikeAnyOther) {
  for (const char* d : {".dotdir", "readonly-dir", ".hidden-readonly-dir", "plain"}) makeDirectory(at(d));
  std::set<std::string> hits = {".hidden",
                                "readonly",
                                "no-permissions",
                                ".dotdir/inside",
                                ".dotdir/.both",
                                "readonly-dir/inside",
                                ".hidden-readonly-dir/inside",
                                "plain/..dots"};
  for (const auto& hit : hits) write(hit, Encoded);
  ASSERT_EQ(::chmod(at("readonly").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(at("no-permissions").c_str(), 0), 0);
  ASSERT_EQ(::chmod(at("readonly-dir").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(at(".hidden-readonly-dir").c_str(), 0555), 0);
  write("plain/.not-a-hit", "00000000000");
  // Root reads a file without permission bits; any other user may not, and
  // squox passes over what it may not read.
  if (!test_support::canOpenForReading(at("no-permissions"))) hits.erase("no-permissions");
  EXPECT_EQ(scan(), expectedListing(hits));
}

TEST_F(SquoxScan, ListsNestedDirectoriesDepthFirst) {
  // Every directory has hits before and after its subdirectories in the
  // file system's order, so a walk that lists a directory's files before
  // going down, or goes down late, shows a different order.
  std::set<std::string> hits;
  for (const char* d : {"a", "a/b", "a/b/c", "a/d", "e", "e/f", "e/f/g", "e/f/g/h"}) makeDirectory(at(d));
  for (const char* d : {"", "a/", "a/b/", "a/b/c/", "a/d/", "e/", "e/f/", "e/f/g/", "e/f/g/h/"}) {
    for (int i = 0; i < 6; ++i) {
      const std::string name = std::string(d) + "hit" + std::to_string(i);
      write(name, Encoded);
      hits.insert(name);
      write(std::string(d) + "plain" + std::to_string(i), "plain text");
    }
  }
  const auto listing = scan();
  EXPECT_EQ(listing, expectedListing(hits));
  EXPECT_EQ(listing.size(), 54u + 2 + 1) << "the hits, two pauses and the count";
}

TEST_F(SquoxScan, NeverBlocksOnAFifoNorLoopsThroughLinks) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);  // no writer: an open would wait
  makeDirectory(at("sub"));
  write("sub/hit", Encoded);
  ASSERT_EQ(::symlink("..", at("sub/up").c_str()), 0);
  ASSERT_EQ(::symlink(".", at("sub/self").c_str()), 0);
  ASSERT_EQ(::symlink("sub", at("sub-link").c_str()), 0);
  ASSERT_EQ(::symlink("sub/hit", at("hit-link").c_str()), 0);  // a link to a file is that file
  ASSERT_EQ(::symlink("fifo", at("fifo-link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", at("device-link").c_str()), 0);
  std::vector<std::string> expected = {hitLine("hit-link"), hitLine("sub/hit")};
  std::vector<std::string> listing = scan();
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing.back(), countLine(2));
  listing.pop_back();
  std::sort(listing.begin(), listing.end());
  EXPECT_EQ(listing, expected);
}

TEST_F(SquoxScan, SkipsWhatItMayNotRead) {
  // As root everything can be read; squox runs here without the two
  // capabilities that let root read what it has no permission for.
  const std::string setpriv = "/usr/bin/setpriv";
  if (::access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "no setpriv to run squox without them";
  makeDirectory(at("locked"));
  write("locked/hit", Encoded);
  ASSERT_EQ(::chmod(at("locked").c_str(), 0), 0);
  write("unreadable", Encoded);
  ASSERT_EQ(::chmod(at("unreadable").c_str(), 0), 0);
  write("readable", Encoded);
  TerminalSession s(setpriv, {"--bounding-set=-dac_override,-dac_read_search", SQUOX_BINARY, "T"}, options());
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(printedLines(s.output()), (std::vector<std::string>{hitLine("readable"), countLine(1)}));
}

TEST_F(SquoxScan, WalksATreeDeeperThanTheOpenFileLimitWhole) {
  // 120 levels under a limit of 16 descriptors, with hits all the way down
  // and a path far longer than 255 characters at the bottom.
  std::set<std::string> hits;
  std::string path;
  for (int level = 0; level < 120; ++level) {
    if (level % 5 == 0) {
      write(path + "hit", Encoded);
      hits.insert(path + "hit");
      write(path + "other", "not encoded");
    }
    path += "lvl" + std::to_string(level) + "/";
    makeDirectory(at(path));
  }
  write(path + "bottom", Encoded);
  hits.insert(path + "bottom");
  const auto listing = scan("/bin/sh", {"-c", "ulimit -n 16 && exec \"$0\" T", SQUOX_BINARY});
  EXPECT_EQ(listing, expectedListing(hits));
  const auto longest = std::max_element(listing.begin(), listing.end(),
                                        [](const auto& a, const auto& b) { return a.size() < b.size(); });
  EXPECT_EQ(*longest, hitLine(path + "bottom"));
  EXPECT_GT(longest->size(), 500u);
}

TEST_F(SquoxScan, ADriveThatIsNotThereIsReported) {
  for (const std::string& drive : {tree_.path() + "/missing", at("a-file")}) {
    write("a-file", Encoded);
    TerminalSession s(SQUOX_BINARY, {"T"}, {.environment = {"SQUOX_DRIVE_T=" + drive}});
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 1);
    EXPECT_EQ(printedLines(s.output()), std::vector<std::string>{"Laufwerk T nicht vorhanden: " + drive});
  }
}

// At a terminal with the list sent to a file, the file gets the list whole,
// with line feeds and no pause, and the screen shows none of it.
TEST_F(SquoxScan, AListSentToAFileComesWholeWithoutAPause) {
  for (int i = 0; i < 30; ++i) write("hit" + std::to_string(i), Encoded);
  const std::string list = tree_.path() + "/../list.txt";
  TerminalSession s("/bin/sh", {"-c", "exec \"$0\" T > \"$1\"", SQUOX_BINARY, list}, options());
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(s.screen().text().find(Pause), std::string::npos);
  EXPECT_EQ(s.screen().text().find("Ist in"), std::string::npos);
  const std::string written = test_support::readFile(list);
  ::unlink(list.c_str());
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 31);
  EXPECT_EQ(written.find('\r'), std::string::npos);
  EXPECT_NE(written.find(countLine(30) + "\n"), std::string::npos);
}

// The pauses: after every 23rd hit, answered with Enter on the terminal.
struct PagingCase {
  int hits;
  int pauses;
};
void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.hits << " hits"; }

class SquoxPaging : public SquoxScan, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(SquoxPaging, PausesAfterEvery23rdHit) {
  const int hits = GetParam().hits;
  for (int i = 0; i < hits; ++i) write("hit" + std::to_string(i), Encoded);
  for (int i = 0; i < 10; ++i) write("plain" + std::to_string(i), "plain");
  TerminalSession s(SQUOX_BINARY, {"T"}, options());
  for (int pause = 1; pause <= GetParam().pauses; ++pause) {
    const auto pausesShown = [&s](int n) {
      const auto lines = printedLines(s.output());
      return std::count(lines.begin(), lines.end(), Pause) == n;
    };
    ASSERT_TRUE(s.waitFor([&](const Screen&) { return pausesShown(pause); })) << "pause " << pause;
    s.pause(200ms);
    ASSERT_TRUE(s.running()) << "pause " << pause << " waits for Enter";
    EXPECT_TRUE(pausesShown(pause));
    s.type("\r");
  }
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);

  std::vector<std::string> shape;  // the hits as "hit", then the pauses and the count where they belong
  for (int i = 1; i <= hits; ++i) {
    shape.push_back("hit");
    if (i % 23 == 0) shape.push_back(Pause);
  }
  shape.push_back(countLine(hits));
  std::vector<std::string> printed = printedLines(s.output());
  std::set<std::string> hitLines;
  for (auto& line : printed) {
    if (line.rfind("Ist in ", 0) == 0) {
      hitLines.insert(line);
      line = "hit";
    }
  }
  EXPECT_EQ(printed, shape);
  EXPECT_EQ(hitLines.size(), static_cast<std::size_t>(hits));
}

INSTANTIATE_TEST_SUITE_P(Hits, SquoxPaging,
                         ::testing::Values(PagingCase{22, 0}, PagingCase{23, 1}, PagingCase{47, 2}),
                         [](const auto& paramInfo) { return std::to_string(paramInfo.param.hits) + "Hits"; });

TEST_F(SquoxScan, OnlyEnterEndsAPauseAndKeysDuringTheWalkAreThrownAway) {
  for (int i = 0; i < 46; ++i) write("hit" + std::to_string(i), Encoded);
  TerminalSession s(SQUOX_BINARY, {"T"}, options());
  const auto pausesShown = [&s]() {
    const auto lines = printedLines(s.output());
    return std::count(lines.begin(), lines.end(), Pause);
  };
  ASSERT_TRUE(s.waitFor([&](const Screen&) { return pausesShown() == 1; }));
  // Letters, a blank, Escape, Ctrl-J, a function key, a cursor key and
  // Ctrl-Space (0 and a scan code each, Ctrl-Space's 3, which is no Ctrl-C):
  // none of them is Enter.
  for (const std::string& key :
       std::vector<std::string>{"x", " ", "\x1b", "\n", "\x1bOP", "\x1b[A", std::string(1, '\0')}) {
    s.type(key);
    s.pause(150ms);
    ASSERT_TRUE(s.running()) << "after key " << testing::PrintToString(key);
  }
  // Enter, and three more at once: those come during the walk to the next
  // pause and are thrown away there, so that pause waits all the same.
  s.type("\r\r\r\r");
  ASSERT_TRUE(s.waitFor([&](const Screen&) { return pausesShown() == 2; }));
  s.pause(200ms);
  ASSERT_TRUE(s.running()) << "the second pause waits for an Enter of its own";
  s.type("\r");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(printedLines(s.output()).back(), countLine(46));
}

}  // namespace

namespace {

// A name on the drive is not ours: on a terminal its control characters
// must not reach the terminal as commands. Without a terminal the listing
// keeps the bytes, so that a script gets the real name.
TEST_F(SquoxScan, ControlCharactersOfANameNeverReachTheTerminal) {
  const std::string name =
      "evil\x1b]2;owned\x07\x1b[2J\xc2\x9b"
      "31m.qox";
  write(name, Encoded);
  TerminalSession s(SQUOX_BINARY, {"T"}, options());
  ASSERT_TRUE(s.waitForExit());
  const std::string shown = "Ist in " + at("evil?]2;owned??[2J?31m.qox");
  EXPECT_EQ(printedLines(s.output()), (std::vector<std::string>{shown, countLine(1)}));
  EXPECT_NE(s.screen().text().find(shown), std::string::npos);

  const auto piped = runProgram(SQUOX_BINARY, {"T"},
                                {.inputFromDevNull = true, .environment = {"SQUOX_DRIVE_T=" + tree_.path()}});
  EXPECT_EQ(piped.output, "Ist in " + at(name) + "\n" + countLine(1) + "\n");
}

}  // namespace

namespace {

// At a terminal too, a reader that closes the pipe early ends squox with
// status 0 and no message.
TEST_F(SquoxScan, AReaderThatClosesThePipeEndsTheListQuietlyAtATerminal) {
  for (int i = 0; i < 3000; ++i) write("hit" + std::to_string(i), Encoded);
  TerminalSession s("/bin/bash", {"-c", "\"$0\" T | head -n 1; echo \"status ${PIPESTATUS[0]}\"", SQUOX_BINARY},
                    options());
  ASSERT_TRUE(s.waitForExit());
  const auto lines = printedLines(s.output());
  ASSERT_EQ(lines.size(), 2u) << s.output();
  EXPECT_EQ(lines[0].rfind("Ist in " + tree_.path() + "/hit", 0), 0u);
  EXPECT_EQ(lines[1], "status 0");
}

// A wide and deep tree walked by the helpers while the walk is held at its
// pauses: the list comes in the order of one walk, each hit once.
TEST_F(SquoxScan, AWideTreeIsListedInTheOrderOfOneWalk) {
  std::set<std::string> hits;
  int n = 0;
  for (int a = 0; a < 12; ++a) {
    const std::string top = "t" + std::to_string(a) + "/";
    makeDirectory(at(top));
    for (int b = 0; b < 30; ++b) {
      const std::string sub = top + "s" + std::to_string(b) + "/";
      makeDirectory(at(sub));
      for (int f = 0; f < 4; ++f, ++n) {
        const std::string name = sub + "f" + std::to_string(f);
        if (n % 19 == 7) {
          write(name, Encoded);
          hits.insert(name);
        } else {
          write(name, n % 19 == 8 ? "00000000000 eleven" : "plain");
        }
      }
    }
    write(top + "after-the-subdirectories", Encoded);
    hits.insert(top + "after-the-subdirectories");
  }
  ASSERT_GT(hits.size(), 46u) << "two pauses at least";
  EXPECT_EQ(scan(), expectedListing(hits));
}

// A directory bind-mounted inside the tree, on the same file system, and
// the tree bind-mounted inside itself: each directory is walked once, at the
// place the walk meets it first.
TEST_F(SquoxScan, ADirectoryReachedTwiceThroughABindMountIsWalkedOnce) {
  if (::access("/usr/bin/unshare", X_OK) != 0)
    GTEST_SKIP() << "no unshare for a mount namespace of the test's own";
  const auto probe =
      runProgram("/usr/bin/unshare", {"-m", "--propagation", "private", "true"}, {.inputFromDevNull = true});
  if (probe.status != 0) GTEST_SKIP() << "mounts are not permitted here: " << probe.errors;
  makeDirectory(at("a"));
  makeDirectory(at("b"));
  makeDirectory(at("c"));
  makeDirectory(at("c/loop"));
  write("a/hit", Encoded);
  write("c/hit", Encoded);
  const std::string script =
      "mount --bind \"$1/a\" \"$1/b\" && mount --bind \"$1\" \"$1/c/loop\" && exec \"$0\" T";
  const auto result = runProgram(
      "/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c", script, SQUOX_BINARY, tree_.path()},
      {.inputFromDevNull = true, .environment = {"SQUOX_DRIVE_T=" + tree_.path()}});
  ASSERT_EQ(result.errors, "");
  ASSERT_EQ(result.status, 0);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(result.output.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 3u) << result.output;
  EXPECT_EQ(lines.back(), countLine(2));
  lines.pop_back();
  // a or b, whichever the walk meets first, shows the hit of a.
  std::sort(lines.begin(), lines.end());
  EXPECT_TRUE(lines[0] == hitLine("a/hit") || lines[0] == hitLine("b/hit")) << lines[0];
  EXPECT_EQ(lines[1], hitLine("c/hit"));
}

}  // namespace
